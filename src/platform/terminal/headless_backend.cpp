/*
 * Plays scripted input to the program and keeps the last flushed screen for reading back. Keys,
 * text and mouse events all end up in one key queue; the details of a mouse event wait in a second
 * queue, which TakeKey drains in step with the marker words in the first. WaitInput never blocks:
 * it fills an empty queue itself and counts how often it had to.
 */
#include "platform/terminal/headless_backend.h"

#include <cstdio>
#include <cstdlib>

namespace quim {

namespace {
constexpr int kRunawayWaits = 10000;
}

HeadlessBackend::HeadlessBackend(int cols, int rows) : cols_(cols), rows_(rows) {}

void HeadlessBackend::PushKey(uint16_t keyWord) {
  keys_.push_back(keyWord);
  emptyWaitsInRow_ = 0;
}

void HeadlessBackend::PushText(std::string_view cp437) {
  for (char c : cp437) PushChar(static_cast<uint8_t>(c));
}

void HeadlessBackend::PushBytes(std::string_view bytes) {
  // One burst: nothing more is coming, so a trailing prefix is taken as it stands.
  KeyStream stream(decoder_);
  // The stream drops mouse reports while its mouse flag is off.
  stream.SetMouse(true);
  stream.Feed(bytes, 0);
  uint16_t key = 0;
  while (stream.Next(kEscTimeoutMs, shift_, key)) {
    if (key == kMouseKeyWord) mice_.push_back(stream.LastMouse());
    PushKey(key);
  }
}

void HeadlessBackend::PushMouse(MouseReport::Button button, int col, int row, int clicks,
                                uint8_t shift) {
  MouseReport m;
  m.shift = shift;
  m.button = button;
  m.col = col;
  m.row = row;
  m.clicks = clicks;
  mice_.push_back(m);
  PushKey(kMouseKeyWord);
}

void HeadlessBackend::PushMouseRelease(MouseReport::Button button, int col, int row) {
  MouseReport m;
  m.button = button;
  m.col = col;
  m.row = row;
  m.released = true;
  mice_.push_back(m);
  PushKey(kMouseKeyWord);
}

std::string HeadlessBackend::ShownRow(int row) const {
  std::string out;
  if (shownCols_ <= 0 || row < 1) return out;
  // Each cell takes two bytes, the character first. With 80 columns, row 2 starts at byte 160.
  std::size_t start = static_cast<std::size_t>(row - 1) * shownCols_ * 2;
  for (int c = 0; c < shownCols_ && start + c * 2 < shown_.size(); ++c)
    out += static_cast<char>(shown_[start + c * 2]);
  return out;
}

void HeadlessBackend::Flush(const uint8_t* cells, int cols, int rows, const CursorState& cursor) {
  shown_.assign(cells, cells + static_cast<std::size_t>(cols) * rows * 2);
  shownCols_ = cols;
  cursor_ = cursor;
  left_ = false;
  flushes_++;
}

bool HeadlessBackend::TakeKey(uint16_t& keyWord) {
  if (keys_.empty()) return false;
  keyWord = keys_.front();
  keys_.pop_front();
  if (keyWord == kMouseKeyWord && !mice_.empty()) {
    lastMouse_ = mice_.front();
    mice_.pop_front();
  }
  return true;
}

bool HeadlessBackend::WaitInput(int) {
  if (!keys_.empty() || breaks_ > 0) return !keys_.empty();
  if (hook_) hook_(*this);
  if (keys_.empty()) {
    emptyWaitsTotal_++;
    if (++emptyWaitsInRow_ > kRunawayWaits) {
      std::fputs("headless screen: the program keeps waiting on an empty key queue\n", stderr);
      std::abort();
    }
    // Queued directly, since PushKey would reset the count of empty waits and the runaway check
    // could never trigger.
    keys_.push_back(emptyKey_);
  }
  return true;
}

bool HeadlessBackend::TakeBreak() {
  if (breaks_ == 0) return false;
  breaks_--;
  return true;
}

}  // namespace quim
