// SPDX-License-Identifier: MIT
// command_line.cpp - reads rt11vol's command line.
#include "command_line.h"
#include "command_table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* Usage =
    "usage: rt11vol list [--all] [--deleted] [--json] [VOLUME] IMAGE\n"
    "       rt11vol extract [-C DIR] [--lower] [--text] [--force] [-v] [VOLUME] IMAGE [NAME...]\n"
    "       rt11vol cat [--text] [VOLUME] IMAGE NAME\n"
    "       rt11vol check [VOLUME] IMAGE\n"
    "       rt11vol info [--json] [VOLUME] IMAGE\n"
    "       rt11vol init [--device rx01|rx02|rx50|rk05|rl01|rl02 | --blocks N] [--format ORDER]\n"
    "                    [--segments N] [--extra-bytes N] [--volume-id TEXT] [--owner TEXT]\n"
    "                    [--date DATE] [--force] IMAGE\n"
    "       rt11vol add [--name NAME | --shorten] [--date DATE|today|file|none] [--text] [--replace]\n"
    "                   [--force] [--dry-run] [-v] [VOLUME] IMAGE FILE...\n"
    "       rt11vol delete [--force] [--dry-run] [-v] [VOLUME] IMAGE NAME...\n"
    "       rt11vol rename [--force] [VOLUME] IMAGE OLD NEW\n"
    "       rt11vol protect|unprotect [VOLUME] IMAGE NAME...\n"
    "       rt11vol squeeze [--dry-run] [-v] [VOLUME] IMAGE\n"
    "       rt11vol mount [-o ro] [-o commit=SECONDS] [-f] [--lower] [VOLUME] IMAGE DIR\n"
    "       rt11vol convert [--to FORM] [--trailer] [--force] [--into-partition N] [VOLUME] IMAGE OUT\n"
    "       rt11vol dump [--hex | --bytes] [VOLUME] IMAGE (NAME... | --block N[-M])\n"
    "       rt11vol boot [--handler NAME] [VOLUME] IMAGE MONITOR\n"
    "       rt11vol recover [--json] [--dry-run] [--lower] [--force] [VOLUME] IMAGE DIR\n"
    "       rt11vol undelete [--dry-run] [-v] [VOLUME] IMAGE PATTERN...\n"
    "       rt11vol repair [--dry-run] [--yes] [--free-lost] [VOLUME] IMAGE\n"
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
    "    --deleted the deleted files whose entries still hold a name, and whether\n"
    "              undelete can bring each back\n"
    "  extract   writes every file, or those that match a NAME, into DIR, dated\n"
    "    -C DIR    the folder to write into (default: the current one)\n"
    "    --lower   lower-case file names\n"
    "    --force   replace a file or link of the same name (never a folder)\n"
    "    -v        name each file as it is written\n"
    "  cat       writes one file's bytes to standard output\n"
    "  check     prints every problem of the directory, one per line\n"
    "  convert   writes the volume to a new image OUT in another form: logical,\n"
    "            rx01, rx02, rx50 (physical order), imd, or packed as gz, xz, zst, bz2\n"
    "    --to FORM       the form; else OUT's suffix (.imd .gz .xz .zst .bz2) or logical\n"
    "    --trailer       with the emulator's 512-byte trailer\n"
    "    --into-partition N   the volume written over partition N of the disk OUT,\n"
    "                    which must be as large: a change through the journal\n"
    "  dump      prints the blocks of the files that match, or of the volume, in octal\n"
    "            words as RT-11's DUMP does, eight a line, with the ASCII after\n"
    "    --block N[-M]   blocks N to M of the volume (the directory need not be whole)\n"
    "    --bytes         octal bytes, sixteen a line\n"
    "    --hex           hex bytes as hexdump -C prints them\n"
    "  info      what the image is: container, trailer, sector order, partitions,\n"
    "            home block\n"
    "    --json    as one JSON object\n"
    "  init      makes a new, empty volume as RT-11's INIT does, of the device's size\n"
    "  add       puts host files on the volume (- is standard input, with --name)\n"
    "    --name NAME   the RT-11 name of the one file\n"
    "    --shorten     a host name that RT-11 cannot hold becomes one it can (capitals,\n"
    "                  A-Z 0-9 $ kept, 6.3, a digit for a clash), said as NAME <- host name\n"
    "    --date D      YYYY-MM-DD, today, file (the host file's date, the default), or none;\n"
    "                  RT-11 before V5.7 shows 2000 to 2003 as years 100 to 103, and later\n"
    "                  dates as BAD: a date before 2000, or none, reads there too\n"
    "    --text        LF line ends as CR LF (extract --text and cat --text undo it)\n"
    "    --replace     a file of the same name is replaced, once the new one is written\n"
    "  delete    deletes the files that match a NAME\n"
    "  rename    gives the file OLD the name NEW\n"
    "  protect, unprotect   sets or clears the protection of the files that match\n"
    "  squeeze   moves the files down, so that the free blocks are one area at the end\n"
    "    --dry-run     says what would be done, and changes nothing\n"
    "    --force       also a protected file is replaced or deleted\n"
    "  mount     shows the volume as a folder (FUSE), to read and change with any\n"
    "            program; changes are committed together, each commit all or\n"
    "            nothing; unmount with umount DIR (or fusermount3)\n"
    "    -o ro         read-only (a compressed image or ImageDisk file always is)\n"
    "    -o commit=S   commit at most S seconds after a change (default 1)\n"
    "    -f            stay in the foreground; SIGTERM or SIGINT unmounts\n"
    "    --lower       lower-case file names\n"
    "  boot      makes the volume bootable, as RT-11's COPY/BOOT does: the handler's\n"
    "            bootstrap into block 0, the monitor's into blocks 2 to 5\n"
    "    --handler NAME   the handler file (NAME.SYS), else the volume's device's\n"
    "  recover   writes every file that a damaged volume still holds into DIR (made\n"
    "            if missing), as extract names and dates them: also those of segments\n"
    "            that the chain no longer reaches, and blocks whose entries are lost,\n"
    "            as LOST0001.DAT on; a line for each says where it came from and how\n"
    "            sure that is (the image is only read)\n"
    "    --json        as one JSON object\n"
    "  undelete  brings back the deleted files that match, in one change, unless a\n"
    "            later file may hold their blocks or has their name\n"
    "  repair    makes a damaged volume one that check finds clean, keeping every\n"
    "            file that recover finds; says each fix, and makes none unless --yes\n"
    "    --yes         makes the fixes, in one change through the journal\n"
    "    --free-lost   blocks whose entries are lost become empty areas, not files\n"
    "                  LOST01.DAT on\n"
    "\n"
    "A change is all or nothing: it is planned whole and checked, the data written\n"
    "first into free blocks, and the directory blocks it overwrites kept in a\n"
    "journal (IMAGE.rt11vol-journal) until the change is on the disk. A change that\n"
    "a crash cut short is rolled back by the next change; the reading commands,\n"
    "which never write, read the volume as it was before it. Nothing is written to\n"
    "a volume on which check finds a problem.\n"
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

int usageError(const char* format, const char* what)
{
    std::fprintf(stderr, "rt11vol: ");
    std::fprintf(stderr, format, what);
    std::fprintf(stderr, "\n");
    printUsage(stderr);
    return ExitFailure;
}

bool is(const char* argument, const char* text) { return std::strcmp(argument, text) == 0; }

// A whole number of at most most; false for anything else.
bool numberOf(const char* text, long most, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno == 0 && value >= 0 && value <= most && text[0] != '-' &&
           text[0] != '+';
}

// The option that the argument names, with its value joined to it ("--name=VALUE", "-Cdir")
// when it is; null when it names none.
const OptionRule* optionOf(const char* argument, const char*& joined)
{
    joined = nullptr;
    for (std::size_t i = 0; i < OptionCount; ++i) {
        const OptionRule& rule = OptionTable[i];
        if (is(argument, rule.longName) || (rule.shortName != nullptr && is(argument, rule.shortName)))
            return &rule;
        const std::size_t length = std::strlen(rule.longName);
        if (rule.kind != OptionKind::Flag && std::strncmp(argument, rule.longName, length) == 0) {
            if (rule.kind == OptionKind::Folder && argument[length] != '\0') {
                joined = argument + length;
                return &rule;
            }
            if (argument[length] == '=') {
                joined = argument + length + 1;
                return &rule;
            }
        }
    }
    return nullptr;
}

// Whether the text is YYYY-MM-DD of a day that there is.
bool isCalendarDate(const char* text, int& year)
{
    int month = 0, day = 0;
    char end = 0;
    if (std::strlen(text) != 10 || std::sscanf(text, "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// A date as --date takes it: today, file or none (add alone), or a day from 1972 to 2099.
int checkDate(const CommandLine& line, const char* value)
{
    const bool takesFile = line.command == Command::Add;
    if (is(value, "today") || (takesFile && (is(value, "file") || is(value, "none"))))
        return 0;
    int year = 0;
    if (!isCalendarDate(value, year)) {
        std::fprintf(stderr, "rt11vol: --date %s is not a date: YYYY-MM-DD, today%s\n", value,
                     takesFile ? ", file or none" : "");
        printUsage(stderr);
        return ExitFailure;
    }
    if (year < 1972 || year > 2099)
        return usageError("--date %s is outside 1972 to 2099, the years that RT-11 dates", value);
    return 0;
}

// Mount options, as mount(8) takes them: one or more, with commas between.
int takeMountOptions(MountOptions& mount, const char* value)
{
    const char* option = value;
    while (*option != '\0') {
        const char* end = std::strchr(option, ',');
        const std::size_t length = end != nullptr ? std::size_t(end - option) : std::strlen(option);
        const std::string word(option, length);
        long seconds = 0;
        if (word == "ro") {
            mount.readOnly = true;
        } else if (word == "rw") {
            mount.readOnly = false;
        } else if (word.compare(0, 7, "commit=") == 0 && numberOf(word.c_str() + 7, 86400, seconds) && seconds > 0) {
            mount.commitSeconds = static_cast<unsigned>(seconds);
        } else {
            return usageError("unknown mount option \"%s\": ro, rw or commit=SECONDS (1 to 86400)", word.c_str());
        }
        option += length + (end != nullptr ? 1 : 0);
    }
    return 0;
}

// Where the option's text or number goes in the command line.
int setOption(CommandLine& line, const OptionRule& rule, const char* value)
{
    ChangeOptions& change = line.change;
    const bool extracts = line.command == Command::Extract || line.command == Command::Cat;
    long number = 0;
    if (rule.kind == OptionKind::Number && !numberOf(value, rule.most, number)) {
        if (rule.name == OptionName::Partition)
            return usageError("a partition is a number from 0 on, not \"%s\"", value);
        return usageError("%s needs a number in its range", rule.longName);
    }
    switch (rule.name) {
    case OptionName::All:
        line.list.all = true;
        break;
    case OptionName::Json:
        line.list.json = true;
        break;
    case OptionName::Folder:
        line.extract.folder = value;
        break;
    case OptionName::Lower:
        line.extract.lowerCase = line.mount.lowerCase = true;
        break;
    case OptionName::Text:
        (extracts ? line.extract.text : change.text) = true;
        break;
    case OptionName::Force:
        (line.command == Command::Extract ? line.extract.force : change.force) = true;
        break;
    case OptionName::Verbose:
        (line.command == Command::Extract ? line.extract.verbose : change.verbose) = true;
        break;
    case OptionName::Format:
        if (!rt11vol::orderNamed(value, line.volume.order))
            return usageError("unknown sector order \"%s\": logical, rx01, rx02 or rx50", value);
        line.volume.orderForced = true;
        break;
    case OptionName::Partition:
        line.volume.partition = number;
        break;
    case OptionName::Member:
        line.volume.member = value;
        break;
    case OptionName::Device:
        change.device = value;
        break;
    case OptionName::Blocks:
        change.blocks = number;
        break;
    case OptionName::Segments:
        change.segments = number;
        break;
    case OptionName::ExtraBytes:
        change.extraBytes = number;
        break;
    case OptionName::VolumeId:
        change.volumeId = value;
        break;
    case OptionName::Owner:
        change.owner = value;
        break;
    case OptionName::Date:
        if (const int status = checkDate(line, value))
            return status;
        change.date = value;
        break;
    case OptionName::Name:
        change.name = value;
        break;
    case OptionName::Replace:
        change.replace = true;
        break;
    case OptionName::DryRun:
        change.dryRun = true;
        break;
    case OptionName::Shorten:
        change.shorten = true;
        break;
    case OptionName::Hex:
        line.dump.hex = true;
        break;
    case OptionName::Bytes:
        line.dump.bytes = true;
        break;
    case OptionName::Block:
        line.dump.block = value;
        break;
    case OptionName::To:
        line.convert.to = value;
        break;
    case OptionName::Trailer:
        line.convert.trailer = true;
        break;
    case OptionName::IntoPartition:
        line.convert.intoPartition = number;
        break;
    case OptionName::MountOption:
        return takeMountOptions(line.mount, value);
    case OptionName::Foreground:
        line.mount.foreground = true;
        break;
    case OptionName::Handler:
        change.handler = value;
        break;
    case OptionName::Deleted:
        line.list.deleted = true;
        break;
    case OptionName::Yes:
        change.yes = true;
        break;
    case OptionName::FreeLost:
        change.freeLost = true;
        break;
    }
    return 0;
}

// Takes the option at argv[index], and its value, which may be the next argument. 0, or
// ExitFailure after saying what is wrong with it.
int takeOption(CommandLine& line, const CommandRule& command, int argc, char** argv, int& index)
{
    const char* argument = argv[index];
    const char* value = nullptr;
    const OptionRule* rule = optionOf(argument, value);
    if (rule == nullptr)
        return usageError("unknown option \"%s\"", argument);
    if (!takesOption(command, rule->name)) {
        std::fprintf(stderr, "rt11vol: %s does not take the option \"%s\"\n", command.name, argument);
        printUsage(stderr);
        return ExitFailure;
    }
    if (rule->kind == OptionKind::Flag) {
        if (value != nullptr)
            return usageError("unknown option \"%s\"", argument);
        return setOption(line, *rule, nullptr);
    }
    if (value == nullptr) {
        if (index + 1 >= argc) {
            std::fprintf(stderr, "rt11vol: %s needs %s\n", argument, rule->missing);
            printUsage(stderr);
            return ExitFailure;
        }
        value = argv[++index];
    }
    return setOption(line, *rule, value);
}

// The image, then what each command takes after it.
int takeOperands(CommandLine& line, const CommandRule& command, char** operands, int operandCount)
{
    // cat names what it needs even when nothing is given.
    if (operandCount < 1 && command.command != Command::Cat)
        return usageError("%s", "no image given");
    if (operandCount < command.leastOperands ||
        (command.exactCount && command.mostOperands >= 0 && operandCount > command.mostOperands))
        return usageError("%s", command.tooFew);
    if (command.mostOperands >= 0 && operandCount > command.mostOperands)
        return usageError("one operand too many: \"%s\"", operands[command.mostOperands]);
    line.image = operands[0];
    line.change.operands = operands + 1;
    line.change.operandCount = operandCount - 1;
    if (line.command == Command::Cat)
        line.catName = operands[1];
    if (line.command == Command::Extract) {
        line.extract.names = operands + 1;
        line.extract.nameCount = operandCount - 1;
    }
    if (line.command == Command::Mount)
        line.mount.folder = operands[1];
    if (line.command == Command::Convert) {
        line.convert.out = operands[1];
        if (line.convert.intoPartition >= 0 && (line.convert.to != nullptr || line.convert.trailer || line.change.force))
            return usageError("%s", "--into-partition writes the volume as it is: it takes no --to, --trailer or --force");
    }
    if (line.command == Command::Dump) {
        line.dump.names = operands + 1;
        line.dump.nameCount = operandCount - 1;
        if (line.dump.hex && line.dump.bytes)
            return usageError("%s", "--hex and --bytes are two forms: give one of them");
        if ((line.dump.block != nullptr) == (operandCount > 1))
            return usageError("%s", "dump needs the names of files, or --block N[-M]: one of them");
    }
    if (line.command == Command::Add && line.change.name != nullptr && line.change.shorten)
        return usageError("%s", "--name and --shorten both name the file: give one of them");
    if (line.command == Command::Add && line.change.name != nullptr && operandCount > 2)
        return usageError("%s", "--name names one file: give one file with it");
    if (line.command == Command::Init && line.change.device != nullptr && line.change.blocks >= 0)
        return usageError("%s", "--device and --blocks both give the size: give one of them");
    return 0;
}

} // namespace

void printUsage(std::FILE* stream) { std::fputs(Usage, stream); }

int printHelp(std::FILE* stream)
{
    std::fputs(Usage, stream);
    std::fputs(Help, stream);
    return std::fflush(stream) == 0 && std::ferror(stream) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

int parseCommandLine(int argc, char** argv, CommandLine& line)
{
    line = CommandLine{};
    line.extract.folder = ".";
    line.volume.partition = -1;
    line.change.blocks = line.change.segments = -1;
    line.mount.commitSeconds = 1;
    line.convert.intoPartition = -1;
    if (argc < 2)
        return usageError("%s", "no command given");
    const char* name = argv[1];
    if (is(name, "--help") || is(name, "-h") || is(name, "help")) {
        line.command = Command::Help;
        return 0;
    }
    if (is(name, "--version")) {
        line.command = Command::Version;
        return 0;
    }
    const CommandRule* command = commandNamed(name);
    if (command == nullptr)
        return usageError("unknown command \"%s\"", name);
    line.command = command->command;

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
        if (const int status = takeOption(line, *command, argc, argv, index))
            return status;
    }
    return takeOperands(line, *command, operands, operandCount);
}
