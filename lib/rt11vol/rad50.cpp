// SPDX-License-Identifier: MIT
// rad50.cpp - RADIX-50 words and the display names made of them.
#include <rt11vol/rt11vol.h>

namespace rt11vol {

namespace {

// Code 29 is a second space; the table covers every code 0 to 39.
constexpr char Rad50Characters[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$. 0123456789";
static_assert(sizeof Rad50Characters - 1 == 40, "RADIX-50 has 40 codes");

} // namespace

void decodeRad50Word(Rad50Word word, char* out)
{
    const unsigned w = word;
    // Words from 64000 on have a quotient of 40 here; mod 40 makes their first code a space.
    out[0] = Rad50Characters[w / 1600 % 40];
    out[1] = Rad50Characters[w / 40 % 40];
    out[2] = Rad50Characters[w % 40];
}

void formatDisplayName(Rad50Word name0, Rad50Word name1, Rad50Word type, char* out)
{
    decodeRad50Word(name0, out);
    decodeRad50Word(name1, out + 3);
    out[6] = '.';
    decodeRad50Word(type, out + 7);
    out[10] = '\0';
}

} // namespace rt11vol
