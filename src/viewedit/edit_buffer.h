#pragma once
// Inside the editor: the text buffer of one edit and the operations the edit loop and the
// block, search and file commands share. Not for use outside src/viewedit/.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_str.h"
#include "platform/dos_path.h"

namespace quim::edit {

inline constexpr int kMaxBufSize = 65521;
inline constexpr int kMinBufSize = 2048;
inline constexpr int kMaxLineLen = 253;
inline constexpr int kMaxCol = kMaxLineLen + 1;
inline constexpr int kMaxLines = 32767;
inline constexpr char kEndMarker = 0x1A;

// Message codes of the last row.
enum : int {
  kMsgBufferFull = 1,
  kMsgLineSplit = 2,
  kMsgLinesReached = 3,
  kMsgLinesExceeded = 4,
  kMsgNoMemory = 5,
};

// Lines end in a line feed, with the carriage return before it counted as part of the
// break: files with bare line feeds keep them, new breaks are CR LF.
struct EditBuffer {
  std::vector<char> buf;  // positions 1 .. bufSize (index 0 unused)
  int bufSize = 0;
  int textLen = 1;        // buf[textLen] is the end marker
  int lineCount = 1;
  std::string tail;       // bytes after an early Ctrl-Z, written back after it on save
  std::string lineBreak = "\r\n";  // what a new break is: the file's first one decides

  int winTop = 3, height = 22;  // window rows
  int topLine = 1, leftCol = 0;
  int curLine = 1, curCol = 1;
  int linePos = 1;        // buffer position of the current line's first byte
  int committedLen = 0;   // bytes of the current line as the buffer holds them
  std::string curText, origText;
  int fetchCol = 1;

  int cacheLine = 1, cachePos = 1;
  uint8_t textAttr = 7, markAttr = 0x17;
  bool insertMode = true, autoIndent = true, modified = false;
  int tabSize = 4, rightMargin = 80;
  bool windowChanged = true;

  // Block marks (0: none); a mark on the current line is kept as an offset into curText
  // while the line is out of the buffer (local*), so that typing moves it.
  int blockBegin = 0, blockEnd = 0, blockBeginLine = 0, blockEndLine = 0;
  int localBegin = -1, localEnd = -1;
  // A found text, drawn marked once.
  int foundLine = 0, foundCol = 0, foundLen = 0;

  DosPath path;           // as given
  bool backupOurs = false;  // this edit made the backup: saving again replaces it unasked
  NameStr fileName;       // the status line's name
};

// ---- Lines --------------------------------------------------------------------------------
// End of the content of the line starting at pos (the CR of a CR LF, the LF, or the marker).
int ContentEnd(const EditBuffer& e, int pos);
// Bytes of the break at the end of that line: 2, 1, or 0 on the last line.
int BreakLen(const EditBuffer& e, int pos);
int LinePos(EditBuffer& e, int line);
int LineOfPos(const EditBuffer& e, int pos);
std::string_view LineContent(const EditBuffer& e, int pos);
int CountLines(const EditBuffer& e);

// ---- The current line ---------------------------------------------------------------------
// Writes curText back into the buffer when it changed.
void Commit(EditBuffer& e, bool trim = true);
// Takes line curLine into curText; splits a line that is too long. False (nothing taken)
// when the split finds no room.
bool Fetch(EditBuffer& e);
// Commit, make line visible, fetch it; the column stays. False when the line could not be
// fetched (the cursor stays on the old line).
bool GotoLine(EditBuffer& e, int line);
// Commit, make the line of pos visible, column from pos, fetch.
void GotoPos(EditBuffer& e, int pos);
// Buffer position of the cursor (clamped to the end of the line).
int CursorPos(const EditBuffer& e);
// Room for n more bytes; shows message 1 when there is none.
bool Room(EditBuffer& e, int n);
// Replaces count bytes at pos with text, moving the rest and the marks (buffer only).
void ReplaceBytes(EditBuffer& e, int pos, int count, std::string_view text);
void PadToCursor(EditBuffer& e);

// ---- Screen -------------------------------------------------------------------------------
void ShowEditMessage(int code);
void DrawWindow(EditBuffer& e);

// ---- Marks --------------------------------------------------------------------------------
void ClearMarks(EditBuffer& e);
// curText changed at 0-based offset at by delta characters (deletions pull marks to at).
void ShiftLocalMarks(EditBuffer& e, int at, int delta);
bool BlockValid(EditBuffer& e);

// ---- The frame's hooks --------------------------------------------------------------------
std::string ErrorTextOf(int code);  // "" without the hook
uint8_t CurrentHelpContext();

// ---- Commands of the block, search and file module ----------------------------------------
// Runs commands 35..47; true when it knew the command.
bool RunBlockCommand(EditBuffer& e, uint8_t command);
void ResetBlockTexts();

}  // namespace quim::edit
