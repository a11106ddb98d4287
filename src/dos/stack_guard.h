#pragma once
// The stack guard of the recursive tree walks: they stop before the stack runs out.
#include <cstdint>
#include <string_view>

namespace quim {

// Bytes that must stay free below the deepest point a walk may reach.
constexpr uint64_t kStackReserve = 2048;

// Records the stack's bounds and starts MaxStackUsed at the use of this moment. The
// other calls do it themselves when it has not been done.
void StackGuardInit();
// Bytes of stack in use at the caller.
uint64_t StackUsed();
// Raises MaxStackUsed to the use of this moment.
void StackHighWater();
// The most stack in use seen so far.
uint64_t MaxStackUsed();
// True while more than kStackReserve bytes remain; otherwise false, and with showMessage
// the message window "Out of stack memory" with the free bytes.
bool StackCheck(bool showMessage);
// The verdict for a given stack pointer above the lowest usable address stackLimit.
bool StackCheckAt(uintptr_t stackPointer, uintptr_t stackLimit, bool showMessage);

// The three-line message window of the window layer; without it nothing is shown.
using StackMessageFn = void (*)(std::string_view line1, std::string_view line2,
                                std::string_view line3);
void SetStackMessageHook(StackMessageFn hook);

}  // namespace quim
