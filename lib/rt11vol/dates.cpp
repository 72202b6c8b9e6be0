// SPDX-License-Identifier: MIT
// dates.cpp - the creation date word: the classic display text and calendar fields, and the
// whole-volume date with its age bits.
#include <rt11vol/dates.h>

#include <cstdio>

namespace rt11vol {

namespace {

// The fields of a date word, as stored: age in bits 15-14, month 13-10, day 9-5, year 4-0.
struct DateFields {
    int age;
    int month;
    int day;
    int yearField;
};

DateFields splitDateWord(DateWord date)
{
    const unsigned w = date;
    return DateFields{int(w >> 14), int(w >> 10 & 15), int(w >> 5 & 31), int(w & 31)};
}

// The first segment's listing takes bits 14-10 for the month, the low age bit included.
int classicMonth(const DateFields& fields) { return (fields.age & 1) << 4 | fields.month; }

bool isMonth(int month) { return month >= 1 && month <= 12; }

constexpr int FirstYear = 1972;
// Year fields count from 1972, which is 72 in years since 1900.
constexpr int FirstYearSince1900 = FirstYear - 1900;
// Each age step adds 32 years to the year field.
constexpr int YearsPerAge = 32;

constexpr const char* MonthAbbreviations[13] = {
    "???", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month)
{
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : Days[month - 1];
}

} // namespace

void formatDateWord(DateWord date, char* out)
{
    const DateFields fields = splitDateWord(date);
    const int month = classicMonth(fields);
    const char* monthText = MonthAbbreviations[isMonth(month) ? month : 0];
    // The day is at most 31 and the year 103, so the longest text, "31-???-103", is 10
    // characters; the remainders only tell the compiler so.
    const unsigned day = unsigned(fields.day) % 100;
    const unsigned year = unsigned(FirstYearSince1900 + fields.yearField) % 1000;
    std::snprintf(out, 11, "%02u-%3s-%02u", day, monthText, year);
}

std::tm dateWordToCalendar(DateWord date)
{
    const DateFields fields = splitDateWord(date);
    const int month = classicMonth(fields);
    std::tm calendar{};
    calendar.tm_sec = 0;
    calendar.tm_min = 0;
    calendar.tm_hour = 12;
    // The day is not checked against its month: mktime carries day 31 of February into March.
    calendar.tm_mday = fields.day >= 1 ? fields.day : 1;
    calendar.tm_mon = isMonth(month) ? month - 1 : 0;
    calendar.tm_year = FirstYearSince1900 + fields.yearField;
    calendar.tm_wday = 0;
    calendar.tm_yday = 0;
    calendar.tm_isdst = -1;
    return calendar;
}

VolumeDate decodeVolumeDate(DateWord word)
{
    if (word == 0)
        return VolumeDate{DateState::None, CalendarDate{0, 0, 0}};
    const DateFields fields = splitDateWord(word);
    const int year = FirstYear + fields.yearField + YearsPerAge * fields.age;
    if (!isMonth(fields.month) || fields.day < 1 || fields.day > daysInMonth(year, fields.month))
        return VolumeDate{DateState::Impossible, CalendarDate{0, 0, 0}};
    return VolumeDate{DateState::Valid, CalendarDate{year, fields.month, fields.day}};
}

bool encodeVolumeDate(const CalendarDate& date, DateWord& word)
{
    word = 0;
    const int since = date.year - FirstYear;
    if (since < 0 || since >= 4 * YearsPerAge || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31)
        return false;
    word = DateWord((since / YearsPerAge) << 14 | date.month << 10 | date.day << 5 | since % YearsPerAge);
    // The day must be one of its month's: the decoder knows the lengths of months.
    const VolumeDate back = decodeVolumeDate(word);
    if (back.state != DateState::Valid) {
        word = 0;
        return false;
    }
    return true;
}

bool formatVolumeDate(DateWord word, char (&text)[11])
{
    const VolumeDate date = decodeVolumeDate(word);
    if (date.state != DateState::Valid) {
        text[0] = '\0';
        return false;
    }
    const int fields[3] = {date.date.year, date.date.month, date.date.day};
    text[0] = char('0' + fields[0] / 1000);
    text[1] = char('0' + fields[0] / 100 % 10);
    text[2] = char('0' + fields[0] / 10 % 10);
    text[3] = char('0' + fields[0] % 10);
    text[4] = '-';
    text[5] = char('0' + fields[1] / 10);
    text[6] = char('0' + fields[1] % 10);
    text[7] = '-';
    text[8] = char('0' + fields[2] / 10);
    text[9] = char('0' + fields[2] % 10);
    text[10] = '\0';
    return true;
}

bool isRealDate(const CalendarDate& date)
{
    return date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= daysInMonth(date.year, date.month);
}

bool parseCalendarDate(const char* text, CalendarDate& date)
{
    // Exactly four digits, a hyphen, two, a hyphen, two.
    static const char Shape[] = "dddd-dd-dd";
    for (int i = 0; i < 10; ++i) {
        const char c = text[i];
        if (Shape[i] == 'd' ? c < '0' || c > '9' : c != '-')
            return false;
    }
    if (text[10] != '\0')
        return false;
    auto number = [&](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    date = CalendarDate{number(0, 4), number(5, 2), number(8, 2)};
    return true;
}

} // namespace rt11vol
