// F2 through the whole program: the short and long name of the highlighted file, a file
// without one, and a host without long names.
#include "panel/lfn_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "dos/lfn.h"
#include "support/quim_session.h"
#include "support/screen_dump.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {
namespace {

using test::Ext;
using test::QuimSession;
using test::RowAttrs;
using test::RowText;

constexpr uint8_t kF2 = 0x3C;

// The non-blank rows inside the top window, trimmed, with the attribute of each first
// character.
struct Shown {
  std::vector<std::string> lines;
  std::vector<uint8_t> attrs;
};
Shown ReadWindow() {
  Shown s;
  const WindowRecord* w = TopWindow();
  if (!w) return s;
  for (int r = w->iy1; r <= w->iy2; ++r) {
    const std::string row = RowText(r, w->ix1, w->ix2 - w->ix1 + 1);
    const std::size_t b = row.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    s.lines.push_back(row.substr(b, row.find_last_not_of(' ') - b + 1));
    s.attrs.push_back(static_cast<uint8_t>(RowAttrs(r, w->ix1 + static_cast<int>(b), 1)[0]));
  }
  return s;
}

TEST(LongNameInfo, F2ShowsTheNamesOfTheHighlightedFile) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool removeFile;                 // the file goes away after it was listed
    bool emptyDir;                   // no file at all
    std::vector<std::string> lines;  // the window's text lines; none: no window
    ColorPair colors;
    int bells;
  };
  const Case cases[] = {
      {"long name", {}, false, false,
       {"DOS name: QUARTE~1.TXT", "Long name: Quarterly Report.txt"}, DialogColors, 0},
      {"no longer there", {}, true, false, {"Long filename not found for", "QUARTE~1.TXT"},
       MessageColors, 0},
      {"no long names", {"QUIM_LFN=0"}, false, false, {}, MessageColors, 1},
      {"no file highlighted", {}, false, true, {}, MessageColors, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SessionOptions options;
    options.env = c.env;
    QuimSession session(std::move(options));
    if (!c.emptyDir) session.drive().WriteFile("Quarterly Report.txt", "q");
    ASSERT_TRUE(session.Start());
    if (c.removeFile) std::filesystem::remove(session.drive().Host("Quarterly Report.txt"));
    std::vector<Shown> seen;
    session.keys().SetEmptyQueueHook([&](HeadlessBackend& k) {
      if (WindowCount() == 0) return;
      seen.push_back(ReadWindow());
      k.PushKey(27);
    });
    session.Run({Ext(kF2)});
    EXPECT_EQ(session.keys().BellCount(), c.bells);
    if (c.lines.empty()) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    EXPECT_EQ(HelpContext, 54);
    ASSERT_EQ(seen.size(), 1u);
    // Lines are compared without their outer blanks; the next test checks the padding.
    const Shown& w = seen[0];
    ASSERT_EQ(w.lines.size(), c.lines.size());
    for (std::size_t i = 0; i < w.lines.size(); ++i) {
      EXPECT_EQ(w.lines[i], c.lines[i]);
      EXPECT_EQ(w.attrs[i], c.colors.Attr()) << w.lines[i];
    }
  }
}

// " DOS name: " is padded to the long line's length, so both labels end in one column.
TEST(LongNameInfo, BothNamesStartInOneColumn) {
  QuimSession session;
  session.drive().WriteFile("Quarterly Report.txt", "q");
  ASSERT_TRUE(session.Start());
  int dosCol = 0, longCol = 0;
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& k) {
    if (WindowCount() == 0) return;
    for (int r = 1; r <= 25; ++r) {
      const std::string row = RowText(r);
      const std::size_t dos = row.find(" DOS name: "), lng = row.find("Long name: ");
      if (dos != std::string::npos) dosCol = static_cast<int>(dos);
      if (lng != std::string::npos) longCol = static_cast<int>(lng);
    }
    k.PushKey(27);
  });
  session.Run({Ext(kF2)});
  ASSERT_GT(dosCol, 0);
  EXPECT_EQ(dosCol, longCol);
}

TEST(LongNameInfo, WithoutLongNamesItSaysSo) {
  test::SessionOptions options;
  options.env = {"QUIM_LFN=0"};
  QuimSession session(std::move(options));
  ASSERT_TRUE(session.Start());
  ASSERT_EQ(LfnActive, 0);
  std::vector<Shown> seen;
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& k) {
    if (WindowCount() == 0) return;
    seen.push_back(ReadWindow());
    k.PushKey(27);
  });
  LongNameInfo("A.TXT");
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].lines.size(), 2u);
  EXPECT_EQ(seen[0].lines[0], "This operating system does not");
  EXPECT_EQ(seen[0].lines[1], "support long filenames.");
  EXPECT_EQ(seen[0].attrs[0], MessageColors.Attr());
  EXPECT_EQ(HelpContext, 54);
}

}  // namespace
}  // namespace quim
