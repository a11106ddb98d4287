// Blocks, find and replace, and the block files of the editor.
#include "viewedit/edit_buffer.h"

namespace quim::edit {

bool RunBlockCommand(EditBuffer&, uint8_t) { return false; }
void ResetBlockTexts() {}

}  // namespace quim::edit
