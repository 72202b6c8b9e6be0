// SPDX-License-Identifier: MIT
// list.cpp - rt11vol list: the volume's header, its files in directory order and the totals,
// as text for people or as one JSON object for programs.
#include "commands.h"
#include "file_names.h"
#include "text_output.h"

#include <cstring>

using namespace rt11vol;

namespace {

constexpr int NameWidth = 12;
constexpr int BlocksWidth = 6;
constexpr int DateWidth = 10;
constexpr int StartWidth = 6;

struct Totals {
    unsigned long long files;
    unsigned long long usedBlocks;
    unsigned long long freeBlocks;
};

Totals totalsOf(const Volume& volume)
{
    Totals totals{0, 0, 0};
    for (int i = 0; i < volume.entryCount; ++i) {
        const VolumeEntry& entry = volume.entries[i];
        if (entry.kind == EntryKind::Permanent) {
            ++totals.files;
            totals.usedBlocks += entry.length;
        } else if (entry.kind == EntryKind::Empty) {
            totals.freeBlocks += entry.length;
        }
    }
    return totals;
}

// YYYY-MM-DD, or nothing for no date; true when there was one.
bool formatDate(std::uint16_t word, char (&text)[11])
{
    const VolumeDate date = decodeVolumeDate(word);
    if (date.state != DateState::Valid) {
        text[0] = '\0';
        return false;
    }
    const int fields[3] = {date.date.year, date.date.month, date.date.day};
    text[0] = char('0' + fields[0] / 1000);
    text[1] = char('0' + fields[0] / 100 % 10);
    text[2] = char('0' + fields[0] / 10 % 10);
    text[3] = char('0' + fields[0] % 10);
    text[4] = '-';
    text[5] = char('0' + fields[1] / 10);
    text[6] = char('0' + fields[1] % 10);
    text[7] = '-';
    text[8] = char('0' + fields[2] / 10);
    text[9] = char('0' + fields[2] % 10);
    text[10] = '\0';
    return true;
}

void outCount(unsigned long long count, const char* one, const char* many)
{
    outNumber(count);
    outChar(' ');
    outText(count == 1 ? one : many);
}

void listText(const Volume& volume, const ListOptions& options)
{
    const VolumeSummary& summary = volume.summary;
    outText("Volume ");
    outText(volume.path);
    outText("\nDirectory: ");
    outCount(summary.segmentsAllocated, "segment allocated", "segments allocated");
    outText(", highest in use ");
    outNumber(summary.highestInUse);
    outText(", ");
    outNumber(unsigned(summary.segmentsRead));
    outText(" read, ");
    outCount(summary.extraBytes, "extra byte per entry\n\n", "extra bytes per entry\n\n");
    Line().left("Name", NameWidth).text("Blocks  ").left("Date", DateWidth).text("   Start  Flags\n").send();

    for (int i = 0; i < volume.entryCount; ++i) {
        const VolumeEntry& entry = volume.entries[i];
        if (entry.kind != EntryKind::Permanent && !options.all)
            continue;
        FileName name = "";
        if (entry.kind == EntryKind::Permanent || entry.kind == EntryKind::Tentative)
            hostNameOf(entry, false, name);
        Line row;
        // A tentative entry has the name of the file that was being written, if any.
        row.left(entry.kind == EntryKind::Empty                     ? "<empty>"
                 : entry.kind == EntryKind::Unknown                 ? "<unknown>"
                 : entry.kind == EntryKind::Tentative && !name[0] ? "<tentative>"
                                                                    : name,
                 NameWidth);
        row.number(entry.length, BlocksWidth).text("  ");
        char date[11] = "";
        if (entry.kind == EntryKind::Permanent || entry.kind == EntryKind::Tentative)
            formatDate(entry.date, date);
        row.left(date, DateWidth).text("  ").number(entry.startBlock, StartWidth);
        if (entry.kind == EntryKind::Tentative) {
            row.text("  tentative");
        } else if (entry.kind == EntryKind::Unknown) {
            static constexpr char Hex[] = "0123456789abcdef";
            const char status[6] = {'0', 'x', Hex[entry.status >> 12 & 15], Hex[entry.status >> 8 & 15],
                                    Hex[entry.status >> 4 & 15], Hex[entry.status & 15]};
            row.text("  status ").text(status, sizeof status);
        } else if (entry.isProtected || entry.isReadOnly) {
            row.text("  ");
            if (entry.isProtected)
                row.character('P');
            if (entry.isReadOnly)
                row.character('R');
        }
        row.character('\n').send();
    }

    const Totals totals = totalsOf(volume);
    outChar('\n');
    outCount(totals.files, "file, ", "files, ");
    outCount(totals.usedBlocks, "block used, ", "blocks used, ");
    outCount(totals.freeBlocks, "block free\n", "blocks free\n");
}

const char* kindName(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Permanent:
        return "permanent";
    case EntryKind::Tentative:
        return "tentative";
    case EntryKind::Empty:
        return "empty";
    case EntryKind::Unknown:
        break;
    }
    return "unknown";
}

// A run of characters without the spaces around it.
struct Trimmed {
    const char* text;
    std::size_t length;
};

Trimmed trimmed(const char* text, std::size_t count)
{
    std::size_t first = 0;
    while (first < count && text[first] == ' ')
        ++first;
    std::size_t last = count;
    while (last > first && text[last - 1] == ' ')
        --last;
    return Trimmed{text + first, last - first};
}

void outJsonNumberField(const char* key, unsigned long long value)
{
    outText(key);
    outNumber(value);
}

void listJson(const Volume& volume)
{
    const VolumeSummary& summary = volume.summary;
    outText("{\"image\": ");
    outJsonString(volume.path);
    outJsonNumberField(",\n \"segments\": {\"allocated\": ", summary.segmentsAllocated);
    outJsonNumberField(", \"highest\": ", summary.highestInUse);
    outJsonNumberField(", \"extraBytes\": ", summary.extraBytes);
    outJsonNumberField(", \"read\": ", unsigned(summary.segmentsRead));
    outText("},\n \"entries\": [");
    for (int i = 0; i < volume.entryCount; ++i) {
        const VolumeEntry& entry = volume.entries[i];
        // The name and type are RADIX-50 characters, which a JSON string takes as they are.
        FileName display;
        formatDisplayName(entry.name[0], entry.name[1], entry.type, display);
        const Trimmed name = trimmed(display, 6);
        const Trimmed type = trimmed(display + 7, 3);
        Line line;
        line.text(i == 0 ? "\n  " : ",\n  ", 4 - (i == 0))
            .text("{\"segment\": ").number(unsigned(entry.segment))
            .text(", \"slot\": ").number(unsigned(entry.slot + 1))
            .text(", \"kind\": \"").text(kindName(entry.kind), std::strlen(kindName(entry.kind)))
            .text("\", \"status\": ").number(entry.status)
            .text(", \"name\": \"").text(name.text, name.length)
            .text("\", \"type\": \"").text(type.text, type.length)
            .text("\", \"blocks\": ").number(entry.length)
            .text(", \"start\": ").number(entry.startBlock);
        char date[11];
        if (formatDate(entry.date, date))
            line.text(", \"date\": \"").text(date, 10).character('"');
        else
            line.text(", \"date\": null");
        if (entry.isProtected)
            line.text(", \"protected\": true");
        else
            line.text(", \"protected\": false");
        if (entry.isReadOnly)
            line.text(", \"readOnly\": true}");
        else
            line.text(", \"readOnly\": false}");
        line.send();
    }
    outText(volume.entryCount == 0 ? "],\n" : "\n ],\n");

    const Totals totals = totalsOf(volume);
    outJsonNumberField(" \"files\": ", totals.files);
    outJsonNumberField(", \"usedBlocks\": ", totals.usedBlocks);
    outJsonNumberField(", \"freeBlocks\": ", totals.freeBlocks);
    outText(",\n \"problems\": [");
    for (int i = 0; i < volume.problemCount; ++i) {
        char text[160];
        describeProblem(volume.problems[i], text, sizeof text);
        outText(i == 0 ? "\n  " : ",\n  ");
        outJsonString(text);
    }
    outText(volume.problemCount == 0 ? "]}\n" : "\n ]}\n");
}

} // namespace

int listVolume(Volume& volume, const ListOptions& options)
{
    reportWalkProblems(volume);
    if (options.json)
        listJson(volume);
    else
        listText(volume, options);
    if (!flushOutput())
        reportTrouble(volume, "cannot write the listing to standard output");
    return volume.exitStatus;
}
