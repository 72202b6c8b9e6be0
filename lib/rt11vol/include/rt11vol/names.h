// SPDX-License-Identifier: MIT
// names.h - RADIX-50: the words that pack three characters of a file's name, and the display
// names made of them.
#ifndef RT11VOL_NAMES_H
#define RT11VOL_NAMES_H

#include <cstddef>
#include <cstdint>

namespace rt11vol {

// A 16-bit word packing three RADIX-50 character codes.
using Rad50Word = std::uint16_t;

// Texts made by the decoders need 11 characters; the tools keep them in 16.
constexpr int NameBufferSize = 16;

// Writes the three characters of a RADIX-50 word to out[0..2], without a terminator.
void decodeRad50Word(Rad50Word word, char* out);

// Writes the 10-character display name "NNNNNN.TTT" and a terminator (at least 11 characters).
void formatDisplayName(Rad50Word name0, Rad50Word name1, Rad50Word type, char* out);

// Whether RT-11 itself could have written the word: below 64000, and without code 29, the
// second space that RT-11 never writes.
bool isRt11Rad50Word(Rad50Word word);

// Encodes up to three characters of space, A-Z, $, . and 0-9 (small letters as capitals),
// padded with spaces; false for any other character.
bool encodeRad50Word(const char* text, std::size_t length, Rad50Word& word);

// A file's name as RT-11 takes it: 1 to 6 characters of A-Z, 0-9 and $, then, after a full
// stop, 0 to 3 more ("SWAP.SYS", "FOO", "FOO."); small letters as capitals. False otherwise.
bool parseFileName(const char* text, Rad50Word (&name)[2], Rad50Word& type);

// A file's three name words as one number, for tables of names.
constexpr std::uint64_t nameKeyOf(Rad50Word name0, Rad50Word name1, Rad50Word type)
{
    return std::uint64_t(name0) << 32 | std::uint64_t(name1) << 16 | type;
}

// The words RT-11 gives an empty area (" EMPTY.FIL") and the type of a file over bad blocks.
constexpr Rad50Word EmptyName0 = 213;
constexpr Rad50Word EmptyName1 = 26425;
constexpr Rad50Word EmptyType = 9972;
constexpr Rad50Word BadType = 3244;

} // namespace rt11vol

#endif
