// Names put into command lines: quoted so that the shell sees one word, whatever the name.
#include "exec/shell_quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/cp437.h"

namespace quim {
namespace {

// Inside single quotes a quote cannot be escaped, so ShellQuote closes the word, adds \' and opens
// it again: it's becomes 'it'\''s'. An empty name still needs '' or the shell would see no word at
// all.
TEST(ShellQuote, PlainNamesStayHostileOnesBecomeOneQuotedWord) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"readme.txt", "readme.txt"},
      {"/home/me/a_b-c+d,e:f@g%h=i", "/home/me/a_b-c+d,e:f@g%h=i"},
      {"", "''"},
      {"My Letter.txt", "'My Letter.txt'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"a;rm -rf x", "'a;rm -rf x'"},
      {"$(touch pwned)", "'$(touch pwned)'"},
      {"`touch pwned`", "'`touch pwned`'"},
      {"a\"b", "'a\"b'"},
      {"*.txt", "'*.txt'"},
      {"~user", "'~user'"},
      {"!x", "'!x'"},
      {"a&b|c>d<e", "'a&b|c>d<e'"},
      {"line\nbreak", "'line\nbreak'"},
      {"caf\x82", "'caf\x82'"},  // anything outside ASCII letters is quoted
      {"[F]", "'[F]'"},
      {"a\\b", "'a\\b'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShellQuote(c.in), c.out) << c.in;
}

// Body and extension put together give the name again, as the dot stays with the extension. A dot
// at the very start opens no extension, so .profile is all body, while trailing. has the extension
// "." alone.
TEST(ShellQuote, HostNameBodyAndExtensionSplitAtTheLastDot) {
  struct Case {
    const char* name;
    const char* body;
    const char* ext;
  } cases[] = {
      {"My Letter.txt", "My Letter", ".txt"},
      {"archive.tar.gz", "archive.tar", ".gz"},
      {"README", "README", ""},
      {".profile", ".profile", ""},
      {"trailing.", "trailing", "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostNameBody(c.name), c.body) << c.name;
    EXPECT_EQ(HostNameExt(c.name), c.ext) << c.name;
  }
}

// What /bin/sh prints for a command line (CP437, run as UTF-8 as the program runs it).
std::string ShellOutput(const std::string& cp437) {
  // The conversion covers the whole line, the name included. A raw \xe9 in it would reach the
  // shell as the longer UTF-8 form of a CP437 character, so the test passes only if the word
  // spells such bytes in some other way.
  FILE* p = ::popen(Cp437ToUtf8(cp437).c_str(), "r");
  if (p == nullptr) return "<no shell>";
  std::string out;
  char buf[256];
  // Appending by count keeps whatever bytes arrive, and the loop ends when fread gives nothing
  // more.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Each name at each kind of place, through the real shell: the exact bytes arrive, and
// nothing runs.
TEST(ShellWordAt, TheShellReadsTheExactNameWhereverItStands) {
  // The names cover blanks, quotes, bytes above ASCII, control bytes, line breaks at the end, a
  // leading dash and a command substitution.
  const std::string names[] = {
      "a b", "it's", "x\"$`\\y!", "caf\xe9", "\xe6\x97\xa5.txt", "tab\there", "ends\n\n",
      "\x01ctl\x7f", "-rf", "caf\xc3\xa9 \xe2\x94\x80", "$(touch PWNED)",
  };
  struct Place {
    const char* before;
    const char* after;
    bool glued;         // the name does not begin a word there
    bool substitution;  // the shell drops trailing newlines of the result
  } places[] = {
      {"printf %s ", "", false, false},
      {"printf %s \"", "\"", false, false},
      {"printf %s '", "'", false, false},
      {"printf %s \"$(printf %s ", ")\"", false, true},
      {"printf %s \"`printf %s ", "`\"", false, true},
      {"printf %s '<'\"", "\"'>'", true, false},
  };
  for (const std::string& name : names)
    for (const Place& p : places) {
      std::string word;
      // The word depends on the text before it, so ShellSpotAfter reads that first. The false
      // stands for a shell that does not know $'...'.
      ASSERT_TRUE(ShellWordAt(name, ShellSpotAfter(p.before, false), word));
      // A name that begins a word with a dash gets ./ in front, so that no command takes it for an
      // option: -rf becomes ./-rf. In the glued place it stays as it is and arrives as <-rf>.
      std::string want = name[0] == '-' && !p.glued ? "./" + name : name;
      if (p.glued) want = "<" + want + ">";
      if (p.substitution)
        while (!want.empty() && want.back() == '\n') want.pop_back();
      // In a substitution the shell itself drops the line breaks at the end, so ends\n\n is
      // expected back as ends.
      EXPECT_EQ(ShellOutput(p.before + word + p.after), want) << p.before << word << p.after;
      // A tab or \x01 must not stand raw in the word, yet the output above has to contain it. A
      // line break may stand as it is.
      for (unsigned char c : word) EXPECT_TRUE(c >= 0x20 || c == '\n') << "control byte in " << word;
    }
  // The name $(touch PWNED) would have left this file in the current directory if a shell had run
  // it.
  EXPECT_FALSE(std::filesystem::exists("PWNED"));
}

}  // namespace
}  // namespace quim

namespace quim {
namespace {

// Where the shell would evaluate text as code, or the text cannot be followed exactly, no
// name may go; elsewhere the place is the one the shell is in.
TEST(ShellSpotAfter, KnowsWhereTheShellEvaluatesTextAsCode) {
  // The text is what stands before the name. When place is kCode, code tells the construct that
  // evaluates it, and an outer one still counts inside inner quotes or substitutions: $(( $(echo
  // is reported as $(( )). Once the construct is closed, as after [[ a ]] or eval a; the place is
  // bare again.
  struct Case {
    const char* text;
    ShellPlace place;
    const char* code;
    bool uncertain;
  } cases[] = {
      {"echo $((1+", ShellPlace::kCode, "$(( ))", false},
      {"echo $(( $(echo ", ShellPlace::kCode, "$(( ))", false},
      {"echo $[1+", ShellPlace::kCode, "$[ ]", false},
      {"(( x = ", ShellPlace::kCode, "$(( ))", false},
      {"[[ -f a && ", ShellPlace::kCode, "[[ ]]", false},
      {"[[ a ]] && echo ", ShellPlace::kBare, "", false},
      {"if [[ \"", ShellPlace::kCode, "[[ ]]", false},
      {"eval echo \"", ShellPlace::kCode, "eval", false},
      {"eval echo 2>&1 ", ShellPlace::kCode, "eval", false},
      {"x=1 eval ", ShellPlace::kCode, "eval", false},
      {"echo eval ", ShellPlace::kBare, "", false},
      {"eval a; echo ", ShellPlace::kBare, "", false},
      {"let x=", ShellPlace::kCode, "let", false},
      {"for ((i=", ShellPlace::kCode, "$(( ))", false},
      {"trap ", ShellPlace::kCode, "trap", false},
      {"declare -i n=", ShellPlace::kCode, "declare -i", false},
      {"local -ri n=", ShellPlace::kCode, "declare -i", false},
      {"local n=", ShellPlace::kBare, "", false},
      {"declare -i n; echo ", ShellPlace::kBare, "", false},
      {"echo ${x:-", ShellPlace::kCode, "${ }", false},
      {"echo ${HOME}/", ShellPlace::kBare, "", false},
      {"echo `eval echo ", ShellPlace::kCode, "eval", false},
      {"echo $(( `echo ", ShellPlace::kCode, "$(( ))", false},
      {"cat <<EOF\nline ", ShellPlace::kCode, "a here-document", false},
      {"cat <<-'E F'\n\tE F\necho ", ShellPlace::kBare, "", false},
      {"cat <<EOF\nx\nEOF\necho ", ShellPlace::kBare, "", false},
      {"cat <<", ShellPlace::kBare, "", true},
      {"cat <<<", ShellPlace::kBare, "", false},
      {"echo $(case x in x) echo ", ShellPlace::kBare, "", true},
      {"echo a # $((", ShellPlace::kComment, "", false},
      {"echo a#", ShellPlace::kBare, "", false},
      {"echo a # x\necho ", ShellPlace::kBare, "", false},
      {"echo \"$(echo '", ShellPlace::kInSingle, "", false},
      {"echo $'\\'", ShellPlace::kInAnsi, "", false},
  };
  for (const Case& c : cases) {
    // The true stands for a shell that knows $'...'. There the backslash in $'\' escapes the quote
    // and the text is still open; for other shells the same quote closes it and the place is bare.
    const ShellSpot spot = ShellSpotAfter(c.text, true);
    EXPECT_EQ(spot.place, c.place) << c.text;
    EXPECT_EQ(spot.code, c.code) << c.text;
    EXPECT_EQ(spot.uncertain, c.uncertain) << c.text;
    std::string word;
    // An uncertain place is refused like code: after cat << the place is kBare, yet no word is
    // given. A comment is no reason to refuse.
    EXPECT_EQ(ShellWordAt("a", spot, word), c.place != ShellPlace::kCode && !c.uncertain) << c.text;
  }
  // dash reads $' as $ and a quote.
  EXPECT_EQ(ShellSpotAfter("echo $'\\'", false).place, ShellPlace::kBare);
}

}  // namespace
}  // namespace quim
