#pragma once
// The two standard prompt windows: a file name of up to 12 characters made into 8.3 form,
// and a free text in a field as wide as the prompt. Both cover the key bar with the
// prompt set (F1 Help, F3 Exit) while they are open. The caller tests LastKey for 27.
#include <cstddef>
#include <string_view>

#include "base/short_str.h"
#include "tui/line_edit.h"

namespace quim {

// When a window cannot be opened the prompt returns without editing, the name unchanged
// and LastKey 27, so that the caller takes it as cancelled.
void InputBox(NameStr& name, std::string_view prompt, std::string_view forbidden);
void InputField(LongStr& text, int maxLen, std::string_view prompt, std::string_view forbidden,
                bool upcase);
// The same with the field's options given whole (the field always scrolls).
void InputField(LongStr& text, int maxLen, std::string_view prompt, LineEditOptions how);
template <std::size_t N>
void InputField(ShortStr<N>& text, int maxLen, std::string_view prompt, std::string_view forbidden,
                bool upcase) {
  LongStr work(text);
  InputField(work, maxLen < static_cast<int>(N) ? maxLen : static_cast<int>(N), prompt, forbidden,
             upcase);
  text = work;
}

}  // namespace quim
