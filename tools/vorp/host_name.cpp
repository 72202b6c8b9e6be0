// SPDX-License-Identifier: MIT
// host_name.cpp - makes host file names from RT-11 display names.
#include "host_name.h"

#include <rt11vol/rt11vol.h>

#include <cstring>

using namespace rt11vol;

void makeHostName(const char* displayName, bool lowerCase, char* hostName)
{
    std::strncpy(hostName, displayName, NameBufferSize - 1);
    hostName[NameBufferSize - 1] = '\0';
    if (lowerCase)
        lowerAscii(hostName);
    // RADIX-50 has no separators; this keeps any other text inside the current directory.
    replaceSeparators(hostName);
    removeSpaces(hostName);
}

void lowerAscii(char* text)
{
    for (char* c = text; *c != '\0'; ++c)
        if (*c >= 'A' && *c <= 'Z')
            *c = static_cast<char>(*c - 'A' + 'a');
}

void replaceSeparators(char* text)
{
    for (char* c = text; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\')
            *c = '_';
}

void removeSpaces(char* text)
{
    char* kept = text;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c != ' ')
            *kept++ = *c;
    *kept = '\0';
}
