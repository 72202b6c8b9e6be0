// SPDX-License-Identifier: MIT
// main.cpp - rt11vol: lists, checks and extracts the files of a whole RT-11 volume: every
// directory segment, protected files, dates up to 2099, with an exit status that tells.
#include "command_line.h"
#include "commands.h"
#include "platform.h"

#include <rt11vol/version.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // Listings and reports are text: on Windows their lines end with CR LF.
    useTextStandardOutput();
#ifdef SIGXFSZ
    // A file-size limit then shows as a failed write of that file, and the run goes on.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    CommandLine line;
    if (const int status = parseCommandLine(argc, argv, line))
        return status;
    if (line.command == Command::Help) {
        printHelp();
        return std::fflush(stdout) == 0 ? ExitSuccess : ExitTrouble;
    }
    if (line.command == Command::Version) {
        std::printf("rt11vol %s\n", RT11VOL_VERSION_STRING);
        return std::fflush(stdout) == 0 ? ExitSuccess : ExitTrouble;
    }

    Volume volume;
    int status = openVolume(line.image, volume);
    if (status == ExitSuccess) {
        switch (line.command) {
        case Command::List:
            status = listVolume(volume, line.list);
            break;
        case Command::Extract:
            status = extractFiles(volume, line.extract);
            break;
        case Command::Cat:
            status = catFile(volume, line.catName);
            break;
        case Command::Check:
            status = checkVolume(volume);
            break;
        case Command::Help:
        case Command::Version:
            break;
        }
    }
    closeVolume(volume);
    return status;
}
