// SPDX-License-Identifier: MIT
// command_line.cpp - reads rt11vol's command line.
#include "command_line.h"
#include "command_table.h"

#include <rt11vol/dates.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The command's own usage, or every command's before one is known.
void printUsageOf(Command command)
{
    for (std::size_t i = 0; i < CommandCount; ++i)
        if (CommandList[i].command == command) {
            printUsageOfCommand(stderr, CommandList[i]);
            return;
        }
    printUsage(stderr);
}

// What is wrong, in one line, then the usage of the command: ExitFailure.
int usageError(Command command, const char* format, const char* what)
{
    std::fprintf(stderr, "rt11vol: ");
    // The format must hold exactly one %s, for what. Callers with a fixed message give "%s" as the
    // format and the message as what.
    std::fprintf(stderr, format, what);
    std::fprintf(stderr, "\n");
    printUsageOf(command);
    return ExitFailure;
}

bool is(const char* argument, const char* text) { return std::strcmp(argument, text) == 0; }

// A whole number of at most most; false for anything else.
bool numberOf(const char* text, long most, long& value)
{
    char* end = nullptr;
    // strtol sets errno when a number overflows but does not clear it on success, so an old error
    // would make a good number look bad.
    errno = 0;
    value = std::strtol(text, &end, 10);
    // An end equal to text means no digits at all, and anything left at end refuses "12x". The
    // sign is tested by itself because strtol accepts it: "-0" would otherwise pass as 0. The
    // value is written even when the result is false.
    return end != text && *end == '\0' && errno == 0 && value >= 0 && value <= most && text[0] != '-' &&
           text[0] != '+';
}

// The option that the argument names, with its value joined to it ("--name=VALUE", "-Cdir")
// when it is; null when it names none.
const OptionRule* optionOf(const char* argument, const char*& joined)
{
    // Null tells takeOption that no value was joined, so that it looks for one in the next
    // argument.
    joined = nullptr;
    for (std::size_t i = 0; i < OptionCount; ++i) {
        const OptionRule& rule = OptionTable[i];
        if (is(argument, rule.longName) || (rule.shortName != nullptr && is(argument, rule.shortName)))
            return &rule;
        const std::size_t length = std::strlen(rule.longName);
        if (rule.kind != OptionKind::Flag && std::strncmp(argument, rule.longName, length) == 0) {
            // A folder's value follows the name directly, without a sign between: "-Cdir" gives
            // "dir", and "-C=dir" gives "=dir". The bare name has already matched above.
            if (rule.kind == OptionKind::Folder && argument[length] != '\0') {
                joined = argument + length;
                return &rule;
            }
            // Asking for the sign right after the name keeps one name from matching the start of
            // another: "--blocks=5" begins with "--block", but an "s" follows, so the search goes
            // on. "--name=" gives an empty value, which is not the same as a missing one.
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
    rt11vol::CalendarDate date{};
    // The first test is of the form, the second of the calendar: 2023-02-30 has the right form but
    // is no day. The year is set only when both hold.
    if (!rt11vol::parseCalendarDate(text, date) || !rt11vol::isRealDate(date))
        return false;
    year = date.year;
    return true;
}

// A date as --date takes it: today, file or none (add alone), or a day from 1972 to 2099.
int checkDate(const CommandLine& line, const char* value)
{
    // Needs line.command to be set already. For other commands than add, "file" and "none" fall
    // through to the date test and are refused there, with a message that does not offer them.
    const bool takesFile = line.command == Command::Add;
    if (is(value, "today") || (takesFile && (is(value, "file") || is(value, "none"))))
        return 0;
    int year = 0;
    if (!isCalendarDate(value, year)) {
        std::fprintf(stderr, "rt11vol: --date %s is not a date: YYYY-MM-DD, today%s\n", value,
                     takesFile ? ", file or none" : "");
        printUsageOf(line.command);
        return ExitFailure;
    }
    // Both years are included, so 1972-01-01 and 2099-12-31 pass.
    if (year < 1972 || year > 2099)
        return usageError(line.command, "--date %s is outside 1972 to 2099, the years that RT-11 dates", value);
    return 0;
}

// The types of a list as -o text=TYPES gives them: 0 to 3 letters, digits or $ each, in any
// letter case, with colons between (an empty one is a file's without a type). False for a list
// that is not such.
bool textTypesOf(const std::string& list, std::vector<rt11vol::Rad50Word>& types)
{
    types.clear();
    // The loop ends after the last piece and not at the end of the text, so that an empty piece
    // there still counts: "TXT:" gives TXT and the empty type, and an empty list gives the empty
    // type alone.
    for (std::size_t at = 0;;) {
        const std::size_t colon = list.find(':', at);
        const std::size_t end = colon != std::string::npos ? colon : list.size();
        for (std::size_t i = at; i < end; ++i) {
            const char c = list[i];
            // RADIX-50 also has codes for the space and the period, which do not belong in a type,
            // so the characters are tested before encoding. Too long a piece is left for
            // encodeRad50Word to refuse.
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$'))
                return false;
        }
        rt11vol::Rad50Word type = 0;
        if (!rt11vol::encodeRad50Word(list.c_str() + at, end - at, type))
            return false;
        types.push_back(type);
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    // std::unique drops only equal neighbours, so the sort must come first: "TXT:MAC:TXT" ends as
    // two types. The list is in the order of the words' values, not as typed.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    return true;
}

// Mount options, as mount(8) takes them: one or more, with commas between.
int takeMountOptions(MountOptions& mount, const char* value)
{
    // Options take effect from left to right, so the last one wins: "ro,rw" mounts for writing. A
    // comma at the very end is accepted, while an empty word before a comma, as in "ro,,rw", is
    // refused as unknown.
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
        } else if (word == "text") {
            textTypesOf(DefaultTextTypes, mount.textTypes);
        } else if (word.compare(0, 5, "text=") == 0) {
            // textTypesOf clears the list first, so a second text option replaces the types of the
            // first and does not add to them.
            if (!textTypesOf(word.substr(5), mount.textTypes))
                return usageError(Command::Mount,
                                  "mount option \"%s\": each type is 0 to 3 letters, digits or $, with colons "
                                  "between (text=TXT:MAC)",
                                  word.c_str());
        } else {
            return usageError(Command::Mount,
                              "unknown mount option \"%s\": ro, rw, commit=SECONDS (1 to 86400) or text[=TYPES]",
                              word.c_str());
        }
        // Steps over the comma if there was one; after the last word it must stop on the closing
        // zero, not beyond it.
        option += length + (end != nullptr ? 1 : 0);
    }
    return 0;
}

// Where the option's text or number goes in the command line.
int setOption(CommandLine& line, const OptionRule& rule, const char* value)
{
    ChangeOptions& change = line.change;
    // Extract and cat share one set of options for what they write out; --text goes there for them
    // and to the change for other commands.
    const bool extracts = line.command == Command::Extract || line.command == Command::Cat;
    long number = 0;
    // Tested before the switch, so the cases below can use number as it is. For options of other
    // kinds it stays 0 and is not read.
    if (rule.kind == OptionKind::Number && !numberOf(value, rule.most, number)) {
        if (rule.name == OptionName::Partition)
            return usageError(line.command, "a partition is a number from 0 on, not \"%s\"", value);
        return usageError(line.command, "%s needs a number in its range", rule.longName);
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
        // Set for extract and mount alike, without asking which command is running.
        line.extract.lowerCase = line.mount.lowerCase = true;
        break;
    case OptionName::Text:
        (extracts ? line.extract.text : change.text) = true;
        break;
    // Only extract has its own place for this. Convert's --force thus lands in change.force, where
    // takeOperands looks for it.
    case OptionName::Force:
        (line.command == Command::Extract ? line.extract.force : change.force) = true;
        break;
    case OptionName::Verbose:
        (line.command == Command::Extract ? line.extract.verbose : change.verbose) = true;
        break;
    case OptionName::Format:
        if (!rt11vol::orderNamed(value, line.volume.order))
            return usageError(line.command, "unknown sector order \"%s\": logical, rx01, rx02 or rx50", value);
        // Marks the order as given by the user, which the order alone could not tell from a
        // default.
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
        // The date is only checked here. What is kept is the text, since "today", "file" and
        // "none" are not days.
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
        // The option may be given more than once: each adds to what the earlier ones set in
        // line.mount.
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
        return usageError(line.command, "unknown option \"%s\"", argument);
    // Tested before any value is looked for, so an option foreign to the command is named as such
    // and not as one lacking its value.
    if (!takesOption(command, rule->name)) {
        std::fprintf(stderr, "rt11vol: %s does not take the option \"%s\"\n", command.name, argument);
        printUsageOf(command.command);
        return ExitFailure;
    }
    if (rule->kind == OptionKind::Flag) {
        if (value != nullptr)
            return usageError(line.command, "unknown option \"%s\"", argument);
        return setOption(line, *rule, nullptr);
    }
    if (value == nullptr) {
        if (index + 1 >= argc) {
            std::fprintf(stderr, "rt11vol: %s needs %s\n", argument, rule->missing);
            printUsageOf(command.command);
            return ExitFailure;
        }
        // Moving index on, which is the caller's own, keeps the loop in parseCommandLine from
        // reading the value again as an argument. The value is taken as it stands, even if it
        // begins with a dash.
        value = argv[++index];
    }
    return setOption(line, *rule, value);
}

// The image, then what each command takes after it.
int takeOperands(CommandLine& line, const CommandRule& command, char** operands, int operandCount)
{
    // cat names what it needs even when nothing is given.
    if (operandCount < 1 && command.command != Command::Cat)
        return usageError(line.command, "%s", "no image given");
    // With exactCount, too many operands get the same message as too few, so this test has to come
    // before the one below. A negative mostOperands means no upper limit.
    if (operandCount < command.leastOperands ||
        (command.exactCount && command.mostOperands >= 0 && operandCount > command.mostOperands))
        return usageError(line.command, "%s", command.tooFew);
    // The first operand beyond the limit is the one named: with a limit of 2, that is operands[2].
    if (command.mostOperands >= 0 && operandCount > command.mostOperands)
        return usageError(line.command, "one operand too many: \"%s\"", operands[command.mostOperands]);
    // From here on operands[0], and operands[1] for cat, mount and convert, are read without
    // another count, so leastOperands in the command table has to cover them.
    line.image = operands[0];
    // The image is left out, so a command's operands[0] is the first thing after it, as bootVolume
    // uses it.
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
        // The partition starts at -1, so 0 or more means that the option was given.
        if (line.convert.intoPartition >= 0 && (line.convert.to != nullptr || line.convert.trailer || line.change.force))
            return usageError(line.command, "%s", "--into-partition writes the volume as it is: it takes no --to, --trailer or --force");
    }
    if (line.command == Command::Dump) {
        line.dump.names = operands + 1;
        line.dump.nameCount = operandCount - 1;
        if (line.dump.hex && line.dump.bytes)
            return usageError(line.command, "%s", "--hex and --bytes are two forms: give one of them");
        // The two sides are equal when both or neither are given, and both cases are wrong: "dump
        // image" alone says nothing to dump, and names together with --block say two things. A
        // count above 1 means names after the image.
        if ((line.dump.block != nullptr) == (operandCount > 1))
            return usageError(line.command, "%s", "dump needs the names of files, or --block N[-M]: one of them");
    }
    if (line.command == Command::Add && line.change.name != nullptr && line.change.shorten)
        return usageError(line.command, "%s", "--name and --shorten both name the file: give one of them");
    // The image counts as an operand, so one file makes 2.
    if (line.command == Command::Add && line.change.name != nullptr && operandCount > 2)
        return usageError(line.command, "%s", "--name names one file: give one file with it");
    // Any number from 0 up means --blocks was given, as the start value is -1.
    if (line.command == Command::Init && line.change.device != nullptr && line.change.blocks >= 0)
        return usageError(line.command, "%s", "--device and --blocks both give the size: give one of them");
    return 0;
}

} // namespace

// A null or unknown command gets the general help. The result is 0 or an error number for the
// caller to report.
int printHelp(std::FILE* stream, const char* command)
{
    const CommandRule* rule = command != nullptr ? commandNamed(command) : nullptr;
    if (rule != nullptr)
        printCommandHelp(stream, *rule);
    else
        printHelpText(stream);
    // ferror catches a write that failed before the flush. If errno holds no reason, EIO is
    // returned, so that a failure is not taken for the 0 of success.
    return std::fflush(stream) == 0 && std::ferror(stream) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

int parseCommandLine(int argc, char** argv, CommandLine& line)
{
    line = CommandLine{};
    line.extract.folder = ".";
    // Here and below, -1 stands for "not given", because 0 is a value that the options accept.
    line.volume.partition = -1;
    line.change.blocks = line.change.segments = -1;
    line.mount.commitSeconds = 1;
    line.convert.intoPartition = -1;
    if (argc < 2)
        return usageError(line.command, "%s", "no command given");
    const char* name = argv[1];
    // Returns at once: whatever follows is neither read nor checked, and helpFor stays unset.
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
        return usageError(Command::Help, "unknown command \"%s\"", name);
    // Must be set before the options are read, as setOption, checkDate and the usage messages
    // depend on it.
    line.command = command->command;

    // Operands are moved to the front of the arguments after the command, in their order.
    char** operands = argv + 2;
    // The operands overwrite argv in place. At most one is stored for each argument read, so the
    // writing does not overtake the reading: in "add image --force a.txt", the file moves from
    // argv[4] to argv[3], over an option already taken. Values taken from options point to the
    // strings and not to the slots, so they stay good.
    int operandCount = 0;
    bool optionsEnded = false;
    for (int index = 2; index < argc; ++index) {
        const char* argument = argv[index];
        // Only the first "--" ends the options; a second one is an operand like other arguments
        // after it.
        if (!optionsEnded && is(argument, "--")) {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is an operand, not an option.
        if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
            operands[operandCount++] = argv[index];
            continue;
        }
        // Help wins over what comes after it, but a wrong option before it has already ended the
        // run with an error. Where an option takes the next argument as its value, "--help" there
        // is that value and is not seen here.
        if (is(argument, "--help") || is(argument, "-h")) {
            line.command = Command::Help;
            line.helpFor = command->name;
            return 0;
        }
        if (const int status = takeOption(line, *command, argc, argv, index))
            return status;
    }
    // Comes after the loop, because its checks of options against each other need all of them,
    // including those typed behind the operands.
    return takeOperands(line, *command, operands, operandCount);
}
