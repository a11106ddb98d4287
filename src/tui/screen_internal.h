#pragma once
// Shared between the screen and the keyboard halves of the layer; nothing else includes it.
#include "platform/terminal/screen_backend.h"

namespace quim::screen_internal {

// The backend in use (the terminal when ScreenInit was never called).
ScreenBackend& Backend();
// Looks at the host's size: follows it with the condensed display's rows, and tells
// whether the screen fits (else the terminal shows the request to enlarge it).
bool HostFits();
// Forgets a pending scan code, queued breaks and the tone (a fresh start of the layer).
void ResetKeyboard();

}  // namespace quim::screen_internal
