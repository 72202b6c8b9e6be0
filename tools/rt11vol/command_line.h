// SPDX-License-Identifier: MIT
// command_line.h - rt11vol's command line: the command, its options and its operands.
#ifndef RT11VOL_TOOL_COMMAND_LINE_H
#define RT11VOL_TOOL_COMMAND_LINE_H

#include "options.h"

#include <cstdio>

// Reads the command line. Options may stand anywhere after the command, and "--" ends them.
// Returns 0, or ExitFailure after writing what is wrong and the command's usage to standard
// error. The
// operands are gathered at the front of argv's tail, in their order, for the NAME patterns.
int parseCommandLine(int argc, char** argv, CommandLine& line);

// The help, on the stream: of the command named, or of them all for null. 0, or the errno of
// a failure to write it.
int printHelp(std::FILE* stream, const char* command);

#endif
