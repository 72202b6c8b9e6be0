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

bool encodeRad50Word(const char* text, std::size_t length, Rad50Word& word)
{
    if (length > 3)
        return false;
    unsigned value = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        char c = i < length ? text[i] : ' ';
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        // By arithmetic: A-Z are 1 to 26, $ 27, . 28, 0-9 30 to 39; code 29 is never made.
        unsigned code = Rad50Codes;
        if (c == ' ')
            code = 0;
        else if (c >= 'A' && c <= 'Z')
            code = unsigned(c - 'A') + 1;
        else if (c == '$')
            code = 27;
        else if (c == '.')
            code = 28;
        else if (c >= '0' && c <= '9')
            code = unsigned(c - '0') + 30;
        if (code == Rad50Codes)
            return false;
        value = value * Rad50Codes + code;
    }
    word = Rad50Word(value);
    return true;
}

bool parseFileName(const char* text, Rad50Word (&name)[2], Rad50Word& type)
{
    std::size_t nameLength = 0;
    while (text[nameLength] != '\0' && text[nameLength] != '.')
        ++nameLength;
    const char* typeText = text[nameLength] == '.' ? text + nameLength + 1 : text + nameLength;
    std::size_t typeLength = 0;
    while (typeText[typeLength] != '\0')
        ++typeLength;
    if (nameLength < 1 || nameLength > 6 || typeLength > 3)
        return false;
    // Only letters, digits and $: a space or a full stop inside would make another name.
    for (const char* c = text; *c != '\0'; ++c) {
        if (c == text + nameLength)
            continue;
        const bool letter = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z');
        if (!letter && !(*c >= '0' && *c <= '9') && *c != '$')
            return false;
    }
    return encodeRad50Word(text, nameLength < 3 ? nameLength : 3, name[0]) &&
           encodeRad50Word(nameLength > 3 ? text + 3 : "", nameLength > 3 ? nameLength - 3 : 0, name[1]) &&
           encodeRad50Word(typeText, typeLength, type);
}

} // namespace rt11vol
