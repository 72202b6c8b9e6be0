// SPDX-License-Identifier: MIT
// list.cpp - rt11vol list: the volume's header, its files in directory order and the totals,
// as text for people or as one JSON object for programs.
#include "commands.h"

#include <cstring>

using namespace rt11vol;

namespace {

// These widths set both the heading and the rows, so a change here means checking the literal
// heading text too: "Blocks  " is 8 characters, which is BlocksWidth plus the two spaces after the
// number, and "   Start" is 8, two spaces plus StartWidth.
constexpr int NameWidth = 12;
constexpr int BlocksWidth = 6;
constexpr int DateWidth = 10;
constexpr int StartWidth = 6;

// The nouns carry whatever follows them, punctuation and line ends included, so a caller passes
// "file, " and "files, ". Only a count of exactly 1 takes the singular; 0 reads "0 files, ".
void outCount(Output& out, unsigned long long count, const char* one, const char* many)
{
    out.number(count);
    out.character(' ');
    out.text(count == 1 ? one : many);
}

// Writes the header, one row for each entry chosen, then the totals. It does not flush: listVolume
// does, once, after either form of listing.
void listText(Run& run, const ListOptions& options)
{
    Output& out = run.out;
    const VolumeSummary& summary = run.volume().summary();
    out.text("Volume ");
    out.text(run.report.imagePath());
    out.text("\nDirectory: ");
    outCount(out, summary.segmentsAllocated, "segment allocated", "segments allocated");
    out.text(", highest in use ");
    out.number(summary.highestInUse);
    out.text(", ");
    out.number(unsigned(summary.segmentsRead));
    out.text(" read, ");
    outCount(out, summary.extraBytes, "extra byte per entry\n\n", "extra bytes per entry\n\n");
    Line(out).left("Name", NameWidth).text("Blocks  ").left("Date", DateWidth).text("   Start  Flags\n").send();

    // Without --all only permanent files get a row. The totals below come from the volume and not
    // from these rows, so they are the same with or without it.
    for (const VolumeEntry& entry : run.entries()) {
        if (entry.kind != EntryKind::Permanent && !options.all)
            continue;
        // Stays empty for the kinds that get a label instead. A tentative entry whose name comes
        // out empty is told by its first character being null.
        FileName name = "";
        if (entry.kind == EntryKind::Permanent || entry.kind == EntryKind::Tentative)
            hostNameOf(entry, false, name);
        Line row(out);
        // A tentative entry has the name of the file that was being written, if any.
        row.left(entry.kind == EntryKind::Empty                     ? "<empty>"
                 : entry.kind == EntryKind::Unknown                 ? "<unknown>"
                 : entry.kind == EntryKind::Tentative && !name[0] ? "<tentative>"
                                                                    : name,
                 NameWidth);
        row.number(entry.length, BlocksWidth).text("  ");
        // Ten characters of YYYY-MM-DD and the terminator. Left empty for empty and unknown
        // entries, it is still padded to DateWidth, which keeps the Start column in line.
        char date[11] = "";
        if (entry.kind == EntryKind::Permanent || entry.kind == EntryKind::Tentative)
            formatVolumeDate(entry.date, date);
        row.left(date, DateWidth).text("  ").number(entry.startBlock, StartWidth);
        // The first case that fits wins: a tentative or unknown entry shows that and never its P
        // or R flags.
        if (entry.kind == EntryKind::Tentative) {
            row.text("  tentative");
        } else if (entry.kind == EntryKind::Unknown) {
            static constexpr char Hex[] = "0123456789abcdef";
            // Four hex digits, the highest first: a status of 2623 gives 0, a, 3 and f, so
            // "0x0a3f". The array has no terminator, hence the explicit length when it is added to
            // the row.
            const char status[6] = {'0', 'x', Hex[entry.status >> 12 & 15], Hex[entry.status >> 8 & 15],
                                    Hex[entry.status >> 4 & 15], Hex[entry.status & 15]};
            row.text("  status ").text(status, sizeof status);
        } else if (entry.isProtected || entry.isReadOnly) {
            row.text("  ");
            // Two separate tests, so an entry with both flags shows "PR".
            if (entry.isProtected)
                row.character('P');
            if (entry.isReadOnly)
                row.character('R');
        }
        row.character('\n').send();
    }

    const Totals totals = run.volume().totals();
    out.character('\n');
    outCount(out, totals.files, "file, ", "files, ");
    outCount(out, totals.usedBlocks, "block used, ", "blocks used, ");
    outCount(out, totals.freeBlocks, "block free\n", "blocks free\n");
}

// Gives the words that the JSON listing uses for "kind"; programs read them, so changing one
// changes the format. A value outside the cases falls through to "unknown".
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
    // Points into the caller's buffer and is not terminated at length: use it only with the
    // length, and only while that buffer lives.
    const char* text;
    std::size_t length;
};

// Spaces inside the run stay. A run of nothing but spaces moves first up to count, and the test
// last > first then ends at a length of 0.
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

// The key brings all the punctuation before the number: the comma, the quotes, the colon, and
// where needed the brace that opens an object or the quote that closes the string before.
void outJsonNumberField(Output& out, const char* key, unsigned long long value)
{
    out.text(key);
    out.number(value);
}

} // namespace

// Writes the whole object piece by piece, so the order of the calls is the order of the JSON.
// Entries of every kind are listed, as no --all reaches this function. The caller flushes.
void writeListJson(Output& out, const Volume& volume, const char* imageName)
{
    const Medium& medium = volume.medium();
    const VolumeSummary& summary = volume.summary();
    out.text("{\"image\": ");
    out.jsonString(imageName);
    char containers[64];
    describeContainers(medium, containers, sizeof containers);
    out.text(",\n \"layout\": {\"container\": \"");
    out.text(containers);
    out.text("\", \"order\": \"");
    out.text(orderName(medium.order));
    outJsonNumberField(out, "\", \"partition\": ", static_cast<unsigned long long>(medium.partition));
    outJsonNumberField(out, ", \"blocks\": ", medium.volumeBlocks);
    out.character('}');
    outJsonNumberField(out, ",\n \"segments\": {\"allocated\": ", summary.segmentsAllocated);
    outJsonNumberField(out, ", \"highest\": ", summary.highestInUse);
    outJsonNumberField(out, ", \"extraBytes\": ", summary.extraBytes);
    outJsonNumberField(out, ", \"read\": ", unsigned(summary.segmentsRead));
    out.text("},\n \"entries\": [");
    const EntryRange entries = volume.entries();
    const int entryCount = int(entries.last - entries.first);
    for (int i = 0; i < entryCount; ++i) {
        const VolumeEntry& entry = entries.first[i];
        // The name and type are RADIX-50 characters, which a JSON string takes as they are.
        FileName display;
        // The display name has fixed columns: six for the name, one between, three for the type.
        // "AB    " therefore becomes "AB", and a blank type becomes an empty string.
        formatDisplayName(entry.name[0], entry.name[1], entry.type, display);
        const Trimmed name = trimmed(display, 6);
        const Trimmed type = trimmed(display + 7, 3);
        Line line(out);
        // The separator's length is given by hand: "\n  " is 3 characters for the first entry,
        // ",\n  " is 4 for the others. Slots count from 0 in memory and from 1 in the listing.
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
        // Asked for every kind of entry, unlike in the text listing; the result decides between a
        // string of ten characters and null.
        if (formatVolumeDate(entry.date, date))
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
    // With no entries the bracket closes at once, giving "[]".
    out.text(entryCount == 0 ? "],\n" : "\n ],\n");

    const Totals totals = volume.totals();
    outJsonNumberField(out, " \"files\": ", totals.files);
    outJsonNumberField(out, ", \"usedBlocks\": ", totals.usedBlocks);
    outJsonNumberField(out, ", \"freeBlocks\": ", totals.freeBlocks);
    out.text(",\n \"problems\": [");
    int problemCount = 0;
    const Problem* problems = volume.problems(problemCount);
    for (int i = 0; i < problemCount; ++i) {
        char text[160];
        describeProblem(volume, problems[i], text, sizeof text);
        out.text(i == 0 ? "\n  " : ",\n  ");
        out.jsonString(text);
    }
    out.text(problemCount == 0 ? "]}\n" : "\n ]}\n");
}

// Problems are reported before the listing is written. The flush comes before the exit status is
// read, so that a failed write can still count in it.
int listVolume(Run& run, const ListOptions& options)
{
    if (options.deleted)
        return listDeletedFiles(run, options);
    reportProblems(run, true);
    if (options.json)
        writeListJson(run.out, run.volume(), run.report.imagePath());
    else
        listText(run, options);
    if (!run.out.flush())
        run.report.trouble("cannot write the listing to standard output");
    return run.report.exitStatus();
}
