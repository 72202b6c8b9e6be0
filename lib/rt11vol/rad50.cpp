// SPDX-License-Identifier: MIT
// rad50.cpp - RADIX-50 words and the display names made of them.
#include <rt11vol/names.h>

namespace rt11vol {

namespace {

// Code 29 is a second space; the table covers every code 0 to 39.
constexpr char Rad50Characters[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$. 0123456789";
constexpr unsigned Rad50Codes = 40;
static_assert(sizeof Rad50Characters - 1 == Rad50Codes, "RADIX-50 has 40 codes");
// Three codes of 40 make at most 63999.
constexpr unsigned FirstWordBeyondRad50 = Rad50Codes * Rad50Codes * Rad50Codes;
// The second space, which RT-11 never writes.
constexpr unsigned UnusedCode = 29;

} // namespace

void decodeRad50Word(Rad50Word word, char* out)
{
    const unsigned w = word;
    // Words from 64000 on have a quotient of 40 here; mod 40 makes their first code a space.
    out[0] = Rad50Characters[w / (Rad50Codes * Rad50Codes) % Rad50Codes];
    out[1] = Rad50Characters[w / Rad50Codes % Rad50Codes];
    out[2] = Rad50Characters[w % Rad50Codes];
}

void formatDisplayName(Rad50Word name0, Rad50Word name1, Rad50Word type, char* out)
{
    decodeRad50Word(name0, out);
    decodeRad50Word(name1, out + 3);
    out[6] = '.';
    decodeRad50Word(type, out + 7);
    out[10] = '\0';
}

bool isRt11Rad50Word(Rad50Word word)
{
    const unsigned w = word;
    if (w >= FirstWordBeyondRad50)
        return false;
    return w / (Rad50Codes * Rad50Codes) != UnusedCode && w / Rad50Codes % Rad50Codes != UnusedCode &&
           w % Rad50Codes != UnusedCode;
}

} // namespace rt11vol
