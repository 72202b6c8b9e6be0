// SPDX-License-Identifier: MIT
// options.h - what rt11vol's command line asks for: the command, its options and operands,
// and the exit statuses.
#ifndef RT11VOL_TOOL_OPTIONS_H
#define RT11VOL_TOOL_OPTIONS_H

// The exit statuses: all went well; something was not as it should be; the command could not run.
constexpr int ExitSuccess = 0;
constexpr int ExitTrouble = 1;
constexpr int ExitFailure = 2;

#include <rt11vol/medium.h>

enum class Command { Help, Version, List, Extract, Cat, Check, Info };

// Where the volume is in the image, for every command: the sector order (worked out unless
// --format), the partition (-1: the first) and the zip member.
struct VolumeOptions {
    rt11vol::SectorOrder order;
    bool orderForced;
    long partition;
    const char* member;
};

struct ListOptions {
    bool all;   // the tentative, empty and unknown entries too
    bool json;
};

struct ExtractOptions {
    const char* folder;  // "." unless -C
    bool lowerCase;
    bool force;
    bool verbose;
    char* const* names;  // the NAME patterns; none: every permanent file
    int nameCount;
};

struct CommandLine {
    Command command;
    const char* image;
    const char* catName;
    VolumeOptions volume;
    ListOptions list;
    ExtractOptions extract;
};

#endif
