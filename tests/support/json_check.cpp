// SPDX-License-Identifier: MIT
// json_check.cpp - a strict JSON reader that only says yes or no.
#include "json_check.h"

namespace {

// A recursive descent over the text with one shared cursor, at_, that only moves forward: each
// method consumes what it matches and returns false at the first byte that does not fit. A failed
// method does not put the cursor back, so at() then tells where reading stopped. One byte of
// lookahead from peek() is enough to choose each branch, and no value is built.
class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    bool document()
    {
        space();
        if (!value(0))
            return false;
        space();
        return at_ == text_.size();
    }
    std::size_t at() const { return at_; }

private:
    // The cast keeps bytes from 0x80 up positive, so that -1 can mean only the end of the text; a
    // NUL byte in the text reads as 0.
    int peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }
    bool take(char c)
    {
        if (peek() != static_cast<unsigned char>(c))
            return false;
        ++at_;
        return true;
    }
    bool word(const char* w)
    {
        for (; *w != '\0'; ++w)
            if (!take(*w))
                return false;
        return true;
    }
    void space()
    {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')
            ++at_;
    }
    bool digits()
    {
        if (peek() < '0' || peek() > '9')
            return false;
        while (peek() >= '0' && peek() <= '9')
            ++at_;
        return true;
    }
    bool number()
    {
        take('-');
        // A leading zero ends the integer part: of "01" only the 0 is taken, and the 1 left over
        // makes the caller fail.
        if (!take('0') && !digits())
            return false;
        if (take('.') && !digits())
            return false;
        if (take('e') || take('E')) {
            // At most one sign: in "1e+-2" the plus is taken, then digits() fails on the minus.
            if (!take('+'))
                take('-');
            return digits();
        }
        return true;
    }
    bool hex()
    {
        const int c = peek();
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            ++at_;
            return true;
        }
        return false;
    }
    // One UTF-8 sequence of two to four bytes, the shortest form, no surrogate.
    bool utf8()
    {
        const int c = peek();
        // C0 and C1 could only start overlong forms and F5 and up lie past U+10FFFF, so they get
        // -1, as does a stray continuation byte.
        int more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
        if (more < 0)
            return false;
        const int first = c;
        ++at_;
        for (int i = 0; i < more; ++i, ++at_) {
            const int next = peek();
            // At the end of the text next is -1, whose masked bits are 0xC0, so a sequence cut
            // short fails here too.
            if ((next & 0xC0) != 0x80)
                return false;
            // Only the second byte can show an overlong form (E0 80), a surrogate (ED A0) or a
            // value past U+10FFFF (F4 90).
            if (i == 0 && ((first == 0xE0 && next < 0xA0) || (first == 0xED && next >= 0xA0) ||
                           (first == 0xF0 && next < 0x90) || (first == 0xF4 && next >= 0x90)))
                return false;
        }
        return true;
    }
    bool string()
    {
        if (!take('"'))
            return false;
        for (;;) {
            const int c = peek();
            if (c < 0x20)  // the end, or a control character
                return false;
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c == '\\') {
                ++at_;
                if (take('u')) {
                    if (!hex() || !hex() || !hex() || !hex())
                        return false;
                } else if (!(take('"') || take('\\') || take('/') || take('b') || take('f') || take('n') ||
                             take('r') || take('t'))) {
                    return false;
                }
            } else if (c < 0x80) {
                ++at_;
            } else if (!utf8()) {
                return false;
            }
        }
    }
    bool value(int depth)
    {
        // Bounds the recursion: the outermost value has depth 0, so 65 nested arrays pass if the
        // innermost is empty, and a 66th fails.
        if (depth > 64)
            return false;
        switch (peek()) {
        case '{':
            ++at_;
            space();
            if (take('}'))
                return true;
            do {
                space();
                if (!string())
                    return false;
                space();
                if (!take(':'))
                    return false;
                space();
                if (!value(depth + 1))
                    return false;
                space();
            } while (take(','));
            return take('}');
        case '[':
            ++at_;
            space();
            if (take(']'))
                return true;
            do {
                space();
                // After a comma a value must follow, so "[1,]" fails: the bracket falls to
                // number(), which finds no digit.
                if (!value(depth + 1))
                    return false;
                space();
            } while (take(','));
            return take(']');
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

} // namespace

bool isValidJson(const std::string& text, std::size_t* where)
{
    Reader reader(text);
    const bool valid = reader.document();
    // Set on success as well, where it equals the length of the text.
    if (where != nullptr)
        *where = reader.at();
    return valid;
}
