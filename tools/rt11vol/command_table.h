// SPDX-License-Identifier: MIT
// command_table.h - rt11vol's commands and options in one table: for each command its operands,
// what it does, how it opens the image and which function runs it, and the options it takes
// with what each does for it; for each option the kind of value it takes and its range. The
// command line is read by it; the usage, the help and the bash completion are made from it,
// and the manual's and the README's synopses are checked against it.
#ifndef RT11VOL_TOOL_COMMAND_TABLE_H
#define RT11VOL_TOOL_COMMAND_TABLE_H

#include "options.h"

#include <cstddef>
#include <cstdio>

struct Run;

enum class OptionKind {
    Flag,    // no value
    Text,    // any text
    Number,  // a whole number from 0 to most
    Order,   // a sector order: logical, rx01, rx02 or rx50
    Folder,  // a folder; -C takes it joined too (-Cout)
};

enum class OptionName {
    All, Json, Folder, Lower, Text, Force, Verbose, Format, Partition, Member, Device, Blocks, Segments,
    ExtraBytes, VolumeId, Owner, Date, Name, Replace, DryRun, MountOption, Foreground, Handler, Shorten, Hex, Bytes, Block, To, Trailer, IntoPartition,
    Deleted, Yes, FreeLost,
};

struct OptionRule {
    OptionName name;
    const char* longName;  // "--dry-run", or the short one alone ("-C")
    const char* shortName; // "-v", or null
    OptionKind kind;
    long most;             // a number's largest value
    const char* missing;   // what the message says is missing without a value
    const char* value;     // what the usage calls its value ("DIR"), null for a flag
    const char* words;     // the values that the completion offers after it, or null
};

// Where the volume is, for every command that reads one.
constexpr OptionName VolumeOptionNames[] = {OptionName::Format, OptionName::Partition, OptionName::Member};

constexpr int MostOptionsOfACommand = 12;

// An option as a command takes it.
struct CommandOption {
    OptionName name;
    const char* value;  // what this command's usage calls its value, or null for the option's own
    const char* help;   // what it does for this command
    bool orNext;        // the usage offers it or the next one, not both
};

// How a command opens its image before it runs.
enum class Opening {
    Itself,     // it opens what it needs itself (init, mount, convert into a partition)
    Read,       // as a reader, with the whole directory
    ReadBlocks, // as a reader, whatever the directory holds
    Change,     // for a change (as a reader for --dry-run)
    Repair,     // for a repair with --yes, as a reader without
};

using CommandHandler = int (*)(Run& run, const CommandLine& line);

struct CommandRule {
    const char* name;
    Command command;
    int leastOperands;         // the image included
    int mostOperands;          // -1: any number
    const char* tooFew;        // the message when fewer are given than the least but the image
    bool exactCount;           // the message also for too many
    bool volume;               // the volume options too
    const char* operands;      // as the usage shows them, after [VOLUME]
    const char* summary;       // what it does, for the help
    Opening opening;
    CommandHandler handler;
    int optionCount;
    CommandOption options[MostOptionsOfACommand];
};

extern const OptionRule OptionTable[];
extern const std::size_t OptionCount;
extern const CommandRule CommandList[];
extern const std::size_t CommandCount;

const OptionRule& optionRule(OptionName name);
// The command of the name, or null.
const CommandRule* commandNamed(const char* name);
// Whether the command takes the option.
bool takesOption(const CommandRule& command, OptionName option);

// The command's usage line or lines, as "rt11vol NAME [OPTION]... [VOLUME] IMAGE ...", each
// ending in a line break, the lines after the first indented by indent more spaces.
void printCommandUsage(std::FILE* stream, const CommandRule& command, int indent);
// "usage: " and the command's usage, and what VOLUME is when it takes it.
void printUsageOfCommand(std::FILE* stream, const CommandRule& command);
// The usage of every command, as "usage: rt11vol ..." lines, and what VOLUME is.
void printUsage(std::FILE* stream);
// What VOLUME is, as the usage says it.
void printVolumeUsage(std::FILE* stream, const char* lead);
// The help: the usage, then what each command and each of its options does, and the rest.
void printHelpText(std::FILE* stream);
// One command's help: its usage, what VOLUME is, and what it and its options do.
void printCommandHelp(std::FILE* stream, const CommandRule& command);
// The bash completion script, made from the table.
void printCompletion(std::FILE* stream);

#endif
