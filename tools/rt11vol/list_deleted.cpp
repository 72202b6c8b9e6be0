// SPDX-License-Identifier: MIT
// list_deleted.cpp - rt11vol list --deleted: the deleted files whose entries still hold a name,
// and whether undelete can bring each back, as text or as one JSON object.
#include "commands.h"

#include <rt11vol/recovery.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace rt11vol;

namespace {

// Why a deleted file cannot be brought back, or null: a file of its name is on the volume, it
// runs past the end of the image, or one entered after it may hold its first blocks.
const char* refusalOf(EntryRange entries, std::uint64_t imageBlocks, const DeletedFile& file, char (&text)[64])
{
    // A name is compared as its three encoded words, two for the name and one for the type. Only
    // permanent entries stand in the way. The tests run in order and the first that applies gives
    // the reason, so a file with several obstacles shows one.
    for (const VolumeEntry& entry : entries)
        if (entry.kind == EntryKind::Permanent && entry.name[0] == file.entry->name[0] &&
            entry.name[1] == file.entry->name[1] && entry.type == file.entry->type)
            return "a file of its name is on the volume";
    // The sum is made in 64 bits so that it cannot wrap. A file may end exactly at the end: start
    // 480 and length 20 fit an image of 500 blocks, length 21 does not.
    if (file.entry->startBlock + std::uint64_t(file.entry->length) > imageBlocks)
        return "it runs past the end of the image";
    if (file.takenBy == nullptr)
        return nullptr;
    if (file.takenBy->kind == EntryKind::Tentative)
        return "a tentative file may hold its first blocks";
    FileName name;
    hostNameOf(*file.takenBy, false, name);
    // Only this reason is built in the caller's buffer; the others are literals. The result must
    // be used before the buffer is reused or goes away.
    std::snprintf(text, sizeof text, "%s may hold its first blocks", name);
    return text;
}

} // namespace

// One loop serves both forms, which differ in heading, row and ending. The block total is printed
// in the text form only.
int listDeletedFiles(Run& run, const ListOptions& options)
{
    reportProblems(run);
    Output& out = run.out;
    std::vector<DeletedFile> deleted;
    findDeletedFiles(run.entries(), deleted);
    unsigned long long blocks = 0;
    if (options.json) {
        out.text("{\"image\": ");
        out.jsonString(run.report.imagePath());
        out.text(",\n \"deleted\": [");
    } else {
        out.text("Volume ");
        out.text(run.report.imagePath());
        out.text("\nDeleted files whose entries still hold a name:\n\n");
        Line(out).left("Name", 12).text("Blocks  ").left("Date", 10).text("   Start  Restorable\n").send();
    }
    for (std::size_t i = 0; i < deleted.size(); ++i) {
        const VolumeEntry& entry = *deleted[i].entry;
        FileName name;
        hostNameOf(entry, false, name);
        char date[11];
        // The result is not looked at: an empty string stands for no date, which the JSON form
        // turns into null and the text form into a blank column.
        formatVolumeDate(entry.date, date);
        char text[64];
        // The division drops an incomplete block at the end of the image, so a file reaching into
        // one is refused.
        const char* refusal = refusalOf(run.entries(), run.image().size / BlockSize, deleted[i], text);
        // Added whatever the refusal, so the total also covers files that cannot be brought back.
        blocks += entry.length;
        if (options.json) {
            Line line(out);
            line.text(i == 0 ? "\n  " : ",\n  ", 4 - (i == 0)).text("{\"segment\": ").number(unsigned(entry.segment));
            line.text(", \"slot\": ").number(unsigned(entry.slot + 1)).text(", \"name\": \"").text(name, std::strlen(name));
            line.text("\", \"blocks\": ").number(entry.length).text(", \"start\": ").number(entry.startBlock);
            if (date[0] != '\0')
                line.text(", \"date\": \"").text(date, 10).character('"');
            else
                line.text(", \"date\": null");
            if (refusal == nullptr)
                line.text(", \"restorable\": true, \"why\": null}");
            else
                line.text(", \"restorable\": false, \"why\": \"").text(refusal, std::strlen(refusal)).text("\"}");
            // The JSON row is complete here; going on would add a text row to the object.
            continue;
        }
        Line row(out);
        row.left(name, 12).number(entry.length, 6).text("  ").left(date, 10).text("  ").number(entry.startBlock, 6);
        if (refusal == nullptr)
            row.text("  yes\n");
        else
            row.text("  no: ").text(refusal, std::strlen(refusal)).character('\n');
    }
    if (options.json) {
        out.text(deleted.empty() ? "]}\n" : "\n ]}\n");
    } else {
        out.character('\n');
        out.number(deleted.size());
        out.text(deleted.size() == 1 ? " deleted file, " : " deleted files, ");
        out.number(blocks);
        out.text(blocks == 1 ? " block\n" : " blocks\n");
    }
    // The status is read after the flush, so a listing that could not be written is reported
    // first.
    if (!run.out.flush())
        run.report.trouble("cannot write the listing to standard output");
    return run.report.exitStatus();
}
