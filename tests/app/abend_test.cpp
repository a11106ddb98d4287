/*
 * These tests run a helper program that ends in the way named by its argument, and judge it from
 * outside by its exit code, its output and the report file. The fixture gives each test a new
 * temporary directory with a program directory and a drive directory, which RunChild passes on
 * through the environment. RunChild collects the output through a pipe and waits for the child,
 * then Lines reads the report back for comparison. Reports add up within one test, so a test that
 * needs a single block has to remove the file between runs.
 */
#include "app/abend.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace quim {
namespace {

namespace fs = std::filesystem;

struct ChildResult {
  // It stays -1 if no pipe could be made. A child killed by a signal gives 1000 plus the signal
  // number, for example 1011 for signal 11, which cannot be mistaken for an exit code.
  int exitCode = -1;
  std::string out;
};

// Runs the helper with its own program directory, drive and temporary directory.
// With errorsToo, standard error goes into the same pipe.
ChildResult RunChild(const std::string& mode, const fs::path& home, const fs::path& drive,
                     bool errorsToo = false) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    if (errorsToo) dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // The environment is changed after the fork, so the test process keeps its own.
    setenv("QUIM_HOME", home.c_str(), 1);
    setenv("QUIM_DRIVES", ("C=" + drive.string()).c_str(), 1);
    setenv("TEMP", drive.c_str(), 1);
    chdir(drive.c_str());
    execl(QUIM_ABEND_CHILD, QUIM_ABEND_CHILD, mode.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit leaves without flushing the output buffers copied from
    // the test process, which would print their contents twice.
    _exit(127);
  }
  // The parent must close its copy of the write end, or read would never see the end of the
  // output.
  close(pipeFds[1]);
  ChildResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained; a child blocked on a full pipe would otherwise never
  // end.
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return r;
}

// A file that cannot be opened gives no lines, so the tests check the count before they index.
std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::string kRule(80, '=');
const std::string kNotice = "Abend diagnostic data has been written to file ";

class AbendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/quim-abend-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "drive");
  }
  void TearDown() override { fs::remove_all(root_); }
  ChildResult Run(const std::string& mode) { return RunChild(mode, root_ / "home", root_ / "drive"); }
  fs::path Report() const { return root_ / "home" / "QUIMERR.TXT"; }
  fs::path root_;
};

TEST_F(AbendTest, EveryFatalEndWritesItsErrorAndExitCode) {
  struct Case {
    const char* mode;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"segv", 216, "General Protection fault."},
      {"kill-segv", 216, "General Protection fault."},
      {"bus", 216, "General Protection fault."},
      {"ill", 216, "General Protection fault."},
      {"fpe", 200, "Division by zero."},
      {"stack", 202, "Stack overflow error."},
      {"abort", 255, "Quim internal error."},
      {"throw", 255, "Quim internal error."},
      {"terminate", 255, "Quim internal error."},
      {"run-error", 255, "Quim internal error."},
      {"bad-alloc", 203, "Heap overflow error."},
      {"new-handler", 203, "Heap overflow error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // New blocks are added behind old ones, so without this lines[0] and lines[2] would belong to
    // the first mode.
    fs::remove(Report());
    ChildResult r = Run(c.mode);
    EXPECT_EQ(r.exitCode, c.code);
    // The terminal comes back first, then the notice names the report.
    EXPECT_EQ(r.out.find("terminal restored\n"), 0u) << r.out;
    std::size_t notice = r.out.find(kNotice);
    ASSERT_NE(notice, std::string::npos) << r.out;
    // The file name has 11 characters and the line feed makes 12. The check above ensures that the
    // output is long enough for this.
    EXPECT_EQ(r.out.substr(r.out.size() - 12), "QUIMERR.TXT\n");
    std::vector<std::string> lines = Lines(Report());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], kRule);
    // The dots of the message are escaped, since a bare dot in the pattern would match any
    // character.
    std::regex error("Runtime error: " + std::to_string(c.code) + " = " +
                     std::regex_replace(c.text, std::regex(R"(\.)"), R"(\.)") +
                     " at address [0-9A-F]{4}:[0-9A-F]{4}");
    EXPECT_TRUE(std::regex_match(lines[2], error)) << lines[2];
  }
}

TEST_F(AbendTest, ReportBlockListsItsLinesInOrder) {
  // One file that belongs in the listing and one that does not; the size of 3000 is looked for
  // again below.
  std::ofstream(root_ / "home" / "QUIM.CFG") << std::string(3000, 'x');
  std::ofstream(root_ / "home" / "OTHER.TXT") << "not listed";
  ASSERT_EQ(Run("segv").exitCode, 216);
  std::vector<std::string> lines = Lines(Report());
  const std::string home = (root_ / "home").string();
  // Patterns line by line; the listing of the QUIM files is checked separately.
  const std::vector<std::string> expected = {
      kRule,
      R"(Abend occurs at \d\d:\d\d:\d\d on \d\d\.\d\d\.\d{4})",
      R"(Runtime error: 216 = General Protection fault\. at address [0-9A-F]{4}:[0-9A-F]{4})",
      R"(MemAvail: \d+, MaxAvail: \d+)",
      R"(OvrBufSize: 0, OvrLoadCount: 0)",
      R"(DosVersion: 7\.10)",
      R"(WinVersion: 4\.10)",
      R"(Last action was C/\., numeric 67/46)",
      R"(Current dir is C:\\)",
      R"(DirStatus path is C:\\WORK)",
      R"(QUIM release is 6\.11)",
      "QUIM was loaded from .*home.?",
      "Existing Quim file are:",
  };
  // This guards the indexing in the loop. The values come from the helper: its last key is C with
  // scan code 0x2E, hence 67/46.
  ASSERT_GT(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << i << ": " << lines[i];
  std::size_t i = expected.size();
  std::vector<std::string> listed;
  const std::regex entry(R"( *(\S+) +(\d+) \d\d:\d\d:\d\d \d\d\.\d\d\.\d{4})");
  // The loop stops at the first line that is not a listing entry and leaves i there, where the
  // tail is expected to begin.
  for (std::smatch m; i < lines.size() && std::regex_match(lines[i], m, entry); ++i) {
    // Names are right-aligned in 12 columns: QUIM.CFG has 8 characters and so starts at index 4.
    EXPECT_EQ(lines[i].find(m[1].str()), 12 - m[1].length()) << lines[i];
    EXPECT_EQ(lines[i].size(), 12u + 12 + 1 + 8 + 1 + 10) << lines[i];
    listed.push_back(m[1].str() + " " + m[2].str());
  }
  // The order of the directory listing is not fixed, so the entries are sorted before they are
  // compared.
  std::sort(listed.begin(), listed.end());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], "QUIM.CFG 3000");
  // The report lists itself while it is being written, so only its name is checked and not its
  // size.
  EXPECT_EQ(listed[1].rfind("QUIMERR.TXT ", 0), 0u);
  const std::vector<std::string> tail = {
      "",
      "Configuration section is: ",
      R"(Editfile: C:\\BIN\\ED\.EXE)",
      R"(Filter:   \*\.\*)",
      "Swapmem:  FALSE",
      "SortOrd:  3",
      "Treelog:  TRUE",
      "Dosverfy: 1",
      "Swapdir:  .*drive.?",
      "CondDisp: FALSE",
      "ExtEdit:  FALSE",
      "IdleTime: TRUE",
      "PrtDev:   PRN",
      R"(Free space on swapdrive is [ .0-9]{12})",
  };
  // An exact count, so nothing may follow the free space line.
  ASSERT_EQ(lines.size(), i + tail.size());
  for (std::size_t k = 0; k < tail.size(); ++k)
    EXPECT_TRUE(std::regex_match(lines[i + k], std::regex(tail[k]))) << lines[i + k];
}

TEST_F(AbendTest, TwoAbendsLeaveTwoBlocks) {
  ASSERT_EQ(Run("segv").exitCode, 216);
  ASSERT_EQ(Run("fpe").exitCode, 200);
  std::vector<std::string> lines = Lines(Report());
  std::vector<std::size_t> rules;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == kRule) rules.push_back(i);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0], 0u);
  // The error stands two lines below its rule, after the line with the time.
  EXPECT_EQ(lines[rules[0] + 2].rfind("Runtime error: 216 ", 0), 0u);
  EXPECT_EQ(lines[rules[1] + 2].rfind("Runtime error: 200 ", 0), 0u);
}

TEST_F(AbendTest, AReportThatCannotBeWrittenGoesToStandardError) {
  fs::create_directories(Report());  // nothing can open it for writing, not even root
  ChildResult r = RunChild("segv", root_ / "home", root_ / "drive", true);
  EXPECT_EQ(r.exitCode, 216);
  EXPECT_NE(r.out.find(kRule + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Runtime error: 216 = General Protection fault."), std::string::npos) << r.out;
  // The notice would name a file that does not exist, so it must be missing even though standard
  // error is captured too.
  EXPECT_EQ(r.out.find(kNotice), std::string::npos) << "no file was written";
}

TEST_F(AbendTest, NormalEndWritesNoReport) {
  ChildResult r = Run("normal");
  EXPECT_EQ(r.exitCode, 0);
  // Empty output also means that the terminal restore function did not run.
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(Report()));
}

TEST_F(AbendTest, TerminationSignalAsksForAnOrderlyEnd) {
  ChildResult r = Run("term");
  EXPECT_EQ(r.exitCode, 0);
  // The order shows that raise only records the request, and that the handler runs later, in
  // CheckTermination.
  EXPECT_EQ(r.out, "pending 1\nsaving\n");
  EXPECT_FALSE(fs::exists(Report()));
}

}  // namespace
}  // namespace quim
