#include "dos/pick_drive.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "platform/dos_calls.h"
#include "platform/terminal/key_decoder.h"
#include "support/screen_dump.h"
#include "tui/colors.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

using test::RowAttrs;
using test::RowText;
using test::ScreenText;

constexpr uint8_t kUp = 0x48, kDown = 0x50, kF3 = 0x3D;
constexpr const char* kTitle = "Select new drive: ";

// C: is the test drive; D: and E: are directories beside it; F: is mapped to nothing
// that exists.
class PickDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = std::make_unique<test::HeadlessScreen>();
    const std::string home = screen_->drive().home();
    std::filesystem::create_directories(home + "/d");
    std::filesystem::create_directories(home + "/e");
    const std::string map = "C=" + screen_->drive().root() + ";D=" + home + "/d;E=" + home +
                            "/e;F=" + home + "/missing";
    ::setenv("QUIM_DRIVES", map.c_str(), 1);
    screen_->drive().Reinit();
    ResetWindows();
    MenuReset();
    SetFrameChars(kDoubleFrame);
    DeriveWindowAndMenuColors();
    ClearDriveTable();
    SetPresent("CD");
  }
  void TearDown() override {
    ClearDriveTable();
    screen_.reset();
  }

  static void SetPresent(std::string_view letters) {
    for (DriveEntry& e : DriveTable) e.present = 0;
    for (char l : letters) DriveEntryOf(l)->present = 1;
  }

  // Pushes keys; at each wait on an empty queue the next step runs (it may look at the
  // screen and push more keys).
  void Script(std::vector<uint16_t> keys, std::vector<std::function<void()>> steps = {}) {
    for (uint16_t k : keys) screen_->keys().PushKey(k);
    screen_->keys().SetEmptyQueueHook(
        [steps = std::move(steps), next = std::size_t{0}](HeadlessBackend&) mutable {
          if (next < steps.size()) steps[next++]();
        });
  }

  HeadlessBackend& keys() { return screen_->keys(); }
  std::unique_ptr<test::HeadlessScreen> screen_;
};

// The box: its rows and columns as drawn, the title on the top line, one centred item
// per present drive with a blank row above and below, the dialog key bar.
TEST_F(PickDriveTest, GeometryAndItems) {
  struct Case {
    const char* present;
    const char* title;
    int top, bottom, right;  // the left column is always 30
  };
  const Case cases[] = {
      {"CD", kTitle, 9, 14, 53},
      {"CDE", kTitle, 9, 15, 53},
      {"ACDE", kTitle, 8, 15, 53},
      {"CD", "Copy the tagged files to drive:", 9, 14, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.present) + " / " + c.title);
    SetPresent(c.present);
    std::vector<std::string> rows;
    std::string keyBar;
    Script({}, {[&] {
              for (int r = 1; r <= 25; ++r) rows.push_back(RowText(r));
              keyBar = RowText(25);
              keys().PushKey(27);
            }});
    EXPECT_EQ(PickDrive(c.title, 'A', 'Z'), 27);
    ASSERT_EQ(rows.size(), 25u);
    const int w = c.right - 30 + 1;
    const std::string title = c.title;
    const auto at = [&](int row, int col, int n) {
      return rows[static_cast<std::size_t>(row - 1)].substr(static_cast<std::size_t>(col - 1),
                                                           static_cast<std::size_t>(n));
    };
    EXPECT_EQ(at(c.top, 30, 1), "\xD5");
    EXPECT_EQ(at(c.top, c.right, 1), "\xB8");
    EXPECT_EQ(at(c.bottom, 30, 1), "\xD4");
    EXPECT_EQ(at(c.bottom, c.right, 1), "\xBE");
    EXPECT_EQ(at(c.top, 30 + (w - static_cast<int>(title.size())) / 2,
                 static_cast<int>(title.size())),
              title);
    EXPECT_EQ(at(c.top - 1, 30, w), std::string(static_cast<std::size_t>(w), ' ')) << ScreenText();
    // Inner rows: a blank row, the drives, a blank row.
    const std::string present = c.present;
    const std::size_t inner = static_cast<std::size_t>(w - 2);
    EXPECT_EQ(at(c.top + 1, 31, w - 2), std::string(inner, ' '));
    EXPECT_EQ(at(c.bottom - 1, 31, w - 2), std::string(inner, ' '));
    ASSERT_EQ(c.bottom - c.top + 1, static_cast<int>(present.size()) + 4);
    const std::size_t textWidth = inner - 2;  // a blank on each side of the item text
    for (std::size_t i = 0; i < present.size(); ++i) {
      const std::string text = std::string{present[i], ':'};
      const std::size_t before = (textWidth - 2) / 2;
      const std::string want = " " + std::string(before, ' ') + text +
                               std::string(textWidth - 2 - before, ' ') + " ";
      EXPECT_EQ(at(c.top + 2 + static_cast<int>(i), 31, w - 2), want);
    }
    EXPECT_EQ(keyBar.substr(0, 35), "1Help  2      3Exit  4      5      ");
    // Closed again: the cells under it are back.
    EXPECT_EQ(RowText(c.top + 2, 30, w), std::string(static_cast<std::size_t>(w), ' '));
  }
}

// The bar starts on the current drive (the first drive when the current one is the last
// letter or beyond); letters, arrows and Enter choose; Esc and F3 give 27.
TEST_F(PickDriveTest, PreselectionAndKeys) {
  struct Case {
    const char* name;
    const char* present;
    int currentDrive;  // 0 = A:
    char first, last;
    std::vector<uint16_t> keys;
    uint8_t result;
  };
  const Case cases[] = {
      {"current drive C", "CD", 2, 'A', 'Z', {13}, 'C'},
      {"current drive D", "CDE", 3, 'A', 'Z', {13}, 'D'},
      {"current drive is the last letter", "CDE", 4, 'C', 'E', {13}, 'C'},
      {"current drive outside the range", "CDE", 2, 'D', 'E', {13}, 'D'},
      {"Down from C", "CDE", 2, 'A', 'Z', {ExtKey(kDown), 13}, 'D'},
      {"Up wraps to the last drive", "CDE", 2, 'A', 'Z', {ExtKey(kUp), 13}, 'E'},
      {"a letter chooses at once", "CDE", 2, 'A', 'Z', {'e'}, 'E'},
      {"a letter of a drive not listed does nothing", "CD", 2, 'A', 'Z', {'e', 'd'}, 'D'},
      {"Esc", "CD", 2, 'A', 'Z', {ExtKey(kDown), 27}, 27},
      {"F3 counts as Esc", "CD", 2, 'A', 'Z', {ExtKey(kF3)}, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPresent(c.present);
    ASSERT_TRUE(DosSetDrive(c.currentDrive));
    Script(c.keys);
    EXPECT_EQ(PickDrive(kTitle, c.first, c.last), c.result);
    EXPECT_EQ(WindowCount(), 0);
  }
}

// The bar colour marks the preselected drive.
TEST_F(PickDriveTest, PreselectedItemIsHighlighted) {
  SetPresent("CDE");
  ASSERT_TRUE(DosSetDrive(3));
  std::string cRow, dRow;
  Script({}, {[&] {
            cRow = RowAttrs(11, 31, 22);
            dRow = RowAttrs(12, 31, 22);
            keys().PushKey(27);
          }});
  EXPECT_EQ(PickDrive(kTitle, 'A', 'Z'), 27);
  EXPECT_EQ(dRow, std::string(22, static_cast<char>(MenuColors[kMenuBar])));
  EXPECT_EQ(cRow.substr(0, 10), std::string(10, static_cast<char>(MenuColors[kMenuText])));
  EXPECT_EQ(cRow[10], static_cast<char>(MenuColors[kMenuHot]));  // the letter
}

// A drive in the table that does not answer: the message with an empty line above and
// below, then the menu again on that drive, and another choice.
TEST_F(PickDriveTest, UnreadyDriveIsReportedAndChosenAgain) {
  SetPresent("CDF");
  std::vector<std::string> message;
  std::string fRowAfter;
  Script({'f'}, {[&] {
                   for (int r = 10; r <= 14; ++r) message.push_back(RowText(r, 25, 32));
                   keys().PushKey(13);
                 },
                 [&] {
                   fRowAfter = RowAttrs(13, 31, 22);
                   keys().PushKey(ExtKey(kUp));
                   keys().PushKey(13);
                 }});
  EXPECT_EQ(PickDrive(kTitle, 'A', 'Z'), 'D');
  ASSERT_EQ(message.size(), 5u);
  EXPECT_EQ(message[0], "\xD5" + std::string(30, '\xCD') + "\xB8") << ScreenText();
  EXPECT_EQ(message[1], "\xB3" + std::string(30, ' ') + "\xB3");
  EXPECT_EQ(message[2], "\xB3    Drive F is not ready.     \xB3");
  EXPECT_EQ(message[3], "\xB3" + std::string(30, ' ') + "\xB3");
  EXPECT_EQ(message[4], "\xD4" + std::string(30, '\xCD') + "\xBE");
  EXPECT_EQ(fRowAfter, std::string(22, static_cast<char>(MenuColors[kMenuBar])));
  EXPECT_EQ(WindowCount(), 0);
}

// More drives than rows: the box keeps between the title row and the key bar, and the
// items scroll so that the current one is always drawn.
TEST_F(PickDriveTest, ManyDrivesScrollInsideTheScreen) {
  constexpr uint8_t kHome = 0x47, kEnd = 0x4F;
  SetPresent("CDEFGHIJKLMNOPQRSTUVWXYZ");
  ASSERT_TRUE(DosSetDrive(2));
  const std::string bar(22, static_cast<char>(MenuColors[kMenuBar]));
  struct Seen {
    std::string top, bottom, keyBar, barRowText, barRowAttrs;
  };
  std::vector<Seen> seen;
  const auto look = [&](int barRow) {
    seen.push_back({RowText(2, 30, 1), RowText(24, 30, 1), RowText(25, 1, 35),
                    RowText(barRow, 31, 22), RowAttrs(barRow, 31, 22)});
  };
  Script({}, {[&] {
                look(4);
                keys().PushKey(ExtKey(kEnd));
              },
              [&] {
                look(22);
                keys().PushKey(ExtKey(kUp));
              },
              [&] {
                look(21);
                keys().PushKey(ExtKey(kHome));
              },
              [&] {
                look(4);
                keys().PushKey(27);
              }});
  EXPECT_EQ(PickDrive(kTitle, 'A', 'Z'), 27);
  const char* want[] = {"C:", "Z:", "Y:", "C:"};
  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(want[i]);
    EXPECT_EQ(seen[i].top, "\xD5");
    EXPECT_EQ(seen[i].bottom, "\xD4");
    EXPECT_EQ(seen[i].keyBar, "1Help  2      3Exit  4      5      ");
    EXPECT_NE(seen[i].barRowText.find(want[i]), std::string::npos) << ScreenText();
    EXPECT_EQ(seen[i].barRowAttrs, bar);
  }
  EXPECT_EQ(WindowCount(), 0);
}

TEST_F(PickDriveTest, NoPresentDriveInTheRangeIsToldAndGivesEsc) {
  std::string shown;
  Script({}, {[&] {
    shown = ScreenText();
    keys().PushKey(27);
  }});
  EXPECT_EQ(PickDrive("Select floppydrive to copy:", 'A', 'B'), 27);
  EXPECT_NE(shown.find("No drive to choose from."), std::string::npos) << shown;
  EXPECT_EQ(WindowCount(), 0);
}

}  // namespace
}  // namespace quim
