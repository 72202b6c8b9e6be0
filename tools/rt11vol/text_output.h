// SPDX-License-Identifier: MIT
// text_output.h - rt11vol's standard output: text gathered in one buffer and written in large
// pieces, numbers and JSON strings formatted by hand, since a listing of 2232 entries should
// cost little more than its bytes.
#ifndef RT11VOL_TOOL_TEXT_OUTPUT_H
#define RT11VOL_TOOL_TEXT_OUTPUT_H

#include <cstddef>

void outText(const char* text);
void outBytes(const char* bytes, std::size_t count);
void outChar(char c);
// The text, then spaces up to width characters.
void outLeft(const char* text, int width);
// A decimal number, right-aligned in width characters (0: as wide as it is).
void outNumber(unsigned long long value, int width = 0);
// Four lower-case hexadecimal digits with 0x before them.
void outHexWord(unsigned value);
// The text as a JSON string, quotes included. Bytes that are not UTF-8 become U+FFFD, so that
// the result is valid JSON whatever the text holds.
void outJsonString(const char* text);

// Writes what is gathered; false when standard output refused it.
bool flushOutput();

#endif
