// The command line from the main panel: typing and running, the name keys, history
// recall, and starting the highlighted file.
#include "exec/command_line.h"

#include <gtest/gtest.h>

#include "app/settings.h"
#include "exec/exec_fixture.h"
#include "exec/history.h"
#include "exec/run_program.h"
#include "exec/shell_quote.h"
#include "support/screen_dump.h"
#include "tui/line_edit.h"
#include "tui/screen.h"

namespace quim {
namespace {

using test::Chr;
using test::Ext;
using test::ExecSession;
using test::Typed;
using test::operator+;
using Keys = std::vector<uint16_t>;

constexpr uint16_t kF2 = Ext(0x3C), kF5 = Ext(0x3F), kF6 = Ext(0x40), kF7 = Ext(0x41),
                   kF8 = Ext(0x42), kF9 = Ext(0x43), kF12 = Ext(0x86), kEnter = Chr(13),
                   kEsc = Chr(27);

// F6 opens the command line and Enter runs it. A script without the final Enter leaves the line
// open, as the first run below does to look at the prompt row.
Keys Line(std::string_view text) { return Keys{kF6} + Typed(text) + Keys{kEnter}; }

TEST(CommandLineKey, ARunCommandIsStoredAndTheRescanShowsItsFile) {
  ExecSession s;
  ASSERT_TRUE(s->Start());
  bool leftWhileWaiting = false;
  std::string prompt;
  // One hook serves both runs: an empty prompt means it still has to record the row and push a
  // key, and a filled one makes it return at once. In the second run the pushed key answers the
  // wait after the command.
  s->keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (!prompt.empty()) return;
    leftWhileWaiting = b.Left();  // the wait prompt reads its key on the normal screen
    prompt = test::RowText(ScreenRows - 1);
    b.PushChar('r');
  });
  // The prompt row while typing.
  s->Run(Keys{kF6} + Typed("echo hello > out.txt"));
  // 24 characters are the 4 of "C:\>" plus the 20 of the typed command; the rest of the row is
  // left out of the comparison.
  EXPECT_EQ(prompt.substr(0, 24), "C:\\>echo hello > out.txt") << prompt;
  // Emptying the prompt arms the hook again, so that the next run records its own wait and gets a
  // key there.
  prompt.clear();
  s->Run(Line("echo hello > out.txt"));
  EXPECT_TRUE(leftWhileWaiting);
  EXPECT_FALSE(s->keys().Left());
  EXPECT_EQ(s.Read("out.txt"), "hello\n");
  EXPECT_EQ(HistorySlot(1), "echo hello > out.txt");
  EXPECT_NE(test::ScreenText().find("out"), std::string::npos) << test::ScreenText();
  // IndexOf gives 0 for a name not in the table. The command made the file after Start, so a
  // nonzero index shows that the table was read again.
  EXPECT_NE(test::IndexOf("out.txt"), 0);
  s->RunToEnd();
  EXPECT_EQ(test::ReadHostFile(s->drive().home() + "/QUIM.CMD"), "echo hello > out.txt\r\n");
}

TEST(CommandLineKey, EscOrAnEmptyLineRunsNothing) {
  ExecSession s;
  ASSERT_TRUE(s->Start());
  Keys cases[] = {Keys{kF6} + Typed("touch x") + Keys{kEsc}, Keys{kF6, kEnter},
                  Keys{kF6} + Typed("   ") + Keys{kEnter}};
  // All three cases share one session, so HistoryNext() staying at 1 shows that none of them
  // stored a line, the blank one included.
  for (const Keys& keys : cases) {
    s->Run(keys);
    EXPECT_FALSE(s.Exists("x"));
    EXPECT_FALSE(UserScreenSaved());
    EXPECT_EQ(HistoryNext(), 1);
  }
}

TEST(CommandLineKey, NameKeysInsertQuotedHostNames) {
  ExecSession s;
  s->drive().WriteFile("My Letter.txt", "letter");
  // If this name reached the shell unquoted, its semicolon and $( ) would run touch and leave
  // pwned or pwned2 on the drive; the loop below looks for both.
  s->drive().WriteFile("x;touch pwned;$(touch pwned2)'q'.txt", "hostile");
  ASSERT_TRUE(s->Start());
  // Without the wait after each command, no prompt takes a key and no hook is needed to answer it.
  Settings.waitAfterExec = 0;
  const std::string d = s->drive().root() + "/";
  struct Case {
    const char* file;
    Keys keys;
    std::string out;
  } cases[] = {
      {"My Letter.txt", Keys{kF6} + Typed("cat ") + Keys{kF8} + Typed("> o") + Keys{kEnter},
       "letter"},
      {"My Letter.txt", Keys{kF6} + Typed("printf %s") + Keys{kF6, kF7} + Typed("> o") + Keys{kEnter},
       "My Letter.txt"},
      {"My Letter.txt", Keys{kF6} + Typed("printf %s ") + Keys{kF9} + Typed(" > o") + Keys{kEnter},
       d},
      {"x;touch pwned;$(touch pwned2)'q'.txt",
       Keys{kF6} + Typed("cat ") + Keys{kF8} + Typed("> o") + Keys{kEnter}, "hostile"},
      {"x;touch pwned;$(touch pwned2)'q'.txt",
       Keys{kF6} + Typed("printf %s") + Keys{kF6, kF7} + Typed("> o") + Keys{kEnter},
       "x;touch pwned;$(touch pwned2)'q'.txt"},
  };
  for (const Case& c : cases) {
    // The entry is looked up by name each time, because the first run adds the file o and table
    // indexes may shift.
    ASSERT_TRUE(test::Highlight(c.file));
    s->Run(c.keys);
    EXPECT_EQ(s.Read("o"), c.out) << c.file;
    EXPECT_FALSE(s.Exists("pwned") || s.Exists("pwned2"));
  }
}

// The line holds a path at the limit, and a name key that has no room left inserts
// nothing rather than a cut path (which could name another file or leave a quote open).
TEST(CommandLineKey, AnInsertedPathComesWholeOrNotAtAll) {
  ExecSession s;
  s->drive().WriteFile("a.txt", "a");
  ASSERT_TRUE(s->Start());
  Settings.waitAfterExec = 0;
  // The room on the line is used up by the quoted form of the directory, so the filler length is
  // worked out from that and not from the bare path.
  const std::string dir = ShellQuote(s->drive().root() + "/");
  const std::string head = "printf %s > o ";
  for (std::size_t over : {0, 1}) {
    SCOPED_TRACE(over);
    // Fills the line to exactly 255 characters, or one more. The head has 14, so a quoted
    // directory of 40 gives a filler of 200: 14 + 200 + 1 + 40 = 255. With over = 1 the path would
    // end at 256, so F9 must insert nothing and printf receives the filler alone. printf repeats
    // %s for each argument, hence the filler and path come out joined.
    const std::string filler(255 - head.size() - dir.size() - 1 + over, 'x');
    s->Run(Keys{kF6} + Typed(head + filler + " ") + Keys{kF9, kEnter});
    EXPECT_EQ(s.Read("o"), over ? filler : filler + s->drive().root() + "/");
  }
}

// F8 and F9 write the name for the place in the line where it lands.
TEST(CommandLineKey, NameKeysGiveTheExactNameWhereverTheyStand) {
  for (const std::string& name : test::HostileNames()) {
    // A new session for each name keeps the final file listing down to what this name alone
    // produced.
    ExecSession s;
    s->drive().MakeDir("w");
    s->drive().WriteFile("w/" + name, "content");
    ASSERT_TRUE(s->Start());
    Settings.waitAfterExec = 0;
    ASSERT_TRUE(DosChDir("C:\\W"));
    s->Run({kF8});  // read it
    const int index = test::IndexOfBytes(name);
    ASSERT_NE(index, 0) << name;
    GotoEntry(index);
    const std::string dir = s->drive().root() + "/w/";
    // A leading dash would make the name an option, so "-rf" is expected as "./-rf". After the
    // directory from F9 the name no longer starts the word, and that case expects it without the
    // "./".
    const std::string alone = name[0] == '-' ? "./" + name : name;
    // F8 adds a space after the name. Outside quotes it only separates words, but inside open
    // quotes it becomes part of the argument, which is why the quoted cases expect a trailing
    // space.
    struct Case {
      Keys keys;
      std::string received;
    } cases[] = {
        {Typed("printf %s ") + Keys{kF8} + Typed(">../o"), alone},
        {Typed("printf %s \"") + Keys{kF8} + Typed("\">../o"), alone + " "},
        {Typed("printf %s '") + Keys{kF8} + Typed("'>../o"), alone + " "},
        {Typed("printf %s \"") + Keys{kF9, kF8} + Typed("\">../o"), dir + name + " "},
        {Typed("cat ") + Keys{kF8} + Typed(">../o"), "content"},
    };
    for (const Case& c : cases) {
      // The dash replaces the last result, so a command that never ran cannot pass on old output.
      s->drive().WriteFile("o", "-");
      s->Run(Keys{kF6} + c.keys + Keys{kEnter});
      EXPECT_EQ(s.Read("o"), c.received) << name;
    }
    // Any further path, such as PWNED or P, would mean that part of a name was run as a command.
    std::vector<std::string> expected = {"o", "w", "w/" + name};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::FilesBelow(s->drive().root()), expected) << name;
  }
}

// The line holds 255 characters: what does not fit is refused with the bell, and the line
// runs as it was, never with its end pushed out.
TEST(CommandLineKey, WhatDoesNotFitIsRefusedWithTheBell) {
  const std::string full = "printf %s " + std::string(242, 'a') + " >o";  // 255 characters
  // Five characters are free here, and name.txt alone needs eight.
  const std::string shorter = "printf %s " + std::string(237, 'a') + " >o";  // 250
  ExecSession s;
  s->drive().WriteFile("name.txt", "");
  ASSERT_TRUE(s->Start());
  Settings.waitAfterExec = 0;
  ASSERT_TRUE(test::Highlight("name.txt"));
  const Keys home{Ext(0x47)};
  struct Case {
    bool insert;
    Keys keys;
    std::string ran;
  } cases[] = {
      {true, Typed(full) + home + Typed("z"), full},
      {false, Typed(full) + Typed("z"), full},
      {true, Typed(shorter) + home + Keys{kF8}, shorter},  // the name does not fit
  };
  for (const Case& c : cases) {
    LineEditInsert = c.insert;
    s->drive().WriteFile("o", "-");
    // The bell count runs on through the session, so each case compares it with its own starting
    // value.
    const int before = s->keys().BellCount();
    s->Run(Keys{kF6} + c.keys + Keys{kEnter});
    EXPECT_EQ(s->keys().BellCount() - before, 1) << c.ran;
    EXPECT_EQ(HistorySlot(HistoryNext() - 1), c.ran);
    // Cuts off the 10 characters of "printf %s " and the 3 of " >o", leaving the 242 or 237
    // letters that printf writes. A lost end would have taken the redirection with it.
    EXPECT_EQ(s.Read("o"), c.ran.substr(10, c.ran.size() - 13));
    ResetBrowse();
  }
}

TEST(CommandLineKey, PanelKeysPickAnotherFileAndF10StartsTheShellFirst) {
  ExecSession s;
  s->drive().WriteFile("one.txt", "1");
  s->drive().WriteFile("two.txt", "2");
  // The interpreter: without arguments it is the shell, with -c it runs the line.
  // (named sh: the line goes to the interpreter only when it is a POSIX shell).
  s.Script("shell/sh", "if [ $# -eq 0 ]; then printf shell >> log; else printf line >> log; "
                       "exec /bin/sh \"$@\"; fi\n");
  ::setenv("COMSPEC", s->drive().Host("shell/sh").c_str(), 1);
  ASSERT_TRUE(s->Start());
  Settings.waitAfterExec = 0;
  GotoEntry(1);
  // The host names are fetched before the first run, since o and log join the directory later and
  // indexes 1 and 2 could then mean other entries.
  std::string first, second;
  EntryHostBytes(FileTable[1], first);
  EntryHostBytes(FileTable[2], second);
  s->Run(Keys{kF6} + Typed("cat ") + Keys{Ext(0x50), kF8} + Typed("> o") + Keys{kEnter});
  EXPECT_EQ(CurrentIndex(), 2);
  EXPECT_EQ(s.Read("o"), s.Read(second)) << "Down moved the highlight under the open line";
  s->Run(Keys{kF6} + Typed("cat ") + Keys{Ext(0x48), kF8} + Typed("> o") + Keys{Ext(0x44)});
  // The log grows over both runs: Enter gave the first "line", then F10 added "shell" and "line".
  EXPECT_EQ(s.Read("log"), "lineshellline") << "F10: the shell, then the line typed before it";
  EXPECT_EQ(s.Read("o"), s.Read(first));
}

TEST(CommandLineKey, HistoryRecallReplacesTheLine) {
  ExecSession s;
  const std::string longCommand = "printf %s " + std::string(100, 'a') + " > h";
  {
    // The enclosing block closes the stream, so the file is complete on disk before Start. Its
    // three lines fill slots 1 to 3.
    std::ofstream out(s->drive().home() + "/QUIM.CMD", std::ios::binary);
    out << "printf 1 > h\r\nprintf 2 > h\r\n" << longCommand << "\r\n";
  }
  ASSERT_TRUE(s->Start());
  Settings.waitAfterExec = 0;
  struct Case {
    Keys keys;
    std::string h;
  } cases[] = {
      // Each run adds to the history: 1, 2, long, then what ran.
      {Keys{kF6, kF2, kF2, kEnter}, "2"},
      {Keys{kF6, kF2, kF2, kF2, kF2, kF2, kEnter}, "2"},  // past the oldest: the newest again
      {Keys{kF6, kF5, kEnter}, "1"},                      // forwards from the end: slot 1
      {Keys{kF6} + Typed("junk") + Keys{kF2, kF2, kF2, kF2, kEnter},
       std::string(100, 'a')},  // longer than the editor's 80 waiting keys
  };
  // The cases depend on their order, as each run appends its line. Case two sees 1, 2, long, 2:
  // four F2 steps reach the oldest and the fifth wraps to the newest, "2". Case four sees 1, 2,
  // long, 2, 2, 1, so four steps back land on the long command, which replaces "junk".
  for (const Case& c : cases) {
    s->drive().WriteFile("h", "-");
    s->Run(c.keys);
    EXPECT_EQ(s.Read("h"), c.h);
    ResetBrowse();
  }
}

TEST(StartHighlighted, ExecutablesRunBatchFilesGoThroughTheInterpreter) {
  ExecSession s;
  s.Script("run me", "printf ran > ran.out\n");
  // Unlike the files made by Script, this one has no #!/bin/sh line; the interpreter is the
  // fixture's COMSPEC, /bin/sh.
  s->drive().WriteFile("T.BAT", "printf bat > bat.out\n");
  s->drive().WriteFile("README.TXT", "text");
  // Stands in front of any installed xdg-open through PATH and records its first argument, which
  // must be the full host path of the file.
  s.Script("bin/xdg-open", "printf '%s' \"$1\" > opened.out\n");
  const char* oldPath = std::getenv("PATH");
  // Copied because the setenv below may invalidate the pointer from getenv.
  const std::string savedPath = oldPath ? oldPath : "";
  ::setenv("PATH", (s->drive().Host("bin") + ":" + savedPath).c_str(), 1);
  ASSERT_TRUE(s->Start());
  Settings.waitAfterExec = 0;
  struct Case {
    const char* file;
    uint16_t key;
    const char* out;
    std::string content;
  } cases[] = {
      {"run me", kF12, "ran.out", "ran"},
      {"T.BAT", Chr(10), "bat.out", "bat"},  // Ctrl-Enter
      {"README.TXT", kF12, "opened.out", s->drive().Host("README.TXT")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(test::Highlight(c.file));
    for (int swap = 0; swap <= 1; ++swap) {
      Settings.swapCode = static_cast<uint8_t>(swap);
      // Removes the output of the previous round, so each swapCode value has to produce the file
      // itself; a missing file is no error here.
      std::filesystem::remove(s->drive().Host(c.out));
      s->Run({c.key});
      EXPECT_EQ(s.Read(c.out), c.content) << c.file << " swap " << swap;
    }
  }
  // Settings is global and outlives this session, so the value is put back for later tests.
  Settings.swapCode = 0;
  ::setenv("PATH", savedPath.c_str(), 1);
}

TEST(StartHighlighted, PlainDosRunsOnlyProgramsAndBatchFiles) {
  ExecSession s({"QUIM_LFN=0"});
  s->drive().WriteFile("README.TXT", "text");
  ASSERT_TRUE(s->Start());
  std::string shown;
  // Only the first wait is recorded and answered with Esc, so both texts checked below must be on
  // the screen together.
  s->keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (!shown.empty()) return;
    shown = test::ScreenText();
    b.PushChar(27);
  });
  s->Run({kF12});
  EXPECT_NE(shown.find("DOS only runs COM, EXE or BAT files."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Execution terminated."), std::string::npos);
  EXPECT_FALSE(UserScreenSaved());
}

}  // namespace
}  // namespace quim
