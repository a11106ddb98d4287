/*
 * Checks the text ErrorText gives for a code and when the global LastDosError takes that code's
 * place, which is why both tests set the global before each call.
 */
#include "app/error_text.h"

#include <gtest/gtest.h>

#include "platform/dos_calls.h"

namespace quim {
namespace {

TEST(ErrorText, TableTextsAndUnknownCodes) {
  struct Case {
    int code;
    const char* text;
  };
  // An unknown code is padded to three places, so 45 gets an extra blank and 0 gets two, while
  // 28928 is printed in full.
  const Case cases[] = {
      {2, "File not found."},
      {9, "Memory block adress invalid."},
      {10, "Invalid enviroment."},
      {14, "reserved error code."},
      {39, "Insufficient disk space."},
      {65, "Network: Access denied."},
      {106, "Invalid numeric format of input."},
      {151, "Unknown Unit."},
      {181, "(MS-DOS 7.0) a valid eject request failed."},
      {216, "General Protection fault."},
      {255, "Quim internal error."},
      {45, "Unknown error:  45"},
      {799, "Unknown error: 799"},
      {999, "Unknown error: 999"},
      {179, "Unknown error: 179"},
      {217, "Unknown error: 217"},
      {256, "Unknown error: 256"},
      {0, "Unknown error:   0"},
      {0x7100, "Unknown error: 28928"},
  };
  for (const Case& c : cases) {
    LastDosError = 0;
    EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
  }
}

TEST(ErrorText, ExtendedErrorOfTheLastCallWinsExceptNoMoreFiles) {
  struct Case {
    uint16_t extended;
    int code;
    const char* text;
  };
  // A nonzero extended error replaces the code, even an unknown one such as 999; 0 and 18 leave
  // the caller's code in force.
  const Case cases[] = {
      {5, 2, "Access denied."},      // DOS knows better than the caller
      {18, 5, "Access denied."},     // a search that ran out is no error
      {0, 3, "Path not found."},
      {3, 3, "Path not found."},
      {2, 999, "File not found."},
  };
  for (const Case& c : cases) {
    LastDosError = c.extended;
    EXPECT_EQ(ErrorText(c.code), c.text) << c.extended << " " << c.code;
  }
  // Keeps the last case's value from deciding texts in later tests.
  LastDosError = 0;
}

}  // namespace
}  // namespace quim
