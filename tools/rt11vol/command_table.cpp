// SPDX-License-Identifier: MIT
// command_table.cpp - the table of rt11vol's commands and options.
#include "command_table.h"

#include <cstring>

using O = OptionName;

const OptionRule OptionTable[] = {
    {O::All, "--all", nullptr, OptionKind::Flag, 0, nullptr},
    {O::Json, "--json", nullptr, OptionKind::Flag, 0, nullptr},
    {O::Folder, "-C", nullptr, OptionKind::Folder, 0, "a folder"},
    {O::Lower, "--lower", nullptr, OptionKind::Flag, 0, nullptr},
    {O::Text, "--text", nullptr, OptionKind::Flag, 0, nullptr},
    {O::Force, "--force", nullptr, OptionKind::Flag, 0, nullptr},
    {O::Verbose, "--verbose", "-v", OptionKind::Flag, 0, nullptr},
    {O::Format, "--format", nullptr, OptionKind::Order, 0, "an order: logical, rx01, rx02 or rx50"},
    {O::Partition, "--partition", nullptr, OptionKind::Number, 0x7fffffffL, "a number"},
    {O::Member, "--member", nullptr, OptionKind::Text, 0, "the name of a file in the archive"},
    {O::Device, "--device", nullptr, OptionKind::Text, 0, "a value"},
    {O::Blocks, "--blocks", nullptr, OptionKind::Number, 65535, "a value"},
    {O::Segments, "--segments", nullptr, OptionKind::Number, 31, "a value"},
    {O::ExtraBytes, "--extra-bytes", nullptr, OptionKind::Number, 998, "a value"},
    {O::VolumeId, "--volume-id", nullptr, OptionKind::Text, 0, "a value"},
    {O::Owner, "--owner", nullptr, OptionKind::Text, 0, "a value"},
    {O::Date, "--date", nullptr, OptionKind::Text, 0, "a value"},
    {O::Name, "--name", nullptr, OptionKind::Text, 0, "a value"},
    {O::Replace, "--replace", nullptr, OptionKind::Flag, 0, nullptr},
    {O::DryRun, "--dry-run", nullptr, OptionKind::Flag, 0, nullptr},
    {O::MountOption, "-o", nullptr, OptionKind::Text, 0, "ro or commit=SECONDS"},
    {O::Foreground, "-f", nullptr, OptionKind::Flag, 0, nullptr},
    {O::Handler, "--handler", nullptr, OptionKind::Text, 0, "a handler's name"},
    {O::Shorten, "--shorten", nullptr, OptionKind::Flag, 0, nullptr},
    {O::Hex, "--hex", nullptr, OptionKind::Flag, 0, nullptr},
    {O::Bytes, "--bytes", nullptr, OptionKind::Flag, 0, nullptr},
    {O::Block, "--block", nullptr, OptionKind::Text, 0, "a block or blocks, N or N-M"},
    {O::To, "--to", nullptr, OptionKind::Text, 0, "a form: logical, rx01, rx02, rx50, imd, gz, xz, zst or bz2"},
    {O::Trailer, "--trailer", nullptr, OptionKind::Flag, 0, nullptr},
    {O::IntoPartition, "--into-partition", nullptr, OptionKind::Number, 0x7fffffffL, "a number"},
    {O::Deleted, "--deleted", nullptr, OptionKind::Flag, 0, nullptr},
    {O::Yes, "--yes", nullptr, OptionKind::Flag, 0, nullptr},
    {O::FreeLost, "--free-lost", nullptr, OptionKind::Flag, 0, nullptr},
};
const std::size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

const CommandRule CommandList[] = {
    {"list", Command::List, 1, 1, nullptr, false, true, 3, {O::All, O::Deleted, O::Json}},
    {"extract", Command::Extract, 1, -1, nullptr, false, true, 5, {O::Folder, O::Lower, O::Text, O::Force, O::Verbose}},
    {"cat", Command::Cat, 2, 2, "cat needs an image and a file's name", false, true, 1, {O::Text}},
    {"check", Command::Check, 1, 1, nullptr, false, true, 0, {}},
    {"info", Command::Info, 1, 1, nullptr, false, true, 1, {O::Json}},
    {"init", Command::Init, 1, 1, nullptr, false, false, 9,
     {O::Device, O::Blocks, O::Format, O::Segments, O::ExtraBytes, O::VolumeId, O::Owner, O::Date, O::Force}},
    {"add", Command::Add, 2, -1, "add needs an image and the files to put on it", false, true, 8,
     {O::Name, O::Shorten, O::Date, O::Text, O::Replace, O::Force, O::DryRun, O::Verbose}},
    {"delete", Command::Delete, 2, -1, "give the names of the files", false, true, 3, {O::Force, O::DryRun, O::Verbose}},
    {"rename", Command::Rename, 3, 3, "rename needs an image, the old name and the new one", true, true, 1, {O::Force}},
    {"protect", Command::Protect, 2, -1, "give the names of the files", false, true, 0, {}},
    {"unprotect", Command::Unprotect, 2, -1, "give the names of the files", false, true, 0, {}},
    {"squeeze", Command::Squeeze, 1, 1, nullptr, false, true, 2, {O::DryRun, O::Verbose}},
    {"mount", Command::Mount, 2, 2, "mount needs an image and the folder to mount it on", true, true, 3,
     {O::MountOption, O::Foreground, O::Lower}},
    {"convert", Command::Convert, 2, 2, "convert needs an image and the new image's name", true, true, 4,
     {O::To, O::Trailer, O::Force, O::IntoPartition}},
    {"dump", Command::Dump, 1, -1, nullptr, false, true, 3, {O::Block, O::Hex, O::Bytes}},
    {"boot", Command::Boot, 2, 2, "boot needs an image and the monitor's file name", true, true, 1, {O::Handler}},
    {"recover", Command::Recover, 2, 2, "recover needs an image and the folder to write into", true, true, 4,
     {O::Json, O::DryRun, O::Lower, O::Force}},
    {"undelete", Command::Undelete, 2, -1, "give the names of the files", false, true, 2, {O::DryRun, O::Verbose}},
    {"repair", Command::Repair, 1, 1, nullptr, false, true, 3, {O::DryRun, O::Yes, O::FreeLost}},
};
const std::size_t CommandCount = sizeof CommandList / sizeof CommandList[0];

const OptionRule& optionRule(OptionName name)
{
    for (const OptionRule& rule : OptionTable)
        if (rule.name == name)
            return rule;
    return OptionTable[0];
}

const CommandRule* commandNamed(const char* name)
{
    for (const CommandRule& rule : CommandList)
        if (std::strcmp(rule.name, name) == 0)
            return &rule;
    return nullptr;
}

bool takesOption(const CommandRule& command, OptionName option)
{
    if (command.volume)
        for (OptionName volume : VolumeOptions)
            if (volume == option)
                return true;
    for (int i = 0; i < command.optionCount; ++i)
        if (command.options[i] == option)
            return true;
    return false;
}
