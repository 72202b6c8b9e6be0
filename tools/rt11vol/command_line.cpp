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
    "       rt11vol init [--device rx01|rx02|rx50|rk05|rl01|rl02 | --blocks N] [--format ORDER]\n"
    "                    [--segments N] [--extra-bytes N] [--volume-id TEXT] [--owner TEXT]\n"
    "                    [--date DATE] [--force] IMAGE\n"
    "       rt11vol add [--name NAME] [--date DATE|today|file] [--text] [--replace] [--force]\n"
    "                   [--dry-run] [-v] [VOLUME] IMAGE FILE...\n"
    "       rt11vol delete [--force] [--dry-run] [-v] [VOLUME] IMAGE NAME...\n"
    "       rt11vol rename [--force] [VOLUME] IMAGE OLD NEW\n"
    "       rt11vol protect|unprotect [VOLUME] IMAGE NAME...\n"
    "       rt11vol squeeze [--dry-run] [-v] [VOLUME] IMAGE\n"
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
    "  init      makes a new, empty volume as RT-11's INIT does, of the device's size\n"
    "  add       puts host files on the volume (- is standard input, with --name)\n"
    "    --name NAME   the RT-11 name of the one file\n"
    "    --date D      YYYY-MM-DD, today, or file (the host file's date, the default)\n"
    "    --text        LF line ends as CR LF (extract --text and cat --text undo it)\n"
    "    --replace     a file of the same name is replaced, once the new one is written\n"
    "  delete    deletes the files that match a NAME\n"
    "  rename    gives the file OLD the name NEW\n"
    "  protect, unprotect   sets or clears the protection of the files that match\n"
    "  squeeze   moves the files down, so that the free blocks are one area at the end\n"
    "    --dry-run     says what would be done, and changes nothing\n"
    "    --force       also a protected file is replaced or deleted\n"
    "\n"
    "A change is all or nothing: it is planned whole and checked, the data written\n"
    "first into free blocks, and the directory blocks it overwrites kept in a\n"
    "journal (IMAGE.rt11vol-journal) until the change is on the disk. A change that\n"
    "a crash cut short is rolled back by the next command that opens the image.\n"
    "Nothing is written to a volume on which check finds a problem.\n"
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
    "a NAME matched nothing, or check found a problem, or a change could not be made\n"
    "(the volume is then as it was); 2 for a usage error, or an image that cannot\n"
    "be read or written, holds no RT-11 directory, or has problems that check shows.\n";

// Where a numeric option's text goes before it is read, and the option whose number was bad.
const char* numberText = nullptr;
const char* badNumber = nullptr;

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

// A whole number of at most most; false for anything else.
bool numberOf(const char* text, long most, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno == 0 && value >= 0 && value <= most && text[0] != '-' &&
           text[0] != '+';
}

// The options of the commands that change a volume, each taken only by the commands it is for.
bool takeChangeOption(CommandLine& line, int argc, char** argv, int& index, const char*& missingValue)
{
    ChangeOptions& change = line.change;
    const Command command = line.command;
    const char* option = argv[index];
    const bool adds = command == Command::Add;
    const bool inits = command == Command::Init;
    if (is(option, "--dry-run") && (adds || command == Command::Delete || command == Command::Squeeze))
        return change.dryRun = true;
    if ((is(option, "-v") || is(option, "--verbose")) &&
        (adds || command == Command::Delete || command == Command::Squeeze))
        return change.verbose = true;
    if (is(option, "--force") && (adds || inits || command == Command::Delete || command == Command::Rename))
        return change.force = true;
    if (adds && is(option, "--text"))
        return change.text = true;
    if (adds && is(option, "--replace"))
        return change.replace = true;
    struct Valued {
        const char* name;
        bool taken;
        const char** value;
    } const valued[] = {
        {"--name", adds, &change.name},        {"--date", adds || inits, &change.date},
        {"--device", inits, &change.device},   {"--volume-id", inits, &change.volumeId},
        {"--owner", inits, &change.owner},     {"--blocks", inits, &numberText},
        {"--segments", inits, &numberText},    {"--extra-bytes", inits, &numberText},
    };
    for (const Valued& candidate : valued) {
        if (!candidate.taken)
            continue;
        const char* value = optionValue(candidate.name, argc, argv, index, missingValue);
        if (value == nullptr)
            continue;
        if (missingValue != nullptr)
            return true;
        *candidate.value = value;
        if (candidate.value == &numberText) {
            long* target = is(candidate.name, "--blocks") ? &change.blocks
                           : is(candidate.name, "--segments") ? &change.segments : &change.extraBytes;
            const long most = target == &change.blocks ? 65535 : target == &change.segments ? 31 : 998;
            if (!numberOf(value, most, *target)) {
                badNumber = candidate.name;
                return true;
            }
        }
        return true;
    }
    return false;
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
        if (is(option, "--text"))
            return line.extract.text = true;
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
        if (is(option, "--text"))
            return line.extract.text = true;
        return false;
    case Command::Init:
    case Command::Add:
    case Command::Delete:
    case Command::Rename:
    case Command::Protect:
    case Command::Unprotect:
    case Command::Squeeze:
        return takeChangeOption(line, argc, argv, index, missingValue);
    case Command::Check:
    case Command::Help:
    case Command::Version:
        break;
    }
    return false;
}

// The image, then what each changing command takes after it.
int takeChangeOperands(CommandLine& line, char** operands, int operandCount)
{
    if (operandCount < 1)
        return usageError("%s", "no image given");
    line.image = operands[0];
    line.change.operands = operands + 1;
    line.change.operandCount = operandCount - 1;
    const int after = operandCount - 1;
    switch (line.command) {
    case Command::Init:
    case Command::Squeeze:
        if (after > 0)
            return usageError("one operand too many: \"%s\"", operands[1]);
        break;
    case Command::Rename:
        if (after != 2)
            return usageError("%s", "rename needs an image, the old name and the new one");
        break;
    case Command::Add:
        if (after < 1)
            return usageError("%s", "add needs an image and the files to put on it");
        if (line.change.name != nullptr && after > 1)
            return usageError("%s", "--name names one file: give one file with it");
        break;
    default:
        if (after < 1)
            return usageError("%s", "give the names of the files");
        break;
    }
    if (line.command == Command::Init && line.change.device != nullptr && line.change.blocks >= 0)
        return usageError("%s", "--device and --blocks both give the size: give one of them");
    return 0;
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
    line.change.blocks = line.change.segments = -1;
    badNumber = nullptr;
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
    else if (is(command, "init"))
        line.command = Command::Init;
    else if (is(command, "add"))
        line.command = Command::Add;
    else if (is(command, "delete"))
        line.command = Command::Delete;
    else if (is(command, "rename"))
        line.command = Command::Rename;
    else if (is(command, "protect"))
        line.command = Command::Protect;
    else if (is(command, "unprotect"))
        line.command = Command::Unprotect;
    else if (is(command, "squeeze"))
        line.command = Command::Squeeze;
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
            return usageError(is(missingValue, "-C") ? "%s needs a folder" : "%s needs a value", missingValue);
        if (badNumber != nullptr)
            return usageError("%s needs a number in its range", badNumber);
    }

    if (changesVolume(line.command))
        return takeChangeOperands(line, operands, operandCount);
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
