// SPDX-License-Identifier: MIT
// reporter.cpp - rt11vol's reports on standard error, or gathered for a front end.
#include "reporter.h"

#include <cstdio>

// Formats each report once, either onto standard error behind a prefix naming the image, or as a
// bare line added to the gathering string. The public calls pack their variable arguments for say,
// and trouble and failure then raise a status that never falls again.
void Reporter::say(const char* format, va_list arguments) const
{
    if (into_ != nullptr) {
        char text[1024];
        // Longer text is cut to 1023 characters, since vsnprintf keeps the last byte for the
        // terminator.
        std::vsnprintf(text, sizeof text, format, arguments);
        *into_ += text;
        *into_ += '\n';
        return;
    }
    std::fprintf(stderr, "rt11vol: %s: ", imagePath_);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
}

void Reporter::note(const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    say(format, arguments);
    va_end(arguments);
}

void Reporter::trouble(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(format, arguments);
    va_end(arguments);
    raise(ExitTrouble);
}

void Reporter::failure(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(format, arguments);
    va_end(arguments);
    raise(ExitFailure);
}
