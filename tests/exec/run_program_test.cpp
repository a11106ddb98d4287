// Running programs: the command tails, exit codes, the wait prompt, missing programs, the
// interrupt keys, the user screen and the DOS shell.
#include "exec/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "app/settings.h"
#include "exec/exec_fixture.h"
#include "platform/dos_calls.h"
#include "support/screen_dump.h"
#include "tui/screen.h"

namespace quim {
namespace {

using test::Chr;
using test::Ext;
using test::ExecSession;

// Starts real programs from a session and checks the outcome, the exit code and what the user sees
// meanwhile. Tests call RunProgram directly after Start, or press a key through Run where the key
// itself matters. A key queued beforehand answers the wait prompt; where a test must look at the
// screen during a wait, the empty-queue hook does so and then pushes the key. Signal handlers,
// environment variables and Settings belong to the whole process, so changes to them reach beyond
// one session.
TEST(RunProgram, TailsBecomeArgumentVectors) {
  ExecSession s;
  // Writes each argument in angle brackets to got beside the script, so word boundaries show and
  // the current directory does not matter.
  s.Script("args.sh", "for a in \"$@\"; do printf '<%s>' \"$a\"; done > \"$(dirname \"$0\")/got\"\n");
  ASSERT_TRUE(s->Start());
  const std::string script = s->drive().Host("args.sh");
  // After /C in either case the rest is one shell command. For another program the tail is still
  // read by shell rules: 'x y' z gives two arguments, and the printf after the semicolon runs as a
  // second command and appends the plus sign.
  struct Case {
    std::string program, tail, got;
  } cases[] = {
      {"/bin/sh", "/C printf '<%s>' a 'b c' > got", "<a><b c>"},
      {"/bin/sh", "/c printf x > got", "x"},
      {script, "", ""},
      {script, "'x y' z;printf '+' >> got", "<x y><z>+"},
      {"C:\\ARGS.SH", "one", "<one>"},  // a DOS path is the host file behind it
      {"sh", "/C printf found > got", "found"},  // along PATH
  };
  for (const Case& c : cases) {
    std::filesystem::remove(s->drive().Host("got"));
    // The script empties got even when it has no arguments, so an empty file proves that it ran,
    // while a dash means it did not.
    s->drive().WriteFile("got", "-");
    EXPECT_EQ(RunProgram(c.program, c.tail, false, false), RunOutcome::kRan) << c.tail;
    EXPECT_EQ(s.Read("got"), c.got) << c.program << " " << c.tail;
    EXPECT_EQ(LastExitCode(), 0);
  }
}

TEST(RunProgram, ANonZeroExitCodeAlwaysAsksAndEscSkipsTheRescan) {
  ExecSession s;
  ASSERT_TRUE(s->Start());
  // The prompt comes when wait is set or the exit code is not 0. Esc there gives kRan, another key
  // kRescanned; without a prompt the outcome is kRan too. A child ended by a signal counts as 128
  // plus the signal number, so SIGTERM gives 143.
  struct Case {
    const char* tail;
    bool wait;
    uint16_t key;  // 0: no key is read
    int exitCode;
    RunOutcome outcome;
  } cases[] = {
      {"/C exit 0", false, 0, 0, RunOutcome::kRan},
      {"/C exit 0", true, Chr('x'), 0, RunOutcome::kRescanned},
      {"/C exit 0", true, Chr(27), 0, RunOutcome::kRan},
      {"/C exit 3", false, Chr(27), 3, RunOutcome::kRan},
      {"/C exit 3", false, Chr(' '), 3, RunOutcome::kRescanned},
      {"/C exit 255", false, Ext(0x3B), 255, RunOutcome::kRescanned},
      {"/C kill -TERM $$", false, Chr(27), 128 + SIGTERM, RunOutcome::kRan},
  };
  for (const Case& c : cases) {
    if (c.key != 0) s->keys().PushKey(c.key);
    EXPECT_EQ(RunProgram("/bin/sh", c.tail, false, c.wait), c.outcome) << c.tail;
    EXPECT_EQ(LastExitCode(), c.exitCode) << c.tail;
    EXPECT_EQ(s->keys().QueuedKeys(), 0u) << c.tail << ": the prompt reads exactly one key";
  }
}

TEST(RunProgram, TheRescanShowsWhatTheProgramMade) {
  ExecSession s;
  ASSERT_TRUE(s->Start());
  // Answers the wait prompt with something other than Esc, since Esc would skip the rescan this
  // test looks for.
  s->keys().PushChar('r');
  RunProgram("/bin/sh", "/C printf x > made.txt", false, true);
  EXPECT_NE(test::ScreenText().find("made"), std::string::npos) << test::ScreenText();
}

TEST(RunProgram, AMissingProgramIsToldWithoutLeavingTheScreen) {
  ExecSession s;
  ASSERT_TRUE(s->Start());
  std::string shown;
  // Starts as true so that the check below also fails when the hook was never called.
  bool left = true;
  s->keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    shown = test::ScreenText();
    left = b.Left();
    b.PushChar(27);
  });
  EXPECT_EQ(RunProgram("/no/such/program", "", false, true), RunOutcome::kNotRun);
  EXPECT_FALSE(left);
  EXPECT_NE(shown.find("File not found:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"/no/such/program\""), std::string::npos);
  EXPECT_NE(shown.find("Cannot execute it."), std::string::npos);
  EXPECT_FALSE(UserScreenSaved());
}

TEST(RunProgram, AProgramThatCannotStartIsReportedBothWays) {
  ExecSession s;
  s->drive().WriteFile("noexec", "#!/bin/sh\nexit 0\n");  // no execute permission
  ASSERT_TRUE(s->Start());
  const std::string path = s->drive().Host("noexec");
  // In place: a message window over the panel with the DOS error text.
  std::string shown;
  s->keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    // Keeps the first screen only, but sends Esc on each call so that no later wait is left
    // without a key.
    if (shown.empty()) shown = test::ScreenText();
    b.PushChar(27);
  });
  Settings.swapCode = 0;
  RunProgram(path, "", false, false);
  EXPECT_NE(shown.find("Error during executing an external Program:"), std::string::npos) << shown;
  // Swapped: the error on the program's screen, then the prompt so it can be read.
  Settings.swapCode = 1;
  // In swapped mode the error is printed to standard output, so it has to be captured there and
  // not read from the screen.
  testing::internal::CaptureStdout();
  // The prompt appears although wait is false, so its key must be queued before the call.
  s->keys().PushChar(27);
  RunProgram(path, "", false, false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("*** Error: Access denied. ***"), std::string::npos) << out;
  EXPECT_NE(out.find("CommandLine: " + path + " "), std::string::npos) << out;
  EXPECT_NE(out.find(" Press ESC to skip directory scanning "), std::string::npos) << out;
  Settings.swapCode = 0;
}

TEST(RunProgram, CtrlCBelongsToTheChildAlone) {
  ExecSession s;
  ASSERT_TRUE(s->Start());
  // A lambda without captures can serve as a signal handler, so the flag has to be static;
  // volatile sig_atomic_t is the type a handler may write.
  static volatile sig_atomic_t caught = 0;
  struct sigaction mine, old;
  std::memset(&mine, 0, sizeof mine);
  mine.sa_handler = [](int) { caught = 1; };
  sigaction(SIGINT, &mine, &old);
  // The interrupt reaches the whole foreground group: here the child sends it to us too.
  s->keys().PushChar(27);
  // The shell is our direct child, so $PPID is this process. The shell then interrupts itself and
  // ends with 130, which brings up the prompt answered by the queued Esc.
  RunProgram("/bin/sh", "/C kill -INT $PPID; kill -INT $$", false, false);
  EXPECT_EQ(caught, 0) << "Quim must ignore SIGINT while the child runs";
  EXPECT_EQ(LastExitCode(), 128 + SIGINT) << "the child has the default action";
  struct sigaction now;
  // A null new action only queries, so the handler is read as the run left it, before the old one
  // is put back for later tests.
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, mine.sa_handler) << "Quim's own handler is back afterwards";
  sigaction(SIGINT, &old, nullptr);
}

TEST(RunProgram, TheUserScreenIsTheNormalScreenUntilAKey) {
  ExecSession s;
  ASSERT_TRUE(s->Start());
  const int bells = s->keys().BellCount();
  s->Run({Ext(0x8A)});  // Ctrl-F12 before any program ran
  // There is no user screen to show yet, so the key only rings the bell.
  EXPECT_GT(s->keys().BellCount(), bells);

  bool leftWhileWaiting = false;
  s->keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    leftWhileWaiting = b.Left();
    b.PushChar('k');
    // The first key ends the view; the second must not reach the panel as a command.
    b.PushChar('j');  // waiting keys are dropped as well
  });
  // Exit code 0 without waiting brings no prompt, so the hook is not used until ShowUserScreen
  // waits.
  RunProgram("/bin/sh", "/C true", false, false);
  ASSERT_TRUE(UserScreenSaved());
  ShowUserScreen();
  EXPECT_TRUE(leftWhileWaiting);
  EXPECT_FALSE(s->keys().Left());
  EXPECT_EQ(s->keys().QueuedKeys(), 0u);
  EXPECT_NE(test::RowText(1).find("Quim"), std::string::npos) << test::ScreenText();
}

TEST(RunProgram, TheDosShellStartsTheInterpreterWithTheHint) {
  ExecSession s;
  s.Script("shell.sh", "printf '%s' \"$#\" > \"$(dirname \"$0\")/shell-args\"\n");
  ::setenv("COMSPEC", s->drive().Host("shell.sh").c_str(), 1);
  ASSERT_TRUE(s->Start());
  testing::internal::CaptureStdout();
  s->Run({Ext(0x89)});  // Ctrl-F11
  const std::string out = testing::internal::GetCapturedStdout();
  // Position 0, not merely present: the hint must be printed before other output.
  EXPECT_EQ(out.find("Type \"EXIT\" to return to Quim...\n"), 0u) << out;
  // No arguments means an interactive shell; a /C or -c would have been counted.
  EXPECT_EQ(s.Read("shell-args"), "0");
  EXPECT_EQ(ComspecValue(), s->drive().Host("shell.sh"));
}

TEST(RunProgram, TheInterpreterIsComspecElseShellElseBinSh) {
  test::TempDrive drive;
  struct Case {
    const char* comspec;
    const char* shell;
    const char* expected;
  } cases[] = {
      {"/bin/dash", "/bin/bash", "/bin/dash"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {nullptr, nullptr, "/bin/sh"},
  };
  const char* oldShell = std::getenv("SHELL");
  const std::string savedShell = oldShell ? oldShell : "";
  for (const Case& c : cases) {
    if (c.comspec) ::setenv("COMSPEC", c.comspec, 1);
    else ::unsetenv("COMSPEC");
    if (c.shell) ::setenv("SHELL", c.shell, 1);
    else ::unsetenv("SHELL");
    EXPECT_EQ(ComspecValue(), c.expected);
  }
  ::unsetenv("COMSPEC");
  // oldShell only tells unset from empty here. Its text may be gone after the setenv calls, which
  // is why savedShell holds a copy.
  if (oldShell) ::setenv("SHELL", savedShell.c_str(), 1);
  else ::unsetenv("SHELL");
}

TEST(DebugPanel, ShowsTheHostFiguresUntilAKey) {
  ExecSession s;
  ASSERT_TRUE(s->Start());
  std::string shown;
  s->keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (!shown.empty()) return;  // then F3 ends the loop
    shown = test::ScreenText();
    b.PushChar(27);
  });
  s->Run({Chr(127)});
  for (const char* label : {"Debug Panel", "MemAvail:  ", "FileHandlesLeft:", "Windows version: 4.10",
                            "Dos version:     7.10", "XMS installed:   TRUE", "TempFileName:    ",
                            "$TB", "MaxStackSize: ", "SSEG $"})
    EXPECT_NE(shown.find(label), std::string::npos) << label << "\n" << shown;
  // The panel must also leave no trace once Esc has closed it.
  EXPECT_EQ(test::ScreenText().find("Debug Panel"), std::string::npos);
}

}  // namespace
}  // namespace quim
