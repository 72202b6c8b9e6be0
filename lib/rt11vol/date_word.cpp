// SPDX-License-Identifier: MIT
// date_word.cpp - the creation date word: its display text and its calendar fields.
#include <rt11vol/rt11vol.h>

namespace rt11vol {

namespace {

struct DateFields {
    int month;
    int day;
    int yearField;
};

DateFields splitDateWord(DateWord date)
{
    const unsigned w = date;
    return DateFields{int(w >> 10 & 31), int(w >> 5 & 31), int(w & 31)};
}

bool isMonth(int month) { return month >= 1 && month <= 12; }

// Year fields count from 1972, which is 72 in years since 1900.
constexpr int FirstYearSince1900 = 72;

constexpr const char* MonthAbbreviations[13] = {
    "???", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

} // namespace

void formatDateWord(DateWord date, char* out)
{
    const DateFields fields = splitDateWord(date);
    const char* month = MonthAbbreviations[isMonth(fields.month) ? fields.month : 0];
    // The day is at most 31 and the year 103, so the longest text, "31-???-103", is 10
    // characters; the remainders only tell the compiler so.
    const unsigned day = unsigned(fields.day) % 100;
    const unsigned year = unsigned(FirstYearSince1900 + fields.yearField) % 1000;
    std::snprintf(out, 11, "%02u-%3s-%02u", day, month, year);
}

std::tm dateWordToCalendar(DateWord date)
{
    const DateFields fields = splitDateWord(date);
    std::tm calendar{};
    calendar.tm_sec = 0;
    calendar.tm_min = 0;
    calendar.tm_hour = 12;
    // The day is not checked against its month: mktime carries day 31 of February into March.
    calendar.tm_mday = fields.day >= 1 ? fields.day : 1;
    calendar.tm_mon = isMonth(fields.month) ? fields.month - 1 : 0;
    calendar.tm_year = FirstYearSince1900 + fields.yearField;
    calendar.tm_wday = 0;
    calendar.tm_yday = 0;
    calendar.tm_isdst = -1;
    return calendar;
}

} // namespace rt11vol
