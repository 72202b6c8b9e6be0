// SPDX-License-Identifier: MIT
// rad50_test.cpp - RADIX-50 words and display names.
#include "image_builder.h"

#include <rt11vol/rt11vol.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace rt11vol;

namespace {

// The three characters come without a terminating zero, so the string is built from a count of 3.
std::string decoded(Rad50Word word)
{
    char out[3];
    decodeRad50Word(word, out);
    return std::string(out, 3);
}

// The buffer is filled with 'x' first, so the zero that ends the returned string has to be one
// that formatDisplayName wrote.
std::string displayName(Rad50Word name0, Rad50Word name1, Rad50Word type)
{
    char out[NameBufferSize];
    std::memset(out, 'x', sizeof out);
    formatDisplayName(name0, name1, type, out);
    return out;
}

TEST(Rad50, DecodesEachWordOfTheTable)
{
    // A word is first * 1600 + second * 40 + third: 1599 is 39 * 40 + 39, " 99". Code 29 gives a
    // space, so 46400, which is 29 * 1600, is blank. From 64000 on the first code would be 40,
    // beyond the table, and gives a space while the other two still decode: 65535 is 40 * 1600 +
    // 38 * 40 + 15, " 8O".
    const struct {
        Rad50Word word;
        const char* characters;
    } cases[] = {
        {0, "   "},     {1, "  A"},     {26, "  Z"},    {27, "  $"},    {28, "  ."},
        {29, "   "},    {30, "  0"},    {39, "  9"},    {40, " A "},    {1599, " 99"},
        {1600, "A  "},  {46400, "   "}, {63999, "999"}, {64000, "   "}, {65535, " 8O"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded(c.word), c.characters) << "word " << c.word;
}

TEST(Rad50, DecodesEveryCodeInEveryPosition)
{
    // A character's index is its code, with the second space at 29.
    const std::string alphabet = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$. 0123456789";
    for (unsigned code = 0; code < 40; ++code) {
        const char c = alphabet[code];
        EXPECT_EQ(decoded(Rad50Word(code * 1600)), std::string({c, ' ', ' '})) << code;
        EXPECT_EQ(decoded(Rad50Word(code * 40)), std::string({' ', c, ' '})) << code;
        EXPECT_EQ(decoded(Rad50Word(code)), std::string({' ', ' ', c})) << code;
    }
}

TEST(Rad50, DisplayNameKeepsEverySpaceAndEndsAfterTenCharacters)
{
    // 31321 is 19 * 1600 + 23 * 40 + 1, "SWA".
    const struct {
        Rad50Word name0, name1, type;
        const char* expected;
    } cases[] = {
        {31321, 25600, 31419, "SWAP  .SYS"},
        {19420, 32218, 32980, "LETTER.TXT"},
        {1600, 0, 3200, "A     .B  "},
        {0, 0, 0, "      .   "},
        {28, 0, 0, "  .   .   "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayName(c.name0, c.name1, c.type), c.expected);
}

TEST(Rad50, BuilderEncodingDecodesToTheSameName)
{
    const Rad50Name name = rad50Name("SWAP.SYS");
    EXPECT_EQ(name.name0, 31321);
    EXPECT_EQ(name.name1, 25600);
    EXPECT_EQ(name.type, 31419);
    const Rad50Name odd = rad50Name("$1.B2");
    EXPECT_EQ(displayName(odd.name0, odd.name1, odd.type), "$1    .B2 ");
}

} // namespace
