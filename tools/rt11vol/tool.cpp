// SPDX-License-Identifier: MIT
// tool.cpp - one command line of rt11vol, from its words to its exit status, as the program's
// main runs it.
#include "command_line.h"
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

int runCommand(Run& run, const CommandLine& line)
{
    switch (line.command) {
    case Command::List:
        return listVolume(run, line.list);
    case Command::Extract:
        return extractFiles(run, line.extract);
    case Command::Cat:
        return catFile(run, line.catName, line.extract.text);
    case Command::Check:
        return checkVolume(run);
    case Command::Info:
        return describeImage(run, line.list);
    case Command::Add:
        return addFiles(run, line.change);
    case Command::Delete:
        return deleteFiles(run, line.change);
    case Command::Rename:
        return renameFile(run, line.change);
    case Command::Protect:
    case Command::Unprotect:
        return protectFiles(run, line.change, line.command == Command::Protect);
    case Command::Squeeze:
        return squeezeVolume(run, line.change);
    case Command::Boot:
        return bootVolume(run, line.change);
    case Command::Dump:
        return dumpVolume(run, line.dump);
    case Command::Convert:
        return convertVolume(run, line.convert, line.change.force);
    case Command::Init:
    case Command::Mount:
    case Command::Help:
    case Command::Version:
        break;
    }
    return ExitSuccess;
}

} // namespace

int runTool(int argc, char** argv)
{
    CommandLine line;
    if (const int status = parseCommandLine(argc, argv, line))
        return status;
    if (line.command == Command::Help)
        return printOrSay(printHelp(stdout));
    if (line.command == Command::Version)
        return printOrSay(printVersion());
    // The plain listing reads the directory alone: a compressed image need not be unpacked
    // past it.
    line.volume.directoryOnly = line.command == Command::List && !line.list.json;

    // The run's tables are as large as a directory can be, so they are kept off the stack, in
    // static storage zeroed afresh for each run.
    alignas(Run) static unsigned char storage[sizeof(Run)];
    std::memset(storage, 0, sizeof storage);
    Run& run = *new (storage) Run(line.image);
    int status = ExitSuccess;
    if (line.command == Command::Init)
        status = initVolume(run, line.volume, line.change);
    else if (line.command == Command::Mount)
        status = mountVolume(run, line.volume, line.mount);
    else if (line.command == Command::Convert && line.convert.intoPartition >= 0)
        status = convertIntoPartition(run, line.volume, line.convert);
    else if (changesVolume(line.command))
        status = openVolumeForChange(run, line.volume, line.change.dryRun);
    else
        // Blocks are dumped from a volume whose directory is damaged too.
        status = openVolume(run, line.volume,
                            line.command != Command::Info && line.command != Command::Convert &&
                                !(line.command == Command::Dump && line.dump.block != nullptr));
    if (status == ExitSuccess && line.command != Command::Init && line.command != Command::Mount &&
        !(line.command == Command::Convert && line.convert.intoPartition >= 0))
        status = runCommand(run, line);
    closeVolume(run);
    run.~Run();
    return status;
}
