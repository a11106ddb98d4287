// The built-in editor on the headless screen against a temporary drive: keys in, the saved
// file and the screen out.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "dos/lfn.h"
#include "platform/dos_calls.h"
#include "viewedit_fixture.h"

namespace quim {
namespace {

using EditorTest = ViewEditTest;

// Keys on a loaded file, then F2 and Esc: the file as saved.
TEST_F(EditorTest, KeysChangeTheSavedText) {
  struct Case {
    const char* what;
    std::string before;
    std::vector<uint16_t> keys;
    std::string after;
  } cases[] = {
      {"typing into an empty file", "", Text("abc"), "abc"},
      {"typing inserts", "held", Cat({{kRight}, Text("XY")}), "hXYeld"},
      {"overwrite after Ins", "held", Cat({{Ext(0x52), kRight}, Text("XY")}), "hXYd"},
      {"a blank at the end is not stored", "ab", Cat({{kEnd}, Text(" ")}), "ab"},
      {"a blank followed by a character is", "ab", Cat({{kEnd}, Text(" c")}), "ab c"},
      {"Enter splits with the indent", "    abc   def",
       Cat({Times(10, kRight), {kEnter}, Text("X")}), "    abc\r\n    Xdef"},
      {"Enter at the end opens an indented line", "  ab", Cat({{kEnd, kEnter}, Text("c")}),
       "  ab\r\n  c"},
      {"Tab in the text inserts up to column 5", "abc", Cat({{kTab}, Text("X")}), "    Xabc"},
      {"Tab from column 6 goes to column 9", "abcdefgh", Cat({Times(5, kRight), {kTab}, Text("X")}),
       "abcde   Xfgh"},
      {"Tab past the end only moves", "ab", Cat({{kEnd, kTab}, Text("X")}), "ab  X"},
      {"Backspace at column 1 joins", "ab\r\ncd", {kDown, kBack}, "abcd"},
      {"Del past the end joins at the cursor", "ab\r\ncd", Cat({Times(4, kRight), {kDel}}), "ab  cd"},
      {"Ctrl-Y removes the line", "one\r\ntwo\r\nthree", {kDown, 25}, "one\r\nthree"},
      {"Ctrl-Y on the last line empties it", "one\r\ntwo", {kDown, 25}, "one\r\n"},
      {"Ctrl-T deletes the word and its blanks", "one two three", Cat({Times(4, kRight), {20}}),
       "one three"},
      {"Ctrl-Q Ctrl-Y cuts the line", "one two", Cat({Times(3, kRight), {17, 25}}), "one"},
      {"Ctrl-Q Ctrl-L restores the line", "abc", Cat({Text("xyz"), {17, 12}}), "abc"},
      {"word right and left", "one two three", Cat({{6, 6, 1}, Text("X")}), "one Xtwo three"},
      {"Ctrl-P takes a control key literally", "", {16, 7}, "\x07"},
      {"a final Ctrl-Z is dropped", "abc\x1A", Text("X"), "Xabc"},
      {"bytes after an inner Ctrl-Z survive", "ab\x1A" "cd\x1A", Text("X"), "Xab\x1A" "cd\x1A"},
      {"bare line feeds stay", "a\nb\nc", Cat({{kDown}, Text("X")}), "a\nXb\nc"},
      {"Enter in a file of line feeds breaks with one", "a\nb", Cat({{kEnd, kEnter}, Text("c")}),
       "a\nc\nb"},
      {"the first line ending decides", "a\nb\r\nc", Cat({{kDown, kEnter}, Text("x")}),
       "a\n\nxb\r\nc"},
      {"the first line ending decides, CR LF", "a\r\nb\nc", Cat({{kDown, kDown, kEnter}}),
       "a\r\nb\n\r\nc"},
      {"a text without a break gets CR LF", "ab", Cat({{kRight, kEnter}}), "a\r\nb"},
      {"a line split by Backspace and Enter", "ab\ncd", Cat({{kDown, kBack, kEnter}}), "ab\ncd"},
      {"the end of the text", "a\r\nb\r\nlast", Cat({{Ext(0x76)}, Text("!")}), "a\r\nb\r\nlast!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineEditInsert = true;
    screen_->drive().WriteFile("T.TXT", c.before);
    std::vector<uint16_t> keys = c.keys;
    keys.push_back(kF2);
    keys.push_back(kEsc);
    // Message windows drain waiting keys, so the script goes in once the editor waits.
    Script({keys, {kEsc}, {kEsc}, {'Y'}});
    EditFile("C:\\T.TXT");
    EXPECT_EQ(ReadHost(Host("T.TXT")), c.after);
  }
}

TEST_F(EditorTest, TheWheelScrollsAsThreeScrollCommands) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\r\n";
  screen_->drive().WriteFile("T.TXT", text);
  // What Ctrl-Z (scroll up) three times shows, then Ctrl-W three times.
  Script({Times(3, 26), Times(3, 23), {kEsc}});
  EditFile("C:\\T.TXT");
  ASSERT_GE(screens_.size(), 3u);
  const std::vector<std::string> byKeys(screens_.begin() + 1, screens_.begin() + 3);
  ASSERT_NE(byKeys[0], screens_[0]);
  const MouseReport::Button wheel[2] = {MouseReport::WheelDown, MouseReport::WheelUp};
  Script({{}, {}, {kEsc}}, [&](std::size_t i) {
    if (i < 2) screen_->keys().PushMouse(wheel[i], 10, 10);
  });
  EditFile("C:\\T.TXT");
  ASSERT_GE(screens_.size(), 3u);
  EXPECT_EQ(screens_[1], byKeys[0]);
  EXPECT_EQ(screens_[2], byKeys[1]);
}

TEST_F(EditorTest, StatusLineAndPanel) {
  screen_->drive().WriteFile("NOTE.TXT", "one\r\ntwo");
  Script({{kDown, kEnd}, {kEsc}});
  EditFile("C:\\NOTE.TXT");
  ASSERT_GE(screens_.size(), 2u);
  EXPECT_TRUE(ScreenShows(0, "File Edit Panel"));
  EXPECT_TRUE(ScreenShows(0, " Line: 1      Column: 1    Insert: On   Indent: On           File: NOTE.TXT    "));
  EXPECT_TRUE(ScreenShows(1, " Line: 2      Column: 4    Insert: On "));
  EXPECT_TRUE(ScreenShows(0, "1Help  2Save  3Exit  4      5Find  6ReFind7BlBeg 8BlEnd 9BlCopy0BlMove"));
  EXPECT_EQ(helpContext_, 17);
}

TEST_F(EditorTest, LeavingAsksOnlyWhenModified) {
  screen_->drive().WriteFile("A.TXT", "text");
  Script({{kEsc}});
  EditFile("C:\\A.TXT");
  EXPECT_EQ(screens_.size(), 1u) << "no question after an unmodified edit";

  // N goes back to editing; the second change is saved.
  Script({Cat({Text("1"), {kEsc}}), {'N'}, Cat({Text("2"), {kF2, kEsc}})});
  EditFile("C:\\A.TXT");
  EXPECT_TRUE(ScreenShows(1, "File was modified."));
  EXPECT_TRUE(ScreenShows(1, "Loose changes"));
  EXPECT_EQ(ReadHost(Host("A.TXT")), "12text");

  // Y drops the changes.
  Script({Cat({Text("x"), {kF3}}), {'Y'}});
  EditFile("C:\\A.TXT");
  EXPECT_EQ(ReadHost(Host("A.TXT")), "12text");
}

TEST_F(EditorTest, SaveKeepsTheOldTextInTheBackup) {
  screen_->drive().WriteFile("FOO.TXT", "old");
  screen_->drive().WriteFile("FOO.BAK", "older");
  // The file changes on disk while it is edited: the save writes the editor's text, and
  // the backup holds what was on disk just before.
  Script({Text("X"), {kF2, kEsc}}, [this](std::size_t step) {
    if (step == 1) screen_->drive().WriteFile("FOO.TXT", "changed on disk");
  });
  EditFile("C:\\FOO.TXT");
  EXPECT_EQ(ReadHost(Host("FOO.TXT")), "Xold");
  EXPECT_EQ(ReadHost(Host("FOO.BAK")), "changed on disk");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(screen_->drive().root())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2) << "no temporary file is left behind";
}

// The saved file is the old file with new text: permissions, owner and group, and its
// DOS attributes but archive (the text changed) stay.
// Long names on for one test, as the program has them on this host.
struct LongNamesOn {
  LongNamesOn() { DetectLfn(); }
  ~LongNamesOn() {
    LfnActive = 0;
    HostWindowsVersion = 0;
  }
};

TEST_F(EditorTest, SaveKeepsModeOwnerAndAttributes) {
  struct Case {
    const char* name;
    mode_t mode;
    const char* dosAttr;  // user.DOSATTRIB, or none
    uint8_t attrAfter;
  } cases[] = {
      {"SECRET.TXT", 0600, nullptr, kAttrArchive},
      {"RUN.SH", 0755, nullptr, kAttrArchive},
      {"GROUP.TXT", 0640, "0x6", kAttrHidden | kAttrSystem | kAttrArchive},
      {"PLAIN.TXT", 0664, "0x0", kAttrArchive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_->drive().WriteFile(c.name, "old");
    const std::string host = Host(c.name);
    ASSERT_EQ(::chmod(host.c_str(), c.mode), 0);
    if (c.dosAttr != nullptr &&
        ::setxattr(host.c_str(), "user.DOSATTRIB", c.dosAttr, std::strlen(c.dosAttr), 0) != 0)
      GTEST_SKIP() << "no user extended attributes here";
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(host.c_str(), 4321, 4322), 0);
    }
    Script({Cat({Text("X"), {kF2, kEsc}})});
    EditFile(std::string("C:\\") + c.name);
    EXPECT_EQ(ReadHost(host), "Xold");
    struct stat st {};
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4322u);
    }
    uint8_t attr = 0;
    ASSERT_TRUE(DosGetAttr(std::string("C:\\") + c.name, attr));
    EXPECT_EQ(attr, c.attrAfter);
  }
}

// Through a symbolic link the editor saves the file it leads to; the link stays a link and
// the backup lies beside the file.
TEST_F(EditorTest, SavingThroughALinkKeepsTheLink) {
  LongNamesOn lfn;
  screen_->drive().MakeDir("real");
  screen_->drive().WriteFile("real/target.txt", "old");
  ASSERT_EQ(::symlink("real/target.txt", Host("LINK.TXT").c_str()), 0);
  Script({Cat({Text("X"), {kF2, kEsc}})});
  EditFile("C:\\LINK.TXT");
  struct stat st {};
  ASSERT_EQ(::lstat(Host("LINK.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadHost(Host("real/target.txt")), "Xold");
  EXPECT_EQ(ReadHost(Host("real/target.BAK")), "old");
  EXPECT_FALSE(std::filesystem::exists(Host("LINK.BAK")));
}

// x.c and x.h share x.BAK: before one overwrites what may be the other's backup, the
// editor asks; a name that is all extension keeps it in its backup's name.
TEST_F(EditorTest, ABackupThatAnotherFileMayOwnIsReplacedOnlyWhenAllowed) {
  LongNamesOn lfn;
  screen_->drive().WriteFile("x.c", "c text");
  screen_->drive().WriteFile("x.h", "h text");
  screen_->drive().WriteFile("x.BAK", "backup of x.h");
  // N: nothing is saved and the backup stays; the edit goes on.
  Script({Cat({Text("1"), {kF2}}), {'N'}, {kEsc}, {'Y'}});
  EditFile("C:\\x.c");
  ASSERT_GE(screens_.size(), 2u);
  EXPECT_TRUE(ScreenShows(1, "x.BAK may hold the backup of x.h.")) << screens_[1];
  EXPECT_TRUE(ScreenShows(1, "Yes or No?"));
  EXPECT_EQ(ReadHost(Host("x.c")), "c text");
  EXPECT_EQ(ReadHost(Host("x.BAK")), "backup of x.h");
  // Y: saved; a second save of the same edit replaces its own backup unasked.
  Script({Cat({Text("2"), {kF2}}), {'Y'}, Cat({Text("3"), {kF2, kEsc}})});
  EditFile("C:\\x.c");
  EXPECT_EQ(ReadHost(Host("x.c")), "23c text");
  EXPECT_EQ(ReadHost(Host("x.BAK")), "2c text");
  EXPECT_EQ(screens_.size(), 3u) << "one question only";

  screen_->drive().WriteFile(".bashrc", "rc");
  Script({Cat({Text("#"), {kF2, kEsc}})});
  EditFile("C:\\.bashrc");
  EXPECT_EQ(ReadHost(Host(".bashrc")), "#rc");
  EXPECT_EQ(ReadHost(Host(".bashrc.BAK")), "rc");
  EXPECT_FALSE(std::filesystem::exists(Host(".BAK")));
}

TEST_F(EditorTest, FailedSaveKeepsFileAndText) {
  screen_->drive().WriteFile("KEEP.TXT", "original");
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  std::string diskDuringError;
  std::size_t filesDuringError = 0;
  Script({Text(std::string(200, 'n')), {kF2}, {kEsc}, {kEsc}, {'N'}, {kF2, kEsc}},
         [&](std::size_t step) {
           if (step == 1) {  // the host refuses files of more than 100 bytes
             rlimit small = old;
             small.rlim_cur = 100;
             setrlimit(RLIMIT_FSIZE, &small);
           }
           if (step == 2) {
             setrlimit(RLIMIT_FSIZE, &old);
             diskDuringError = ReadHost(Host("KEEP.TXT"));
             for (const auto& entry : std::filesystem::directory_iterator(screen_->drive().root())) {
               (void)entry;
               ++filesDuringError;
             }
           }
         });
  EditFile("C:\\KEEP.TXT");
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_TRUE(ScreenShows(2, "Error writing to C:\\KEEP.TXT")) << screens_[2];
  // The "Saving" notice is gone before the error shows: one window's frame on the screen.
  EXPECT_EQ(std::count(screens_[2].begin(), screens_[2].end(), '\xD4'), 1) << screens_[2];
  EXPECT_EQ(diskDuringError, "original");
  EXPECT_EQ(filesDuringError, 1u);
  EXPECT_TRUE(ScreenShows(4, "File was modified.")) << "the text stays modified";
  EXPECT_EQ(ReadHost(Host("KEEP.TXT")), std::string(200, 'n') + "original");
  EXPECT_EQ(ReadHost(Host("KEEP.BAK")), "original");
}

TEST_F(EditorTest, RefusalsAndLimits) {
  struct Case {
    const char* what;
    const char* heap;         // QUIM_HEAP, nullptr: the real figure
    bool external;
    std::string name, content;
    std::vector<std::string> shown;  // on the screen at the first wait
  } cases[] = {
      {"COM anywhere in the name", nullptr, false, "DATA.COM1", "x",
       {"Cannot edit COM, EXE or BAK files.", "C:\\DATA.COM1"}},
      {"BAK files", nullptr, false, "OLD.BAK", "x", {"Cannot edit COM, EXE or BAK files."}},
      {"too large for the built-in editor", nullptr, false, "BIG.TXT", std::string(65534, 'b'),
       {"Cannot find Editor File.", "Press Ctrl-F10 at the Main Panel to specify a",
        "existing Editor Program."}},
      {"the external setting without a program", nullptr, true, "S.TXT", "s",
       {"Cannot find Editor File."}},
      {"too little memory for any buffer", "7000", false, "M.TXT", "m", {"Out of memory."}},
      // The message names the limit that refused the file: the buffer less its 3 spare.
      {"a file larger than the buffer", "8000", false, "L.TXT", std::string(2998, 'l'),
       {"C:\\L.TXT is too large to edit.", "There are only   2997 bytes available.",
        "Use an external editor to edit this file."}},
      {"a file larger than the largest buffer", nullptr, false, "F.TXT", std::string(65519, 'f'),
       {"C:\\F.TXT is too large to edit.", "There are only  65518 bytes available."}},
      {"a missing directory", nullptr, false, "NODIR\\X.TXT", "",
       {"C:\\NODIR\\X.TXT is an invalid pathname"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen_->SetHeap(c.heap);
    settingsNow.useExternalEditor = c.external;
    if (c.name.find('\\') == std::string::npos) screen_->drive().WriteFile(c.name, c.content);
    Script({{kEsc}, {kEsc}});
    EditFile("C:\\" + c.name);
    ASSERT_FALSE(screens_.empty());
    for (const std::string& line : c.shown) EXPECT_TRUE(ScreenShows(0, line)) << line << "\n" << screens_[0];
  }
  screen_->SetHeap(nullptr);
}

TEST_F(EditorTest, BufferFullRefusesTheChange) {
  // 7048 bytes free: a buffer of 2048 bytes; a 2040-byte file leaves room for 5 more
  // (the check keeps two bytes spare).
  screen_->SetHeap("7048");
  std::string text;
  for (int i = 0; i < 204; ++i) text += "ffffffff\r\n";
  screen_->drive().WriteFile("F.TXT", text);
  Script({Text("1234567"), {kEsc}, Cat({{kF2, kEsc}})});
  EditFile("C:\\F.TXT");
  EXPECT_TRUE(ScreenShows(1, "Edit buffer is full. Press any key..."));
  EXPECT_EQ(ReadHost(Host("F.TXT")), "12345" + text);
  screen_->SetHeap(nullptr);
}

TEST_F(EditorTest, LongLinesAreSplitWithTheMessage) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word ";
  const std::string xs(300, 'x');
  struct Case {
    const char* what;
    std::string before;
    std::vector<std::vector<uint16_t>> script;
    std::size_t messageStep;
    std::string after;
  } cases[] = {
      // The first line is fetched at once: the message comes before the first key.
      {"before the last blank at or before column 253", words, {{' '}, {kF2, kEsc}}, 0,
       words.substr(0, 249) + "\r\n" + words.substr(249)},
      {"at column 253 without a blank", "short\r\n" + xs, {{kDown}, {' '}, {kF2, kEsc}}, 1,
       "short\r\n" + xs.substr(0, 252) + "\r\n" + xs.substr(252)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen_->drive().WriteFile("W.TXT", c.before);
    Script(c.script);
    EditFile("C:\\W.TXT");
    EXPECT_TRUE(ScreenShows(c.messageStep, "Line too long, carriage return inserted. Press any key..."));
    EXPECT_EQ(ReadHost(Host("W.TXT")), c.after);
  }
}

TEST_F(EditorTest, PagingKeepsTheCursorInTheWindow) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + (i < 60 ? "\r\n" : "");
  screen_->drive().WriteFile("P.TXT", text);
  Script({{Ext(0x51)}, {Ext(0x51)}, {Ext(0x49)}, {Ext(0x75)}, {kEsc}});
  EditFile("C:\\P.TXT");
  ASSERT_GE(screens_.size(), 5u);
  EXPECT_TRUE(ScreenShows(0, "line 1 "));
  EXPECT_TRUE(ScreenShows(1, " Line: 22 "));
  EXPECT_TRUE(ScreenShows(2, " Line: 43 "));
  EXPECT_TRUE(ScreenShows(3, " Line: 22 "));
  EXPECT_TRUE(ScreenShows(4, " Line: 43 ")) << "Ctrl-End: the window's last row";
}

// The whole program: F9 on a read-only file refuses, Ctrl-F9 makes a new file.
TEST(EditorSessionTest, MainPanelEditKeys) {
  test::QuimSession session;
  session.drive().WriteFile("RO.TXT", "locked");
  ASSERT_TRUE(DosSetAttr("C:\\RO.TXT", kAttrReadOnly | kAttrArchive));
  ASSERT_TRUE(session.Start());
  std::vector<std::vector<uint16_t>> batches = {
      {Ext(0x43)}, {kEsc}, {Ext(0x66)}, Cat({Text("LETTER"), {kEnter}}), Cat({Text("hi"), {kF2, kEsc}}),
      {Ext(0x52)}, Cat({Text("RO.TXT"), {kEnter}}), {kEsc}, {kF3}};
  const std::vector<std::string> screens = test::RunInBatches(session, batches);
  ASSERT_GE(screens.size(), 9u);
  EXPECT_NE(screens[1].find("Cannot edit this file because ,"), std::string::npos) << screens[1];
  EXPECT_NE(screens[1].find("it is marked as readonly."), std::string::npos);
  EXPECT_NE(screens[1].find("Remove the readonly-attribute first."), std::string::npos);
  EXPECT_NE(screens[3].find("Specify name of new textfile:"), std::string::npos) << screens[3];
  EXPECT_EQ(ReadHost(session.drive().Host("LETTER.TXT")), "hi");
  EXPECT_NE(screens[5].find("LETTER"), std::string::npos) << "the new file is listed";
  EXPECT_NE(screens[6].find("Specify name of new textfile:"), std::string::npos) << screens[6];
  EXPECT_NE(screens[7].find("File allready exists."), std::string::npos) << screens[7];
  EXPECT_NE(screens[7].find("Cannot create a new file."), std::string::npos);
}

}  // namespace
}  // namespace quim

namespace quim {
namespace {

// "Use external editor": the configured program gets the file's host path, quoted, so a
// name with blanks and shell characters reaches it as one argument and runs nothing.
TEST_F(ViewEditTest, ExternalEditorGetsTheQuotedHostPath) {
  screen_->drive().WriteFile("ED.SH", "#!/bin/sh\nprintf '%s|' \"$#\" \"$1\" >\"$1\"\n");
  ASSERT_EQ(std::system(("chmod +x '" + Host("ED.SH") + "'").c_str()), 0);
  settingsNow.useExternalEditor = true;
  settingsNow.editorFile = "C:\\ED.SH";
  settingsNow.waitAfterExec = false;
  setenv("COMSPEC", "/bin/sh", 1);
  // The second name is not UTF-8: the editor still gets its exact bytes.
  for (const std::string name : {"my $(touch pwned) file.txt", "caf\xe9 'x'.txt"}) {
    screen_->drive().WriteFile(name, "old");
    DosSearchRec rec;
    ASSERT_TRUE(DosFindFirst("C:\\*.TXT", 0x27, rec));  // the only one: its alias reaches it
    EditFile("C:\\" + rec.name.str());
    EXPECT_EQ(ReadHost(Host(name)), "1|" + Host(name) + "|") << name;
    std::filesystem::remove(Host(name));
  }
  unsetenv("COMSPEC");
  EXPECT_FALSE(std::filesystem::exists(Host("pwned")));
}

// The editor setting is a host command as typed: a program on PATH, a host path or a DOS
// path, with arguments of its own; the file comes last.
TEST_F(ViewEditTest, ExternalEditorIsAHostCommandWithArguments) {
  screen_->drive().WriteFile("bin/ed", "#!/bin/sh\nprintf '%s|' \"$@\" >\"$(eval echo \\${$#})\"\n");
  ASSERT_EQ(std::system(("chmod +x '" + Host("bin/ed") + "'").c_str()), 0);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (Host("bin") + ":" + path).c_str(), 1);
  settingsNow.useExternalEditor = true;
  settingsNow.waitAfterExec = false;
  const std::string file = Host("notes.txt");
  struct Case {
    const char* editor;
    std::string args;  // what the program receives before the file
  } cases[] = {
      {"ed", ""},
      {"ed -n +3", "-n|+3|"},
      {"C:\\BIN\\ED", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    screen_->drive().WriteFile("notes.txt", "old");
    settingsNow.editorFile = c.editor;
    Script({{kEsc}});
    EditFile("C:\\NOTES.TXT");
    EXPECT_EQ(ReadHost(file), c.args + file + "|");
  }
  setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace quim
