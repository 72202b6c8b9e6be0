// SPDX-License-Identifier: MIT
// date_word_test.cpp - the date word's display text and calendar fields.
#include "image_builder.h"

#include <rt11vol/rt11vol.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace rt11vol;

namespace {

std::string dateText(DateWord date)
{
    char out[NameBufferSize];
    std::memset(out, 'x', sizeof out);
    formatDateWord(date, out);
    return out;
}

TEST(DateWord, TextAndCalendarOfEachWordOfTheTable)
{
    const struct {
        DateWord word;
        const char* text;
        int year, month, day;  // of the calendar record, month 1 to 12
    } cases[] = {
        {0x0000, "00-???-72", 1972, 1, 1},   {0x0D8D, "12-Mar-85", 1985, 3, 12},
        {0x043B, "01-Jan-99", 1999, 1, 1},   {0x18BC, "05-Jun-100", 2000, 6, 5},
        {0x33FF, "31-Dec-103", 2003, 12, 31}, {0x3420, "01-???-72", 1972, 1, 1},
        {0x1400, "00-May-72", 1972, 5, 1},   {0x0BED, "31-Feb-85", 1985, 2, 31},
        {0x8D8D, "12-Mar-85", 1985, 3, 12},  {0xFFFF, "31-???-103", 2003, 1, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(dateText(c.word), c.text);
        const std::tm calendar = dateWordToCalendar(c.word);
        EXPECT_EQ(calendar.tm_year + 1900, c.year);
        EXPECT_EQ(calendar.tm_mon + 1, c.month);
        EXPECT_EQ(calendar.tm_mday, c.day);
        EXPECT_EQ(calendar.tm_hour, 12);
        EXPECT_EQ(calendar.tm_min, 0);
        EXPECT_EQ(calendar.tm_sec, 0);
        EXPECT_EQ(calendar.tm_wday, 0);
        EXPECT_EQ(calendar.tm_yday, 0);
        EXPECT_EQ(calendar.tm_isdst, -1);
    }
}

TEST(DateWord, EveryMonthFieldOutsideTheYearShowsQuestionMarksAndGivesJanuary)
{
    for (int month = 13; month <= 31; ++month) {
        const DateWord word = DateWord(month << 10 | 7 << 5 | 3);
        EXPECT_EQ(dateText(word), "07-???-75") << month;
        EXPECT_EQ(dateWordToCalendar(word).tm_mon, 0) << month;
    }
}

TEST(DateWord, BuilderPacksDayMonthAndYear)
{
    EXPECT_EQ(dateWord(12, 3, 1985), 0x0D8D);
    EXPECT_EQ(dateWord(31, 12, 2003), 0x33FF);
}

} // namespace
