// SPDX-License-Identifier: MIT
// output.cpp - the buffer behind rt11vol's standard output.
#include "output.h"

#include "host_files.h"

#include <cstring>

namespace {

// The length of the UTF-8 sequence that starts at text, or 0 if none does: no overlong form,
// no surrogate, nothing above U+10FFFF.
std::size_t utf8Length(const unsigned char* text)
{
    const unsigned c = text[0];
    // A NUL is no continuation byte, so testing the bytes in order with a short circuit stops at
    // the end of a cut-off string and reads nothing past it.
    auto follows = [&](int i) { return (text[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF)
        return follows(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!follows(1) || !follows(2))
            return 0;
        const unsigned second = text[1];
        // E0 80..9F would encode values below U+0800, which fit in two bytes; ED A0 is where
        // U+D800, the first surrogate, begins.
        if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0))
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!follows(1) || !follows(2) || !follows(3))
            return 0;
        const unsigned second = text[1];
        if ((c == 0xF0 && second < 0x90) || (c == 0xF4 && second >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

void Output::bytes(const char* bytes, std::size_t count)
{
    // What is already buffered goes out first, so a piece too large for the buffer, which bypasses
    // it below, still lands in order.
    if (used_ + count > sizeof buffer_)
        flush();
    if (count > sizeof buffer_) {
        if (into_ != nullptr)
            into_->append(bytes, count);
        else
            failed_ = failed_ || writeStandardOutput(bytes, count) != 0;
        return;
    }
    std::memcpy(buffer_ + used_, bytes, count);
    used_ += count;
}

void Output::number(unsigned long long value, int width) { Line(*this).number(value, width); }

void Output::jsonString(const char* text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    character('"');
    const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
    while (*c != '\0') {
        if (*c == '"' || *c == '\\') {
            const char escaped[2] = {'\\', char(*c)};
            bytes(escaped, 2);
            ++c;
        } else if (*c < 0x20) {
            const char escaped[6] = {'\\', 'u', '0', '0', Hex[*c >> 4], Hex[*c & 15]};
            bytes(escaped, 6);
            ++c;
        } else if (*c < 0x80) {
            character(char(*c));
            ++c;
        } else if (const std::size_t length = utf8Length(c)) {
            bytes(reinterpret_cast<const char*>(c), length);
            c += length;
        } else {
            // Only one byte is skipped, so decoding picks up at the next valid character: E2 82 41
            // gives two replacements, then A.
            this->text("\\ufffd");
            ++c;
        }
    }
    character('"');
}

bool Output::flush()
{
    if (into_ != nullptr)
        into_->append(buffer_, used_);
    else if (used_ > 0 && writeStandardOutput(buffer_, used_) != 0)
        failed_ = true;
    // Emptied even when the write failed, since bytes() relies on the room; failed_ stays set, so
    // every later flush also returns false.
    used_ = 0;
    return !failed_;
}
