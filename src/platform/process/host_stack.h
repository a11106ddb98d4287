#pragma once
// Where the calling thread's stack lies, for the stack guard.
#include <cstdint>

namespace quim {

// low: the lowest usable address, high: the top (the stack grows down from it). False
// when the host tells neither the thread's stack nor a stack size limit.
bool HostStackBounds(uintptr_t& low, uintptr_t& high);

}  // namespace quim
