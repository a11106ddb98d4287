#pragma once
// DOS errors, critical errors and run-time errors as one line of text for the message
// windows.
#include <string>

namespace quim {

// The text of code; when the extended error of the last DOS call is another code than 0
// or 18, that one is described instead. Unknown codes give "Unknown error: " and the
// number right-aligned in 3 characters.
std::string ErrorText(int code);

// The table's text of code, or nullptr when the table has none. Asks nothing and
// allocates nothing, so that the abend report can use it on a damaged process.
const char* ErrorTableText(int code);

}  // namespace quim
