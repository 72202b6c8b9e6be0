// SPDX-License-Identifier: MIT
// change.cpp - a change to a volume, all or nothing. Data go only into blocks that are free
// before and after; the old bytes of every block the change overwrites go into a journal next
// to the image, flushed with its folder, before the first of them is written; the journal
// goes once the change is on the disk. Whoever opens the image next rolls back a journal that
// is whole, and removes one that is not (nothing was overwritten then).
#include "change.h"

#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace rt11vol;

namespace {

constexpr unsigned WriterWait = 0;        // a second writer is told at once

char journalPath[4200];

// Writes the journal's pieces back into the image and flushes it; 0 or an errno.
int rollBack(HostImage& image, const Journal& journal)
{
    Image file = writableImageOfHostFile(image);
    for (const JournalPiece& piece : journal.pieces) {
        const Transfer put = writeImageBytes(file, piece.offset, piece.bytes.data(), piece.bytes.size());
        if (put.bytes < piece.bytes.size())
            return put.error != 0 ? put.error : EIO;
        // A piece past the old end grows the file: the image's size follows.
        const long long end = static_cast<long long>(piece.offset + piece.bytes.size());
        if (end > image.size)
            image.size = end;
    }
    return syncHostImage(image);
}

// The old bytes of a run of volume blocks as the image file holds them: one piece when they
// lie in order, a piece a sector on a floppy in physical order.
void journalBlocks(const Run& run, std::uint32_t first, std::uint32_t count, Journal& journal)
{
    if (run.medium.order == SectorOrder::Logical) {
        FilePiece start[4];
        piecesOfBlock(run.medium, first, start);
        JournalPiece piece{start[0].offset, std::vector<std::uint8_t>(std::size_t(count) * BlockSize, 0)};
        // Past the end of the file there is nothing; zeros are what the blocks read as there.
        readImageBytes(run.medium.content, piece.offset, piece.bytes.data(), piece.bytes.size());
        journal.pieces.push_back(std::move(piece));
        return;
    }
    for (std::uint32_t block = first; block < first + count; ++block) {
        FilePiece pieces[4];
        const int n = piecesOfBlock(run.medium, block, pieces);
        for (int k = 0; k < n; ++k) {
            JournalPiece piece{pieces[k].offset, std::vector<std::uint8_t>(pieces[k].bytes, 0)};
            readImageBytes(run.medium.content, piece.offset, piece.bytes.data(), piece.bytes.size());
            journal.pieces.push_back(std::move(piece));
        }
    }
}

// Reads every segment's place, 1 to the segments allocated, as it is now.
void readSegmentPlaces(Run& run)
{
    std::memset(run.segmentBytes, 0, sizeof run.segmentBytes);
    for (int number = 1; number <= run.plan.segmentsAllocated && number <= MaxSegments; ++number)
        readBlocks(run.image, std::uint32_t(FirstSegmentBlock + 2 * (number - 1)), 2, run.segmentBytes[number - 1]);
}

int writeBlocksOf(Run& run, std::uint32_t block, std::uint32_t count, const std::uint8_t* bytes)
{
    return writeVolumeBlocks(run.medium, block, count, bytes);
}

} // namespace

const PlannedEntry& plannedEntry(const Run& run, EntryPlace place)
{
    return run.plan.segments[place.segment].entries[place.slot];
}

void plannedName(const PlannedEntry& entry, char* name, std::size_t size)
{
    char display[NameBufferSize];
    formatDisplayName(entry.name[0], entry.name[1], entry.type, display);
    std::size_t length = 0;
    for (int i = 0; i < 6 && length + 1 < size; ++i)
        if (display[i] != ' ')
            name[length++] = display[i];
    if (std::memcmp(display + 7, "   ", 3) != 0 && length + 1 < size)
        name[length++] = '.';
    for (int i = 7; i < 10 && length + 1 < size; ++i)
        if (display[i] != ' ')
            name[length++] = display[i];
    name[length] = '\0';
}

int recoverJournal(Run& run, HostImage& image)
{
    Reporter& report = run.report;
    journalPathOf(report.imagePath(), journalPath, sizeof journalPath);
    std::vector<std::uint8_t> bytes;
    bool exists = false;
    if (const int error = readJournalFile(journalPath, bytes, exists)) {
        report.failure("cannot read the journal %s: %s", journalPath, errorText(error));
        return report.exitStatus();
    }
    if (!exists)
        return ExitSuccess;
    Journal journal;
    if (!decodeJournal(bytes, journal)) {
        // Torn: it was being written, so nothing of the change was overwritten yet.
        if (const int error = removeJournalFile(journalPath)) {
            report.failure("cannot remove the torn journal %s: %s", journalPath, errorText(error));
            return report.exitStatus();
        }
        report.note("removed the journal of a change that did not begin; the volume is as it was");
        return ExitSuccess;
    }
    if (!image.identity.known || journal.imageVolume != image.identity.volume ||
        journal.imageFile != image.identity.file) {
        report.failure("the journal %s is not this image's (it was made for another file); it is left alone",
                       journalPath);
        return report.exitStatus();
    }
    if (const int error = rollBack(image, journal)) {
        report.failure("cannot roll back the change that did not finish: %s; the journal %s is kept", errorText(error),
                       journalPath);
        return report.exitStatus();
    }
    if (const int error = removeJournalFile(journalPath)) {
        report.failure("rolled back a change that did not finish, but cannot remove its journal %s: %s", journalPath,
                       errorText(error));
        return report.exitStatus();
    }
    report.note("rolled back a change that did not finish; the volume is as it was before it");
    return ExitSuccess;
}

int openVolumeForChange(Run& run, const VolumeOptions& options)
{
    Reporter& report = run.report;
    int error = 0;
    switch (openHostImageForWriting(report.imagePath(), run.host, error)) {
    case ImageOpening::Opened:
        break;
    case ImageOpening::Failed:
        report.failure("cannot open for writing: %s", errorText(error));
        return report.exitStatus();
    case ImageOpening::NotAFile:
        report.failure("not a regular file: only an image file is changed in place");
        return report.exitStatus();
    }
    run.writable = true;
    switch (lockHostImage(run.host, true, WriterWait, error)) {
    case Locking::Locked:
        break;
    case Locking::InUse:
        report.failure("image is in use: another rt11vol is working on it");
        return report.exitStatus();
    case Locking::Failed:
        report.failure("cannot lock the image: %s", errorText(error));
        return report.exitStatus();
    }
    if (recoverJournal(run, run.host) != ExitSuccess)
        return report.exitStatus();
    // After any rollback, which keeps the image's size up to date.
    run.file = writableImageOfHostFile(run.host);
    if (const int status = openMediumOfRun(run, options, true))
        return status;
    if (!canWriteInPlace(run.medium)) {
        report.failure("the image is in a %s container, which cannot be changed in place: unpack it first",
                       containerName(run.medium.containers[run.medium.containerCount - 1]));
        return report.exitStatus();
    }
    // A volume with problems is not changed: what a change would do to it is not known.
    if (report.exitStatus() != ExitSuccess || countFindings(run) > 0) {
        report.failure("the directory has problems, so nothing is written (run rt11vol check)");
        return report.exitStatus();
    }
    std::uint64_t blocks = run.medium.volumeBlocks;
    if (run.medium.order == SectorOrder::Logical && run.directory.segmentCount > 0) {
        // A short image in block order: the volume is as large as its directory says.
        const VolumeSegment& last = run.directory.segments[run.directory.segmentCount - 1];
        if (last.endBlock > blocks)
            blocks = last.endBlock;
    }
    if (!planOf(run.directory, blocks, run.plan)) {
        report.failure("the directory cannot be read whole, so nothing is written (run rt11vol check)");
        return report.exitStatus();
    }
    readSegmentPlaces(run);
    return ExitSuccess;
}

int commitChange(Run& run, const std::vector<DataWrite>& data, const std::vector<BlockMove>& moves)
{
    Reporter& report = run.report;
    if (const char* problem = planProblem(run.plan)) {
        report.trouble("the change would leave %s, so nothing was written", problem);
        return report.exitStatus();
    }
    // The directory blocks that change, in their new bytes.
    static std::uint8_t newSegments[MaxSegments][2 * BlockSize];
    bool changed[MaxSegments][2] = {};
    for (int k = 0; k < run.plan.segmentCount; ++k) {
        const int number = run.plan.segments[k].number;
        std::memcpy(newSegments[number - 1], run.segmentBytes[number - 1], 2 * BlockSize);
        encodeSegment(run.plan, k, run.segmentBytes, newSegments[number - 1]);
        for (int half = 0; half < 2; ++half)
            changed[number - 1][half] = std::memcmp(newSegments[number - 1] + half * BlockSize,
                                                    run.segmentBytes[number - 1] + half * BlockSize, BlockSize) != 0;
    }

    // 1. The data, into blocks that are free before and after: nothing that stays is touched.
    // Files that follow one another on the volume go in one write.
    std::vector<DataWrite> sorted = data;
    std::sort(sorted.begin(), sorted.end(), [](const DataWrite& a, const DataWrite& b) { return a.block < b.block; });
    std::vector<std::uint8_t> run_;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        std::uint32_t end = sorted[i].block + sorted[i].blocks;
        while (j < sorted.size() && sorted[j].block == end)
            end += sorted[j++].blocks;
        const std::uint8_t* bytes = sorted[i].bytes;
        if (j > i + 1) {
            run_.clear();
            for (std::size_t k = i; k < j; ++k)
                run_.insert(run_.end(), sorted[k].bytes, sorted[k].bytes + std::size_t(sorted[k].blocks) * BlockSize);
            bytes = run_.data();
        }
        if (const int error = writeBlocksOf(run, sorted[i].block, end - sorted[i].block, bytes)) {
            report.trouble("cannot write the data: %s; the volume is as it was", errorText(error));
            return report.exitStatus();
        }
        i = j;
    }
    if (!data.empty())
        if (const int error = syncHostImage(run.host)) {
            report.trouble("cannot flush the data to the disk: %s; the volume is as it was", errorText(error));
            return report.exitStatus();
        }

    // Squeeze's moves are made in memory on the blocks they touch, read once: what the volume
    // will hold there, to be written in one piece after the journal has the old bytes.
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::vector<std::uint8_t> moved;
    if (!moves.empty()) {
        low = moves.front().to;
        for (const BlockMove& move : moves) {
            low = std::min(low, move.to);
            high = std::max(high, std::max(move.from, move.to) + move.blocks);
        }
        moved.assign(std::size_t(high - low) * BlockSize, 0);
        const Transfer read = readBlocks(run.image, low, high - low, moved.data());
        if (read.bytes < moved.size() && read.error != 0) {
            report.trouble("cannot read the files to move: %s; the volume is as it was",
                           readErrorText(read.error));
            return report.exitStatus();
        }
        for (const BlockMove& move : moves)
            std::memmove(moved.data() + std::size_t(move.to - low) * BlockSize,
                         moved.data() + std::size_t(move.from - low) * BlockSize, std::size_t(move.blocks) * BlockSize);
        // Only blocks up to the last one written change.
        high = low;
        for (const BlockMove& move : moves)
            high = std::max(high, move.to + move.blocks);
    }

    // 2. The journal: the old bytes of every block that is overwritten and held something: a
    // block that was free needs nothing back, as nothing names it.
    Journal journal{run.host.identity.volume, run.host.identity.file, {}};
    if (high > low) {
        std::vector<bool> held(std::size_t(high - low), false);
        for (const VolumeEntry& entry : entriesOf(run.directory)) {
            if (entry.kind == EntryKind::Empty)
                continue;
            for (std::uint32_t b = entry.startBlock; b < entry.startBlock + entry.length; ++b)
                if (b >= low && b < high)
                    held[b - low] = true;
        }
        for (std::uint32_t b = low; b < high;) {
            if (!held[b - low]) {
                ++b;
                continue;
            }
            std::uint32_t end = b;
            while (end < high && held[end - low])
                ++end;
            journalBlocks(run, b, end - b, journal);
            b = end;
        }
    }
    for (int number = 1; number <= MaxSegments; ++number)
        for (int half = 0; half < 2; ++half)
            if (changed[number - 1][half])
                journalBlocks(run, std::uint32_t(FirstSegmentBlock + 2 * (number - 1) + half), 1, journal);
    if (journal.pieces.empty())
        return report.exitStatus();
    journalPathOf(report.imagePath(), journalPath, sizeof journalPath);
    if (const int error = writeJournalFile(journalPath, encodeJournal(journal))) {
        report.trouble("cannot write the journal %s: %s; the volume is as it was", journalPath, errorText(error));
        return report.exitStatus();
    }

    // 3. The moves and the directory, then the flush that makes them the volume.
    int error = high > low ? writeBlocksOf(run, low, high - low, moved.data()) : 0;
    for (int number = 1; number <= MaxSegments && error == 0; ++number)
        for (int half = 0; half < 2 && error == 0; ++half)
            if (changed[number - 1][half])
                error = writeBlocksOf(run, std::uint32_t(FirstSegmentBlock + 2 * (number - 1) + half), 1,
                                      newSegments[number - 1] + half * BlockSize);
    if (error == 0)
        error = syncHostImage(run.host);
    if (error != 0) {
        const int rollError = rollBack(run.host, journal);
        if (rollError == 0 && removeJournalFile(journalPath) == 0)
            report.trouble("cannot write the change: %s; it was rolled back, and the volume is as it was",
                           errorText(error));
        else
            report.trouble("cannot write the change: %s, nor roll it back (%s); the next rt11vol that opens the "
                           "image rolls it back from %s",
                           errorText(error), errorText(rollError != 0 ? rollError : EIO), journalPath);
        return report.exitStatus();
    }
    // 4. The change is on the disk: its journal goes.
    if (const int removeError = removeJournalFile(journalPath))
        report.trouble("the change is made, but its journal %s cannot be removed (%s); the next rt11vol that opens "
                       "the image would roll it back: remove it",
                       journalPath, errorText(removeError));
    return report.exitStatus();
}
