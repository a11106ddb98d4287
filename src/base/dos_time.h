/*
 * Converts between separate calendar fields and one 32-bit stamp. The year sits above the month
 * and day, and the hour above the minute and second, so packed values of valid dates compare in
 * time order as unsigned numbers.
 */
#pragma once
// Packed DOS date/time: date in the high word, time in the low word.
#include <cstdint>

namespace quim {

struct DosDateTime {
  int year = 1980;  // 1980..2107
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;   // even; the packed form keeps seconds / 2
};

// 2024-03-15 13:45:31 gives date 0x586F and time 0x6DAF; unpacking returns second 30. Fields must
// be in range, since a month of 16 would carry into the year bits.
constexpr uint32_t PackDosTime(const DosDateTime& t) {
  uint32_t date = (static_cast<uint32_t>(t.year - 1980) << 9) | (static_cast<uint32_t>(t.month) << 5) |
                  static_cast<uint32_t>(t.day);
  uint32_t time = (static_cast<uint32_t>(t.hour) << 11) | (static_cast<uint32_t>(t.minute) << 5) |
                  static_cast<uint32_t>(t.second / 2);
  return (date << 16) | (time & 0xFFFF);
}

// Nothing is validated: a packed 0 comes back as month 0, day 0 of 1980.
constexpr DosDateTime UnpackDosTime(uint32_t packed) {
  DosDateTime t;
  uint32_t date = packed >> 16, time = packed & 0xFFFF;
  t.year = static_cast<int>(1980 + ((date >> 9) & 0x7F));
  t.month = static_cast<int>((date >> 5) & 0x0F);
  t.day = static_cast<int>(date & 0x1F);
  t.hour = static_cast<int>((time >> 11) & 0x1F);
  t.minute = static_cast<int>((time >> 5) & 0x3F);
  t.second = static_cast<int>((time & 0x1F) * 2);
  return t;
}

constexpr uint16_t DosDatePart(uint32_t packed) { return static_cast<uint16_t>(packed >> 16); }
constexpr uint16_t DosTimePart(uint32_t packed) { return static_cast<uint16_t>(packed & 0xFFFF); }

}  // namespace quim
