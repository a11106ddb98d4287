// The program frame end to end on the headless screen: options, start-up, the key loop's
// dispatch rules, the idle clock and shutdown.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/settings.h"
#include "dos/temp_names.h"
#include "panel/command_bar.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "support/quim_session.h"
#include "support/screen_dump.h"
#include "tui/colors.h"
#include "tui/screen.h"

namespace quim {
namespace {

using test::Chr;
using test::Ext;
using test::QuimSession;
using test::RowAttrs;
using test::RowText;
using test::ScreenText;
using test::SessionOptions;

constexpr char kHelpBody[] =
    "\nQUIM command line options:\n\n/H or /?      - display this help\n"
    "/CFG=filename - use configuration file \"filename\".\n\n";

// The option help and the host's --help and --version end at once with status 0 on
// standard output; any other argument is refused on standard error with status 2.
TEST(CommandLine, OptionsThatEndAtOnce) {
  struct Case {
    const char* arg;
    int status;
    std::string out, err;  // exactly, or (starting with '~') holding each ';'-separated part
  } cases[] = {
      {"/?", 0, "\n" + std::string(kHelpBody), ""},
      {"/h", 0, "\n" + std::string(kHelpBody), ""},
      {"-H", 0, "\n" + std::string(kHelpBody), ""},
      {"/X", 2, "", "Unkown command line option: /X\n" + std::string(kHelpBody)},
      {"-cfgx", 2, "", "Unkown command line option: /CFGX\n" + std::string(kHelpBody)},
      {"--bogus", 2, "", "Unkown command line option: /-BOGUS\n" + std::string(kHelpBody)},
      {"--version", 0, "Quim 6.11\n", ""},
      {"--help", 0, "~Usage: quim;/CFG=filename;QUIM_DRIVES;QUIM_HOME;COMSPEC;TEMP;QUIM.CFG", ""},
  };
  auto matches = [](const std::string& got, const std::string& want) {
    if (want.empty() || want[0] != '~') return got == want;
    std::size_t from = 1;
    while (from <= want.size()) {
      const std::size_t to = std::min(want.find(';', from), want.size());
      if (got.find(want.substr(from, to - from)) == std::string::npos) return false;
      from = to + 1;
    }
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    SessionOptions o;
    o.args = {c.arg};
    QuimSession session(o);
    testing::internal::CaptureStderr();
    const bool started = session.Start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started);
    EXPECT_EQ(session.exitCode(), c.status);
    EXPECT_TRUE(matches(session.output(), c.out)) << session.output();
    EXPECT_TRUE(matches(err, c.err)) << err;
  }
}

std::optional<std::vector<std::string>> StartAnsweringEsc(QuimSession& session, std::size_t keep);

// /CFG= names the file as typed, case kept: in the program directory, or as given.
TEST(CommandLine, CfgNamesTheFileInTheProgramDirectoryOrAsGiven) {
  auto names = [](const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      found.push_back(e.path().filename().string());
    return found;
  };
  {
    SessionOptions o;
    o.args = {"-cfg=x.cfg"};
    QuimSession session(o);
    ASSERT_TRUE(session.Start());
    session.keys().PushChar(27);  // the "not found" message
    session.RunToEnd();
    const std::vector<std::string> made = names(session.drive().home());
    EXPECT_NE(std::find(made.begin(), made.end(), "x.cfg"), made.end());
  }
  {
    SessionOptions o;
    o.args = {"/CFG=C:\\A\\Mixed.Cfg"};
    QuimSession session(o);
    session.drive().MakeDir("a");
    const auto screens = StartAnsweringEsc(session, 1);
    ASSERT_TRUE(screens);
    const std::string shown = screens->empty() ? std::string() : screens->front();
    EXPECT_NE(shown.find("C:\\A\\Mixed.Cfg"), std::string::npos) << shown;
    session.RunToEnd();
    EXPECT_EQ(names(session.drive().Host("a")), std::vector<std::string>{"Mixed.Cfg"});
  }
}

// A name that would have to be cut names another file: refused before anything is read.
TEST(CommandLine, ACfgNameThatDoesNotFitEndsTheProgram) {
  struct Case {
    std::size_t length;  // of the whole path
    bool runs;
  } cases[] = {{79, true}, {200, true}, {255, true}, {256, false}, {400, false}};
  for (const Case& c : cases) {
    const std::string file = std::string(c.length - 9, 'h') + ".CFG";  // after "C:\\A\\"
    SessionOptions o;
    o.args = {"/CFG=C:\\A\\" + file};
    QuimSession session(o);
    session.drive().MakeDir("a");
    if (c.runs) {
      ASSERT_TRUE(session.Start());
      session.RunToEnd({Chr(27)});
    } else {
      testing::internal::CaptureStderr();
      EXPECT_FALSE(session.Start());
      EXPECT_NE(testing::internal::GetCapturedStderr().find("longer than 255"), std::string::npos);
      EXPECT_EQ(session.exitCode(), 1);
    }
    std::size_t made = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(session.drive().root()))
      made += e.is_regular_file();
    EXPECT_EQ(made, c.runs ? 1u : 0u) << c.length;
  }
}

// A hang-up or a termination request ends the program as F3 does: the temporary files go,
// also when it comes while a program runs (that program hears of it too and ends).
TEST(Termination, HangUpAndTerminateRemoveTheTemporaryFiles) {
  struct Case {
    int sig;
    const char* during;  // a command run by a user key, or none
  } cases[] = {
      {SIGHUP, nullptr},
      {SIGTERM, nullptr},
      {SIGHUP, "kill -HUP $PPID; exec sleep 20"},
      {SIGTERM, "kill -TERM $PPID; exec sleep 20"},
  };
  for (const Case& c : cases) {
    SessionOptions o;
    o.env = {"COMSPEC=/bin/sh"};
    QuimSession session(o);
    const std::string temp = session.drive().home();
    ::setenv("TEMP", temp.c_str(), 1);
    ::fflush(nullptr);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!session.Start()) _exit(3);
      for (char letter : {'B', 'D'}) {
        uint16_t h = 0;
        if (!DosCreate(TempFilePath(letter).view(), 0, h, true) || !DosClose(h)) _exit(4);
        NoteTempFileMade(letter);  // as the stores and the list file note theirs
      }
      if (c.during != nullptr) {
        Settings.shiftCommands[0] = c.during;
        Settings.shiftWait[0] = 0;
        session.Run({test::Ext(0x54)});  // Shift-F1
      } else {
        ::raise(c.sig);
        session.Run({});  // the next key wait ends the program
      }
      _exit(5);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto took = std::chrono::steady_clock::now() - started;
    ::unsetenv("TEMP");
    SCOPED_TRACE(c.during != nullptr ? c.during : std::to_string(c.sig));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 5);
    EXPECT_LT(took, std::chrono::seconds(10)) << "it waited for the program to end by itself";
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(temp))
      if (e.path().filename().string().rfind("$T", 0) == 0) left.push_back(e.path().filename());
    EXPECT_TRUE(left.empty()) << left.size();
  }
}

// Starts the session with Esc for every key it waits for, and keeps the screens of the first
// waits (up to keep); nothing when the start fails.
std::optional<std::vector<std::string>> StartAnsweringEsc(QuimSession& session, std::size_t keep) {
  std::vector<std::string> shown;
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (shown.size() < keep) shown.push_back(test::ScreenText());
    b.PushChar(27);
  });
  const bool started = session.Start();
  session.keys().SetEmptyQueueHook(nullptr);
  if (!started) return std::nullopt;
  return shown;
}

TEST(Startup, MissingConfigurationIsWrittenAndTold) {
  SessionOptions o;
  o.writeConfig = false;
  QuimSession session(o);
  // The message waits for its key before the main screen is drawn.
  const auto screens = StartAnsweringEsc(session, 1);
  ASSERT_TRUE(screens);
  const std::string shown = screens->empty() ? std::string() : screens->front();
  EXPECT_NE(shown.find("Configuration file not found: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Standard settings assumed. Press CTRL-F10 at"), std::string::npos);
  EXPECT_NE(shown.find("the Main Panel to modify options."), std::string::npos);
  EXPECT_EQ(HelpContext, 23);
  EXPECT_EQ(std::filesystem::file_size(session.drive().home() + "/QUIM.CFG"), 3000u);
}

// A first start whose configuration cannot be written: the write error comes before the
// not-found message that says the standard settings were saved.
TEST(Startup, WriteErrorOfTheFirstSaveComesBeforeTheNotFoundMessage) {
  SessionOptions o;
  o.writeConfig = false;
  o.args = {"/CFG=C:\\NODIR\\Q.CFG"};
  QuimSession session(o);
  const auto screens = StartAnsweringEsc(session, 2);
  ASSERT_TRUE(screens);
  const std::vector<std::string>& shown = *screens;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].find("Error writing configuration file."), std::string::npos) << shown[0];
  EXPECT_NE(shown[1].find("Configuration file not found: "), std::string::npos) << shown[1];
  EXPECT_EQ(shown[1].find("Error writing configuration file."), std::string::npos) << shown[1];
}

// A configuration of ours with damaged fields (a filter whose length byte was spoilt, a
// sort order out of range): those fields are put right on load and the rest is kept, with
// no word of a corrupt file; a file that is no configuration at all still gets the message.
TEST(Startup, ADamagedFieldIsRepairedQuietly) {
  for (bool ours : {true, false}) {
    SCOPED_TRACE(ours ? "damaged fields" : "no configuration");
    QuimSession session;
    session.drive().WriteFile("one.txt", "1");
    {
      std::fstream cfg(session.drive().home() + "/QUIM.CFG", std::ios::in | std::ios::out | std::ios::binary);
      cfg.seekp(88);
      cfg.put(static_cast<char>(255));  // "*.*" and then NULs
      cfg.seekp(168);
      cfg.put(static_cast<char>(11));   // sort order 1..10
      cfg.seekp(171);
      cfg.put(static_cast<char>(0));    // save directory tree: off (standard: on)
      if (!ours) {
        cfg.seekp(1);
        cfg.write("NOTACFG", 7);
      }
    }
    const auto screens = StartAnsweringEsc(session, 1);
    ASSERT_TRUE(screens);
    const std::string shown = screens->empty() ? std::string() : screens->front();
    EXPECT_EQ(shown.find("Configuration file is corrupt.") != std::string::npos, !ours) << shown;
    EXPECT_EQ(Settings.nameFilter.view(), "*.*");
    EXPECT_EQ(Settings.sortOrder, 1);
    EXPECT_EQ(Settings.saveTree, ours ? 0 : 1) << "the sound field is kept";
    EXPECT_NE(test::ScreenText().find("one"), std::string::npos) << test::ScreenText();
  }
}

TEST(Startup, DrawsTheMainPanelAndF3SaysBye) {
  QuimSession session;
  session.drive().WriteFile("one.txt", "1234");
  session.drive().WriteFile("two.txt", "12");
  ASSERT_TRUE(session.Start());
  EXPECT_NE(RowText(1).find("Quim - Ver 6.11"), std::string::npos);
  EXPECT_EQ(RowText(2, 1, 8), "   Dir  ");
  EXPECT_EQ(CurrentPanel->count, 2);
  EXPECT_EQ(RowText(25, 1, 7), "1Help  ");
  EXPECT_EQ(RowText(25, 15, 7), "3Quit  ");
  session.RunToEnd({Ext(0x3D)});
  EXPECT_EQ(session.output(), "Bye...\n");
  EXPECT_EQ(session.exitCode(), 0);
  EXPECT_EQ(session.keys().BellCount(), 0);
}

// Keys that need entries do nothing, without a beep, in an empty directory.
TEST(MainLoop, CommandsThatNeedEntriesAreSilentInAnEmptyDirectory) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  ASSERT_EQ(CurrentPanel->count, 0);
  session.Run({Chr(' '), Chr(10), Ext(0x43), Ext(0x86), Ext(0x53), Ext(0x1E), Ext(0x78),
               Ext(0x60), Ext(0x62), Chr('T'), Chr('c'), Chr('M'), Chr('V'), Chr('E'), Chr('R'),
               Chr('F'), Chr('A')});
  EXPECT_EQ(session.keys().BellCount(), 0);
  // Once there are files the same key acts.
  session.drive().WriteFile("a.txt");
  session.Run({Ext(0x42), Chr(' ')});
  EXPECT_EQ(CurrentPanel->count, 1);
  EXPECT_EQ(CurrentPanel->taggedCount, 1);
}

TEST(MainLoop, CommandBarLettersArrowsAndWrapping) {
  QuimSession session;
  session.drive().WriteFile("a.txt");
  ASSERT_TRUE(session.Start());
  session.Run({Chr('m')});  // lower case acts like upper case
  EXPECT_EQ(CommandItem, 4);
  EXPECT_EQ(RowAttrs(2, 25, 1)[0], static_cast<char>(SelectedItemColors.Attr()));
  session.Run({Ext(0x4D), Ext(0x4D)});
  EXPECT_EQ(CommandItem, 6);
  EXPECT_EQ(HelpContext, 4);
  CommandItem = 1;
  session.Run({Ext(0x4B)});  // Left from 1 wraps to 10
  EXPECT_EQ(CommandItem, 10);
  EXPECT_EQ(HelpContext, 10);
  session.Run({Ext(0x4D)});
  EXPECT_EQ(CommandItem, 1);
}

TEST(MainLoop, F11StepsTheLongNameLayoutOrBeepsWithoutLongNames) {
  {
    QuimSession session;
    session.drive().WriteFile("a.txt");
    ASSERT_TRUE(session.Start());
    EXPECT_EQ(RowText(4, 25, 19), "Long filename...Ext");
    session.Run({Ext(0x85)});
    EXPECT_EQ(RowText(4, 25, 24), "Long filename........Ext");
    session.Run({Ext(0x85)});
    EXPECT_EQ(RowText(4, 25, 12), "Filename Ext");
    EXPECT_EQ(session.keys().BellCount(), 0);
  }
  {
    SessionOptions o;
    o.env = {"QUIM_LFN=0"};
    QuimSession session(o);
    ASSERT_TRUE(session.Start());
    session.Run({Ext(0x85)});
    EXPECT_EQ(RowText(4, 25, 12), "Filename Ext");
    EXPECT_EQ(session.keys().BellCount(), 1);
    EXPECT_EQ(RowText(25, 8, 7), "2      ");  // no DisLFN label without long names
  }
}

// The status panel names the file the first Compare stored.
TEST(MainLoop, StatusPanelShowsTheStoredCompareFile) {
  QuimSession session;
  session.drive().WriteFile("a.txt", "1");
  ASSERT_TRUE(session.Start());
  // One key per wait: the message drops keys typed ahead of it.
  const std::vector<uint16_t> script = {Chr(13), Ext(0x5E)};
  std::size_t next = 0;
  std::string shown;
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (next < script.size()) {
      b.PushKey(script[next++]);
    } else if (shown.empty() && RowText(1).find("Quim Status Panel") != std::string::npos) {
      shown = RowText(5);
      b.PushChar(27);
    } else {
      b.PushExtended(0x3D);
    }
  });
  session.Run({Ext(0x63)});  // Ctrl-F6 stores the file, Ctrl-F1 shows it
  session.keys().SetEmptyQueueHook(nullptr);
  for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(shown.substr(0, 47), "           STORED FILENAME TO COMPARE: C:\\A.TXT") << shown;
}

TEST(MainLoop, UnknownKeysBeepAndF8RereadsTheDirectory) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  session.drive().WriteFile("late.txt");
  session.Run({Chr('Q'), Ext(0x42)});
  EXPECT_EQ(session.keys().BellCount(), 1);
  EXPECT_EQ(CurrentPanel->count, 1);
}

TEST(IdleClock, ShowsDateAndTimeAndSwitchesTheKeyBarWithTheShiftState) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  std::string bar;
  session.keys().SetShiftState(0x04);  // Ctrl held
  session.keys().SetEmptyQueueHook([&](HeadlessBackend&) {
    if (bar.empty()) bar = RowText(25);
  });
  session.Run({});
  EXPECT_NE(bar.find("Status"), std::string::npos) << bar;
  std::string title = RowText(1);
  EXPECT_EQ(title[2], '.');
  EXPECT_EQ(title[5], '.');
  EXPECT_EQ(title[77], ':');
}

TEST(IdleClock, OffShowsNoClockAndKeepsTheMainKeyBar) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  Settings.useIdleTime = 0;
  PutText(1, 1, TitleColors.Attr(), "          ");
  std::string bar;
  session.keys().SetShiftState(0x04);
  session.keys().SetEmptyQueueHook([&](HeadlessBackend&) {
    if (bar.empty()) bar = RowText(25);
  });
  session.Run({});
  EXPECT_EQ(bar.find("Status"), std::string::npos) << bar;
  EXPECT_EQ(RowText(1, 1, 10), "          ");
}

// A terminal too small for the screen shows only the request to enlarge it: the keys typed
// meanwhile are dropped with the bell and act on nothing; grown again, the panel is back.
TEST(HostSize, KeysTypedWhileTheScreenDoesNotFitAreDropped) {
  for (bool clock : {true, false}) {
    SCOPED_TRACE(clock ? "idle clock" : "no idle clock");
    QuimSession session;
    for (const char* name : {"a.txt", "b.txt"}) session.drive().WriteFile(name);
    ASSERT_TRUE(session.Start());
    Settings.useIdleTime = clock ? 1 : 0;
    const int bells = session.keys().BellCount();
    int wait = 0;
    std::string back;
    session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
      switch (wait++) {
        case 0:
          b.SetHostSize(80, 20);
          for (uint16_t k : {Ext(0x50), Ext(0x53), Chr('E'), Chr('Y')}) b.PushKey(k);
          break;
        case 1:
          b.SetHostSize(80, 25);
          b.PushKey(Ext(0x47));  // Home: to see the screen at the next wait
          break;
        default:
          if (back.empty()) back = b.ShownRow(25);
      }
    });
    session.Run({});
    EXPECT_EQ(session.keys().BellCount() - bells, 4);
    EXPECT_EQ(CurrentPanel->cursorRow, 1);
    EXPECT_EQ(CurrentPanel->count, 2);
    EXPECT_TRUE(std::filesystem::exists(session.drive().Host("a.txt")));
    EXPECT_TRUE(std::filesystem::exists(session.drive().Host("b.txt")));
    EXPECT_EQ(back.substr(0, 5), "1Help") << back;
  }
}

// F3 still leaves while the terminal is too small: a terminal that cannot grow does not
// hold the program; other keys stay dropped with the bell.
TEST(HostSize, F3EndsTheProgramFromTheRequestToEnlarge) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  const int bells = session.keys().BellCount();
  int waits = 0;
  session.keys().SetEmptyQueueKey(Chr(27));  // no F3 of the test's own
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (waits++ > 0) return;
    b.SetHostSize(80, 20);
    b.PushExtended(0x53);  // Del: dropped
    b.PushExtended(0x3D);  // F3
  });
  session.RunToEnd();
  EXPECT_EQ(waits, 1) << "the program went on waiting";
  EXPECT_EQ(session.keys().BellCount() - bells, 1);
  EXPECT_NE(session.output().find("Bye..."), std::string::npos);
}

// The condensed display follows a resized terminal as at start-up: 50 rows while 50 fit,
// else 43, else 25, and back up when it grows; the panel is laid out for each.
TEST(HostSize, CondensedDisplayFallsBackAndReturnsWithTheTerminal) {
  SessionOptions o;
  o.rows = 50;
  QuimSession session(o);
  Settings.condensedDisplay = 1;
  ASSERT_TRUE(SaveSettings().ok);
  for (const char* name : {"a.txt", "b.txt"}) session.drive().WriteFile(name);
  ASSERT_TRUE(session.Start());
  ASSERT_EQ(ScreenRows, 50);
  struct Step {
    int hostRows, screenRows;
  };
  const Step steps[] = {{45, 43}, {42, 25}, {49, 43}, {60, 50}, {25, 25}, {50, 50}};
  std::size_t next = 0;
  std::vector<std::string> seen;
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (next > 0) {
      const Step& was = steps[next - 1];
      seen.push_back(std::to_string(was.hostRows) + ": " + std::to_string(ScreenRows) + " rows, " +
                     std::to_string(ListRows) + " listed, bar " +
                     b.ShownRow(ScreenRows).substr(0, 5));
    }
    if (next < std::size(steps)) {
      b.SetHostSize(80, steps[next++].hostRows);
      b.PushKey(Ext(0x47));  // Home: the panel stays as it is
    }
  });
  session.Run({});
  std::vector<std::string> expected;
  for (const Step& s : steps)
    expected.push_back(std::to_string(s.hostRows) + ": " + std::to_string(s.screenRows) +
                       " rows, " + std::to_string(s.screenRows - 8) + " listed, bar 1Help");
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Settings.condensedDisplay, 1);
}

// A resize is followed wherever the user is: the viewer, the editor, a menu, the drive
// dialog, the command line and a dialog of fields laid out again for 43 and then 25 rows
// look exactly as when opened at that size.
TEST(HostSize, OpenScreensFollowTheCondensedRowsAtOnce) {
  struct Place {
    const char* what;
    std::vector<uint16_t> open, close;
  };
  const Place kPlaces[] = {
      {"viewer", {Chr('V')}, {Chr(27)}},
      {"editor", {Ext(0x43)}, {Chr(27)}},
      {"sort menu", {Chr('S')}, {Chr(27)}},
      {"drive dialog", {Ext(0x3F)}, {Chr(27)}},
      {"command line", {Ext(0x40), Chr('d'), Chr('i'), Chr('r')}, {Chr(27)}},
      {"filter dialog", {Ext(0x41)}, {Chr(27)}},
  };
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.what);
    SessionOptions o;
    o.rows = 50;
    QuimSession session(o);
    Settings.condensedDisplay = 1;
    ASSERT_TRUE(SaveSettings().ok);
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(100 + i) + "\r\n";
    session.drive().WriteFile("a.txt", text);
    ASSERT_TRUE(session.Start());
    ASSERT_EQ(ScreenRows, 50);
    // The screen as shown, without the clock's row.
    auto shown = [](HeadlessBackend& b) {
      std::string all;
      for (int r = 2; r <= ScreenRows; ++r) all += b.ShownRow(r) + "\n";
      return all;
    };
    auto push = [](HeadlessBackend& b, const std::vector<uint16_t>& keys) {
      for (uint16_t k : keys) b.PushKey(k);
    };
    // Each wait: compare with what was laid out again (after the first), then the next size.
    const int kSizes[] = {43, 25};
    std::string relaid;
    int step = 0;
    bool done = false;
    session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
      if (done) return;
      const int at = step++;
      if (at == 0) return push(b, place.open);
      const int size = kSizes[(at - 1) / 2 < 2 ? (at - 1) / 2 : 1];
      if (at % 2 == 0) {  // laid out again: remember, then open it anew at this size
        relaid = shown(b);
        push(b, place.close);
        push(b, place.open);
        b.PushKey(Ext(0x47));
        return;
      }
      if (at > 1) {
        EXPECT_EQ(ScreenRows, kSizes[(at - 3) / 2]);
        EXPECT_EQ(relaid, shown(b)) << "at " << ScreenRows << " rows";
      }
      if (at >= 5) {
        done = true;
        return push(b, place.close);
      }
      b.SetHostSize(80, size);
      b.PushKey(Ext(0x47));  // Home: nothing changes where it is
    });
    session.Run({});
    EXPECT_TRUE(done);
  }
}

// A click in the filter dialog goes to the field under it: the From Size field, typed
// into, filters the panel.
TEST(Mouse, AClickInTheFilterDialogMovesToTheField) {
  QuimSession session;
  session.drive().WriteFile("small.txt", std::string(100, 's'));
  session.drive().WriteFile("large.txt", std::string(1000, 'l'));
  ASSERT_TRUE(session.Start());
  ASSERT_EQ(CurrentPanel->count, 2);
  int wait = 0;
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (wait++ == 0) {
      b.PushExtended(0x41);  // F7
      return;
    }
    if (wait == 2) {
      // From Size: the dialog's inner area starts at column 25, row 8; the field at its
      // column 13, row 6.
      b.PushMouse(MouseReport::Left, 38, 12);
      b.PushChar(25);  // Ctrl-Y
      for (char c : std::string("500")) b.PushChar(static_cast<uint8_t>(c));
      b.PushChar(13);
    }
  });
  session.Run({});
  EXPECT_EQ(CurrentPanel->count, 1);
}

// A click on the editor's text puts the cursor there: what is typed lands under it.
TEST(Mouse, AClickInTheEditorPlacesTheCursor) {
  QuimSession session;
  session.drive().WriteFile("a.txt", "abc\r\ndef\r\nghi\r\n");
  ASSERT_TRUE(session.Start());
  int wait = 0;
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (wait++ == 0) {
      b.PushExtended(0x43);  // F9
      return;
    }
    if (wait == 2) {
      b.PushMouse(MouseReport::Left, 2, 3);  // row 4 (the second line), column 3
      b.PushChar('X');
      b.PushExtended(0x3C);  // F2: save
      b.PushExtended(0x3D);  // F3: leave
    }
  });
  session.Run({});
  std::ifstream in(session.drive().Host("a.txt"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "abc\r\ndeX\r\nghi\r\n");  // typed over the f: overwrite mode
}

// A drag on the editor's text (press on one cell, release on another) marks the block as
// F7 and F8 there would: deleting it leaves the same text either way.
TEST(Mouse, ADragInTheEditorMarksTheBlockAsTheBlockKeysDo) {
  auto edited = [](const std::vector<std::function<void(HeadlessBackend&)>>& mark) {
    QuimSession session;
    session.drive().WriteFile("a.txt", "abc\r\ndef\r\nghi\r\n");
    EXPECT_TRUE(session.Start());
    int wait = 0;
    session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
      if (wait++ == 0) return b.PushExtended(0x43);  // F9
      if (wait != 2) return;
      for (const auto& step : mark) step(b);
      b.PushExtended(0x67);  // delete the block (Ctrl-K Y)
      b.PushExtended(0x3C);  // F2: save
      b.PushExtended(0x3D);  // F3: leave
    });
    session.Run({});
    std::ifstream in(session.drive().Host("a.txt"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The text starts on row 3: line 1 col 2 is cell (1, 2), line 2 col 3 is cell (2, 3).
  const std::string byMouse = edited({[](HeadlessBackend& b) {
    b.PushMouse(MouseReport::Left, 1, 2);
    b.PushMouseRelease(MouseReport::Left, 2, 3);
  }});
  const std::string byKeys = edited({[](HeadlessBackend& b) {
    b.PushExtended(0x4D);  // Right: column 2
    b.PushExtended(0x41);  // F7
    b.PushExtended(0x50);  // Down
    b.PushExtended(0x4D);  // Right: column 3
    b.PushExtended(0x42);  // F8
  }});
  EXPECT_NE(byKeys, "abc\r\ndef\r\nghi\r\n") << "the keys marked no block";
  EXPECT_EQ(byMouse, byKeys);
  // Backwards (release before the press) marks the same block.
  EXPECT_EQ(edited({[](HeadlessBackend& b) {
              b.PushMouse(MouseReport::Left, 2, 3);
              b.PushMouseRelease(MouseReport::Left, 1, 2);
            }}),
            byKeys);
  // A press and release on one cell is a click: no block.
  EXPECT_EQ(edited({[](HeadlessBackend& b) {
              b.PushMouse(MouseReport::Left, 1, 2);
              b.PushMouseRelease(MouseReport::Left, 1, 2);
            }}),
            "abc\r\ndef\r\nghi\r\n");
}

}  // namespace
}  // namespace quim
