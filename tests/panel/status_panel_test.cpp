// The status panel (Ctrl-F1) and its drive table: the lines' figures and texts, which
// drives are listed, how far the table goes down the screen, and the panel's keys.
#include "panel/status_panel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "dos/number_format.h"
#include "platform/dos_calls.h"
#include "support/quim_session.h"
#include "support/screen_dump.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {
namespace {

namespace fs = std::filesystem;
using test::Chr;
using test::Ext;
using test::QuimSession;
using test::RowAttrs;
using test::RowText;

constexpr uint8_t kCtrlF1 = 0x5E, kF1 = 0x3B;

TEST(DriveSpaceLine, FiguresAndTexts) {
  struct Case {
    DriveSpaceFigures d;
    std::string line;
  };
  const Case cases[] = {
      // 5 TB: figures that would fill their 12 places take the next suffix, so the
      // columns stay apart.
      {{'C', 6, 5'368'709'120ull, 1'073'741'824ull, 4'294'967'296ull, true, "EXT4", 0x4006},
       "  C: harddisk       5.368.709K  4.294.967K  1.073.741K = 20.0%  EXT4/LFN able"},
      {{'D', 7, 1000, 250, 750, true, "TMPFS", 0x0006},
       "  D: ram drive           1.000         750         250 = 25.0%  TMPFS/no LFN"},
      {{'E', 11, 2048, 2048, 0, false, "", 0},
       "  E: novell drive        2.048           0       2.048 =100.0%  /no LFN?"},
      // A petabyte: millions of kilobytes.
      {{'F', 6, 999'999'999'999ull, 1, 999'999'999'998ull, true, "XFS", 0x4006},
       "  F: harddisk         999.999M    999.999M           1 =  0.0%  XFS/LFN able"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d.letter);
    EXPECT_EQ(DriveSpaceLine(c.d), c.line);
  }
  EXPECT_EQ(DriveSpaceTotals(6000, 3000, 3000),
            "Total:                 6.000       3.000       3.000 = 50.0%");
  EXPECT_EQ(DriveSpaceTotals(0, 0, 0),
            "Total:                     0           0           0 =  0.0%");
}

// A session with the drives given as letter -> directory below the test's base; each
// directory is made.
class StatusPanelTest : public ::testing::Test {
 protected:
  void StartWith(const std::vector<std::pair<char, std::string>>& drives,
                 std::vector<std::string> env = {}) {
    test::SessionOptions options;
    options.env = std::move(env);
    session_ = std::make_unique<QuimSession>(std::move(options));
    test::TempDrive& c = session_->drive();
    std::string map = "C=" + c.root();
    for (const auto& [letter, dir] : drives) {
      const std::string host =
          dir.rfind("C/", 0) == 0 ? c.Host(dir.substr(2)) : c.home() + "/" + dir;
      fs::create_directories(host);
      map += ";" + std::string(1, letter) + "=" + host;
    }
    ::setenv("QUIM_DRIVES", map.c_str(), 1);
    c.Reinit();
    ASSERT_TRUE(session_->Start());
  }
  void TearDown() override {
    SetCompareNameHook(nullptr);
    session_.reset();
  }

  // Opens the panel, keeps its rows (1..25, attributes in attrs_) and leaves it with Esc.
  std::vector<std::string> PanelRows() {
    std::vector<std::string> rows;
    attrs_.clear();
    session_->keys().SetEmptyQueueHook([this, &rows](HeadlessBackend& k) {
      if (WindowCount() == 0 || !rows.empty()) return;
      for (int r = 1; r <= 25; ++r) {
        rows.push_back(RowText(r));
        attrs_.push_back(RowAttrs(r));
      }
      k.PushKey(27);
    });
    session_->Run({Ext(kCtrlF1)});
    session_->keys().SetEmptyQueueHook(nullptr);
    return rows;
  }
  static std::string SizeField(uint64_t kb) {
    return FormatNumberSpaced(static_cast<int64_t>(kb), 12).str();
  }
  static uint64_t SizeKb(char letter) {
    uint64_t freeBytes = 0, total = 0;
    EXPECT_TRUE(DosDiskSpace(letter - 'A', freeBytes, total));
    return total / 1024;
  }

  std::unique_ptr<QuimSession> session_;
  std::vector<std::string> attrs_;
};

TEST_F(StatusPanelTest, PanelShowsTheTableSettingsAndTheDrives) {
  // D: lies elsewhere and is listed; E: lies inside C: (a subst) and is not. C: and D:
  // are one host file system, which the totals count once.
  StartWith({{'D', "ddrive"}, {'E', "C/inner"}});
  SetCompareNameHook([] { return std::string(50, 'N'); });
  session_->Run({Chr('S'), Chr('s')});  // sort by size
  const std::vector<std::string> rows = PanelRows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0].find("Quim Status Panel"), (80 - 17) / 2u);
  EXPECT_EQ(rows[2].substr(0, 42), std::string(21, ' ') + "Directory filter: *.*");
  EXPECT_EQ(rows[3].substr(20, 26), "Current sortorder: by size");
  EXPECT_EQ(rows[4].substr(11, 67), "Stored filename to compare: " + std::string(39, 'N'));
  EXPECT_EQ(rows[4][78], ' ');
  EXPECT_EQ(rows[5].substr(7, 32), "Available disks and space (kb): ");
  EXPECT_EQ(rows[7].substr(2, 72),
            "drive/type             total        used        free          Filesystem");
  EXPECT_EQ(attrs_[7][2], static_cast<char>(HighlightColors.fg + 16 * PanelColors.bg));
  const uint64_t c = SizeKb('C'), d = SizeKb('D');
  EXPECT_EQ(rows[8].substr(0, 5), "  C: ");
  EXPECT_EQ(rows[8].substr(18, 12), SizeField(c));
  EXPECT_EQ(rows[9].substr(0, 5), "  D: ");
  EXPECT_EQ(rows[9].substr(18, 12), SizeField(d));
  for (int r : {8, 9}) {
    EXPECT_EQ(rows[r].substr(54, 2), " =");
    EXPECT_EQ(rows[r].substr(61, 3), "%  ");
    EXPECT_NE(rows[r].find("/LFN able"), std::string::npos) << rows[r];
    EXPECT_NE(rows[r][64], '/') << "a file-system name";
  }
  EXPECT_EQ(rows[10].substr(2, 60), std::string(60, '\xC4'));
  EXPECT_EQ(attrs_[8][2], static_cast<char>(PanelColors.Attr()));
  uint64_t cDevice = 0, dDevice = 0;
  ASSERT_TRUE(HostDriveDevice(2, cDevice) && HostDriveDevice(3, dDevice));
  ASSERT_EQ(cDevice, dDevice);
  EXPECT_EQ(rows[11].substr(2, 28), "Total:          " + SizeField(c));
  EXPECT_EQ(attrs_[11][2], static_cast<char>(HighlightColors.fg + 16 * PanelColors.bg));
  EXPECT_EQ(rows[12], std::string(80, ' '));
  EXPECT_EQ(rows[24].substr(0, 21), "1Help  2      3Exit  ");
  // Back on the main panel.
  EXPECT_EQ(WindowCount(), 0);
  EXPECT_NE(RowText(1).find("Quim - Ver"), std::string::npos) << RowText(1);
}

TEST_F(StatusPanelTest, NoCompareFileAndNoLongNames) {
  StartWith({}, {"QUIM_LFN=0"});
  const std::vector<std::string> rows = PanelRows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[4].substr(11, 34), "Stored filename to compare: <none>");
  EXPECT_EQ(rows[8].substr(61), "%  /no LFN?" + std::string(8, ' '));
}

// On 25 rows the drive lines take rows 9 to 22, the rule and the totals rows 23 and 24.
TEST_F(StatusPanelTest, TheTableStopsAboveThePanelBottom) {
  std::vector<std::pair<char, std::string>> drives;
  for (char letter = 'D'; letter <= 'R'; ++letter)
    drives.push_back({letter, std::string("d") + letter});
  StartWith(drives);
  const std::vector<std::string> rows = PanelRows();
  ASSERT_EQ(rows.size(), 25u);
  // The totals take each host file system of the listed drives once.
  uint64_t sum = 0;
  std::vector<uint64_t> devices;
  for (int r = 9; r <= 22; ++r) {
    const char letter = static_cast<char>('C' + (r - 9));
    EXPECT_EQ(rows[r - 1].substr(0, 5), std::string("  ") + letter + ": ") << r;
    uint64_t device = 0;
    ASSERT_TRUE(HostDriveDevice(letter - 'A', device));
    if (std::find(devices.begin(), devices.end(), device) != devices.end()) continue;
    devices.push_back(device);
    sum += SizeKb(letter);
  }
  EXPECT_EQ(rows[22].substr(2, 60), std::string(60, '\xC4'));
  EXPECT_EQ(rows[23].substr(2, 28), "Total:          " + SizeField(sum));
}

TEST_F(StatusPanelTest, OnlyEscAndF3LeaveAndF1ShowsItsHelp) {
  StartWith({});
  static std::vector<uint8_t> topics;
  topics.clear();
  SetHelpHook([](uint8_t topic) { topics.push_back(topic); }, &HelpContext);
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
  };
  const Case cases[] = {
      {"Esc", {Ext(kF1), Chr('x'), Chr(13), Ext(0x50), Chr(27)}},
      {"F3", {Ext(kF1), Ext(0x3D)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    topics.clear();
    int waitsOpen = 0;
    session_->keys().SetEmptyQueueHook([&](HeadlessBackend& k) {
      if (WindowCount() == 0) return;
      if (++waitsOpen == 1) {
        for (uint16_t key : c.keys) k.PushKey(key);
      }
    });
    session_->Run({Ext(kCtrlF1)});
    session_->keys().SetEmptyQueueHook(nullptr);
    // One wait to see the panel; the keys then end it without another.
    EXPECT_EQ(waitsOpen, 1);
    EXPECT_EQ(topics, std::vector<uint8_t>{19});
    EXPECT_EQ(WindowCount(), 0);
  }
  SetHelpHook(nullptr, &HelpContext);
}

}  // namespace
}  // namespace quim
