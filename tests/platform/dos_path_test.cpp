#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/drive.h"

namespace quim {
namespace {

// The text the kinds read, with each reference written out, for comparing paths whole.
std::string Spelled(const DosPath& p) {
  std::string out = KindText(p);
  for (char& c : out)
    if (c == '\0') c = '|';
  return out;
}

// References stay on their components however a path is put together or cut.
TEST(DosPath, ReferencesFollowTheirComponents) {
  const DosPath dir = "C:\\" + IdentifiedName("DOCS", 7) + "\\";
  const DosPath file = dir + NamedLikeName("A.TXT", 9);
  struct Case {
    const char* what;
    DosPath path;
    std::string shown, spelled;
  };
  const Case cases[] = {
      {"typed text carries none", DosPath("C:\\DOCS\\A.TXT"), "C:\\DOCS\\A.TXT", "C:\\DOCS\\A.TXT"},
      {"a component and what follows it", dir, "C:\\DOCS\\", "C:\\DOCS|=7|\\"},
      {"two references", file, "C:\\DOCS\\A.TXT", "C:\\DOCS|=7|\\A.TXT|+9|"},
      {"a prefix keeps whole components only", file.Prefix(6), "C:\\DOC", "C:\\DOC"},
      {"a prefix up to a component's end keeps it", file.Prefix(7), "C:\\DOCS", "C:\\DOCS|=7|"},
      {"a suffix moves its references", file.Suffix(8), "A.TXT", "A.TXT|+9|"},
      {"text added to a name makes another name", IdentifiedName("A", 3) + ".BAK", "A.BAK", "A.BAK"},
      {"a reference of 0 is the name as it is", IdentifiedName("X", 0), "X", "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.path.shown(), c.shown);
    EXPECT_EQ(Spelled(c.path), c.spelled);
    EXPECT_EQ(FromKindText(KindText(c.path)), c.path);
  }
}

// A path's references take no room of its own: past 255 characters none is lost.
TEST(DosPath, NoReferenceIsDroppedForRoom) {
  DosPath p = "C:";
  for (int i = 1; i <= 40; ++i) p += "\\" + IdentifiedName("ABCDEFGH", static_cast<HostRef>(i));
  EXPECT_EQ(p.size(), 2u + 40 * 9);
  for (int i = 1; i <= 40; ++i) {
    const EntryRef* r = p.RefEndingAt(2 + static_cast<std::size_t>(i) * 9);
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->ref, static_cast<HostRef>(i));
    EXPECT_EQ(r->use, RefUse::kItself);
  }
  EXPECT_EQ(FromKindText(KindText(p)), p);
}

}  // namespace
}  // namespace quim
