// The configuration file on a sick disk: a preloaded shim fails the calls of its save, and
// the menu ends with "Error writing configuration file.", the file as it was and no
// temporary beside it; a short write or an interrupted call still saves it whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/settings.h"
#include "support/quim_session.h"
#include "support/screen_dump.h"
#include "support/test_child.h"

namespace quim {
namespace {

using test::ChildReport;
using test::ReportValue;

const uint16_t kCtrlF10 = test::Ext(0x67);

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The child: the menu opened, the swap setting changed, the menu left with the shim armed.
TEST(ConfigSaveChild, DISABLED_LeaveTheMenu) {
  test::QuimSession session;
  ASSERT_TRUE(session.Start());
  const std::string home = session.drive().home();
  const std::string before = ReadAll(home + "/QUIM.CFG");
  std::vector<std::string> screens;
  int wait = 0;
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    screens.push_back(test::ScreenText());
    if (wait++ == 0) {
      test::ArmFaults(home);
      b.PushKey(27);
    } else if (wait == 2) {
      test::DisarmFaults();
      b.PushKey(' ');
    }
  });
  session.Run({kCtrlF10, 's'});
  session.keys().SetEmptyQueueHook(nullptr);
  test::DisarmFaults();
  const std::string after = ReadAll(home + "/QUIM.CFG");
  ChildReport(std::string("file=") + (after == before ? "old" : after.size() == kSettingsSize ? "new" : "damaged"));
  std::string temps;
  for (const auto& e : std::filesystem::directory_iterator(home))
    if (e.path().filename().string().rfind(".quim-", 0) == 0) temps += e.path().filename().string();
  ChildReport("temps=" + temps);
  for (const std::string& s : screens) ChildReport("screen:\n" + s);
}

TEST(ConfigSaveOnASickDisk, FailuresSayItAndKeepTheOldFile) {
  struct Case {
    const char* call;
    const char* error;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"write", "ENOSPC", false}, {"write", "EIO", false},   {"fsync", "EIO", false},
      {"openat", "EIO", false},   {"linkat", "EIO", false},  {"rename", "EIO", false},
      {"write", "SHORT", true},   {"write", "EINTR", true},  {"linkat", "EINTR", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + c.error);
    const test::ChildRun run = test::RunChild(
        "ConfigSaveChild.DISABLED_LeaveTheMenu",
        {std::string("QUIM_FAULT_CALL=") + c.call, std::string("QUIM_FAULT_ERRNO=") + c.error,
         std::string("QUIM_FAULT_TIMES=") + (c.saved ? "1" : "0")},
        true);
    const std::string& r = run.report;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReportValue(r, "temps"), "") << r;
    EXPECT_EQ(ReportValue(r, "file"), c.saved ? "new" : "old") << r;
    EXPECT_EQ(r.find("Error writing configuration file.") != std::string::npos, !c.saved) << r;
  }
}

}  // namespace
}  // namespace quim
