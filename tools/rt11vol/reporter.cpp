// SPDX-License-Identifier: MIT
// reporter.cpp - rt11vol's reports on standard error, or into a text.
#include "reporter.h"

#include <cstdio>

void Reporter::say(bool named, const char* format, va_list arguments) const
{
    if (into_ == nullptr) {
        if (named)
            std::fprintf(stderr, "rt11vol: %s: ", imagePath_);
        std::vfprintf(stderr, format, arguments);
        std::fputc('\n', stderr);
        return;
    }
    if (named)
        *into_ += std::string("rt11vol: ") + imagePath_ + ": ";
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length > 0) {
        const std::size_t at = into_->size();
        into_->resize(at + std::size_t(length) + 1);
        std::vsnprintf(&(*into_)[at], std::size_t(length) + 1, format, arguments);
        into_->resize(at + std::size_t(length));
    }
    *into_ += '\n';
}

void Reporter::note(const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    say(true, format, arguments);
    va_end(arguments);
}

void Reporter::trouble(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(true, format, arguments);
    va_end(arguments);
    raise(ExitTrouble);
}

void Reporter::failure(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(true, format, arguments);
    va_end(arguments);
    raise(ExitFailure);
}

void Reporter::continued(const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    say(false, format, arguments);
    va_end(arguments);
}
