// SPDX-License-Identifier: MIT
// command_line.cpp - reads rt11vol's command line.
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* Usage =
    "usage: rt11vol list [--all] [--json] [VOLUME] IMAGE\n"
    "       rt11vol extract [-C DIR] [--lower] [--force] [-v] [VOLUME] IMAGE [NAME...]\n"
    "       rt11vol cat [VOLUME] IMAGE NAME\n"
    "       rt11vol check [VOLUME] IMAGE\n"
    "       rt11vol info [--json] [VOLUME] IMAGE\n"
    "       rt11vol --help | --version\n"
    "VOLUME: [--format logical|rx01|rx02|rx50] [--partition N] [--member NAME]\n";

constexpr const char* Help =
    "\n"
    "Lists, checks and extracts the files of an RT-11 disk image, reading its whole\n"
    "directory: every segment, protected files, and dates up to 2099.\n"
    "\n"
    "Commands:\n"
    "  list      the volume's header, its files in directory order, and the totals\n"
    "    --all     also the tentative files, the empty areas and unknown entries\n"
    "    --json    one JSON object with every entry, for programs\n"
    "  extract   writes every file, or those that match a NAME, into DIR, dated\n"
    "    -C DIR    the folder to write into (default: the current one)\n"
    "    --lower   lower-case file names\n"
    "    --force   replace a file or link of the same name (never a folder)\n"
    "    -v        name each file as it is written\n"
    "  cat       writes one file's bytes to standard output\n"
    "  check     prints every problem of the directory, one per line\n"
    "  info      what the image is: container, trailer, sector order, partitions,\n"
    "            home block\n"
    "    --json    as one JSON object\n"
    "\n"
    "Images are read in block order, or as floppies in physical sector order\n"
    "(RX01, RX02, RX50), as ImageDisk files, compressed (gzip, xz, zstd, bzip2, or\n"
    "a zip archive), with an emulator's trailer, and as partitions of a large disk;\n"
    "all of it is told from the image's bytes. For every command:\n"
    "  --format ORDER    read the sectors in this order: logical, rx01, rx02, rx50\n"
    "  --partition N     the partition of a disk of more than 65,536 blocks (0 first)\n"
    "  --member NAME     the image in a zip archive that holds several\n"
    "\n"
    "A NAME is matched against NAME.TYP in any letter case; * is any run of\n"
    "characters, ? and % any one. Files without a type are written as NAME.\n"
    "\n"
    "Exit status: 0 when all went well; 1 when the directory has a problem (an\n"
    "impossible date is only a note), a file was skipped, failed or lacked blocks,\n"
    "a NAME matched nothing, or check found a problem; 2 for a usage error, or an\n"
    "image that cannot be read or holds no RT-11 directory.\n";

int usageError(const char* format, const char* what)
{
    std::fprintf(stderr, "rt11vol: ");
    std::fprintf(stderr, format, what);
    std::fprintf(stderr, "\n");
    printUsage(stderr);
    return ExitFailure;
}

bool is(const char* argument, const char* text) { return std::strcmp(argument, text) == 0; }

// The value of an option: "--name=VALUE" or the next argument. Null when the argument is not
// the option; missingValue set when the value is missing.
const char* optionValue(const char* name, int argc, char** argv, int& index, const char*& missingValue)
{
    const char* option = argv[index];
    const std::size_t length = std::strlen(name);
    if (std::strncmp(option, name, length) != 0)
        return nullptr;
    if (option[length] == '=')
        return option + length + 1;
    if (option[length] != '\0')
        return nullptr;
    if (index + 1 >= argc) {
        missingValue = option;
        return "";
    }
    return argv[++index];
}

// Takes --format, --partition or --member, which every command has. Returns 0 when it was
// none of them, 1 when it was taken, or ExitFailure after saying what is wrong with it.
int takeVolumeOption(CommandLine& line, int argc, char** argv, int& index)
{
    const char* missingValue = nullptr;
    if (const char* order = optionValue("--format", argc, argv, index, missingValue)) {
        if (missingValue != nullptr)
            return usageError("%s needs an order: logical, rx01, rx02 or rx50", missingValue);
        if (!rt11vol::orderNamed(order, line.volume.order))
            return usageError("unknown sector order \"%s\": logical, rx01, rx02 or rx50", order);
        line.volume.orderForced = true;
        return 1;
    }
    if (const char* number = optionValue("--partition", argc, argv, index, missingValue)) {
        if (missingValue != nullptr)
            return usageError("%s needs a number", missingValue);
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(number, &end, 10);
        if (end == number || *end != '\0' || value < 0 || errno != 0 || number[0] == '-' || number[0] == '+')
            return usageError("a partition is a number from 0 on, not \"%s\"", number);
        line.volume.partition = value;
        return 1;
    }
    if (const char* member = optionValue("--member", argc, argv, index, missingValue)) {
        if (missingValue != nullptr)
            return usageError("%s needs the name of a file in the archive", missingValue);
        line.volume.member = member;
        return 1;
    }
    return 0;
}

// Takes one option of the command; false if the command has no such option. An option with a
// value may take the next argument, through index.
bool takeOption(CommandLine& line, int argc, char** argv, int& index, const char*& missingValue)
{
    const char* option = argv[index];
    switch (line.command) {
    case Command::Info:
        if (is(option, "--json"))
            return line.list.json = true;
        return false;
    case Command::List:
        if (is(option, "--all"))
            return line.list.all = true;
        if (is(option, "--json"))
            return line.list.json = true;
        return false;
    case Command::Extract:
        if (is(option, "--lower"))
            return line.extract.lowerCase = true;
        if (is(option, "--force"))
            return line.extract.force = true;
        if (is(option, "-v") || is(option, "--verbose"))
            return line.extract.verbose = true;
        if (is(option, "-C")) {
            if (index + 1 >= argc) {
                missingValue = option;
                return true;
            }
            line.extract.folder = argv[++index];
            return true;
        }
        if (std::strncmp(option, "-C", 2) == 0) {
            line.extract.folder = option + 2;
            return true;
        }
        return false;
    case Command::Cat:
    case Command::Check:
    case Command::Help:
    case Command::Version:
        break;
    }
    return false;
}

} // namespace

void printUsage(std::FILE* stream) { std::fputs(Usage, stream); }

int printHelp()
{
    std::fputs(Usage, stdout);
    std::fputs(Help, stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

int parseCommandLine(int argc, char** argv, CommandLine& line)
{
    line = CommandLine{};
    line.extract.folder = ".";
    line.volume.partition = -1;
    if (argc < 2)
        return usageError("%s", "no command given");
    const char* command = argv[1];
    if (is(command, "--help") || is(command, "-h") || is(command, "help")) {
        line.command = Command::Help;
        return 0;
    }
    if (is(command, "--version")) {
        line.command = Command::Version;
        return 0;
    }
    if (is(command, "list"))
        line.command = Command::List;
    else if (is(command, "extract"))
        line.command = Command::Extract;
    else if (is(command, "cat"))
        line.command = Command::Cat;
    else if (is(command, "check"))
        line.command = Command::Check;
    else if (is(command, "info"))
        line.command = Command::Info;
    else
        return usageError("unknown command \"%s\"", command);

    // Operands are moved to the front of the arguments after the command, in their order.
    char** operands = argv + 2;
    int operandCount = 0;
    bool optionsEnded = false;
    for (int index = 2; index < argc; ++index) {
        const char* argument = argv[index];
        if (!optionsEnded && is(argument, "--")) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
            operands[operandCount++] = argv[index];
            continue;
        }
        if (is(argument, "--help") || is(argument, "-h")) {
            line.command = Command::Help;
            return 0;
        }
        if (const int taken = takeVolumeOption(line, argc, argv, index)) {
            if (taken == ExitFailure)
                return ExitFailure;
            continue;
        }
        const char* missingValue = nullptr;
        if (!takeOption(line, argc, argv, index, missingValue))
            return usageError("unknown option \"%s\"", argument);
        if (missingValue != nullptr)
            return usageError("%s needs a folder", missingValue);
    }

    const bool takesNames = line.command == Command::Extract;
    const int wanted = line.command == Command::Cat ? 2 : 1;
    if (operandCount < wanted)
        return usageError("%s", line.command == Command::Cat ? "cat needs an image and a file's name"
                                                             : "no image given");
    if (operandCount > wanted && !takesNames)
        return usageError("one operand too many: \"%s\"", operands[wanted]);
    line.image = operands[0];
    if (line.command == Command::Cat)
        line.catName = operands[1];
    if (takesNames) {
        line.extract.names = operands + 1;
        line.extract.nameCount = operandCount - 1;
    }
    return 0;
}
