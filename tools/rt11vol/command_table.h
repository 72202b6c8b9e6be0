// SPDX-License-Identifier: MIT
// command_table.h - rt11vol's commands and options in one table: for each command its
// operands and the options it takes, and for each option the kind of value it takes and its
// range. The command line is read by it; the usage, the help, the completion and the manual's
// synopsis are checked against it.
#ifndef RT11VOL_TOOL_COMMAND_TABLE_H
#define RT11VOL_TOOL_COMMAND_TABLE_H

#include "options.h"

#include <cstddef>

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
};

// Where the volume is, for every command that reads one.
constexpr OptionName VolumeOptions[] = {OptionName::Format, OptionName::Partition, OptionName::Member};

constexpr int MostOptionsOfACommand = 12;

struct CommandRule {
    const char* name;
    Command command;
    int leastOperands;         // the image included
    int mostOperands;          // -1: any number
    const char* tooFew;        // the message when fewer are given than the least but the image
    bool exactCount;           // the message also for too many
    bool volume;               // the volume options too
    int optionCount;
    OptionName options[MostOptionsOfACommand];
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

#endif
