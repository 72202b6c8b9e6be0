// SPDX-License-Identifier: MIT
// dates.h - the creation date word of an entry: its classic display text and calendar fields,
// and its whole-volume reading with the age bits.
#ifndef RT11VOL_DATES_H
#define RT11VOL_DATES_H

#include <cstdint>
#include <ctime>

namespace rt11vol {

// The packed creation date of an entry: age in bits 15-14, month in 13-10, day in 9-5 and
// year - 1972 in 4-0.
using DateWord = std::uint16_t;

// ---- The first segment's listing's reading, as kelm and vorp read a date ----

// Writes the date's display text, such as "12-Mar-85", and a terminator (at least 11
// characters). The first segment's listing reads bits 14-10 as the month and no age bits, so
// years after 2003 show wrong: for a whole volume, see formatVolumeDate.
void formatDateWord(DateWord date, char* out);

// Returns the date as a broken-down local time at noon, read as formatDateWord reads it, with
// impossible months and days made 1.
std::tm dateWordToCalendar(DateWord date);

// ---- The whole volume's reading, with the age bits, to 2099 ----

// A calendar date; year 0 when the entry has none.
struct CalendarDate {
    int year;
    int month;  // 1 to 12
    int day;    // 1 to 31
};

// A date word with its age bits: 0 is no date, and a month or day that cannot be is impossible.
enum class DateState { None, Valid, Impossible };
struct VolumeDate {
    DateState state;
    CalendarDate date;  // meaningful when state is Valid
};

// Decodes a date word with its age bits, so that the year is 1972 + year field + 32 * age,
// 1972 to 2099. Leap years count.
VolumeDate decodeVolumeDate(DateWord word);

// Encodes a date of 1972 to 2099 with its age bits; false (and no date) for a date outside
// those years or one that cannot be.
bool encodeVolumeDate(const CalendarDate& date, DateWord& word);

// Writes the date as YYYY-MM-DD, as decodeVolumeDate reads it, and a terminator; nothing for
// no date or an impossible one. True when there was a date.
bool formatVolumeDate(DateWord word, char (&text)[11]);

// Reads YYYY-MM-DD into the date, without checking it; false for any other text.
bool parseCalendarDate(const char* text, CalendarDate& date);

// Whether the date is a day that there is, in any year: leap years count.
bool isRealDate(const CalendarDate& date);

} // namespace rt11vol

#endif
