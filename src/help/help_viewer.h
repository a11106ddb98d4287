#pragma once
// The help viewer: F1 anywhere shows a topic of QUIM.HLP in the "Quim Help Panel", with
// pages, cross references to follow, a way back along them and an index of topics.
#include <cstdint>

namespace quim {

// Rows of the help window: the panel's work rows and the two below them (all between the
// subtitle and the key bar).
inline constexpr int kHelpWindowTop = 3;
int HelpWindowBottom();  // ScreenRows - 1

// Opens the help panel, shows the topic and returns when the user leaves. A call while
// help is already on the screen (F1 in one of its own messages) does nothing.
void ShowHelp(uint8_t topic);

}  // namespace quim
