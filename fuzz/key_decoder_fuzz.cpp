// Arbitrary terminal bytes through the key decoder. Besides never crashing, the keys of a
// stream must not depend on how the bytes arrive: all at once, one by one, or cut in two
// with a pause longer than the Esc timeout between the parts (then the first part is
// complete on its own). A final decode always takes something and never more than given.
//
// The first input byte chooses the host shift state (bits 0-3), modifier tracking (bit 4),
// mouse reports (bit 5) and where the stream is cut (bits 6-7, in quarters).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace {

using quim::KeyDecodeResult;
using quim::KeyDecoder;
using quim::KeyStream;
using quim::kEscTimeoutMs;
using quim::kMouseKeyWord;

// What the program sees of one key.
struct Event {
  uint16_t key;
  int button, col, row, shift, clicks;
  uint8_t held;  // the shift flags after it, with tracking
  bool operator==(const Event&) const = default;
};

struct Options {
  uint8_t hostShift;
  bool tracking, mouse;
};

const KeyDecoder& Decoder() {
  static const KeyDecoder decoder = [] {
    KeyDecoder d;
    // Sequences a terminal description may add beside the built-in forms.
    d.AddSequence("\033[E", 0x4C00);
    d.AddSequence("\033[[F", quim::ExtKey(0x85));
    d.AddSequence("\033O2", quim::ExtKey(0x86));
    return d;
  }();
  return decoder;
}

class Run {
 public:
  explicit Run(const Options& o) : o_(o), stream_(Decoder()) {
    stream_.SetMouse(o.mouse);
    stream_.SetModifierTracking(o.tracking);
  }
  bool Pasting() const { return stream_.Pasting(); }
  void Feed(std::string_view bytes, int64_t now) {
    stream_.Feed(bytes, now);
    Drain(now);
  }
  void Drain(int64_t now) {
    uint16_t key = 0;
    while (stream_.Next(now, o_.hostShift, key)) {
      Event e{key, -1, -1, -1, -1, -1, stream_.ShiftFlags()};
      if (key == kMouseKeyWord) {
        const quim::MouseReport& m = stream_.LastMouse();
        e = Event{key, m.button, m.col, m.row, m.shift, m.clicks, e.held};
      }
      events_.push_back(e);
    }
  }
  // Everything held is taken as it stands once the timeouts have passed (the start of a
  // paste's closing bracket waits longest).
  std::vector<Event> Finish(int64_t now) {
    Drain(now + std::max<int64_t>(kEscTimeoutMs, quim::kPastePauseMs));
    if (stream_.Holding()) __builtin_trap();
    int flags = 0;
    if (stream_.TakeProgressiveAnswer(flags)) events_.push_back(Event{0, -2, flags, 0, 0, 0, 0});
    return events_;
  }

 private:
  Options o_;
  KeyStream stream_;
  std::vector<Event> events_;
};

std::vector<Event> AtOnce(const Options& o, std::string_view bytes) {
  Run r(o);
  r.Feed(bytes, 0);
  return r.Finish(0);
}

std::vector<Event> OneByOne(const Options& o, std::string_view bytes) {
  Run r(o);
  for (char c : bytes) r.Feed(std::string_view(&c, 1), 0);
  return r.Finish(0);
}

// Far apart in time, so that no click of one part makes a double click with the other.
constexpr int64_t kLater = 10000;

std::vector<Event> CutWithPause(const Options& o, std::string_view a, std::string_view b) {
  Run r(o);
  r.Feed(a, 0);
  r.Feed(b, kLater);
  return r.Finish(kLater);
}

// The held modifiers are the stream's own memory and carry over the cut: only the keys
// are compared there.
void DropHeld(std::vector<Event>& events) {
  for (Event& e : events) e.held = 0;
}

void CheckDecode(std::string_view bytes, uint8_t hostShift) {
  for (std::size_t start = 0; start < bytes.size(); ++start) {
    const std::string_view rest = bytes.substr(start);
    const KeyDecodeResult r = Decoder().Decode(rest, true, hostShift);
    if (r.status == KeyDecodeResult::NeedMore || r.used < 1 || r.used > rest.size()) __builtin_trap();
    if (start >= 64) break;  // the rest is covered by the stream runs
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Options o{static_cast<uint8_t>(data[0] & 0x0F), (data[0] & 0x10) != 0,
                  (data[0] & 0x20) != 0};
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckDecode(bytes, o.hostShift);

  const std::vector<Event> whole = AtOnce(o, bytes);
  if (OneByOne(o, bytes) != whole) __builtin_trap();

  const std::size_t cut = bytes.size() * (data[0] >> 6) / 4;
  std::vector<Event> parts = AtOnce(o, bytes.substr(0, cut));
  const std::vector<Event> second = AtOnce(o, bytes.substr(cut));
  parts.insert(parts.end(), second.begin(), second.end());
  std::vector<Event> paused = CutWithPause(o, bytes.substr(0, cut), bytes.substr(cut));
  DropHeld(parts);
  DropHeld(paused);
  // A progressive-protocol answer is kept until taken: two runs may each report one.
  std::erase_if(parts, [](const Event& e) { return e.button == -2; });
  std::erase_if(paused, [](const Event& e) { return e.button == -2; });
  // A cut inside a paste is no pause: the second part is still pasted text, which the
  // second run, starting afresh, cannot know.
  Run firstPart(o);
  firstPart.Feed(bytes.substr(0, cut), 0);
  if (!firstPart.Pasting() && paused != parts) __builtin_trap();
  return 0;
}
