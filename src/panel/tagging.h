#pragma once
// Tags: the Space key on the highlighted file, the tag menu with its six ways to tag over
// the whole table, and tagging by a wildcard pattern. Tags are bit 14 of an entry's flags;
// bit 15 marks what the last multi-file command processed (Retag brings those back).
#include <cstdint>

namespace quim {

// Items of the tag menu, also its item keys.
enum class TagOp : uint8_t { All = 1, Several, UntagSeveral, Invert, Retag, ClearAll };

// Space: flips the tag of the highlighted entry, updates the tag totals and moves the
// highlight one row down (it stays on the last entry). Help topic 7. Nothing with an
// empty table.
void ToggleTag();
// The same without moving: the highlighted row is drawn again with its new mark.
void ToggleTagInPlace();

// The "Tag files" menu (help topic 7); a choice is applied over all entries. Afterwards,
// also after Esc, the totals are recounted and the list and highlighted row drawn.
// Nothing with an empty table.
void TagMenu();

// One item of the menu over all entries (Several and UntagSeveral ask for their pattern).
void ApplyTagOp(TagOp op);

// The entries with the tagged or the was-tagged bit become tagged, the others untagged;
// no entry keeps the was-tagged bit.
void Retag();

// Asks for a pattern and tags (or untags) the files of the panel's directory it finds;
// directories are passed over. An empty answer or Esc changes nothing.
void TagByPattern(bool tag);

}  // namespace quim
