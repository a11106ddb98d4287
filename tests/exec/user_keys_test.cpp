// User keys: placeholders, the list file, the length limit, and names that try to be
// commands.
#include "exec/user_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/settings.h"
#include "dos/temp_names.h"
#include "exec/exec_fixture.h"
#include "exec/run_program.h"
#include "panel/file_table.h"
#include "support/screen_dump.h"
#include "tui/key_bar.h"

namespace quim {
namespace {

using test::Chr;
using test::Ext;
using test::ExecSession;

constexpr uint8_t kShiftF1 = 0x54;

// $TDnnnnn.TMP with the number after the one of path.
std::string NextTempName(const std::string& path) {
  // The last $TD is taken, as a directory in the path could contain the same letters. The five
  // digits after it are the number.
  const std::size_t at = path.rfind("$TD");
  const std::string digits = std::to_string((std::stoi(path.substr(at + 3, 5)) + 1) % 65535);
  // The zeros in front keep the number at five digits: $TD00041.TMP is followed by $TD00042.TMP,
  // and 65534 by 00000.
  return path.substr(0, at) + "$TD" + std::string(5 - digits.size(), '0') + digits + ".TMP";
}

// Shift-F1 runs command, without waiting.
void DefineShiftF1(std::string_view command, bool useLfn = false) {
  // The definition stays in Settings, so later presses of Shift-F1 run the same command until it
  // is defined again.
  Settings.shiftCommands[0] = command;
  Settings.shiftWait[0] = 0;
  Settings.shiftUseLfn[0] = useLfn ? 1 : 0;
}

// The text for the shell holds references to the child's environment; the names are
// there as values, exact and alone.
TEST(UserKeys, PlaceholdersBecomeReferencesToTheNames) {
  ExecSession s;
  s->drive().WriteFile("My Letter.txt", "x");
  ASSERT_TRUE(s->Start());
  const std::string d = s->drive().root() + "/";
  const HostEnvValue file{"QUIM_FILE", "My Letter.txt"};
  struct Case {
    std::string command;
    bool useLfn;
    // A reference is not expanded inside single quotes, so '[F]' closes them around it: '' then
    // "${QUIM_FILE}" then ''. Outside quotes the reference brings its own double quotes, which
    // keep the blank in My Letter.txt from splitting the word.
    std::string expected;
    HostEnvValues values;
  } cases[] = {
      {"EDIT [F]", true, "EDIT \"${QUIM_FILE}\"", {file}},
      {"EDIT \"[F]\"", false, "EDIT \"${QUIM_FILE}\"", {file}},
      {"EDIT '[F]'", false, "EDIT ''\"${QUIM_FILE}\"''", {file}},
      {"x [N][E]", false, "x \"${QUIM_NAME}\"\"${QUIM_EXT}\"", {{"QUIM_NAME", "My Letter"}, {"QUIM_EXT", ".txt"}}},
      {"x [!]", false, "x \"${QUIM_PATH}\"", {{"QUIM_PATH", d + "My Letter.txt"}}},
      {"cd [=] && ls", false, "cd \"${QUIM_DIR}\" && ls", {{"QUIM_DIR", d}}},
      {"a [F] [F]", false, "a \"${QUIM_FILE}\" [F]", {file}},  // each placeholder once
      {"echo \"\" [E]", true, "echo  \"${QUIM_EXT}\"", {{"QUIM_EXT", ".txt"}}},  // "" pairs go with the flag
      {"echo \"\" [E]", false, "echo \"\" \"${QUIM_EXT}\"", {{"QUIM_EXT", ".txt"}}},
      {"plain", false, "plain", {}},
  };
  for (const Case& c : cases) {
    UserKeyCommand run;
    ASSERT_TRUE(ExpandUserKey(c.command, c.useLfn, false, run));
    EXPECT_EQ(run.text, c.expected) << c.command;
    // A placeholder that stays as typed adds no value: a [F] [F] has a single one. The values are
    // compared in the order in which their placeholders stand in the command.
    ASSERT_EQ(run.values.size(), c.values.size()) << c.command;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(run.values[i].name, c.values[i].name) << c.command;
      EXPECT_EQ(run.values[i].bytes, c.values[i].bytes) << c.command;
    }
    EXPECT_FALSE(run.listFileUsed);
  }
}

TEST(UserKeys, OnlyDirectoryAndQuestionWorkInAnEmptyDirectory) {
  ExecSession s;
  ASSERT_TRUE(s->Start());
  UserKeyCommand run;
  // Without a current file [F] and [*] have nothing to name and stay as typed, and no list file is
  // made. The directory is known all the same, and its value ends in a slash.
  ASSERT_TRUE(ExpandUserKey("a [F] [*] [=]", false, false, run));
  EXPECT_EQ(run.text, "a [F] [*] \"${QUIM_DIR}\"");
  ASSERT_EQ(run.values.size(), 1u);
  EXPECT_EQ(run.values[0].bytes, s->drive().root() + "/");
  EXPECT_FALSE(run.listFileUsed);
}

// Each name against each place a placeholder can stand in the user's text: the command
// gets the exact bytes as one word and nothing else runs.
TEST(UserKeys, EveryPlaceholderGivesTheExactNameWhereverItStands) {
  for (const std::string& name : test::HostileNames()) {
    ExecSession s;
    s->drive().MakeDir("w");
    s->drive().WriteFile("w/" + name, "content");
    s->drive().WriteFile("w/zz.txt", "");
    ASSERT_TRUE(s->Start());
    ASSERT_TRUE(DosChDir("C:\\W"));
    s->Run({Ext(0x42)});  // F8: read it
    // Entries count from 1, so 0 means that the name was not found in the table.
    const int index = test::IndexOfBytes(name);
    ASSERT_NE(index, 0) << name;
    GotoEntry(index);
    const std::string dir = s->drive().root() + "/w/";
    // The ./ is expected where the placeholder is a whole word or stands at the start of one. With
    // text before it, as in x[F]y, the dash cannot open an option and the name comes unaltered.
    const std::string alone = name[0] == '-' ? "./" + name : name;
    const std::string body = HostNameBody(name), ext = HostNameExt(name);
    struct Case {
      const char* command;
      std::string received;
    } cases[] = {
        {"printf %s [F] >../o", alone},
        {"printf %s \"[F]\" >../o", alone},
        {"printf %s '[F]' >../o", alone},
        {"printf %s x[F]y >../o", "x" + name + "y"},
        {"printf %s \"[=][F]\" >../o", dir + name},
        {"printf %s 'a[N]'[E] >../o", "a" + body + ext},
        {"printf %s \"<$(printf %s [!])>\" >../o", "<" + dir + name + ">"},
        {"cat [!] >../o", "content"},
        {"cat [\\] >../o", alone + "\n"},  // the list file: the exact bytes, a line each
        {"cat [*] >../o", dir + name + "\n"},
    };
    for (const Case& c : cases) {
      // The dash is there beforehand, so a command that was refused or did not run cannot pass
      // with the output of the case before. The file lies in the root, one level above the current
      // directory w, hence ../o in the commands.
      s->drive().WriteFile("o", "-");
      DefineShiftF1(c.command);
      s->Run({Ext(kShiftF1)});
      EXPECT_EQ(s.Read("o"), c.received) << c.command << " with " << name;
    }
    // Whatever else turned up on the drive would have been made by a name that ran as code. The
    // list is sorted because the name may come before or after zz.txt.
    std::vector<std::string> expected = {"o", "w", "w/" + name, "w/zz.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::FilesBelow(s->drive().root()), expected) << name;
  }
}

// The order of the lines in a list file is not part of the test, so both sides are sorted before
// they are compared.
std::string SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('\n', i);
    // A last line without a line break is kept without one, so a missing end still shows. For
    // "b\na" the pieces are "b\n" and "a", which give "ab\n" and not "a\nb\n".
    if (j == std::string::npos) j = text.size() - 1;
    lines.push_back(text.substr(i, j - i + 1));
    i = j + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}

TEST(UserKeys, TheListFileHoldsTheTaggedFilesAndTheTableFollowsTheCommand) {
  ExecSession s;
  for (const char* n : {"a.txt", "b.txt", "c d.txt", "e.txt"}) s->drive().WriteFile(n, "");
  ASSERT_TRUE(s->Start());
  const std::string d = s->drive().root() + "/";
  struct Case {
    const char* command;
    std::string list;
  } cases[] = {
      {"cp [*] ../home/list.out; rm b.txt", d + "a.txt\n" + d + "b.txt\n" + d + "c d.txt\n"},
      {"cp [\\] ../home/list.out; rm b.txt", "a.txt\nb.txt\nc d.txt\n"},
  };
  for (const Case& c : cases) {
    // The command of the case before removed b.txt, so it is made again and the directory read
    // again to have four entries. The copied list goes to home, outside this directory, and does
    // not add to the count.
    s->drive().WriteFile("b.txt", "");
    s->Run({Ext(0x42)});  // F8: read again
    ASSERT_EQ(CurrentPanel->count, 4);
    // The flags are set directly in the table, past the keys that tag files, so the totals have to
    // be counted again before the command runs. The file e.txt stays untagged and must not be in
    // the list.
    for (const char* n : {"a.txt", "b.txt", "c d.txt"}) FileTable[test::IndexOf(n)].flags |= kFlagTagged;
    RecountTotals();
    DefineShiftF1(c.command);
    s->Run({Ext(kShiftF1)});
    EXPECT_EQ(SortedLines(test::ReadHostFile(s->drive().home() + "/list.out")), SortedLines(c.list))
        << c.command;
    // b.txt went; the other tagged files lost their tags and were marked.
    ASSERT_EQ(CurrentPanel->count, 3);
    EXPECT_EQ(CurrentPanel->taggedCount, 0);
    // Of the three tagged files a.txt and c d.txt are left, so two entries carry the mark.
    int wasTagged = 0;
    for (int i = 1; i <= CurrentPanel->count; ++i) {
      EXPECT_NE(FileTable[i].name.str(), "B");
      if (FileTable[i].flags & kFlagWasTagged) ++wasTagged;
    }
    EXPECT_EQ(wasTagged, 2);
  }
  // Without tags the list names the current file, and the table loses it when it went.
  s->Run({Ext(0x42)});
  ASSERT_TRUE(test::Highlight("a.txt"));
  // The substitution drops the line break at the end of the list, and the quotes keep the path one
  // word, so rm gets exactly the listed file.
  DefineShiftF1("cp [*] ../home/list.out; rm \"$(cat ../home/list.out)\"");
  s->Run({Ext(kShiftF1)});
  EXPECT_EQ(test::ReadHostFile(s->drive().home() + "/list.out"), d + "a.txt\n");
  EXPECT_FALSE(s.Exists("a.txt"));
  EXPECT_EQ(test::IndexOf("a.txt"), 0);
  EXPECT_EQ(CurrentPanel->count, 2) << "c d.txt and e.txt";
}

// The list file in a shared temporary directory: another user may have planted links under
// its name (and the next one); Quim makes a file of its own, readable by its user alone,
// and leaves the planted ones and their targets alone.
TEST(UserKeys, TheListFileIsMadeNewAndPrivateNeverThroughAPlantedLink) {
  namespace fs = std::filesystem;
  ExecSession s;
  s->drive().WriteFile("a.txt", "");
  ASSERT_TRUE(s->Start());
  ASSERT_TRUE(test::Highlight("a.txt"));
  const std::string victim = s->drive().home() + "/victim";
  { std::ofstream(victim) << "precious"; }
  // This is the path the list file would take next. Asking for it does not use it up, as the last
  // part of the test finds the same name in use.
  const std::string first = TempFilePath('D').str();
  ASSERT_EQ(first.front(), '/');
  fs::create_symlink(victim, first);
  const std::string second = NextTempName(first);
  fs::create_symlink(victim, second);
  // The command itself notes the mode, the contents and the name of its list file, because a file
  // under another name is gone by the time the command has ended.
  DefineShiftF1("f=[*]; stat -c %a \"$f\" >mode; cat \"$f\" >o; printf %s \"$f\" >name");
  s->Run({Ext(kShiftF1)});
  EXPECT_EQ(test::ReadHostFile(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(first) && fs::is_symlink(second));
  EXPECT_EQ(s.Read("mode"), "600\n");
  EXPECT_EQ(s.Read("o"), s->drive().root() + "/a.txt\n");
  const std::string used = s.Read("name");
  EXPECT_NE(used, first);
  EXPECT_NE(used, second);
  EXPECT_FALSE(fs::exists(used)) << "a list file under another name goes after the command";
  // Without planted links the list stays under its own name until the next run or the end.
  fs::remove(first);
  // Shift-F1 still has its definition. The link under the second name remains, but with the first
  // name free the list goes there, stays after the command and is removed when the program ends.
  s->Run({Ext(kShiftF1)});
  EXPECT_EQ(s.Read("name"), first);
  EXPECT_TRUE(fs::is_regular_file(first));
  s->RunToEnd();
  EXPECT_FALSE(fs::exists(first));
}

TEST(UserKeys, TheQuestionAsksAndEscRunsNothing) {
  ExecSession s;
  s->drive().WriteFile("a.txt", "");
  ASSERT_TRUE(s->Start());
  DefineShiftF1("touch [?]");
  std::string prompt;
  // The first call keeps the prompt and sends Esc; later calls do nothing, so one Esc has to be
  // enough to leave the question.
  s->keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (!prompt.empty()) return;
    prompt = test::ScreenText();
    b.PushChar(27);
  });
  s->Run({Ext(kShiftF1)});
  // The prompt shows the command with [?] taken out, and the blank before it remains: hence the
  // two blanks after touch.
  EXPECT_NE(prompt.find("Run touch  with:"), std::string::npos) << prompt;
  EXPECT_EQ(CurrentPanel->count, 1);
  EXPECT_FALSE(UserScreenSaved());
  s->keys().SetEmptyQueueHook(nullptr);
  std::vector<uint16_t> keys = {Ext(kShiftF1)};
  // The quotes in the answer are read by the shell, so touch gets two words and makes the files
  // Made and x y.
  keys = test::operator+(keys, test::Typed("Made 'x y'"));
  keys.push_back(Chr(13));
  s->Run(keys);
  EXPECT_TRUE(s.Exists("Made"));
  EXPECT_TRUE(s.Exists("x y"));  // the user's own text is shell text
}

TEST(UserKeys, EmptyAndOverlongCommandsAreRefused) {
  // "/bin/sh" + "/C " + the text for the shell, whose references are 84 characters:
  // 147 characters run, 148 do not.
  const std::string refs = ": [!][F][N][E][=][*] ";
  // The limit applies to the expanded text: with 53 letters the command is 74 characters as typed,
  // yet it counts as 148. The colon is the shell's command that does nothing, so the row that runs
  // has no effect of its own.
  struct Case {
    std::string command;
    std::string message1, message2;
  } cases[] = {
      {"", "Command line is empty.", ""},
      {refs + std::string(53, 'a'), "Length of commandline 148 chars",
       "exeeds command line length limit (147 chars)."},
      {refs + std::string(52, 'a'), "", ""},
  };
  for (const Case& c : cases) {
    ExecSession s;
    s->drive().WriteFile("a.txt", "");
    ASSERT_TRUE(s->Start());
    DefineShiftF1(c.command);
    std::string shown;
    // The screen is kept at the first wait for a key, and Esc then closes the message. The later
    // calls return at once.
    s->keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
      if (!shown.empty()) return;
      shown = test::ScreenText();
      b.PushChar(27);
    });
    s->Run({Ext(kShiftF1)});
    if (c.message1.empty()) {
      EXPECT_TRUE(UserScreenSaved()) << "147 characters run";
    } else {
      EXPECT_NE(shown.find(c.message1), std::string::npos) << shown;
      EXPECT_NE(shown.find(c.message2), std::string::npos) << shown;
      // The user screen is saved when a command runs, so this shows that the refused one was not
      // started.
      EXPECT_FALSE(UserScreenSaved());
    }
  }
}

TEST(UserKeys, AltAndShiftKeysUseTheirOwnDefinitionsAndLabels) {
  ExecSession s;
  ASSERT_TRUE(s->Start());
  struct Case {
    // The codes do not run on from the tenth key to the eleventh: Shift has 0x54 to 0x5D for
    // indexes 0 to 9, then 0x87 and 0x88 for 10 and 11. The rows take both sides of that gap, for
    // Alt as well.
    uint8_t scan;
    bool alt;
    int index;
  } cases[] = {
      {0x54, false, 0}, {0x5D, false, 9}, {0x87, false, 10}, {0x88, false, 11},
      {0x68, true, 0},  {0x71, true, 9},  {0x8B, true, 10},  {0x8C, true, 11},
  };
  for (const Case& c : cases) {
    // All definitions are emptied first, so a key that looked in the wrong place would find no
    // command and its file would be missing.
    for (int k = 0; k < kUserKeys; ++k) {
      Settings.altCommands[k] = "";
      Settings.shiftCommands[k] = "";
    }
    // The name has the code in decimal, so 0x54 makes key84 and no two rows share a file.
    const std::string file = "key" + std::to_string(c.scan);
    // These are references, so the assignments below change Settings itself.
    auto& commands = c.alt ? Settings.altCommands : Settings.shiftCommands;
    auto& waits = c.alt ? Settings.altWait : Settings.shiftWait;
    commands[static_cast<std::size_t>(c.index)] = "touch " + file;
    waits[static_cast<std::size_t>(c.index)] = 0;
    s->Run({Ext(c.scan)});
    EXPECT_TRUE(s.Exists(file)) << int(c.scan);
  }
  Settings.altLabels[2] = "Zip";
  Settings.shiftLabels[11] = "Mail";
  // The labels were written straight into Settings, so the key bar has to take them over. It
  // counts keys from 1 where Settings counts from 0: label 2 shows at 3, and 11 at 12.
  RefreshUserKeyLabels();
  EXPECT_EQ(MainAltKeyLabels[3], "Zip");
  EXPECT_EQ(MainShiftKeyLabels[12], "Mail");
}

}  // namespace
}  // namespace quim
