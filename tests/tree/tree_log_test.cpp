// Tree logs: the bytes on disk, the choice of file, and reading damaged logs.
#include "tree/tree_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos_calls.h"
#include "tree/tree_fixture.h"

namespace quim {
namespace {

// The log layout written out field by field, independently of the code under test.
std::string Counted13(std::string_view text) {
  // The count byte comes first and blanks fill the field to 13, so the result is 14 bytes long:
  // "ONE\" gives a 4, four characters and nine blanks. Text over 13 characters would wrap the
  // unsigned subtraction.
  std::string s(1, static_cast<char>(text.size()));
  s += text;
  s += std::string(13 - text.size(), ' ');
  return s;
}
// Adds up to 18 bytes, the same as a node record: one zero byte, the version low byte first (603
// is 0x25B, so 5B 02), the 14-byte label field and a closing zero.
std::string HeaderBytes(std::string_view label, uint16_t version = 603) {
  std::string s(1, '\0');
  s += static_cast<char>(version & 0xFF);
  s += static_cast<char>(version >> 8);
  s += Counted13(label);
  s += '\0';
  return s;
}
// Without a long name this is 18 bytes. With one, the last of those bytes holds its length, and a
// counted string follows that repeats the length: "Two long\" adds 1 + 9 bytes, 28 in all.
std::string NodeBytes(int depth, int row, std::string_view name, std::string_view longName = "") {
  std::string s(1, static_cast<char>(depth));
  s += static_cast<char>(row & 0xFF);
  // Masking both halves also makes a negative row come out as two's complement: -2 becomes FE FF.
  s += static_cast<char>((row >> 8) & 0xFF);
  s += Counted13(name);
  s += static_cast<char>(longName.size());
  if (!longName.empty()) {
    s += static_cast<char>(longName.size());
    s += longName;
  }
  return s;
}

class TreeLogTest : public TreeTest {
 protected:
  std::string Home(std::string_view name) { return drive().home() + "/" + std::string(name); }
  std::string ReadHome(std::string_view name) {
    std::ifstream in(Home(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void WriteHome(std::string_view name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the code under test opens it. Opening truncates, which lets a later case reuse the same
    // name.
    std::ofstream(Home(name), std::ios::binary) << bytes;
  }
  void FreshRoot() {
    // Old trees go first, because the next line overwrites the root pointer. LoadTreeLog then has
    // a bare root to attach to.
    FreeAllTrees();
    C().treeRoot = NewNode();
    C().treeRoot->name = "C:\\";
  }
};

TEST(TreeLogRecords, EncodeAndDecodeByTheTable) {
  static_assert(kTreeLogRecordSize == 18);
  TreeLogNodeRecord r;
  r.depth = 3;
  r.row = -2;
  r.name = "PROGRA~1\\";
  r.longLength = 14;
  TreeLogRecord bytes{};
  EncodeTreeLogNode(r, bytes.data());
  std::string expected = NodeBytes(3, -2, "PROGRA~1\\");
  // Offset 17 follows the depth (1), the row (2) and the name field (14). It is patched by hand
  // because passing a long name to NodeBytes would also append the name itself, which lies outside
  // the fixed record.
  expected[17] = 14;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
  TreeLogNodeRecord back;
  DecodeTreeLogNode(bytes.data(), back);
  EXPECT_EQ(back.depth, 3);
  EXPECT_EQ(back.row, -2);
  EXPECT_EQ(back.name.view(), "PROGRA~1\\");
  EXPECT_EQ(back.longLength, 14);
}

// A scanned tree is saved byte for byte as the table lays it out, and reads back as the
// same tree (long names only where the reading host has them).
TEST_F(TreeLogTest, RoundTripIsByteExact) {
  struct Case {
    bool writeLong, readLong;
    std::string label;
  };
  const Case cases[] = {{true, true, ""}, {true, false, "MYDISK"}, {false, true, "DATA.01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // SetUp has already started a host, so it is taken down first. Every case then gets a new
    // drive, with no log or label left from the case before.
    TearDown();
    StartHost(c.writeLong);
    MakeDirs({"Alpha Beta", "DOS/BIN", "ZED"});
    if (!c.label.empty()) {
      // Drives count from A as 0, so 2 is C.
      ASSERT_TRUE(DosSetVolumeLabel(2, c.label));
    }
    saveTree_ = 1;  // the scan writes the log at once
    LoadTree('C', false);
    EXPECT_EQ(C().treeModified, 0);
    const std::vector<std::string> before = Dump(C().treeRoot);
    const std::string alpha = c.writeLong ? "Alpha Beta\\" : "";
    // An unlabelled disk is stored as twelve blanks. Records go level by level, so BIN (depth 2)
    // comes after ZED (depth 1). They name no parent: BIN is placed by its row 1, which it shares
    // with DOS.
    const std::string expected = HeaderBytes(c.label.empty() ? "            " : c.label) +
                                 NodeBytes(1, 0, "ALPHAB~1\\", alpha) + NodeBytes(1, 1, "DOS\\") +
                                 NodeBytes(1, 2, "ZED\\") + NodeBytes(2, 1, "BIN\\");
    EXPECT_EQ(ReadHome("QUIMC000.LOG"), expected);

    // With the scanned tree gone, the nodes compared below have to come from the log.
    FreeAllTrees();
    SetLongNames(c.readLong);
    LoadTree('C', true);
    ASSERT_NE(C().treeRoot, nullptr);
    EXPECT_EQ(Dump(C().treeRoot), before);
    EXPECT_EQ(C().treeModified, 0);
    // Nodes read from a log start unverified, whereas a scan leaves the root at 1.
    EXPECT_EQ(C().treeRoot->verified, 0);
    const TreeNode* a = FindNodeByPath("C:\\ALPHAB~1\\");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->verified, 0);
    // A plain DOS host gives no long name at all. A long-name host reading a log written without
    // them falls back to the short name.
    const std::string readBack = c.readLong ? (c.writeLong ? "Alpha Beta\\" : "ALPHAB~1\\") : "";
    EXPECT_EQ(NodeLongName(a), readBack);
    EXPECT_EQ(C().currentNode, C().treeRoot);
  }
}

TEST_F(TreeLogTest, LogFileNameFindsTheLabelOrTheFirstFreeNumber) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string label, expected;
  };
  const std::string blanks(12, ' ');
  // Labels match case-sensitively, so "aaa" passes over "AAA" and takes the next free number. An
  // empty label matches twelve blanks, and a file too short for a header answers to the label
  // "Unkown".
  const Case cases[] = {
      {{}, "ANY", "QUIMC000.LOG"},
      {{{"QUIMC000.LOG", HeaderBytes("AAA")}}, "AAA", "QUIMC000.LOG"},
      {{{"QUIMC000.LOG", HeaderBytes("AAA")}}, "BBB", "QUIMC001.LOG"},
      {{{"QUIMC000.LOG", HeaderBytes("AAA")}}, "aaa", "QUIMC001.LOG"},
      {{{"QUIMC000.LOG", HeaderBytes(blanks)}}, "", "QUIMC000.LOG"},
      {{{"QUIMC000.LOG", "short"}}, "Unkown", "QUIMC000.LOG"},
      {{{"QUIMC000.LOG", "short"}, {"QUIMC001.LOG", HeaderBytes("B")}}, "B", "QUIMC001.LOG"},
      {{{"QUIMC000.LOG", HeaderBytes("A")}, {"QUIMC001.LOG", HeaderBytes("B")}}, "C", "QUIMC002.LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected + " for " + c.label);
    for (const auto& f : c.files) WriteHome(f.first, f.second);
    EXPECT_EQ(LogFileName('c', c.label), ProgramDir() + c.expected);
    // A leftover log would take up a number and shift the result of the next case.
    for (const auto& f : c.files) std::filesystem::remove(Home(f.first));
  }
}

// Damaged logs give what can be attached and never more; nothing leaks.
TEST_F(TreeLogTest, DamagedLogsReadWhatTheyCan) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> tree;
    const char* message;  // expected on screen, or nullptr for none
  };
  const std::string ok = HeaderBytes("            ") + NodeBytes(1, 0, "ONE\\");
  // Reading keeps what was attached before the damage. After a record that fits nowhere it goes
  // on: both LOST records are dropped, yet SUB, depth 2 at row 0, still lands under ONE.
  const Case cases[] = {
      {"wrong version", HeaderBytes("            ", 604) + NodeBytes(1, 0, "ONE\\"),
       {"C:\\ 0 0"}, nullptr},
      {"empty file", "", {"C:\\ 0 0"}, nullptr},
      {"header only", HeaderBytes("X"), {"C:\\ 0 0"}, nullptr},
      {"record cut short", ok + NodeBytes(1, 1, "TWO\\").substr(0, 9),
       {"C:\\ 0 0", "C:\\ONE\\ 1 0"}, nullptr},
      {"long name cut short", ok + NodeBytes(1, 1, "TWO\\", "Two long\\").substr(0, 22),
       {"C:\\ 0 0", "C:\\ONE\\ 1 0"}, nullptr},
      {"record that fits nowhere",
       ok + NodeBytes(3, 7, "LOST\\") + NodeBytes(3, 9, "LOST2\\") + NodeBytes(2, 0, "SUB\\"),
       {"C:\\ 0 0", "C:\\ONE\\ 1 0", "C:\\ONE\\SUB\\ 2 0"}, "Cannot find previous directory of"},
      // Attached by its row, it would sit three levels below the root under a first level.
      {"record of a level that does not fit its parent", ok + NodeBytes(3, 0, "DEEP\\"),
       {"C:\\ 0 0", "C:\\ONE\\ 1 0"}, "Cannot find previous directory of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHome("QUIMC000.LOG", c.bytes);
    FreshRoot();
    // An empty script still records the screen at each wait for a key, so a message leaves a shot
    // and a silent load leaves none.
    Script({});
    LoadTreeLog('C', Home("QUIMC000.LOG"));
    EXPECT_EQ(Dump(C().treeRoot), c.tree);
    bool shown = false;
    // The null test must come first, since find cannot take a null pointer.
    for (const std::string& s : shots_) shown |= c.message && s.find(c.message) != std::string::npos;
    EXPECT_EQ(shown, c.message != nullptr);
    if (!c.message) {
      EXPECT_TRUE(shots_.empty());
    }
  }
  FreshRoot();
  Script({});
  LoadTreeLog('C', Home("NOSUCH.LOG"));
  ASSERT_EQ(shots_.size(), 1u);
  EXPECT_NE(shots_[0].find("Log file not found for drive C"), std::string::npos);
}

// A long name of no characters is no long name: the directory would show as its parent
// and be taken for the current directory.
TEST_F(TreeLogTest, AnEmptyLongNameIsNone) {
  std::string one = NodeBytes(1, 0, "ONE\\");
  one[17] = 1;  // one byte of long name follows its count of 0
  // The explicit length 2 is needed because the literal would otherwise end at its leading zero.
  WriteHome("QUIMC000.LOG", HeaderBytes("            ") + one + std::string("\0x", 2));
  FreshRoot();
  Script({});
  LoadTreeLog('C', Home("QUIMC000.LOG"));
  EXPECT_EQ(Dump(C().treeRoot), (std::vector<std::string>{"C:\\ 0 0", "C:\\ONE\\ 1 0"}));
  const TreeNode* node = FindNodeByPath("C:\\ONE\\");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(NodeLongName(node), "ONE\\");
  EXPECT_NE(C().currentNode, node);
}

// A log whose directories no longer hold the current directory is replaced by a scan.
TEST_F(TreeLogTest, StaleLogLeadsToAScan) {
  MakeDirs({"NEW/DEEP"});
  // The blank label matches the unlabelled drive, so this log is the one chosen, although it knows
  // nothing of NEW.
  WriteHome("QUIMC000.LOG", HeaderBytes("            ") + NodeBytes(1, 0, "OLD\\"));
  ASSERT_TRUE(DosChDir("C:\\NEW\\DEEP"));
  LoadTree('C', true);
  EXPECT_EQ(Dump(C().treeRoot),
            (std::vector<std::string>{"C:\\ 0 0", "C:\\NEW\\ 1 0", "C:\\NEW\\DEEP\\ 2 0"}));
  ASSERT_NE(C().currentNode, nullptr);
  EXPECT_EQ(NodePathUnchecked(C().currentNode), "C:\\NEW\\DEEP\\");
  // A root read from the log would still be 0 here, so this shows that a scan took place.
  EXPECT_EQ(C().treeRoot->verified, 1);
}

TEST_F(TreeLogTest, FailedSaveKeepsTheTreeModified) {
  MakeDirs({"ONE"});
  // saveTree_ is still 0, so the scan writes no log and the tree stays marked as modified.
  LoadTree('C', false);
  ASSERT_EQ(C().treeModified, 1);
  std::filesystem::create_directory(Home("QUIMC000.LOG"));  // in the way of the file
  Script({});
  EXPECT_FALSE(SaveTreeLog('C'));
  EXPECT_EQ(C().treeModified, 1);
  ASSERT_EQ(shots_.size(), 1u);
  EXPECT_NE(shots_[0].find("Cannot save directory tree in file:"), std::string::npos);
  EXPECT_NE(shots_[0].find("QUIMC000.LOG"), std::string::npos);
  std::filesystem::remove(Home("QUIMC000.LOG"));
  // The same call succeeds once the directory is gone, because the failed attempt left the tree
  // and its flag as they were.
  EXPECT_TRUE(SaveTreeLog('C'));
  EXPECT_EQ(C().treeModified, 0);
}

}  // namespace
}  // namespace quim
