#pragma once
// A display that is only a cell buffer and a keyboard that is only a queue: the whole
// program runs on it in tests. Nothing sleeps; Pause only adds up the time asked for.
//
// When the program waits for a key and the queue is empty, the hook (if set) may push
// more keys; if it pushes none, the empty-queue key is delivered (F3 unless changed:
// Quim's keys for "leave this" are Esc and F3). That way a script that runs out ends the
// dialog it is in instead of hanging the test. After 10000 such waits in a row the
// backend reports a runaway program on stderr and aborts.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_backend.h"

namespace quim {

class HeadlessBackend : public ScreenBackend {
 public:
  explicit HeadlessBackend(int cols = 80, int rows = 25);

  // ---- What tests do ----
  void PushKey(uint16_t keyWord);            // a PC key word
  void PushChar(uint8_t ch) { PushKey(CharKeyWord(ch)); }
  void PushExtended(uint8_t scan) { PushKey(ExtKey(scan)); }
  void PushText(std::string_view cp437);     // one key per character
  void PushBytes(std::string_view bytes);    // terminal bytes, decoded as one burst
  // A click (0-based cell) or a wheel step, as the terminal reports it.
  void PushMouse(MouseReport::Button button, int col, int row, int clicks = 1, uint8_t shift = 0);
  void PushMouseRelease(MouseReport::Button button, int col, int row);
  void PushBreak() { breaks_++; }            // as if SIGINT arrived
  void SetShiftState(uint8_t flags) { shift_ = flags; }
  void SetMonochrome(bool on) { mono_ = on; }
  void SetHostSize(int cols, int rows) { cols_ = cols; rows_ = rows; }
  void SetEmptyQueueKey(uint16_t keyWord) { emptyKey_ = keyWord; }
  void SetEmptyQueueHook(std::function<void(HeadlessBackend&)> hook) { hook_ = std::move(hook); }

  int BellCount() const { return bells_; }
  int FlushCount() const { return flushes_; }
  int EmptyWaits() const { return emptyWaitsTotal_; }
  long PausedMs() const { return pausedMs_; }
  std::size_t QueuedKeys() const { return keys_.size(); }
  // The screen as last flushed (empty before the first flush).
  const std::vector<uint8_t>& Shown() const { return shown_; }
  int ShownCols() const { return shownCols_; }
  const CursorState& ShownCursor() const { return cursor_; }
  // Characters of one shown row (1-based), as CP437 bytes.
  std::string ShownRow(int row) const;
  bool Left() const { return left_; }

  // ---- ScreenBackend ----
  void HostSize(int& cols, int& rows) override { cols = cols_; rows = rows_; }
  bool Monochrome() override { return mono_; }
  void Flush(const uint8_t* cells, int cols, int rows, const CursorState& cursor) override;
  bool KeyAvailable() override { return !keys_.empty(); }
  bool TakeKey(uint16_t& keyWord) override;
  MouseReport LastMouse() override { return lastMouse_; }
  bool WaitInput(int maxMs) override;
  bool TakeBreak() override;
  uint8_t ShiftState() override { return shift_; }
  void Bell() override { bells_++; }
  void Sleep(int milliseconds) override { pausedMs_ += milliseconds > 0 ? milliseconds : 0; }
  void Leave() override { left_ = true; }

 private:
  int cols_, rows_;
  bool mono_ = false;
  uint8_t shift_ = 0;
  std::deque<uint16_t> keys_;
  std::deque<MouseReport> mice_;  // one for each kMouseKeyWord in keys_
  MouseReport lastMouse_;
  KeyDecoder decoder_;
  int breaks_ = 0;
  int bells_ = 0;
  int flushes_ = 0;
  long pausedMs_ = 0;
  uint16_t emptyKey_ = ExtKey(0x3D);  // F3
  std::function<void(HeadlessBackend&)> hook_;
  int emptyWaitsInRow_ = 0;
  int emptyWaitsTotal_ = 0;
  std::vector<uint8_t> shown_;
  int shownCols_ = 0;
  CursorState cursor_;
  bool left_ = false;
};

}  // namespace quim
