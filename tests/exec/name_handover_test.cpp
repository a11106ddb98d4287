// Hostile file names against every place a name can stand in a command, run by each POSIX
// shell: through a user key's placeholders (the names go as environment values) and through
// the command line's name keys (the names are inserted as quoted text). The command writes
// its arguments with printf '%s\0'; they must be the exact bytes, and no marker file may
// ever appear.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/settings.h"
#include "dos/temp_names.h"
#include "exec/exec_fixture.h"
#include "exec/history.h"
#include "exec/user_keys.h"
#include "platform/process/host_exec.h"
#include "support/screen_dump.h"

extern char** environ;

namespace quim {
namespace {

using test::Chr;
using test::Ext;
using test::ExecSession;
using test::Typed;
using test::operator+;
using Keys = std::vector<uint16_t>;

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = {
      ";touch PWNED;#",       "\";touch PWNED;#",   "\\';touch PWNED;#",  "x[$(touch PWNED)]",
      "it's \"q\" `x`",       "back\\slash\\",      "new\nline",          "ends\n",
      "$HOME",                "*",                  "~",                  "!x",
      "=ls",                  "x=1",
      "caf\xe9 \xff.t",       "-rf",                "a b$(touch PWNED).txt",
      "\xe6\x97\xa5.-x",
  };
  return names;
}

struct Shell {
  std::string path;
  bool ansi;  // knows $'...'
};

std::vector<Shell> Shells() {
  std::vector<Shell> shells;
  for (const char* name : {"/bin/sh", "bash", "dash", "zsh"}) {
    std::string path = name;
    if (path[0] != '/') {
      for (const char* dir : {"/usr/bin/", "/bin/"})
        if (std::filesystem::exists(std::string(dir) + name)) {
          path = std::string(dir) + name;
          break;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(path)) << name << " is not installed";
    shells.push_back({path, HostShellKnowsAnsiQuotes(path)});
  }
  return shells;
}

// Runs shell -c text in dir with the values added to the environment.
void RunShell(const std::string& shell, const std::string& text, const HostEnvValues& values,
              const std::string& dir) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const HostEnvValue& v : values) env.push_back(v.name + "=" + v.bytes);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cd = "cd \"$1\" || exit 99; " + text;
  std::vector<std::string> args = {shell, "-c", cd, "sh", dir};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, shell.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

std::vector<std::string> Arguments(const std::string& file) {
  std::vector<std::string> args;
  if (!std::filesystem::exists(file)) return {"<no output>"};
  const std::string text = test::ReadHostFile(file);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = text.find('\0', i);
    if (end == std::string::npos) {
      args.push_back("<unterminated>" + text.substr(i));
      break;
    }
    args.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  return args;
}

// '@' in a template stands for the name.
std::string Filled(std::string_view pattern, std::string_view value) {
  std::string out;
  for (char c : pattern) {
    if (c == '@') out += value;
    else out += c;
  }
  return out;
}

std::string WithoutTrailingNewlines(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string NotAnOption(const std::string& name) {
  return !name.empty() && name[0] == '-' ? "./" + name : name;
}

// Where a placeholder stands. expected: the arguments, '@' for the name; dash reads $'...'
// as $ and '...' (dashExpected). alone: the name is a word of its own (./ before -name);
// substitution: the shell drops trailing line breaks of the result. refused: the shell
// would evaluate the name as code there.
struct Place {
  const char* what;
  const char* command;
  std::vector<std::string> expected;
  bool alone = false;
  bool substitution = false;
  bool refused = false;
  std::vector<std::string> dashExpected = {};
};

const std::vector<Place>& KeyPlaces() {
  static const std::vector<Place> places = {
      {"bare", "printf '%s\\0' @ >../out", {"@"}, true},
      {"double", "printf '%s\\0' \"@\" >../out", {"@"}, true},
      {"double inside a word", "printf '%s\\0' \"<@>\" >../out", {"<@>"}},
      {"single", "printf '%s\\0' '<@>' >../out", {"<@>"}},
      {"$'...'", "printf '%s\\0' $'<\\t@>' >../out", {"<\t@>"}, false, false, false, {"$<\\t@>"}},
      {"$'...' after a backslash", "printf '%s\\0' $'x\\@' >../out", {"x\\@"}, false, false, false,
       {"$x\\@"}},
      {"$( )", "printf '%s\\0' \"$(printf %s @)\" >../out", {"@"}, true, true},
      {"$( ) in quotes", "printf '%s\\0' \"$(printf %s \"<@>\")\" >../out", {"<@>"}, false, true},
      {"backquotes", "printf '%s\\0' \"`printf %s @`\" >../out", {"@"}, true, true},
      {"backquotes after a backslash", "printf '%s\\0' \"`printf %s x\\@`\" >../out", {"x\\@"}, false, true},
      {"--file=", "printf '%s\\0' --file=@ >../out", {"--file=@"}},
      {"after a backslash", "printf '%s\\0' x\\@ >../out", {"x\\@"}},
      {"after a backslash in quotes", "printf '%s\\0' \"x\\@\" >../out", {"x\\@"}},
      {"after #", "printf '%s\\0' a >../out # don't @", {"a"}},
      {"# inside a word", "printf '%s\\0' a#@ >../out", {"a#@"}},
      {"$(( ))", "printf '%s\\0' $((1+@)) >../out", {}, false, false, true},
      {"[[ ]]", "[[ @ -eq 1 ]]; printf '%s\\0' a >../out", {}, false, false, true},
      {"eval", "eval printf '%s\\0' @ >../out", {}, false, false, true},
      {"${ }", "printf '%s\\0' ${x:-@} >../out", {}, false, false, true},
  };
  return places;
}

struct Placeholder {
  const char* text;
  bool relative;  // a name without its directory
};
const Placeholder kPlaceholders[] = {{"[!]", false}, {"[F]", true}, {"[N]", true}, {"[E]", true},
                                     {"[*]", false}, {"[\\]", false}, {"[=]", false}, {"[?]", false}};

// A line of the list file: the exact bytes, quoted as one word where a line break is in them.
std::string ListLine(const std::string& entry) {
  return (entry.find('\n') == std::string::npos ? entry : ShellQuote(entry)) + "\n";
}

class NameHandover : public ::testing::Test {
 protected:
  // A session whose current directory w holds the name (and one more file).
  void Open(const std::string& name) {
    s_ = std::make_unique<ExecSession>();
    (*s_)->drive().MakeDir("w");
    (*s_)->drive().WriteFile("w/" + name, "content");
    (*s_)->drive().WriteFile("w/zz", "");
    ASSERT_TRUE((*s_)->Start());
    Settings.waitAfterExec = 0;
    ASSERT_TRUE(DosChDir("C:\\W"));
    (*s_)->Run({Ext(0x42)});  // F8: read the directory again
    const int index = test::IndexOfBytes(name);
    ASSERT_NE(index, 0) << name;
    GotoEntry(index);
  }
  void TearDown() override {
    if (s_ == nullptr) return;
    // Nothing ran: the drive holds what it held and the outputs, nothing else.
    for (const std::string& f : test::FilesBelow((*s_)->drive().root()))
      EXPECT_NE(std::filesystem::path(f).filename().string().rfind("PWNED", 0), 0u) << f;
    EXPECT_FALSE(std::filesystem::exists("PWNED"));
    s_.reset();
  }
  std::string Root() { return (*s_)->drive().root(); }
  test::QuimSession& Session() { return **s_; }

  std::unique_ptr<ExecSession> s_;
};

TEST_F(NameHandover, EveryPlaceholderEverywhereInEveryShellGivesTheExactNameOrIsRefused) {
  const std::vector<Shell> shells = Shells();
  for (const std::string& name : Names()) {
    Open(name);
    if (HasFatalFailure()) return;
    const std::string dir = Root() + "/w/";
    const std::string out = Root() + "/out";
    for (const Shell& shell : shells)
      for (const Placeholder& p : kPlaceholders)
        for (const Place& place : KeyPlaces()) {
          const std::string command = Filled(place.command, p.text);
          SCOPED_TRACE(shell.path + " | " + command + " | name " + name);
          std::filesystem::remove(out);
          if (std::string_view(p.text) == "[?]") {
            for (char c : std::string("answer")) Session().keys().PushChar(static_cast<uint8_t>(c));
            Session().keys().PushChar(13);
          }
          UserKeyCommand run;
          const bool ok = ExpandUserKey(command, false, shell.ansi, run);
          if (std::string_view(p.text) == "[?]") {
            // The answer is the user's own shell text: it is never refused, it runs.
            ASSERT_TRUE(ok);
            continue;
          }
          if (place.refused) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(run.codeAt.empty());
            continue;
          }
          ASSERT_TRUE(ok) << run.codeAt;
          RunShell(shell.path, run.text, run.values, dir);
          const std::vector<std::string> got = Arguments(out);
          const bool dashLike = !shell.ansi && !place.dashExpected.empty();
          const std::vector<std::string>& want = dashLike ? place.dashExpected : place.expected;
          // The list files name the file in their one line.
          if (p.text[1] == '*' || p.text[1] == '\\') {
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i) {
              const std::size_t at = want[i].find('@');
              if (at == std::string::npos) {
                EXPECT_EQ(got[i], want[i]);
                continue;
              }
              const std::size_t tail = want[i].size() - at - 1;
              ASSERT_GE(got[i].size(), at + tail);
              EXPECT_EQ(got[i].substr(0, at), want[i].substr(0, at));
              EXPECT_EQ(got[i].substr(got[i].size() - tail), want[i].substr(at + 1));
              const std::string list = got[i].substr(at, got[i].size() - at - tail);
              EXPECT_EQ(test::ReadHostFile(list),
                        ListLine(p.text[1] == '*' ? dir + name : NotAnOption(name)));
            }
            continue;
          }
          std::string value = name;
          if (std::string_view(p.text) == "[!]") value = dir + name;
          if (std::string_view(p.text) == "[N]") value = HostNameBody(name);
          if (std::string_view(p.text) == "[E]") value = HostNameExt(name);
          if (std::string_view(p.text) == "[=]") value = dir;
          std::vector<std::string> expected;
          for (const std::string& w : want) {
            // Standing alone, a relative name that begins with '-' is given as ./-name.
            const std::string arg = place.alone && p.relative && w == "@" ? NotAnOption(value) : Filled(w, value);
            expected.push_back(place.substitution ? WithoutTrailingNewlines(arg) : arg);
          }
          EXPECT_EQ(got, expected);
        }
  }
}

// The issue's own rows, through the real program: user keys run by /bin/sh.
TEST_F(NameHandover, BackslashesAndQuotesBeforeAPlaceholderRunNothing) {
  struct Case {
    const char* file;
    const char* key;
    std::string received;
  } cases[] = {
      {";touch PWNED11;#", "printf %s x\\[F] >../o", "x\\;touch PWNED11;#"},
      {"\";touch PWNED12;#", "printf %s \"x\\[F]\" >../o", "x\\\";touch PWNED12;#"},
      {"x[$(touch PWNED13)]", "printf %s $((1+[F])) >../o", "-"},  // refused
      {"\\';touch PWNED10;#", "printf %s $'[F]' >../o", "$\\';touch PWNED10;#"},  // dash: $ and '...'
      {"a\n;touch PWNED14", "printf %s a >../o # don't [F]", "a"},
  };
  for (const Case& c : cases) {
    Open(c.file);
    if (HasFatalFailure()) return;
    (*s_)->drive().WriteFile("o", "-");
    Settings.shiftCommands[0] = c.key;
    Settings.shiftWait[0] = 0;
    Settings.shiftUseLfn[0] = 0;
    std::string shown;
    Session().keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
      if (!shown.empty()) return;
      shown = test::ScreenText();
      b.PushChar(27);
    });
    Session().Run({Ext(0x54)});  // Shift-F1
    Session().keys().SetEmptyQueueHook(nullptr);
    std::string want = c.received;
    if (HostShellKnowsAnsiQuotes("/bin/sh") && want[0] == '$') want = want.substr(1);
    EXPECT_EQ(s_->Read("o"), want) << c.key;
    if (want == "-") {
      EXPECT_NE(shown.find("A file name would be read as a command here:"), std::string::npos) << shown;
    }
    TearDown();
  }
}

// The command line's name keys: what they insert is run by the shell of the command line.
struct LinePlace {
  const char* what;
  const char* before;
  uint8_t key;  // F6, F8 or F9
  const char* after;
  std::vector<std::string> expected;  // '@' the name as inserted (F8 adds a blank)
  bool alone = false;
  bool substitution = false;
  bool bell = false;
  std::vector<std::string> dashExpected = {};
};

const std::vector<LinePlace>& LinePlaces() {
  static const std::vector<LinePlace> places = {
      {"bare", "printf '%s\\0' ", 0x42, ">../out", {"@"}, true},
      {"F6 after a word", "printf '%s\\0'", 0x40, " >../out", {"@"}, true},
      {"F9", "printf '%s\\0' ", 0x43, " >../out", {"@"}},
      {"double", "printf '%s\\0' \"", 0x42, "\" >../out", {"@ "}, true},
      {"single", "printf '%s\\0' '", 0x42, "' >../out", {"@ "}, true},
      {"$'...'", "printf '%s\\0' $'<", 0x42, ">' >../out", {"<@ >"}, false, false, false, {"$<@ >"}},
      {"$'...' alone", "printf '%s\\0' $'", 0x42, "' >../out", {"@ "}, true, false, false, {"$@ "}},
      {"$( )", "printf '%s\\0' \"$(printf %s ", 0x42, ")\" >../out", {"@"}, true, true},
      {"backquotes", "printf '%s\\0' \"`printf %s ", 0x42, "`\" >../out", {"@"}, true, true},
      {"backquotes after a backslash", "printf '%s\\0' \"`printf %s x\\", 0x42, "`\" >../out", {"x\\@"},
       false, true},
      {"--file=", "printf '%s\\0' --file=", 0x42, ">../out", {"--file=@"}},
      {"after a backslash", "printf '%s\\0' x\\", 0x42, ">../out", {"x\\@"}},
      {"after a backslash in quotes", "printf '%s\\0' \"x\\", 0x42, "\" >../out", {"x\\@ "}},
      {"after #", "printf '%s\\0' a >../out # don't ", 0x42, "", {"a"}},
      {"$(( ))", "printf '%s\\0' $((1+", 0x42, "1)) >../out", {"2"}, false, false, true},
  };
  return places;
}

TEST_F(NameHandover, TheCommandLinesNameKeysInsertTextThatGivesTheExactName) {
  const std::vector<Shell> shells = Shells();
  const char* saved = std::getenv("COMSPEC");
  const std::string savedComspec = saved ? saved : "";
  for (const std::string& name : Names()) {
    Open(name);
    if (HasFatalFailure()) return;
    const std::string dir = Root() + "/w/";
    for (const Shell& shell : shells) {
      ::setenv("COMSPEC", shell.path.c_str(), 1);
      for (const LinePlace& place : LinePlaces()) {
        SCOPED_TRACE(shell.path + " | " + place.what + " | name " + name);
        (*s_)->drive().WriteFile("out", "");
        std::filesystem::remove(Root() + "/out");
        const int bells = Session().keys().BellCount();
        Session().Run(Keys{Ext(0x40)} + Typed(place.before) + Keys{Ext(place.key)} + Typed(place.after) +
                      Keys{Chr(13)});
        EXPECT_EQ(Session().keys().BellCount() - bells, place.bell ? 1 : 0);
        const std::vector<std::string> got = Arguments(Root() + "/out");
        const bool dashLike = !shell.ansi && !place.dashExpected.empty();
        std::string value = place.key == 0x43 ? dir : place.key == 0x40 ? HostNameBody(name) : name;
        // dash reads $' as $ and a quote: the name is not alone there.
        if (place.alone && place.key != 0x43 && !dashLike) value = NotAnOption(value);
        std::vector<std::string> expected;
        for (const std::string& w : dashLike ? place.dashExpected : place.expected) {
          const std::string arg = Filled(w, value);
          expected.push_back(place.substitution ? WithoutTrailingNewlines(arg) : arg);
        }
        EXPECT_EQ(got, expected) << HistorySlot(HistoryNext() - 1);
      }
    }
  }
  ::setenv("COMSPEC", savedComspec.c_str(), 1);
}

}  // namespace
}  // namespace quim
