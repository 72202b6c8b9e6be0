// SPDX-License-Identifier: MIT
// names.h - RADIX-50: the words that pack three characters of a file's name, and the display
// names made of them.
#ifndef RT11VOL_NAMES_H
#define RT11VOL_NAMES_H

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

} // namespace rt11vol

#endif
