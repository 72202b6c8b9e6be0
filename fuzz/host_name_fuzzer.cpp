// SPDX-License-Identifier: MIT
// host_name_fuzzer.cpp - the host file name rule on any text, and on the display name that any
// three name words make: never a space or a path separator, nothing lost but the spaces.
#include "fuzz_check.h"
#include "host_name.h"

#include <rt11vol/rt11vol.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

using namespace rt11vol;

namespace {

char expectedCharacter(char c, bool lowerCase)
{
    if (c == '/' || c == '\\')
        return '_';
    if (lowerCase && c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

// The host name is the text without its spaces, each other character in its place in order,
// with separators made underscores and capitals made small when asked.
void checkHostName(const char* text, bool lowerCase)
{
    char hostName[NameBufferSize];
    makeHostName(text, lowerCase, hostName);
    const std::size_t hostLength = std::strlen(hostName);
    fuzzCheck(hostLength < NameBufferSize, "host name fits its buffer");
    fuzzCheck(std::strpbrk(hostName, " /\\") == nullptr, "no space or separator in a host name");

    std::size_t kept = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ' ')
            continue;
        fuzzCheck(kept < hostLength && hostName[kept] == expectedCharacter(*c, lowerCase),
                  "every other character is kept in order");
        ++kept;
    }
    fuzzCheck(kept == hostLength, "nothing is added to the host name");
}

std::uint16_t wordAt(const std::uint8_t* data, std::size_t size, std::size_t index)
{
    const std::size_t at = 2 * index;
    const unsigned low = at < size ? data[at] : 0;
    const unsigned high = at + 1 < size ? data[at + 1] : 0;
    return static_cast<std::uint16_t>(low | high << 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Any text of up to 15 characters: the rule takes no more than its buffer holds.
    char text[NameBufferSize];
    const std::size_t length = size < NameBufferSize - 1 ? size : NameBufferSize - 1;
    std::memcpy(text, data, length);
    text[length] = '\0';
    checkHostName(text, false);
    checkHostName(text, true);

    // The name words of an entry: their display name always keeps its full stop.
    char displayName[NameBufferSize];
    formatDisplayName(wordAt(data, size, 0), wordAt(data, size, 1), wordAt(data, size, 2), displayName);
    for (bool lowerCase : {false, true}) {
        char hostName[NameBufferSize];
        makeHostName(displayName, lowerCase, hostName);
        const std::size_t hostLength = std::strlen(hostName);
        fuzzCheck(hostLength >= 1 && hostLength <= 10, "a host name is 1 to 10 characters");
        fuzzCheck(std::strchr(hostName, '.') != nullptr, "a host name keeps its full stop");
        checkHostName(displayName, lowerCase);
    }
    return 0;
}
