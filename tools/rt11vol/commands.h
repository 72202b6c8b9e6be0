// SPDX-License-Identifier: MIT
// commands.h - rt11vol's four commands, each on an open volume; each returns the exit status.
#ifndef RT11VOL_TOOL_COMMANDS_H
#define RT11VOL_TOOL_COMMANDS_H

#include "options.h"
#include "run.h"

int listVolume(Run& run, const ListOptions& options);
int checkVolume(Run& run);
int extractFiles(Run& run, const ExtractOptions& options);
int catFile(Run& run, const char* name);
int describeImage(Run& run, const ListOptions& options);

#endif
