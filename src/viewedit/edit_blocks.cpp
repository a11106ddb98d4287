// The editor's block of marked text (copy, move, delete, write to a file, insert a file)
// and its find and replace, all on the buffer of the running edit.
#include <algorithm>
#include <string>

#include "base/strings.h"
#include "dos/lfn.h"
#include "dos/paths.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/input_box.h"
#include "tui/window.h"
#include "viewedit/edit_buffer.h"
#include "viewedit/viewedit.h"

namespace quim::edit {
namespace {

// The last answers, kept between commands; Replace without a prompt uses replaceText again.
struct BlockTexts {
  ShortStr<79> replaceText;
  ShortStr<79> blockFile;
  ShortStr<79> insertFile;
};
BlockTexts texts;

// Backslash, colon and dot are not in the list, so a name may include a drive and a directory.
constexpr std::string_view kForbidden = "/,;^+[]\"=*?|<> ";

void NoBlock() { ShowMessage(MessageColors, "", "No textblock selected", ""); }

void Mark(EditBuffer& e, bool begin) {
  Commit(e);
  // A cursor beyond the text marks the end of the line: with 10 characters and column 20 the mark
  // lies at linePos + 10. The two ends are set independently; RunBlockCommand asks BlockValid
  // before a block is used.
  const int pos = e.linePos + std::min(e.curCol - 1, e.committedLen);
  if (begin) {
    e.blockBegin = pos;
    e.blockBeginLine = e.curLine;
    e.localBegin = pos - e.linePos;
  } else {
    e.blockEnd = pos;
    e.blockEndLine = e.curLine;
    e.localEnd = pos - e.linePos;
  }
  e.windowChanged = true;
}

// Fills the line with blanks up to the cursor and writes it back; the cursor's position.
int CommitAtCursor(EditBuffer& e) {
  // Without the padding, a cursor beyond the end of the line would give a position inside the text
  // that follows it.
  PadToCursor(e);
  Commit(e, false);
  return e.linePos + e.curCol - 1;
}

// Takes the current line again after the buffer changed under it.
void Refetch(EditBuffer& e) {
  // Counted first, because the limits for curLine and topLine depend on it.
  e.lineCount = CountLines(e);
  e.curLine = std::clamp(e.curLine, 1, e.lineCount);
  e.topLine = std::clamp(e.topLine, 1, e.curLine);
  // The callers have just set the marks to their new places, so they are carried across the fetch
  // whatever it does to them.
  const int begin = e.blockBegin, end = e.blockEnd, bl = e.blockBeginLine, el = e.blockEndLine;
  if (!Fetch(e)) GotoLine(e, e.curLine);
  e.blockBegin = begin;
  e.blockEnd = end;
  e.blockBeginLine = bl;
  e.blockEndLine = el;
  // Offsets within the current line, or -1 when the mark is elsewhere. The end of the line counts
  // as inside: a line at 100 with 20 characters accepts 100..120.
  e.localBegin = (begin >= e.linePos && begin <= e.linePos + e.committedLen) ? begin - e.linePos : -1;
  e.localEnd = (end >= e.linePos && end <= e.linePos + e.committedLen) ? end - e.linePos : -1;
  e.modified = true;
  e.windowChanged = true;
}

// The byte at blockEnd is not included: 100..105 gives five bytes. The end must not lie before the
// beginning, as the cast would turn a negative length into a huge one.
std::string BlockBytes(const EditBuffer& e) {
  return std::string(e.buf.data() + e.blockBegin, static_cast<std::size_t>(e.blockEnd - e.blockBegin));
}

void Copy(EditBuffer& e) {
  const int size = e.blockEnd - e.blockBegin;
  if (HostMaxAvail() <= size) {
    ShowEditMessage(kMsgNoMemory);
    return;
  }
  if (!Room(e, size)) return;
  // The bytes are taken out first, since ReplaceBytes changes the buffer they come from.
  const std::string copy = BlockBytes(e);
  const int lines = e.blockEndLine - e.blockBeginLine;
  const int pos = CommitAtCursor(e);
  ReplaceBytes(e, pos, 0, copy);
  // The marks move to the new copy, which has the same size and spans the same number of lines.
  e.blockBegin = pos;
  e.blockEnd = pos + size;
  e.blockBeginLine = e.curLine;
  e.blockEndLine = e.curLine + lines;
  Refetch(e);
}

void Move(EditBuffer& e) {
  const int at = CursorPos(e);
  // The position just after the block is refused as well, because moving it there would change
  // nothing.
  if (at >= e.blockBegin && at <= e.blockEnd) {
    NoBlock();
    return;
  }
  const int size = e.blockEnd - e.blockBegin;
  if (HostMaxAvail() <= size) {
    ShowEditMessage(kMsgNoMemory);
    return;
  }
  const std::string copy = BlockBytes(e);
  const int lines = e.blockEndLine - e.blockBeginLine;
  const int begin = e.blockBegin;
  const int pos = CommitAtCursor(e);
  // The change at the higher position is made first, so the lower position stays valid for the
  // second one. With the block at 100, size 20 and the cursor at 200, the copy goes in at 200, the
  // original is cut out at 100, and the block ends up at 180.
  if (pos < begin) {
    ReplaceBytes(e, begin, size, "");
    ReplaceBytes(e, pos, 0, copy);
    e.blockBegin = pos;
    e.blockBeginLine = e.curLine;
  } else {
    ReplaceBytes(e, pos, 0, copy);
    ReplaceBytes(e, begin, size, "");
    e.blockBegin = pos - size;
    // The lines removed were above the cursor, so its line number drops by as many.
    e.curLine -= lines;
    e.topLine = std::max(1, e.topLine - lines);
    e.blockBeginLine = LineOfPos(e, e.blockBegin);
  }
  e.blockEnd = e.blockBegin + size;
  e.blockEndLine = e.blockBeginLine + lines;
  Refetch(e);
}

void Delete(EditBuffer& e) {
  Commit(e);
  const int bl = e.blockBeginLine, el = e.blockEndLine;
  ReplaceBytes(e, e.blockBegin, e.blockEnd - e.blockBegin, "");
  if (e.curLine >= bl) {
    const int lines = el - bl;
    if (e.curLine <= el) e.curLine = bl;
    else e.curLine = std::max(1, e.curLine - lines);
    e.topLine = std::max(1, e.topLine - lines);
  }
  // Cleared before Refetch so that it does not carry the old positions over, and again afterwards
  // because it sets localBegin and localEnd anew.
  ClearMarks(e);
  Refetch(e);
  ClearMarks(e);
}

bool AskName(ShortStr<79>& name, std::string_view prompt) {
  InputField(name, 79, prompt, kForbidden, true);
  // LastKey tells how the input ended, so it is read before another dialog can change it.
  return LastKey != 27 && !name.empty();
}

// Writes data into a newly made file and closes it; the first error stays in LastDosError.
bool WriteAndClose(uint16_t h, const std::string& data) {
  uint32_t done = 0;
  // A write that stores fewer bytes than asked counts as failed even when the call itself
  // succeeds.
  bool ok = DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), done) && done == data.size();
  const uint16_t code = LastDosError;
  // DosClose stands first in the condition so that the file is closed after a failed write too.
  ok = DosClose(h) && ok;
  if (code != 0) LastDosError = code;
  return ok;
}

// On a disk image an existing file is replaced only by a complete copy of the block: the
// bytes go to a fresh file beside it first, so a write the disk refuses leaves the old file
// as it was.
bool ReplaceOnImage(const std::string& name, const std::string& data) {
  const std::string dir(DirPart(name));
  std::string finalName = name;
  ShortStr<255> longName;
  // Looked up while the old file still exists, so that the replacement gets its long name back and
  // not the name typed.
  if (LfnActive && LongNameOf(name, longName)) finalName = dir + longName.str();
  std::string fresh;
  uint16_t h = 0;
  if (!DosCreateUnique(dir, 0, h, fresh)) return false;
  // The old file is deleted only once the new one is written and closed. On failure the fresh file
  // is removed, and the error code is kept across that delete for the caller's message.
  if (!WriteAndClose(h, data) || !DosDelete(name)) {
    const uint16_t code = LastDosError;
    DosDelete(fresh);
    LastDosError = code;
    return false;
  }
  // The old file is gone; should the rename fail, the block stays in the fresh file.
  return DosRename(fresh, finalName, LfnActive != 0);
}

void WriteBlock(EditBuffer& e) {
  if (!AskName(texts.blockFile, "Write block to file:")) return;
  const std::string name = texts.blockFile.str();
  uint8_t attr = 0;
  const bool exists = DosGetAttr(name, attr) && (attr & (kAttrDirectory | kAttrVolume)) == 0;
  if (exists) {
    const uint8_t answer = AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, "YN\x1B",
                                  "File allready exist.", name, "Overwrite it ^Yes or ^No?", true, true);
    // Any other result stops here, including the 0 that AskKey returns when its window could not
    // be opened.
    if (answer != 'Y') return;
  }
  // Puts the line being edited into the buffer, so the block is written with its latest changes.
  Commit(e);
  const std::string data = BlockBytes(e);
  // On a host drive the file is written as the editor saves one: complete before it takes
  // the name, an existing one keeping its links, owner, mode and attributes.
  bool writing = false;
  bool ok = HostSaveFile(name, data, false, writing);
  // Only this error leads to the DOS calls below; any other failure goes straight to the message.
  const bool onImage = !ok && LastDosError == kErrInvalidFunction;
  if (onImage && exists) {
    ok = ReplaceOnImage(name, data);
  } else if (onImage) {
    uint16_t h = 0;
    ok = DosCreate(name, 0, h, LfnActive != 0);
    if (ok && !WriteAndClose(h, data)) {
      // No half-written file is left behind.
      const uint16_t code = LastDosError;
      DosDelete(name);
      LastDosError = code;
      ok = false;
    }
  }
  if (!ok) ShowMessage(MessageColors, "Error while writing to file:", name, ErrorTextOf(LastDosError));
}

void InsertFile(EditBuffer& e) {
  if (!AskName(texts.insertFile, "Insert file:        ")) return;
  const std::string name = texts.insertFile.str();
  DosSearchRec rec;
  if (!DosFindFirst(name, kAttrFilesAndDirs, rec) || (rec.attr & (kAttrDirectory | kAttrVolume)) != 0) {
    ShowMessage(MessageColors, "File not found:", name, "");
    return;
  }
  // Limited to the largest int, so that a huge file cannot turn into a negative size before Room
  // judges it.
  const int size = static_cast<int>(std::min<uint64_t>(rec.size, 0x7FFFFFFF));
  if (!Room(e, size)) return;
  const int pos = CommitAtCursor(e);
  uint16_t h = 0;
  std::string data(static_cast<std::size_t>(size), '\0');
  uint32_t done = 0;
  bool ok = DosOpen(name, kOpenRead, h);
  if (ok) {
    ok = DosRead(h, data.data(), static_cast<uint32_t>(size), done) && done == static_cast<uint32_t>(size);
    const uint16_t code = LastDosError;
    DosClose(h);
    LastDosError = code;
  }
  if (!ok) {
    ShowMessage(MessageColors, "Error while reading from file:", name, ErrorTextOf(LastDosError));
    // CommitAtCursor has already written the line back with its padding, so it is taken from the
    // buffer again.
    Fetch(e);
    return;
  }
  while (!data.empty() && data.back() == kEndMarker) data.pop_back();
  // The difference in line count shows how many lines the inserted text added. The block is then
  // set around that text, measured after the end markers are stripped.
  const int before = e.lineCount;
  ReplaceBytes(e, pos, 0, data);
  const int added = CountLines(e) - before;
  e.blockBegin = pos;
  e.blockEnd = pos + static_cast<int>(data.size());
  e.blockBeginLine = e.curLine;
  e.blockEndLine = e.curLine + added;
  Refetch(e);
}

// First match of SearchText from position start; 0 when none.
int Search(EditBuffer& e, int start) {
  // Also keeps the length passed below from going negative.
  if (start >= e.textLen) return 0;
  const std::size_t at = FindBytesNoCase(
      std::string_view(e.buf.data() + start, static_cast<std::size_t>(e.textLen - start)), SearchText.view());
  // The match is counted from start: found at 20 in a search from 500, it lies at 520. Zero can
  // mean "none" because FindNext starts at 1 or later.
  return at == kNotFound ? 0 : start + static_cast<int>(at);
}

int FindNext(EditBuffer& e, bool fromTop) {
  Commit(e);
  // One past the cursor, so that repeating the search does not find the match the cursor stands
  // on.
  const int m = Search(e, fromTop ? 1 : CursorPos(e) + 1);
  if (m == 0) {
    ShowMessage(MessageColors, "String not found", SearchText.view(), "");
    return 0;
  }
  GotoPos(e, m);
  e.foundLine = e.curLine;
  e.foundCol = e.curCol;
  e.foundLen = static_cast<int>(SearchText.size());
  return m;
}

void Find(EditBuffer& e, bool ask) {
  if (ask) {
    InputField(SearchText, 79, "Enter string to find:", "", true);
    if (LastKey == 27) return;
  }
  if (SearchText.empty()) return;
  // A newly entered string is searched from the top, a repeated search from the cursor onwards.
  FindNext(e, ask);
}

// Replaces a single match, and only in curText; the buffer receives it with the next Commit, such
// as the one that starts FindNext.
void Replace(EditBuffer& e, bool ask) {
  if (ask) {
    InputField(SearchText, 79, "Enter string to replace:", "", true);
    if (LastKey == 27) return;
    InputField(texts.replaceText, 79, "    Enter new string:   ", "", true);
    if (LastKey == 27) return;
  }
  if (SearchText.empty()) return;
  if (FindNext(e, ask) == 0) return;
  // The text of the match is about to change, so the record of where it was found is dropped.
  e.foundLine = 0;
  // The cut ends with the line: with 30 characters, the cursor in column 25 and a search string of
  // 10, only 6 are replaced.
  const int cut = static_cast<int>(std::min<std::size_t>(SearchText.size(), e.curText.size() - (e.curCol - 1)));
  const int grow = static_cast<int>(texts.replaceText.size()) - cut;
  // Only growth can break the line or buffer limit. When it would, the text stays as it is and the
  // cursor remains on the match.
  if (grow > 0 && (static_cast<int>(e.curText.size()) + grow > kMaxLineLen || !Room(e, grow))) return;
  const std::size_t at = static_cast<std::size_t>(e.curCol - 1);
  e.curText.replace(at, static_cast<std::size_t>(cut), texts.replaceText.view());
  // Marks in this line follow the change in length, counted from the end of the replaced part;
  // grow is negative when the new text is shorter.
  ShiftLocalMarks(e, e.curCol - 1 + cut, grow);
}

}  // namespace

// True means that the command belongs here, even if it was cancelled or had no block to work on.
bool RunBlockCommand(EditBuffer& e, uint8_t command) {
  switch (command) {
    case 35: Mark(e, true); return true;
    case 36: Mark(e, false); return true;
    case 41: InsertFile(e); return true;  // makes a block, needs none
    case 44: Find(e, true); return true;
    case 45: Find(e, false); return true;
    case 46: Replace(e, true); return true;
    case 47: Replace(e, false); return true;
    default: break;
  }
  // Commands 37 to 43 need a valid block, except 41, which has already returned above.
  if (command < 37 || command > 43) return false;
  if (!BlockValid(e)) {
    NoBlock();
    return true;
  }
  switch (command) {
    case 37: Delete(e); break;
    case 38: Move(e); break;
    case 39: Copy(e); break;
    case 40: WriteBlock(e); break;
    case 42: GotoPos(e, e.blockBegin); break;
    case 43: GotoPos(e, e.blockEnd); break;
    default: break;
  }
  return true;
}

void ResetBlockTexts() { texts = BlockTexts{}; }

}  // namespace quim::edit
