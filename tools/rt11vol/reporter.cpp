// SPDX-License-Identifier: MIT
// reporter.cpp - rt11vol's reports on standard error.
#include "reporter.h"

#include <cstdarg>
#include <cstdio>

namespace {

void say(const char* imagePath, const char* format, va_list arguments)
{
    std::fprintf(stderr, "rt11vol: %s: ", imagePath);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
}

} // namespace

void Reporter::note(const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    say(imagePath_, format, arguments);
    va_end(arguments);
}

void Reporter::trouble(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(imagePath_, format, arguments);
    va_end(arguments);
    raise(ExitTrouble);
}

void Reporter::failure(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(imagePath_, format, arguments);
    va_end(arguments);
    raise(ExitFailure);
}
