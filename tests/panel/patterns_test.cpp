/*
 * Checks the file-name matching rules with tables of literal cases, calling the functions directly
 * and starting no session. NextPattern cuts one pattern off a list, MatchPattern compares one
 * pattern with a name and its extension, and MatchAnyPattern takes the whole list with an
 * undivided file name. The attribute selectors and the quoting of names are checked apart from
 * these.
 */
#include "panel/patterns.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_calls.h"

namespace quim {
namespace {

TEST(MatchPattern, Cases) {
  struct Case {
    const char* pattern;
    const char* name;
    const char* ext;
    bool match;
  } cases[] = {
      {"*.*", "README", ".TXT", true},
      {"*.*", "README", ".", true},    // short names store "." without extension
      {"*.*", "README", "", true},     // long names store nothing
      {"*", "README", ".TXT", false},  // no dot: only a blank extension part
      {"*", "README", ".", false},
      {"*.", "README", ".", true},
      {"*.", "README", "", true},
      {"*.", "README", ".TXT", false},
      {"A*.*", "ABC", ".TXT", true},
      {"A*.*", "BAC", ".TXT", false},
      {"A*B.C", "AXYZ", ".C", true},   // nothing after a '*' counts
      {"?.TXT", "A", ".TXT", true},
      {"?.TXT", "AB", ".TXT", false},
      {"A?C.*", "AC", ".X", false},    // '?' matches the blank, then C must follow
      {"ABC?????.*", "ABC", ".X", true},
      {"*.T?T", "X", ".TXT", true},
      {"*.txt", "X", ".TXT", true},    // the pattern is upper-cased
      {"*.TXT", "x", ".txt", false},   // the name is not
      {"README.TXT", "READ", ".TXT", false},      // pattern longer than the name
      {"ABCDEFGHIJ.TXT", "ABCDEFGH", ".TXT", false},  // cut to 12: extension ".T"
      {"ABCDEFGHIJ.T", "ABCDEFGH", ".T", true},
      {"ABCDEFGH.TXTX", "ABCDEFGH", ".TXT", true},   // the extension part is cut to 4
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchPattern(c.pattern, c.name, c.ext), c.match)
        << c.pattern << " vs " << c.name << "|" << c.ext;
}

TEST(NextPattern, TakesOnePatternAndOneSeparator) {
  struct Case {
    const char* list;
    const char* pattern;
    const char* rest;
  } cases[] = {
      {"*.C *.H;*.C", "*.C", "*.H;*.C"},
      {"*.H;*.C", "*.H", "*.C"},
      {"*.C", "*.C", ""},
      {";*.C", "", "*.C"},
      {"A  B", "A", " B"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // NextPattern removes from its argument what it returns, so each case needs a modifiable copy
    // and both halves are checked. Only one separator goes with the pattern: "A  B" leaves " B",
    // whose own first pattern is empty.
    ShortStr<79> list(c.list);
    EXPECT_EQ(NextPattern(list).view(), c.pattern) << c.list;
    EXPECT_EQ(list.view(), c.rest) << c.list;
  }
  // A pattern without a separator is cut to 79 characters, here from 100.
  std::string longList(100, 'A');
  EXPECT_EQ(NextPattern(longList).size(), 79u);
}

// The empty patterns around separators match nothing, so ";;" rejects X.C. README has no dot and
// passes "*." and "*.*" but not "*.C".
TEST(MatchAnyPattern, Cases) {
  struct Case {
    const char* list;
    const char* file;
    bool match;
  } cases[] = {
      {"*.C *.H", "X.C", true},  {"*.H", "X.C", false},      {"", "X.C", false},
      {";;", "X.C", false},      {"*.H;X.*", "X.C", true},   {"*.", "README", true},
      {"*.*", "README", true},   {"*.C", "README", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchAnyPattern(c.list, c.file), c.match) << c.list << " " << c.file;
}

// 'Y' demands the attribute, 'N' forbids it and a blank ignores it. With "YN  " read-only plus
// archive passes, as archive is not asked about, while read-only plus system fails.
TEST(AttrFilter, Selectors) {
  // Order: read-only, system, archive, hidden.
  struct Case {
    const char* sel;
    uint8_t attr;
    bool accepted;
  } cases[] = {
      {"    ", 0x00, true},
      {"    ", 0x27, true},
      {"YN  ", kAttrReadOnly, true},
      {"YN  ", kAttrReadOnly | kAttrArchive, true},
      {"YN  ", kAttrReadOnly | kAttrSystem, false},
      {"YN  ", 0x00, false},
      {"  Y ", kAttrArchive, true},
      {"  N ", kAttrArchive, false},
      {"   Y", kAttrHidden, true},
      {"   N", kAttrHidden, false},
      {"yn  ", kAttrSystem, true},  // only capital Y and N select
  };
  for (const Case& c : cases) {
    AttrSelectors sel{c.sel[0], c.sel[1], c.sel[2], c.sel[3]};
    // The cast prints the attribute as a number; a uint8_t would be written as a character.
    EXPECT_EQ(AttrFilter(sel, c.attr), c.accepted) << "'" << c.sel << "' " << int(c.attr);
  }
}

TEST(QuoteIfSpaces, QuotesOnlyNamesWithBlanks) {
  EXPECT_EQ(QuoteIfSpaces("README.TXT"), "README.TXT");
  EXPECT_EQ(QuoteIfSpaces("My File.txt"), "\"My File.txt\"");
  EXPECT_EQ(QuoteIfSpaces(""), "");
}

}  // namespace
}  // namespace quim
