// SPDX-License-Identifier: MIT
// tool.cpp - one command line of rt11vol, from its words to its exit status, as the program's
// main runs it.
#include "command_line.h"
#include "command_table.h"
#include "commands.h"

#include <rt11vol/version.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The help or the version on standard output, and why not on standard error.
int printOrSay(int error)
{
    if (error == 0)
        return ExitSuccess;
    std::fprintf(stderr, "rt11vol: cannot write to standard output: %s\n", std::strerror(error));
    return ExitTrouble;
}

int printVersion()
{
    std::printf("rt11vol %s\n", RT11VOL_VERSION_STRING);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

} // namespace

int runTool(int argc, char** argv)
{
    CommandLine line;
    if (const int status = parseCommandLine(argc, argv, line))
        return status;
    if (line.command == Command::Help)
        return printOrSay(printHelp(stdout, line.helpFor));
    if (line.command == Command::Version)
        return printOrSay(printVersion());
    const CommandRule* command = nullptr;
    for (std::size_t i = 0; i < CommandCount && command == nullptr; ++i)
        if (CommandList[i].command == line.command)
            command = &CommandList[i];
    if (command == nullptr)
        return ExitFailure;
    // The plain listing reads the directory alone: a compressed image need not be unpacked
    // past it.
    line.volume.directoryOnly = line.command == Command::List && !line.list.json;

    // The run's tables are as large as a directory can be, so they are kept off the stack, in
    // static storage zeroed afresh for each run. The first finds it zeroed, untouched: the
    // system gives its pages as they are used, and a buffer that the run does not use costs
    // nothing.
    alignas(Run) static unsigned char storage[sizeof(Run)];
    static bool used = false;
    if (used)
        std::memset(storage, 0, sizeof storage);
    used = true;
    Run& run = *new (storage) Run(line.image);
    int status = ExitSuccess;
    // Converting into a partition opens both images itself.
    const bool intoPartition = line.command == Command::Convert && line.convert.intoPartition >= 0;
    switch (intoPartition ? Opening::Itself : command->opening) {
    case Opening::Itself:
        break;
    case Opening::Read:
        status = openVolume(run, line.volume, true);
        break;
    case Opening::ReadBlocks:
        // Blocks are dumped from a volume whose directory is damaged too.
        status = openVolume(run, line.volume, line.command == Command::Dump && line.dump.block == nullptr);
        break;
    case Opening::Change:
        status = openVolumeForChange(run, line.volume, line.change.dryRun);
        break;
    case Opening::Repair:
        status = openSession(run.report, run.report.imagePath(), line.volume,
                             line.change.yes && !line.change.dryRun ? rt11vol::Access::Repair : rt11vol::Access::Read, false, run.session);
        break;
    }
    if (status == ExitSuccess)
        status = command->handler(run, line);
    closeVolume(run);
    run.~Run();
    return status;
}
