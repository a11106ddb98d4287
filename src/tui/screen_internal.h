#pragma once
// Shared between the screen and the keyboard halves of the layer; nothing else includes it.
#include "platform/screen_backend.h"

namespace quim::screen_internal {

// The backend in use (the terminal when ScreenInit was never called).
ScreenBackend& Backend();
// Flushes when the last flush is older than a few milliseconds, so that a long
// operation polling the keyboard still shows its progress without a flush per poll.
void FlushIfStale();
// Forgets a pending scan code, queued breaks and the tone (a fresh start of the layer).
void ResetKeyboard();

}  // namespace quim::screen_internal
