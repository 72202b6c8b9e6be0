// SPDX-License-Identifier: MIT
// options.h - what rt11vol's command line asks for: the command, its options and operands,
// and the exit statuses.
#ifndef RT11VOL_TOOL_OPTIONS_H
#define RT11VOL_TOOL_OPTIONS_H

// The exit statuses: all went well; something was not as it should be; the command could not run.
constexpr int ExitSuccess = 0;
constexpr int ExitTrouble = 1;
constexpr int ExitFailure = 2;

enum class Command { Help, Version, List, Extract, Cat, Check };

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
    ListOptions list;
    ExtractOptions extract;
};

#endif
