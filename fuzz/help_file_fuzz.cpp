// Arbitrary bytes as the help file. The reader must refuse what it cannot use with one of
// its codes, keep every topic within the buffer the header asks for, give one name for
// each topic and no more index entries than topics; then the help viewer is walked
// through pages, references, the way back and the index of the same file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "help/help_file.h"
#include "help/help_viewer.h"
#include "platform/dos_calls.h"
#include "support/screen_dump.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

using namespace quim;

std::unique_ptr<test::HeadlessScreen> screen;
std::vector<uint16_t> script;
std::size_t next = 0;

constexpr uint16_t Ext(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }
constexpr uint16_t kUp = Ext(0x48), kDown = Ext(0x50), kLeft = Ext(0x4B), kRight = Ext(0x4D),
                   kPgUp = Ext(0x49), kPgDn = Ext(0x51), kHome = Ext(0x47), kEnd = Ext(0x4F),
                   kF1 = Ext(0x3B), kF5 = Ext(0x3F), kEnter = 0x1C0D, kEsc = 0x011B;

// Reads the whole file as the viewer would; false when it was refused.
bool Read() {
  const int code = OpenHelpFile(ProgramDir() + std::string(kHelpFileName), kHelpWindowTop, 1,
                                HelpWindowBottom(), 3);
  if (code != kHelpOk) {
    if (HelpFileOpen() || HelpErrorText(code).empty()) __builtin_trap();
    return false;
  }
  const HelpHeader h = OpenHelpHeader();
  const HelpWindow& w = HelpWindowArea();
  if (w.left < 1 || w.right > ScreenCols || w.right < w.left || w.indexColumns < 0 ||
      w.indexColumns > 3)
    __builtin_trap();
  std::vector<std::string> names;
  std::vector<uint16_t> order;
  if (ReadHelpIndex(names, order)) {
    if (names.size() != h.topicCount || order.size() > std::min(h.indexCount, h.topicCount))
      __builtin_trap();
    for (const std::string& n : names)
      if (n.size() >= std::max<std::size_t>(h.nameSize, 1)) __builtin_trap();
  }
  const int last = std::min<int>(h.topicCount + 1, 200);
  for (int t = 0; t <= last; ++t) {
    const bool loaded = LoadTopic(t);
    if ((t < 1 || t > h.topicCount) && loaded) __builtin_trap();
    if (HelpTopicText().size() > std::max<std::size_t>(h.bufferSize, 1)) __builtin_trap();
    if (!loaded && !HelpTopicText().empty()) __builtin_trap();
  }
  CloseHelpFile();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  screen = std::make_unique<test::HeadlessScreen>();
  // The script, then Esc for whatever still waits (a message, the viewer itself).
  screen->keys().SetEmptyQueueHook([](HeadlessBackend& b) {
    b.PushKey(next < script.size() ? script[next++] : kEsc);
  });
  ResetWindows();
  SetFrameChars(kDoubleFrame);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::PutFile(ProgramDir() + std::string(kHelpFileName), fuzz::AsText(data, size));
  if (!Read()) return 0;
  script = {kDown, kRight, kPgDn, kEnd,  kEnter, kRight, kEnter, kF5, kUp,   kLeft,
            kPgUp, kHome,  kEnter, kF5,  kF1,    kDown,  kEnter, kF1, kEnd, kEnter};
  next = 0;
  ShowHelp(1);
  if (HelpFileOpen()) __builtin_trap();
  return 0;
}
