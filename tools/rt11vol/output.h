// SPDX-License-Identifier: MIT
// output.h - rt11vol's standard output: text gathered in one buffer and written in large
// pieces, numbers and JSON strings formatted by hand, since a listing of 2232 entries should
// cost little more than its bytes.
#ifndef RT11VOL_TOOL_OUTPUT_H
#define RT11VOL_TOOL_OUTPUT_H

#include <cstddef>
#include <cstring>
#include <string>

class Output {
public:
    Output() = default;
    // An output that gathers into the text, for a front end that is no command line.
    explicit Output(std::string* into) : into_(into) {}

    void text(const char* text) { bytes(text, std::strlen(text)); }
    void bytes(const char* bytes, std::size_t count);
    void character(char c)
    {
        if (used_ == sizeof buffer_)
            flush();
        buffer_[used_++] = c;
    }
    // A decimal number, right-aligned in width characters (0: as wide as it is).
    void number(unsigned long long value, int width = 0);
    // The text as a JSON string, quotes included. Bytes that are not UTF-8 become U+FFFD, so
    // that the result is valid JSON whatever the text holds.
    void jsonString(const char* text);

    // Writes what is gathered; false when standard output refused it, now or before.
    bool flush();

private:
    char buffer_[1 << 16];
    std::size_t used_ = 0;
    bool failed_ = false;
    std::string* into_ = nullptr;
};

// A line put together in place and then handed to the output in one piece: a listing's row
// costs a few stores per field instead of a call each.
class Line {
public:
    explicit Line(Output& output) : output_(output) {}
    ~Line() { send(); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    template <std::size_t N>
    Line& text(const char (&literal)[N])
    {
        return text(literal, N - 1);
    }
    Line& text(const char* text, std::size_t count)
    {
        if (count > sizeof buffer_ - std::size_t(end_ - buffer_))
            send();
        if (count > sizeof buffer_) {
            output_.bytes(text, count);
            return *this;
        }
        std::memcpy(end_, text, count);
        end_ += count;
        return *this;
    }
    Line& character(char c) { return text(&c, 1); }
    // A decimal number, right-aligned in width characters (0: as wide as it is).
    Line& number(unsigned long long value, int width = 0)
    {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char field[40];
        int at = 0;
        for (int pad = width - count; pad > 0 && at < 20; --pad)
            field[at++] = ' ';
        while (count > 0)
            field[at++] = digits[--count];
        return text(field, std::size_t(at));
    }
    // The text and spaces after it up to width characters.
    Line& left(const char* text, int width)
    {
        const std::size_t length = std::strlen(text);
        this->text(text, length);
        for (int pad = width - int(length); pad > 0; --pad)
            character(' ');
        return *this;
    }
    void send()
    {
        output_.bytes(buffer_, std::size_t(end_ - buffer_));
        end_ = buffer_;
    }

private:
    Output& output_;
    char buffer_[512];
    char* end_ = buffer_;
};

#endif
