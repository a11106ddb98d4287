#include "dos/stack_guard.h"

#include <string>

#include "dos/number_format.h"
#include "platform/process/host_stack.h"

namespace quim {

namespace {

struct StackGuardState {
  bool known = false;
  uintptr_t low = 0;   // lowest usable address
  uintptr_t high = 0;  // the top the stack grows down from
  uint64_t maxUsed = 0;
  StackMessageFn messageHook = nullptr;
};
StackGuardState state;

// A frame of its own, just below the caller's, stands for the caller's stack pointer;
// noinline keeps it a real frame.
[[gnu::noinline]] uintptr_t StackPointer() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

void EnsureBounds() {
  if (state.known) return;
  uintptr_t low = 0, high = 0;
  if (HostStackBounds(low, high)) {
    state.low = low;
    state.high = high;
  } else {
    // Nothing known: treat the stack as unbounded so that no walk is cut short.
    state.low = 0;
    state.high = StackPointer();
  }
  state.known = true;
}

}  // namespace

void StackGuardInit() {
  state.known = false;
  EnsureBounds();
  state.maxUsed = StackUsed();
}

uint64_t StackUsed() {
  EnsureBounds();
  uintptr_t sp = StackPointer();
  return sp < state.high ? state.high - sp : 0;
}

void StackHighWater() {
  uint64_t used = StackUsed();
  if (used > state.maxUsed) state.maxUsed = used;
}

uint64_t MaxStackUsed() { return state.maxUsed; }

bool StackCheck(bool showMessage) {
  StackHighWater();
  return StackCheckAt(StackPointer(), state.low, showMessage);
}

bool StackCheckAt(uintptr_t stackPointer, uintptr_t stackLimit, bool showMessage) {
  uint64_t freeBytes = stackPointer > stackLimit ? stackPointer - stackLimit : 0;
  if (freeBytes > kStackReserve) return true;
  if (showMessage && state.messageHook) {
    std::string line3 = "Free stack = ";
    line3 += NumStr(static_cast<int64_t>(freeBytes), 2).view();
    state.messageHook("", "Out of stack memory", line3);
  }
  return false;
}

void SetStackMessageHook(StackMessageFn hook) { state.messageHook = hook; }

}  // namespace quim
