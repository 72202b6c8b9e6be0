// SPDX-License-Identifier: MIT
// main.cpp - rt11vol: lists, checks and extracts the files of a whole RT-11 volume: every
// directory segment, protected files, dates up to 2099, with an exit status that tells.
#include "commands.h"
#include "platform.h"

int main(int argc, char** argv)
{
    // Listings and reports are text: on Windows their lines end with CR LF.
    useTextStandardOutput();
    // A file-size limit then shows as a failed write of that file, and the run goes on.
    ignoreFileSizeSignal();
    return runTool(argc, argv);
}
