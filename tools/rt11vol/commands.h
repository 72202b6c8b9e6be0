// SPDX-License-Identifier: MIT
// commands.h - rt11vol's four commands, each on an open volume; each returns the exit status.
#ifndef RT11VOL_TOOL_COMMANDS_H
#define RT11VOL_TOOL_COMMANDS_H

#include "volume.h"

struct ListOptions {
    bool all;   // the tentative, empty and unknown entries too
    bool json;
};
int listVolume(Volume& volume, const ListOptions& options);

int checkVolume(Volume& volume);

struct ExtractOptions {
    const char* folder;  // "." unless -C
    bool lowerCase;
    bool force;
    bool verbose;
    char* const* names;  // the NAME patterns; none: every permanent file
    int nameCount;
};
int extractFiles(Volume& volume, const ExtractOptions& options);

int catFile(Volume& volume, const char* name);

#endif
