// Names put into command lines: quoted so that the shell sees one word, whatever the name.
#include "exec/shell_quote.h"

#include <gtest/gtest.h>

namespace quim {
namespace {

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

}  // namespace
}  // namespace quim
