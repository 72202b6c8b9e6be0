// SPDX-License-Identifier: MIT
// check.cpp - rt11vol check: every finding of the library's check of the volume, one line
// each, in the order of the chain; notes marked as such.
#include "commands.h"

#include <cstdio>

using namespace rt11vol;

namespace {

// What say needs for a line, bundled so that it passes through the single context pointer of
// Volume::check. It holds references only, so it must not outlive the call of writeFindings that
// made it.
struct Checked {
    Output& out;
    const Volume& volume;
};

// Builds the whole line in text first, then writes it. The finding's numbers change their meaning
// with its kind: first is a block for UnreadableBlocks, a byte offset for ShortFloppy and a
// segment for HighestInUse, so each case must read them in its own way.
void say(const Checked& checked, const Finding& finding)
{
    const VolumeEntry* entries = checked.volume.entries().first;
    char text[256];
    char place[48] = "";
    FileName name = "";
    // A negative entry marks a finding about no single entry; place and name then stay empty. The
    // cases below that index entries with finding.entry count on its being 0 or more for their
    // kinds.
    if (finding.entry >= 0) {
        const VolumeEntry& entry = entries[finding.entry];
        describePlace(entry, place, sizeof place);
        hostNameOf(entry, false, name);
    }
    // The format %llu takes an unsigned long long, while std::uint64_t is a plain unsigned long on
    // some platforms, so each such value is cast on its way to snprintf.
    const auto ull = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    switch (finding.kind) {
    case FindingKind::HomeBlockDirectory:
        std::snprintf(text, sizeof text, "home block: its first directory block is %llu, not %ld", ull(finding.first),
                      FirstSegmentBlock);
        break;
    case FindingKind::UnreadableBlocks:
        std::snprintf(text, sizeof text, "blocks %llu to %llu: the image marks sectors of them unreadable",
                      ull(finding.first), ull(finding.last));
        break;
    case FindingKind::ShortFloppy:
        std::snprintf(text, sizeof text,
                      "the image ends at byte %llu of the %s floppy's %llu; the rest reads as zeros, as an emulator "
                      "reads it",
                      ull(finding.first), orderName(checked.volume.medium().order), ull(finding.last));
        break;
    case FindingKind::WalkProblem:
        // This kind has to carry a problem, since the pointer is followed without a test.
        describeProblem(checked.volume.summary(), *finding.problem, text, sizeof text);
        break;
    case FindingKind::DataNotFollowing:
        std::snprintf(text, sizeof text, "segment %d: its data start at block %llu, but segment %d's end at block %llu",
                      finding.segment, ull(finding.first), finding.other, ull(finding.last));
        break;
    case FindingKind::TentativeFile:
        // The space before the name is printed only when there is a name: "a tentative file A.TMP
        // of 12 blocks", or "a tentative file of 12 blocks" without a double space.
        std::snprintf(text, sizeof text,
                      "%s: a tentative file%s%s of %u blocks, left by a write that did not finish; its blocks are free",
                      place, name[0] != '\0' ? " " : "", name, unsigned(entries[finding.entry].length));
        break;
    case FindingKind::UnusedRad50: {
        const VolumeEntry& entry = entries[finding.entry];
        std::snprintf(text, sizeof text, "%s: the name words %u, %u and %u hold RADIX-50 codes that RT-11 never writes",
                      place, unsigned(entry.name[0]), unsigned(entry.name[1]), unsigned(entry.type));
        break;
    }
    case FindingKind::PastImageEnd: {
        const VolumeEntry& entry = entries[finding.entry];
        // The last block is the start plus the length less one: a file of 20 blocks from block 790
        // takes blocks 790 to 809. The sum is made in 64 bits, so it does not wrap however far the
        // entry reaches.
        std::snprintf(text, sizeof text, "%s: %s runs past the end of the image: it takes blocks %u to %llu, the image "
                      "has %llu",
                      place, name, unsigned(entry.startBlock), ull(entry.startBlock + std::uint64_t(entry.length) - 1),
                      ull(finding.first));
        break;
    }
    case FindingKind::SameName: {
        // A second buffer, because place already holds the position of the later file and both
        // stand in one line. Here finding.other is the index of an entry, whereas for
        // DataNotFollowing it is a segment number.
        char earlierPlace[48];
        describePlace(entries[finding.other], earlierPlace, sizeof earlierPlace);
        std::snprintf(text, sizeof text, "%s: %s has the same name as the file at %s", place, name, earlierPlace);
        break;
    }
    case FindingKind::SameBadName: {
        char earlierPlace[48];
        describePlace(entries[finding.other], earlierPlace, sizeof earlierPlace);
        std::snprintf(text, sizeof text, "%s: %s has the same name as the file at %s, as RT-11 names files over bad "
                      "blocks", place, name, earlierPlace);
        break;
    }
    case FindingKind::PastLastBlock: {
        const VolumeEntry& entry = entries[finding.entry];
        // The finding gives the first block that is too high, so the last allowed one is one less:
        // 65536 is shown as 65535. An empty area is called that even if its entry has a name, and
        // a file without one is "an entry".
        std::snprintf(text, sizeof text, "%s: %s runs past block %llu, the last a volume can have: it ends at block %llu",
                      place, entry.kind == EntryKind::Empty ? "an empty area" : name[0] != '\0' ? name : "an entry",
                      ull(finding.first - 1), ull(entry.startBlock + std::uint64_t(entry.length) - 1));
        break;
    }
    case FindingKind::HighestInUse:
        std::snprintf(text, sizeof text, "segment 1: the highest segment in use is %llu, but the chain reaches segment %llu",
                      ull(finding.first), ull(finding.last));
        break;
    case FindingKind::OrderGuessed:
        std::snprintf(text, sizeof text,
                      "the sector order is a guess: the image could be a floppy in physical order, but no order makes "
                      "sense of its directory; it is read in logical order");
        break;
    }
    // The mark is written apart from the text, so a kind is worded the same whether it is a note
    // or a problem.
    if (finding.isNote)
        checked.out.text("note: ");
    checked.out.text(text);
    checked.out.character('\n');
}

} // namespace

int writeFindings(Output& out, const Volume& volume)
{
    Checked checked{out, volume};
    return volume.check([](void* context, const Finding& finding) { say(*static_cast<Checked*>(context), finding); },
                        &checked);
}

int checkVolume(Run& run)
{
    const int problems = writeFindings(run.out, run.volume());
    // Buffered output may fail only when it is flushed, so this comes before the status is
    // settled; otherwise a list cut short could end in success.
    if (!run.out.flush())
        run.report.trouble("cannot write to standard output");
    // Problems raise the status without a message, as their lines have already been written.
    if (problems > 0)
        run.report.raise(ExitTrouble);
    return run.report.exitStatus();
}
