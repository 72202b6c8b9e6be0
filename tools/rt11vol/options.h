// SPDX-License-Identifier: MIT
// options.h - what rt11vol's command line asks for: the command, its options and operands,
// and the exit statuses.
#ifndef RT11VOL_TOOL_OPTIONS_H
#define RT11VOL_TOOL_OPTIONS_H

// The exit statuses: all went well; something was not as it should be; the command could not run.
constexpr int ExitSuccess = 0;
constexpr int ExitTrouble = 1;
constexpr int ExitFailure = 2;

#include <rt11vol/medium.h>
#include <rt11vol/names.h>

#include <vector>

enum class Command { Help, Version, List, Extract, Cat, Check, Info, Init, Add, Delete, Rename, Protect, Unprotect, Squeeze, Mount, Boot, Dump, Convert, Recover, Undelete, Repair };

// Whether the command changes the volume.
constexpr bool changesVolume(Command command)
{
    return command == Command::Init || command == Command::Add || command == Command::Delete ||
           command == Command::Rename || command == Command::Protect || command == Command::Unprotect ||
           command == Command::Squeeze || command == Command::Boot || command == Command::Undelete ||
           command == Command::Repair;
}

// Where the volume is in the image, for every command: the sector order (worked out unless
// --format), the partition (-1: the first) and the zip member.
struct VolumeOptions {
    rt11vol::SectorOrder order;
    bool orderForced;
    long partition;
    const char* member;
    bool directoryOnly;  // nothing of the volume but its directory is read (a plain list)
};

struct ListOptions {
    bool all;   // the tentative, empty and unknown entries too
    bool json;
    bool deleted;  // the deleted files whose entries still hold a name
};

struct ExtractOptions {
    const char* folder;  // "." unless -C
    bool text;           // CR LF to LF, trailing NULs and a ^Z removed (also for cat)
    bool lowerCase;
    bool force;
    bool verbose;
    char* const* names;  // the NAME patterns; none: every permanent file
    int nameCount;
};

// What the commands that change a volume are asked.
struct ChangeOptions {
    bool force;
    bool dryRun;
    bool verbose;
    bool replace;         // add, rename: a file of the same name is replaced
    bool shorten;         // add: a host name that RT-11 cannot hold is made one that it can
    bool text;            // add: LF to CR LF, padded with NULs
    bool yes;             // repair: the fixes are made
    bool freeLost;        // repair: blocks whose entries are lost become empty areas
    const char* name;     // add --name
    const char* handler;  // boot --handler
    const char* date;     // add --date and init --date: a date, today, file or none (null: the default)
    const char* device;   // init --device
    long blocks;          // init --blocks, -1 unless given
    long segments;        // init --segments, -1 unless given
    long extraBytes;      // init --extra-bytes
    const char* volumeId;
    const char* owner;
    char* const* operands;  // after the image: files to add, names, OLD NEW, or the monitor
    int operandCount;
};

// What dump is asked: the files by name, or --block N[-M]; octal words, --bytes or --hex.
struct DumpOptions {
    bool hex;
    bool bytes;
    const char* block;
    char* const* names;
    int nameCount;
};

// What convert is asked: the form (--to, null: by OUT's suffix), the trailer, and OUT.
struct ConvertOptions {
    const char* to;
    bool trailer;
    const char* out;
    long intoPartition;  // -1, or the partition of OUT that the volume is written into
};

// The types that -o text alone shows and stores as text: RT-11's usual text files.
constexpr const char* DefaultTextTypes = "TXT:MAC:FOR:BAS:LST:MAP:DOC:COM:BAT:CTL:ANS:PAS:C:H:DIR";

// What mount is asked: -o ro, -o commit=SECONDS, -o text=TYPES, -f, --lower, and the folder.
struct MountOptions {
    bool readOnly;
    unsigned commitSeconds;  // 1 unless -o commit=
    std::vector<rt11vol::Rad50Word> textTypes;  // -o text: in order, each once; none without it
    bool foreground;
    bool lowerCase;
    const char* folder;
};

struct CommandLine {
    Command command;
    const char* helpFor;  // for Help: the command whose help is asked for, or null for all
    const char* image;
    const char* catName;
    VolumeOptions volume;
    ListOptions list;
    ExtractOptions extract;
    ChangeOptions change;
    MountOptions mount;
    DumpOptions dump;
    ConvertOptions convert;
};

#endif
