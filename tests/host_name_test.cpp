// SPDX-License-Identifier: MIT
// host_name_test.cpp - host file names made from display names.
#include "host_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns a std::string so that the text outlives the local buffer and EXPECT_EQ compares
// characters, not pointers.
std::string hostNameOf(const char* displayName, bool lowerCase)
{
    // The display names used here have 10 characters, so 11 bytes with the terminator fit.
    char hostName[16];
    makeHostName(displayName, lowerCase, hostName);
    return hostName;
}

TEST(HostName, TableOfDisplayNames)
{
    // Only spaces drop out; dots stay, even before a blank type: "FOO   .   " gives "FOO.".
    const struct {
        const char* displayName;
        const char* plain;
        const char* lower;
    } cases[] = {
        {"SWAP  .SYS", "SWAP.SYS", "swap.sys"},
        {"FOO   .   ", "FOO.", "foo."},
        {"A B   .MAC", "AB.MAC", "ab.mac"},
        {"A.B   .DAT", "A.B.DAT", "a.b.dat"},
        {"$1    .B2 ", "$1.B2", "$1.b2"},
        {"      .   ", ".", "."},
        {"  .   .   ", "..", ".."},
        {"Z09$. .$9Z", "Z09$..$9Z", "z09$..$9z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostNameOf(c.displayName, false), c.plain) << "'" << c.displayName << "'";
        EXPECT_EQ(hostNameOf(c.displayName, true), c.lower) << "'" << c.displayName << "'";
    }
}

TEST(HostName, DisplayNameIsNotChanged)
{
    const char displayName[] = "SWAP  .SYS";
    char hostName[16];
    // Lower case is asked for so that either edit, dropping spaces or lowering letters, would show
    // if made in the source.
    makeHostName(displayName, true, hostName);
    EXPECT_STREQ(displayName, "SWAP  .SYS");
}

TEST(HostName, SeparatorsBecomeUnderscoresSoNoNameLeavesTheFolder)
{
    // The dots survive, but without a slash after them ".." is just part of a name.
    EXPECT_EQ(hostNameOf("../ETC\\PW.", false), ".._ETC_PW.");
    char text[] = "/a\\b/";
    replaceSeparators(text);
    EXPECT_STREQ(text, "_a_b_");
}

TEST(HostName, LowerAsciiChangesOnlyTheCapitalLetters)
{
    // In ASCII @ and [ border A-Z, and ` and { border a-z, so a range one too wide fails here.
    char text[] = "@AZ[`az{09$. ";
    lowerAscii(text);
    EXPECT_STREQ(text, "@az[`az{09$. ");
}

TEST(HostName, RemoveSpacesKeepsTheOrderOfTheRest)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {{"", ""}, {"   ", ""}, {" a b  c ", "abc"}, {"abc", "abc"}};
    for (const auto& c : cases) {
        // removeSpaces edits in place, so each literal is first copied to a writable buffer.
        char text[16];
        std::snprintf(text, sizeof text, "%s", c.text);
        removeSpaces(text);
        EXPECT_STREQ(text, c.expected) << "'" << c.text << "'";
    }
}

} // namespace
