// The help viewer on the headless screen: a topic with its colours, pages, moving between
// cross references, following them and going back, the index, and the messages.
#include "help/help_viewer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "help_test_util.h"
#include "support/quim_session.h"
#include "support/screen_dump.h"
#include "tui/colors.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

using test::Chr;
using test::Ext;

constexpr uint16_t kEnter = 13, kEsc = 27, kTab = 9;
const uint16_t kF1 = Ext(0x3B), kF2 = Ext(0x3C), kF5 = Ext(0x3F), kAltF1 = Ext(0x68),
               kUp = Ext(0x48), kDown = Ext(0x50), kLeft = Ext(0x4B), kRight = Ext(0x4D),
               kPgUp = Ext(0x49), kPgDn = Ext(0x51), kHome = Ext(0x47), kEnd = Ext(0x4F),
               kShiftTab = Ext(0x0F);

// The screen at one wait for a key.
struct Shot {
  std::vector<std::string> text, attrs;  // rows 1..ScreenRows at [0..]
  std::string Row(int row) const { return text[static_cast<std::size_t>(row - 1)]; }
  bool Has(std::string_view s) const {
    for (const std::string& r : text)
      if (r.find(s) != std::string::npos) return true;
    return false;
  }
  // The characters in the selected-reference colours inside the help window.
  std::string Selected() const {
    std::string out;
    for (int r = 4; r <= static_cast<int>(text.size()) - 2; ++r)
      for (std::size_t c = 0; c < text[0].size(); ++c)
        if (static_cast<uint8_t>(attrs[static_cast<std::size_t>(r - 1)][c]) == HighlightColors.Attr())
          out += text[static_cast<std::size_t>(r - 1)][c];
    return out;
  }
  // The topic name in the top frame line of the help window.
  std::string Title() const {
    const std::string& r = text[2];
    std::size_t a = r.find(' '), b = r.rfind(' ');
    return a == std::string::npos || a == b ? "" : r.substr(a + 1, b - a - 1);
  }
};

Shot Take() {
  Shot s;
  for (int r = 1; r <= ScreenRows; ++r) s.text.push_back(test::RowText(r)), s.attrs.push_back(test::RowAttrs(r));
  return s;
}

class HelpViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {PanelColors, HighlightColors};
    PanelColors = {7, 1};
    HighlightColors = {15, 4};
    ResetWindows();
    SetHelpHook(ShowHelp, &context_);
  }
  void TearDown() override {
    SetHelpHook(nullptr, nullptr);
    PanelColors = saved_[0];
    HighlightColors = saved_[1];
  }
  void Install(const std::string& source, helpc::CompileOptions options = {}) {
    Install(test::CompileSource(source, options));
  }
  void Install(const std::vector<uint8_t>& file) {
    test::WriteBytes(screen_.drive().home() + "/QUIM.HLP", file);
    screen_.drive().Reinit();
  }
  // Runs body; at each wait for a key the screen is taken and the next step's keys go in.
  // When the steps are used up the waits get F3.
  std::vector<Shot> Drive(const std::function<void()>& body,
                          const std::vector<std::vector<uint16_t>>& steps) {
    std::vector<Shot> shots;
    screen_.keys().SetEmptyQueueHook([&](HeadlessBackend& keys) {
      if (shots.size() > steps.size()) return;
      shots.push_back(Take());
      if (shots.size() <= steps.size())
        for (uint16_t k : steps[shots.size() - 1]) keys.PushKey(k);
    });
    body();
    screen_.keys().SetEmptyQueueHook(nullptr);
    return shots;
  }
  std::vector<Shot> Help(uint8_t topic, const std::vector<std::vector<uint16_t>>& steps) {
    return Drive([topic] { ShowHelp(topic); }, steps);
  }

  test::HeadlessScreen screen_;
  uint8_t context_ = 1;
  std::array<ColorPair, 2> saved_;
};

const char kColours[] =
    "@topic 1 Colours\n"
    "Plain {1 strong} {2 grey} {3 dim}\n"
    "{@2 Second} {@0 Index}\n"
    "@topic 2 Second\n"
    "The second topic.\n";

TEST_F(HelpViewerTest, ShowsTheTopicInItsColoursAndRestoresTheScreen) {
  for (int r = 1; r <= ScreenRows; ++r) PutText(r, 1, 0x20, std::string(80, 'a' + r % 26));
  const Shot before = Take();
  Install(kColours);
  std::vector<Shot> shots = Help(1, {{kEsc}});
  ASSERT_GE(shots.size(), 1u);
  const Shot& s = shots[0];
  EXPECT_NE(s.Row(1).find("Quim Help Panel"), std::string::npos);
  EXPECT_EQ(s.Row(2), std::string(80, ' '));
  EXPECT_EQ(s.Row(25).substr(0, 35), "1Index 2Pick  3Exit  4      5Prev  ");
  EXPECT_EQ(s.Title(), "Colours");
  EXPECT_EQ(s.Row(4).substr(0, 28), std::string(1, char(0xB3)) + "Plain strong grey dim      ");
  const std::string a = s.attrs[3];
  const char panel = static_cast<char>(PanelColors.Attr());
  EXPECT_EQ(a[1], panel);                                   // "Plain"
  EXPECT_EQ(a[7], static_cast<char>(HelpHighlightAttr));    // "strong", emphasis 1
  EXPECT_EQ(a[14], 7);                                      // "grey", emphasis 2
  EXPECT_EQ(a[19], 7);                                      // "dim", emphasis 3
  EXPECT_EQ(a[13], panel);
  EXPECT_EQ(s.Row(5).substr(1, 12), "Second Index");
  EXPECT_EQ(s.attrs[4][1], static_cast<char>(HighlightColors.Attr()));  // the first is selected
  EXPECT_EQ(s.attrs[4][8], static_cast<char>(HighlightColors.fg + 16 * PanelColors.bg));
  EXPECT_EQ(s.Selected(), "Second");
  // Esc ended the viewer and gave every cell back.
  const Shot after = Take();
  EXPECT_EQ(after.text, before.text);
  EXPECT_EQ(after.attrs, before.attrs);
}

// Six references on three lines:  A at 0, B at 4, C at 11 / D at 4 / E at 0, F at 18.
const char kGrid[] =
    "@topic 1 Grid\n"
    "{@2 A}   {@2 B}      {@2 C}\n"
    "    {@2 D}\n"
    "{@2 E}            {@2 F}\n"
    "@topic 2 Target\n"
    "x\n";

TEST_F(HelpViewerTest, MovingBetweenCrossReferences) {
  Install(kGrid);
  struct Case { std::vector<uint16_t> keys; const char* selected; } cases[] = {
      {{}, "A"},
      {{kRight}, "B"},
      {{kTab, kTab}, "C"},
      {{kLeft}, "F"},                          // wraps backwards
      {{kShiftTab}, "F"},
      {{kRight, kRight, kRight, kRight, kRight, kRight}, "A"},  // and forwards
      {{kDown}, "D"},                          // leftmost not left of column 0
      {{kDown, Chr(24)}, "F"},                 // from D (4): F (18) is the first not left of it
      {{kRight, kRight, kDown}, "D"},          // from C (11): none on the next line, its rightmost
      {{kLeft, kUp}, "D"},                     // from F (18): rightmost not right of it
      {{kDown, Chr(5)}, "B"},                  // from D (4): B (4) is not right of it
      {{kDown, kDown, kLeft, kUp}, "D"},       // from E (0): none, the leftmost of the line
      {{kUp}, "A"},                            // no line above
      {{kEnd, kPgDn, kHome}, "A"},             // one page only
  };
  for (const Case& c : cases) {
    std::vector<Shot> shots = Help(1, {c.keys});
    ASSERT_EQ(shots.size(), c.keys.empty() ? 1u : 2u);
    EXPECT_EQ(shots.back().Selected(), c.selected) << c.keys.size();
  }
}

TEST_F(HelpViewerTest, PagesOfATopic) {
  std::string source = "@topic 1 Long\n@page\n";  // a page break first makes no empty page
  for (int i = 1; i <= 25; ++i) source += "line " + std::to_string(i) + "\n";
  source += "@page\nafter the break\n";
  Install(source);
  struct Case { std::vector<uint16_t> keys; const char* first; const char* mark; } cases[] = {
      {{}, "line 1", " 1/3 "},
      {{kPgDn}, "line 21", " 2/3 "},
      {{kPgDn, Chr(3), kPgDn}, "after the break", " 3/3 "},  // not after the last
      {{kEnd, kPgUp}, "line 21", " 2/3 "},
      {{kEnd, Chr(18), Chr(18), kPgUp}, "line 1", " 1/3 "},  // not before the first
      {{kEnd, Chr(17), Chr(18)}, "line 1", " 1/3 "},         // Ctrl-Q R
      {{Chr(17), Chr(3)}, "after the break", " 3/3 "},       // Ctrl-Q C
  };
  for (const Case& c : cases) {
    std::vector<Shot> shots = Help(1, {c.keys});
    ASSERT_EQ(shots.size(), c.keys.empty() ? 1u : 2u);
    EXPECT_EQ(shots.back().Row(4).substr(1, 20), PadRight(c.first, 20)) << c.first;
    EXPECT_NE(shots.back().Row(24).find(c.mark), std::string::npos) << shots.back().Row(24);
  }
  // Twenty lines to a page on 25 rows: line 20 on row 23, nothing on the frame row.
  std::vector<Shot> shots = Help(1, {});
  EXPECT_EQ(shots[0].Row(23).substr(1, 7), "line 20");
}

TEST_F(HelpViewerTest, LongLinesAreCutAtTheWindowEdge) {
  std::vector<uint8_t> file =
      test::CompileSource("@topic 1 Cut\n" + std::string(30, 'x') + "\nshort\n");
  file[11] = 20;  // a 20-column window: text in its columns 2 .. 17
  Install(file);
  std::vector<Shot> shots = Help(1, {});
  ASSERT_GE(shots.size(), 1u);
  EXPECT_EQ(shots[0].Row(4).substr(0, 20),
            std::string(1, char(0xB3)) + std::string(16, 'x') + "  " + std::string(1, char(0xB3)));
  EXPECT_EQ(shots[0].Row(5).substr(1, 6), "short ");
}

// Topic k leads to topic k + 1; its second page holds two references, "one" and "two".
std::string Chain(int topics) {
  std::string s;
  for (int k = 1; k <= topics; ++k) {
    const std::string next = std::to_string(k < topics ? k + 1 : 1);
    s += "@topic " + std::to_string(k) + " T" + std::to_string(k) + "\n{@" + next + " go}\n";
    for (int i = 0; i < 19; ++i) s += "\n";
    s += "{@" + next + " one} {@" + next + " two}\n";
  }
  return s;
}

TEST_F(HelpViewerTest, BackTracksAlongFollowedReferences) {
  Install(Chain(25));
  // Five times: to page 2, select "two", follow (Enter or F2); then F5 six times.
  std::vector<std::vector<uint16_t>> steps;
  for (int i = 0; i < 5; ++i) steps.push_back({kPgDn, kRight, i % 2 ? kF2 : kEnter});
  for (int i = 0; i < 6; ++i) steps.push_back({i % 2 ? kAltF1 : kF5});
  std::vector<Shot> shots = Help(1, steps);
  ASSERT_EQ(shots.size(), 12u);
  EXPECT_EQ(shots[5].Title(), "T6");
  EXPECT_EQ(shots[5].Selected(), "go");
  for (int back = 1; back <= 5; ++back) {
    const Shot& s = shots[static_cast<std::size_t>(5 + back)];
    EXPECT_EQ(s.Title(), "T" + std::to_string(6 - back)) << back;
    EXPECT_NE(s.Row(24).find(" 2/2 "), std::string::npos) << back;
    EXPECT_EQ(s.Selected(), "two") << back;
  }
  EXPECT_EQ(shots[11].text, shots[10].text);  // a sixth F5 does nothing
}

TEST_F(HelpViewerTest, TheBackRingHoldsTwentyEntries) {
  Install(Chain(25));
  std::vector<std::vector<uint16_t>> steps(21, std::vector<uint16_t>{kEnter});
  for (int i = 0; i < 21; ++i) steps.push_back({kF5});
  std::vector<Shot> shots = Help(1, steps);
  ASSERT_EQ(shots.size(), 43u);
  EXPECT_EQ(shots[21].Title(), "T22");
  EXPECT_EQ(shots[41].Title(), "T2");  // twenty steps back
  EXPECT_EQ(shots[42].Title(), "T2");  // the first follow is gone
}

const char kIndexed[] =
    "@topic 3 Copy\ncopy text {@0 all topics}\n"
    "@topic 1 Attributes\nattribute text\n"
    "@topic 2 Bytes\nbyte text\n";

TEST_F(HelpViewerTest, TheIndex) {
  Install(kIndexed);
  // F1: the index in name order; Down, Enter shows "Bytes"; F5 returns to "Copy".
  std::vector<Shot> shots = Help(3, {{kF1}, {kDown, kEnter}, {kF5}});
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_TRUE(shots[1].Has(" Topics "));
  // Three columns of 26: with three names, one in each.
  EXPECT_EQ(shots[1].Row(4).substr(1, 12), " Attributes ");
  EXPECT_EQ(shots[1].Row(4).substr(27, 7), " Bytes ");
  EXPECT_EQ(shots[1].Row(4).substr(53, 6), " Copy ");
  EXPECT_EQ(shots[2].Title(), "Bytes");
  EXPECT_EQ(shots[2].Row(4).substr(1, 9), "byte text");
  EXPECT_EQ(shots[3].Title(), "Copy");

  // A reference to topic 0 opens the index too; Esc there ends the viewer.
  bool ended = false;
  shots = Drive([&] { ShowHelp(3); ended = true; }, {{kEnter}, {kEsc}});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_TRUE(shots[1].Has(" Topics "));
  EXPECT_TRUE(ended);
  EXPECT_FALSE(Take().Has("Quim Help Panel"));
}

TEST_F(HelpViewerTest, WithoutNamesThereIsNoIndex) {
  helpc::CompileOptions options;
  options.nameSize = 0;
  Install(kIndexed, options);
  std::vector<Shot> shots = Help(1, {{kF1}, {kF5}});
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_FALSE(shots[1].Has(" Topics "));
  EXPECT_EQ(shots[1].text, shots[0].text);
  EXPECT_EQ(shots[1].Row(4).substr(1, 14), "attribute text");
}

TEST_F(HelpViewerTest, Messages) {
  struct Case { std::vector<uint8_t> file; uint8_t topic; const char* line1; const char* line2; } cases[] = {
      {{}, 1, "Cannot activate help-system:", "Helpfile QUIM.HLP not found."},
      {{'Q', 'U', 'H', 'L', 1}, 1, "Cannot activate help-system:", "Helpfile QUIM.HLP is corrupt."},
      {std::vector<uint8_t>(40, 'x'), 1, "Cannot activate help-system:", "Helpfile QUIM.HLP is not valid."},
      {test::CompileSource(kIndexed), 7, "Help-topic #7 not found.", nullptr},
      {test::CompileSource(kIndexed), 0, "Help-topic #0 not found.", nullptr},
  };
  for (const Case& c : cases) {
    std::remove((screen_.drive().home() + "/QUIM.HLP").c_str());
    if (!c.file.empty()) Install(c.file);
    screen_.drive().Reinit();
    // F1 in help's own message does not start help again; Esc closes the message.
    std::vector<Shot> shots = Help(c.topic, {{kF1}, {kEsc}});
    ASSERT_EQ(shots.size(), 2u) << c.line1;
    EXPECT_TRUE(shots[0].Has("Quim Help Panel")) << c.line1;
    EXPECT_TRUE(shots[0].Has(c.line1)) << c.line1;
    if (c.line2) {
      EXPECT_TRUE(shots[0].Has(c.line2)) << c.line2;
    }
    EXPECT_EQ(shots[1].text, shots[0].text) << c.line1;
    EXPECT_FALSE(Take().Has("Quim Help Panel")) << c.line1;
  }
}

TEST_F(HelpViewerTest, AFollowedTopicThatIsMissingEndsTheViewer) {
  std::vector<uint8_t> file = test::CompileSource(kColours);
  const std::size_t entry2 = 28 + 2 * file[10] + 6;
  for (int i = 0; i < 4; ++i) file[entry2 + static_cast<std::size_t>(i)] = 0xFF;
  Install(file);
  std::vector<Shot> shots = Help(1, {{kEnter}, {kEsc}});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_TRUE(shots[1].Has("Help-topic #2 not found."));
  EXPECT_FALSE(Take().Has("Quim Help Panel"));
}

TEST_F(HelpViewerTest, F1InAMessageWindowShowsTheContextTopic) {
  Install(kIndexed);
  context_ = 2;
  std::vector<Shot> shots = Drive(
      [] { ShowMessage(MessageColors, "Something failed.", "", ""); }, {{kF1}, {kEsc}, {Chr('x')}});
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_TRUE(shots[0].Has("Something failed."));
  EXPECT_EQ(shots[1].Title(), "Bytes");
  EXPECT_EQ(shots[2].text, shots[0].text);  // back in the message
  EXPECT_EQ(LastKey, 'X');
}

TEST(HelpInTheProgram, F1InTheMainPanelShowsTheMainPanelTopic) {
  test::QuimSession session;
  test::WriteBytes(session.drive().home() + "/QUIM.HLP",
                   test::CompileSource("@topic 29 Main panel\nThe file list.\n"
                                       "@topic 1 Menu line\nThe command bar.\n"));
  ASSERT_TRUE(session.Start());
  std::vector<Shot> shots;
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& keys) {
    shots.push_back(Take());
    if (shots.size() == 1) keys.PushKey(kEsc);
  });
  session.Run({kF1});
  session.keys().SetEmptyQueueHook(nullptr);
  ASSERT_GE(shots.size(), 2u);
  EXPECT_EQ(shots[0].Title(), "Main panel");
  EXPECT_EQ(shots[0].Row(4).substr(1, 14), "The file list.");
  EXPECT_FALSE(shots[1].Has("Quim Help Panel"));  // Esc: the main panel again
  EXPECT_TRUE(shots[1].Has("Directory Status"));
}

}  // namespace
}  // namespace quim
