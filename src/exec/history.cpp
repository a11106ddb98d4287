/*
 * Keeps the executed command lines in a ring of numbered slots, lets the prompt walk through them
 * and carries them between runs in a text file. Adding a command fills the slot before the next
 * index and marks the history changed; browsing moves an index of its own, which ResetBrowse puts
 * back to the newest end before each prompt. Loading fills the slots from 1 up, and saving writes
 * them oldest first, so the order survives a restart. A save goes to a fresh file that then takes
 * the history's name, and does nothing while the history is unchanged.
 */
#include "exec/history.h"

#include <array>

#include "base/strings.h"
#include "exec/run_program.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {
namespace {

constexpr std::size_t kMaxCommand = 255;
constexpr std::size_t kRecallMax = 127;

struct HistoryState {
  std::array<HeapString, kHistorySlots + 1> slots;  // 1-based
  // The slot the next command goes into, from 1 to kHistorySlots + 1; the top value means the next
  // command wraps to slot 1.
  int next = 1;
  int browse = 1;
  bool changed = false;
};
HistoryState h;

std::string Recalled(int i) {
  return std::string(HistorySlot(i).substr(0, kRecallMax));
}

}  // namespace

std::string_view HistorySlot(int i) {
  if (i < 1 || i > kHistorySlots) return {};
  return h.slots[static_cast<std::size_t>(i)].view();
}

int HistoryNext() { return h.next; }
bool HistoryChanged() { return h.changed; }

void ClearHistory() {
  for (HeapString& s : h.slots) s.Clear();
  h.next = 1;
  h.browse = 1;
  h.changed = false;
}

void AddToHistory(std::string_view command) {
  // The index moves first and the slot behind it is filled: from 1 it becomes 2 and slot 1 is
  // written. Past the last slot it restarts at 2, so slot 1, the oldest, is overwritten.
  if (h.next < kHistorySlots + 1) ++h.next;
  else h.next = 2;
  h.slots[static_cast<std::size_t>(h.next - 1)].Set(command.substr(0, kMaxCommand));
  h.changed = true;
}

void ResetBrowse() { h.browse = h.next; }

std::string PreviousCommand() {
  // Below slot 1 the walk wraps to the highest filled slot, since a ring not yet full has empty
  // slots at its top. With no history the index stays put.
  if (h.browse < 2) {
    for (int i = kHistorySlots; i >= 1; --i) {
      if (!HistorySlot(i).empty()) {
        h.browse = i;
        return Recalled(i);
      }
    }
    return "";
  }
  --h.browse;
  return Recalled(h.browse);
}

std::string NextCommand() {
  // An empty slot or the end of the ring sends the walk back to slot 1.
  if (h.browse < kHistorySlots && !HistorySlot(h.browse + 1).empty()) ++h.browse;
  else h.browse = 1;
  return Recalled(h.browse);
}

std::string HistoryFileName() { return ProgramDir() + "QUIM.CMD"; }

void LoadHistory() {
  ClearHistory();
  uint16_t handle = 0;
  if (DosOpen(HistoryFileName(), kOpenRead, handle)) {
    std::string line;
    int count = 0;
    bool pending = false;
    char buf[2048];
    uint32_t got = 0;
    auto take = [&]() {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The count is raised before use, so callers must check that it is below kHistorySlots.
      h.slots[static_cast<std::size_t>(++count)].Set(std::string_view(line).substr(0, kMaxCommand));
      line.clear();
      pending = false;
    };
    while (count < kHistorySlots && DosRead(handle, buf, sizeof buf, got) && got > 0) {
      for (uint32_t i = 0; i < got && count < kHistorySlots; ++i) {
        if (buf[i] == '\n') {
          take();
        } else {
          // Lets in one character more than is stored, so a 255-character command still gets its
          // '\r' and loses it in take. Anything longer is dropped up to the line end.
          if (line.size() <= kMaxCommand) line += buf[i];
          pending = true;
        }
      }
    }
    if (pending && count < kHistorySlots) take();  // a last line without its line end
    DosClose(handle);
    h.next = count + 1;
  }
  h.browse = h.next;
  h.changed = false;
  // A history file that does not exist yet leaves an empty history and no error behind.
  LastDosError = 0;
}

namespace {

// A new private file beside the history, for the next history to be written into.
bool CreateFreshHistory(std::string& fresh, uint16_t& handle) {
  for (int n = 0; n < 1000; ++n) {
    const std::string digits = std::to_string(n);
    fresh = ProgramDir() + "QUIMH" + std::string(3 - digits.size(), '0') + digits + ".TMP";
    if (DosCreatePrivate(fresh, 0, handle)) return true;
    // Only a name already taken is worth another try, from QUIMH000.TMP to QUIMH999.TMP; other
    // errors end the search.
    if (LastDosError != kErrFileExists) return false;
  }
  return false;
}

// The fresh file takes the history's name in one step; a link planted under that name is
// replaced, never written through.
bool PutInPlace(const std::string& fresh, const std::string& name) {
  uint8_t attr = 0;
  if (DosGetAttr(name, attr)) return HostReplaceFile(fresh, name);
  return DosRename(fresh, name, true);
}

}  // namespace

bool SaveHistory(bool showFailure) {
  if (!h.changed) return true;
  const std::string name = HistoryFileName();
  auto fail = [&](uint16_t err) {
    if (showFailure)
      ShowMessage(MessageColors, "Cannot save executed command lines in file:", name, ExecErrorText(err));
    return false;
  };
  std::string fresh;
  uint16_t handle = 0;
  if (!CreateFreshHistory(fresh, handle)) return fail(LastDosError);
  std::string text;
  auto add = [&](int i) {
    if (HistorySlot(i).empty()) return;
    text += HistorySlot(i);
    text += "\r\n";
  };
  // Oldest first: with a full ring and next at 4, slots 4 to the last come before 1 to 3. In a
  // ring not yet full the first loop meets only empty slots.
  for (int i = h.next; i <= kHistorySlots; ++i) add(i);
  for (int i = 1; i < h.next; ++i) add(i);
  uint32_t done = 0;
  bool ok = DosWrite(handle, text.data(), static_cast<uint32_t>(text.size()), done) &&
            done == text.size();
  // Kept before DosClose, which may set an error of its own.
  uint16_t err = LastDosError;
  ok = DosClose(handle) && ok;
  if (ok) {
    ok = PutInPlace(fresh, name);
    err = LastDosError;
  }
  if (!ok) {
    // A short write may report no error; it then counts as a full disk. The code is settled before
    // DosDelete can change it.
    if (err == 0) err = LastDosError != 0 ? LastDosError : uint16_t{kErrDiskFull};
    DosDelete(fresh);
    return fail(err);
  }
  // Cleared only on success, so a failed save is tried again by the next call.
  h.changed = false;
  return true;
}

}  // namespace quim
