// SPDX-License-Identifier: MIT
// transaction.cpp - a change to a volume, all or nothing: begun on a volume that checks out,
// committed data first, then the journal of what it overwrites, then the directory; rolled
// back from the journal when anything fails, now or at the next change after a crash.
#include "detail/layout.h"

#include <rt11vol/check.h>
#include "detail/transaction.h"
#include "detail/volume_directory.h"
#include "detail/medium_access.h"
#include "detail/checking.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace rt11vol {

namespace {

// A part of squeeze's moves, and of a journal read from the image, at a time.
constexpr std::uint32_t PartBlocks = 2048;

// The journal's pieces of a run of volume blocks: a piece a block when they lie in order in the
// file, a piece a sector on a floppy in physical order. A power cut may put any sectors of a
// write on the disk and not the others, so no piece is larger than a sector of the disk: each
// then holds its old bytes or its new ones. The pieces' bytes, in order, are the run's; their
// old bytes are at old (null: to be read from the image file as the journal is written), and
// their new ones at fresh (null: the caller sums them).
void journalBlocks(const Medium& medium, std::uint32_t first, std::uint32_t count, const std::uint8_t* old,
                   const std::uint8_t* fresh, std::vector<JournalPiece>& pieces)
{
    auto add = [&](std::uint64_t offset, std::size_t at, std::uint32_t bytes) {
        pieces.push_back(JournalPiece{offset, old != nullptr ? old + at : nullptr, bytes,
                                      fresh != nullptr ? checksumOf(fresh + at, bytes) : 0});
    };
    if (medium.order == SectorOrder::Logical) {
        FilePiece start[4];
        piecesOfBlock(medium, first, start);
        for (std::uint32_t block = 0; block < count; ++block)
            add(start[0].offset + std::uint64_t(block) * BlockSize, std::size_t(block) * BlockSize,
                std::uint32_t(BlockSize));
        return;
    }
    for (std::uint32_t block = 0; block < count; ++block) {
        FilePiece sectors[4];
        const int n = piecesOfBlock(medium, first + block, sectors);
        std::size_t at = std::size_t(block) * BlockSize;
        for (int k = 0; k < n; ++k) {
            add(sectors[k].offset, at, sectors[k].bytes);
            at += sectors[k].bytes;
        }
    }
}

// Squeeze's moves, the files that lie one after another and stay so taken as one run.
std::vector<BlockMove> runsOf(const std::vector<BlockMove>& moves)
{
    std::vector<BlockMove> runs;
    for (const BlockMove& move : moves) {
        if (!runs.empty() && move.from == runs.back().from + runs.back().blocks &&
            move.to == runs.back().to + runs.back().blocks)
            runs.back().blocks += move.blocks;
        else
            runs.push_back(move);
    }
    return runs;
}

// The journal's pieces of what squeeze overwrites and held something: a block that was free
// needs nothing back, as nothing names it. The old bytes are read as the journal is written;
// the new ones, the bytes of the files that move there, are summed here. 0 or a read's errno.
int journalMoves(const VolumeChange& change, const std::vector<BlockMove>& runs, std::vector<JournalPiece>& pieces)
{
    const Medium& medium = change.medium;
    std::vector<std::uint32_t> heldStarts;  // the files and tentative entries, by where they start
    std::vector<std::uint32_t> heldEnds;
    for (const VolumeEntry& entry : entriesOf(change.directory))
        if (entry.kind != EntryKind::Empty && entry.length > 0) {
            heldStarts.push_back(entry.startBlock);
            heldEnds.push_back(entry.startBlock + entry.length);
        }
    std::unique_ptr<std::uint8_t[]> part(new std::uint8_t[std::size_t(PartBlocks) * BlockSize]);
    // The runs go up the volume, and so does k through the entries.
    std::size_t k = 0;
    for (const BlockMove& run : runs) {
        // The held blocks of the run's place, a part at a time.
        for (std::uint32_t b = run.to; b < run.to + run.blocks;) {
            while (k < heldEnds.size() && heldEnds[k] <= b)
                ++k;
            if (k == heldEnds.size() || heldStarts[k] >= run.to + run.blocks)
                break;
            if (heldStarts[k] > b) {
                b = heldStarts[k];
                continue;
            }
            const std::uint32_t end = std::min({heldEnds[k], run.to + run.blocks, b + PartBlocks});
            const std::uint32_t from = run.from + (b - run.to);
            const Transfer read = readBlocks(medium.volume, from, end - b, part.get());
            if (read.bytes < std::size_t(end - b) * BlockSize && read.error != 0)
                return read.error;
            journalBlocks(medium, b, end - b, nullptr, part.get(), pieces);
            b = end;
        }
    }
    return 0;
}

// The journal's small runs (headers, sectors) gathered into larger writes; large runs go
// straight through.
struct JournalBuffer {
    const JournalStore& journal;
    std::vector<std::uint8_t> bytes;

    int drain()
    {
        const int error = bytes.empty() ? 0 : journal.write(journal.context, bytes.data(), bytes.size());
        bytes.clear();
        return error;
    }
};
constexpr std::size_t JournalBufferBytes = 256 * 1024;
constexpr std::size_t JournalRunBytes = 64 * 1024;  // a run this long is written as it is

int writeToJournal(void* context, const std::uint8_t* bytes, std::size_t count)
{
    JournalBuffer& buffer = *static_cast<JournalBuffer*>(context);
    if (buffer.bytes.size() + count > JournalBufferBytes || count >= JournalRunBytes)
        if (const int error = buffer.drain())
            return error;
    if (count >= JournalRunBytes)
        return buffer.journal.write(buffer.journal.context, bytes, count);
    buffer.bytes.insert(buffer.bytes.end(), bytes, bytes + count);
    return 0;
}

// Makes, writes and flushes the journal; one that could not be written whole is removed again.
int writeJournal(const JournalStore& journal, const ImageIdentity& identity, std::uint64_t sizeBefore,
                 std::uint64_t sizeAfter, const std::vector<JournalPiece>& pieces, const std::vector<JournalData>& data,
                 const Image& file)
{
    if (const int error = journal.make(journal.context))
        return error;
    JournalBuffer buffer{journal, {}};
    buffer.bytes.reserve(JournalBufferBytes);
    int error = encodeJournal(identity, sizeBefore, sizeAfter, pieces, data, writeToJournal, &buffer, &file);
    if (error == 0)
        error = buffer.drain();
    if (error == 0)
        error = journal.flush(journal.context);
    if (error != 0)
        journal.remove(journal.context);
    return error;
}

// Squeeze's moves, in their order, through one buffer, a part at a time from the start of each
// run. A move goes down, so no part is written over before it is read. 0, or the errno of the
// read (readFailed set) or the write that failed.
int moveBlocks(VolumeChange& change, const std::vector<BlockMove>& runs, bool& readFailed)
{
    if (runs.empty())
        return 0;
    std::unique_ptr<std::uint8_t[]> part(new std::uint8_t[std::size_t(PartBlocks) * BlockSize]);
    for (const BlockMove& run : runs)
        for (std::uint32_t done = 0; done < run.blocks;) {
            const std::uint32_t count = std::min(run.blocks - done, PartBlocks);
            const Transfer read = readBlocks(change.medium.volume, run.from + done, count, part.get());
            if (read.bytes < std::size_t(count) * BlockSize && read.error != 0) {
                readFailed = true;
                return read.error;
            }
            if (const int error = writeVolumeBlocks(change.medium, run.to + done, count, part.get()))
                return error;
            done += count;
        }
    return 0;
}

// Undoes squeeze's moves: each run back up to where it was, the last first, a part at a time
// from its end, so that nothing is written over before it is read. Every block that a move
// overwrote and that held something held a file that moved, and that file is where it went.
int unmoveBlocks(VolumeChange& change, const std::vector<BlockMove>& runs)
{
    if (runs.empty())
        return 0;
    std::unique_ptr<std::uint8_t[]> part(new std::uint8_t[std::size_t(PartBlocks) * BlockSize]);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        for (std::uint32_t left = run->blocks; left > 0;) {
            const std::uint32_t count = std::min(left, PartBlocks);
            left -= count;
            const Transfer read = readBlocks(change.medium.volume, run->to + left, count, part.get());
            if (read.bytes < std::size_t(count) * BlockSize && read.error != 0)
                return read.error;
            if (const int error = writeVolumeBlocks(change.medium, run->from + left, count, part.get()))
                return error;
        }
    return 0;
}

// Writes back the old bytes that a change's own journal holds; 0 or an errno.
int rollBackFromJournal(Image& file, const JournalStore& store)
{
    std::vector<std::uint8_t> bytes;
    bool exists = false;
    if (const int error = store.read(store.context, bytes, mostJournalBytes(file.size), exists))
        return error < 0 ? EIO : error;
    Journal journal;
    if (!exists || decodeJournal(bytes, journal) != JournalDecoding::Whole)
        return EIO;
    return rollBackPieces(file, journal.pieces, journal.sizeBefore);
}

// Whether a walk's problem, or anything else that check finds, is on the volume.
bool hasProblems(const VolumeChange& change) { return checkVolume(change.medium, change.directory, nullptr, nullptr) > 0; }

// The data, into blocks that are free before and after: files that follow one another on the
// volume go in one write, each from its own bytes. 0 or an errno.
int writeData(VolumeChange& change)
{
    std::vector<DataWrite> sorted = change.data;
    std::sort(sorted.begin(), sorted.end(), [](const DataWrite& a, const DataWrite& b) { return a.block < b.block; });
    std::vector<ImageRun> runs;
    for (std::size_t i = 0; i < sorted.size();) {
        runs.clear();
        std::uint32_t end = sorted[i].block;
        std::size_t j = i;
        for (; j < sorted.size() && sorted[j].block == end; end += sorted[j++].blocks)
            runs.push_back(ImageRun{sorted[j].bytes, std::size_t(sorted[j].blocks) * BlockSize});
        if (const int error = writeVolumeRuns(change.medium, sorted[i].block, runs.data(), runs.size()))
            return error;
        i = j;
    }
    return 0;
}

// The runs of the image file that the data fill, each with the checksum of its bytes: one run for
// the files that follow one another on a volume in block order, a run a sector on a floppy in
// physical order. With the pieces' new sums they tell, after a crash, a change that is all on
// the disk.
std::vector<JournalData> journalData(const VolumeChange& change)
{
    std::vector<DataWrite> sorted = change.data;
    std::sort(sorted.begin(), sorted.end(), [](const DataWrite& a, const DataWrite& b) { return a.block < b.block; });
    std::vector<JournalData> runs;
    std::vector<JournalPiece> sectors;
    for (std::size_t i = 0; i < sorted.size();) {
        const DataWrite& first = sorted[i];
        if (change.medium.order != SectorOrder::Logical) {
            sectors.clear();
            journalBlocks(change.medium, first.block, first.blocks, nullptr, first.bytes, sectors);
            for (const JournalPiece& sector : sectors)
                runs.push_back(JournalData{sector.offset, sector.count, sector.newSum});
            ++i;
            continue;
        }
        FilePiece start[4];
        piecesOfBlock(change.medium, first.block, start);
        JournalChecksum sum;
        std::uint32_t end = first.block;
        for (; i < sorted.size() && sorted[i].block == end; end += sorted[i++].blocks)
            sum.add(sorted[i].bytes, std::size_t(sorted[i].blocks) * BlockSize);
        runs.push_back(JournalData{start[0].offset, (end - first.block) * std::uint32_t(BlockSize), sum.value()});
    }
    return runs;
}

// The image file's length once the change is made: as long as it was, or up to the last byte
// that the change writes. A change of moves, some into free blocks that the journal does not
// name, or of a whole file, is never told whole: it is only ever rolled back.
std::uint64_t sizeAfterChange(const VolumeChange& change, const std::vector<JournalPiece>& pieces,
                              const std::vector<JournalData>& data)
{
    if (!change.moves.empty() || change.wholeFile != nullptr)
        return NeverWhole;
    std::uint64_t size = change.sizeBefore;
    for (const JournalPiece& piece : pieces)
        size = std::max(size, piece.offset + piece.count);
    for (const JournalData& run : data)
        size = std::max(size, run.offset + run.count);
    return size;
}

// A whole file's parts, compared with the file a part at a time: each that differs is
// journaled with its old bytes, read as the journal is written, and its offset kept to be
// written. No part crosses the new end, since what lies behind it is cut later than what lies
// before it is written; the old file's last part goes in whatever it holds, so that a rollback
// makes the file as long as it was. 0 or a read's errno.
constexpr std::uint64_t WholeFilePart = 32 * 1024;

int journalWholeFile(const VolumeChange& change, std::vector<JournalPiece>& pieces, std::vector<std::uint64_t>& differing)
{
    const std::vector<std::uint8_t>& bytes = *change.wholeFile;
    const Image& file = change.file;
    const std::uint64_t sizeBefore = change.sizeBefore;
    const std::uint64_t sizeAfter = bytes.size();
    const std::uint64_t end = std::max(sizeBefore, sizeAfter);
    std::vector<std::uint8_t> old(WholeFilePart);
    std::vector<std::uint8_t> fresh(WholeFilePart);
    for (std::uint64_t at = 0; at < end;) {
        const std::uint64_t limit = at < sizeAfter ? sizeAfter : end;
        const std::size_t count = std::size_t(std::min(WholeFilePart, limit - at));
        const std::size_t oldCount = at < sizeBefore ? std::size_t(std::min<std::uint64_t>(count, sizeBefore - at)) : 0;
        const Transfer read = readImageBytes(file, at, old.data(), oldCount);
        if (read.bytes < oldCount && read.error != 0)
            return read.error;
        std::memset(old.data() + read.bytes, 0, count - read.bytes);
        const std::size_t freshCount = at < sizeAfter ? std::size_t(std::min<std::uint64_t>(count, sizeAfter - at)) : 0;
        std::memcpy(fresh.data(), bytes.data() + at, freshCount);
        std::memset(fresh.data() + freshCount, 0, count - freshCount);
        const bool last = oldCount > 0 && at + oldCount == sizeBefore && sizeAfter < sizeBefore;
        if (std::memcmp(old.data(), fresh.data(), count) != 0 || last) {
            if (at < sizeAfter)
                differing.push_back(at);
            // A piece a block, as a power cut may keep any blocks of the part's write.
            for (std::size_t piece = 0; piece < oldCount; piece += std::size_t(BlockSize)) {
                const std::size_t bytesOfPiece = std::min(oldCount - piece, std::size_t(BlockSize));
                pieces.push_back(JournalPiece{at + piece, nullptr, std::uint32_t(bytesOfPiece),
                                              checksumOf(fresh.data() + piece, bytesOfPiece)});
            }
        }
        at += count;
    }
    return 0;
}

// Writes the whole file's parts that differ, flushes, and cuts the file to its new length.
int writeWholeFile(VolumeChange& change, const std::vector<std::uint64_t>& differing)
{
    const std::vector<std::uint8_t>& bytes = *change.wholeFile;
    Image& file = change.file;
    for (const std::uint64_t at : differing) {
        const std::size_t count = std::size_t(std::min<std::uint64_t>(WholeFilePart, bytes.size() - at));
        const Transfer put = writeImageBytes(file, at, bytes.data() + at, count);
        if (put.bytes < count)
            return put.error != 0 ? put.error : EIO;
        if (at + count > file.size)
            file.size = at + count;
    }
    // The new bytes are on the disk before the old file is cut to its length.
    if (const int error = flushImage(file))
        return error;
    if (file.size != bytes.size())
        if (const int error = resizeImage(file, bytes.size()))
            return error;
    return 0;
}

} // namespace

bool holdsDirectory(const VolumeDirectory& directory)
{
    const VolumeSummary& summary = directory.summary;
    return summary.firstSegmentRead && summary.segmentsAllocated >= 1 && summary.segmentsAllocated <= MaxSegments;
}

BeginResult planChange(VolumeChange& change, const MediumRequest& request)
{
    change.data.clear();
    change.moves.clear();
    change.overwrites.clear();
    change.sizeBefore = change.file.size;
    const MediumFailure failure = openMedium(change.file, request, change.medium, change.directory);
    if (failure != MediumFailure::None)
        return BeginResult{BeginOutcome::MediumFailed, failure};
    if (!holdsDirectory(change.directory))
        return BeginResult{BeginOutcome::NoDirectory, MediumFailure::None};
    if (!canWriteInPlace(change.medium))
        return BeginResult{BeginOutcome::InContainer, MediumFailure::None};
    if (hasProblems(change))
        return BeginResult{BeginOutcome::HasProblems, MediumFailure::None};
    std::uint64_t blocks = change.medium.volumeBlocks;
    const VolumeDirectory& directory = change.directory;
    if (change.medium.order == SectorOrder::Logical && directory.segmentCount > 0) {
        // A short image in block order: the volume is as large as its directory says.
        const VolumeSegment& last = directory.segments[directory.segmentCount - 1];
        if (last.endBlock > blocks)
            blocks = last.endBlock;
    }
    // Never past the last block that the volume can have, whatever its empty areas say.
    blocks = std::min(blocks, mostVolumeBlocks(change.medium));
    if (!planOf(directory, blocks, change.plan))
        return BeginResult{BeginOutcome::NotWhole, MediumFailure::None};
    std::memset(change.segmentBytes, 0, sizeof change.segmentBytes);
    for (int number = 1; number <= change.plan.segmentsAllocated && number <= MaxSegments; ++number)
        readBlocks(change.medium.volume, std::uint32_t(segmentBlock(number)), SegmentBlocks,
                   change.segmentBytes[number - 1]);
    return BeginResult{BeginOutcome::Ready, MediumFailure::None};
}

BeginResult beginChange(VolumeChange& change, const MediumRequest& request)
{
    change.recovery = recoverJournal(change.file, change.journal);
    switch (change.recovery.outcome) {
    case Recovery::NoJournal:
    case Recovery::RolledBack:
    case Recovery::TornRemoved:
    case Recovery::Finished:
        break;
    case Recovery::Refused:
    case Recovery::RollBackFailed:
    case Recovery::RemoveFailed:
    case Recovery::TornNotRemoved:
    case Recovery::FinishedNotRemoved:
        return BeginResult{BeginOutcome::RecoveryFailed, MediumFailure::None};
    }
    return planChange(change, request);
}

CommitResult commitChange(VolumeChange& change)
{
    const DirectoryPlan& plan = change.plan;
    Medium& medium = change.medium;
    if (change.writesDirectory)
        if (const char* problem = planProblem(plan))
            return CommitResult{CommitOutcome::Unsound, 0, 0, problem};

    // The directory blocks that change, in their new bytes.
    std::vector<std::uint8_t> newSegments(std::size_t(MaxSegments) * SegmentBytes);
    bool changed[MaxSegments][SegmentBlocks] = {};
    for (int k = 0; k < plan.segmentCount && change.writesDirectory; ++k) {
        const int number = plan.segments[k].number;
        auto& bytes = *reinterpret_cast<std::uint8_t(*)[SegmentBytes]>(&newSegments[std::size_t(number - 1) * SegmentBytes]);
        std::memcpy(bytes, change.segmentBytes[number - 1], SegmentBytes);
        encodeSegment(plan, k, change.segmentBytes, bytes);
        for (int half = 0; half < SegmentBlocks; ++half)
            changed[number - 1][half] =
                std::memcmp(bytes + half * BlockSize, change.segmentBytes[number - 1] + half * BlockSize, BlockSize) != 0;
    }
    auto newBlock = [&](int number, int half) {
        return &newSegments[std::size_t(number - 1) * SegmentBytes + std::size_t(half) * BlockSize];
    };

    // 1. The data, into blocks that are free before and after: nothing that stays is touched.
    // They go to the disk with the directory, by its flush: until the journal is gone a crash
    // rolls the directory back, and their blocks are then free again, whatever they hold.
    if (const int error = writeData(change))
        return CommitResult{CommitOutcome::DataNotWritten, error, 0, nullptr};

    // 2. The journal: the old bytes of every block that the moves or the directory overwrite,
    // with a checksum of what goes there.
    const std::vector<BlockMove> runs = runsOf(change.moves);
    std::vector<JournalPiece> pieces;
    if (const int error = journalMoves(change, runs, pieces))
        return CommitResult{CommitOutcome::MovesNotRead, error, 0, nullptr};
    for (int number = 1; number <= MaxSegments; ++number)
        for (int half = 0; half < SegmentBlocks; ++half)
            if (changed[number - 1][half])
                journalBlocks(medium, std::uint32_t(segmentBlock(number) + half), 1,
                              change.segmentBytes[number - 1] + half * BlockSize, newBlock(number, half), pieces);
    // The blocks overwritten in place, each that changes with its old bytes.
    std::vector<std::vector<std::uint8_t>> overwritten(change.overwrites.size());
    std::vector<std::pair<std::uint32_t, const std::uint8_t*>> overwrites;
    for (std::size_t i = 0; i < change.overwrites.size(); ++i) {
        const DataWrite& write = change.overwrites[i];
        std::vector<std::uint8_t>& old = overwritten[i];
        old.resize(std::size_t(write.blocks) * BlockSize);
        const Transfer read = readBlocks(medium.volume, write.block, write.blocks, old.data());
        if (read.bytes != old.size())
            return CommitResult{CommitOutcome::MovesNotRead, read.error != 0 ? read.error : EIO, 0, nullptr};
        for (std::uint32_t k = 0; k < write.blocks; ++k) {
            const std::uint8_t* fresh = write.bytes + std::size_t(k) * BlockSize;
            if (std::memcmp(old.data() + std::size_t(k) * BlockSize, fresh, BlockSize) == 0)
                continue;
            journalBlocks(medium, write.block + k, 1, old.data() + std::size_t(k) * BlockSize, fresh, pieces);
            overwrites.emplace_back(write.block + k, fresh);
        }
    }
    std::vector<std::uint64_t> differing;
    if (change.wholeFile != nullptr)
        if (const int error = journalWholeFile(change, pieces, differing))
            return CommitResult{CommitOutcome::MovesNotRead, error, 0, nullptr};
    const bool resizes = change.wholeFile != nullptr && change.wholeFile->size() != change.sizeBefore;
    if (pieces.empty() && runs.empty() && differing.empty() && !resizes)
        return CommitResult{CommitOutcome::NothingChanged, 0, 0, nullptr};
    // A file that only grows needs no journal: cutting it back undoes it.
    const bool journaled = !pieces.empty() || !runs.empty();
    const std::vector<JournalData> data = journalData(change);
    const std::uint64_t sizeAfter = sizeAfterChange(change, pieces, data);
    if (journaled)
        if (const int error =
                writeJournal(change.journal, change.identity, change.sizeBefore, sizeAfter, pieces, data, change.file))
            return CommitResult{CommitOutcome::JournalNotWritten, error, 0, nullptr};

    // 3. The moves and the directory, then the flush that makes them the volume, the data with
    // them. The old bytes of what the moves overwrite are in the journal alone from here on.
    bool readFailed = false;
    int error = moveBlocks(change, runs, readFailed);
    for (std::size_t i = 0; i < overwrites.size() && error == 0; ++i)
        error = writeVolumeBlocks(medium, overwrites[i].first, 1, overwrites[i].second);
    // Each run of directory blocks that change goes in one write: the segments lie one after
    // another, on the volume and in newSegments alike.
    constexpr int PerSegment = int(SegmentBlocks);
    constexpr int DirectoryBlocks = MaxSegments * PerSegment;
    for (int at = 0; at < DirectoryBlocks && error == 0;) {
        int end = at;
        while (end < DirectoryBlocks && changed[end / PerSegment][end % PerSegment])
            ++end;
        if (end == at) {
            ++at;
            continue;
        }
        const int number = at / PerSegment + 1;
        const int half = at % PerSegment;
        error = writeVolumeBlocks(medium, std::uint32_t(segmentBlock(number) + half), std::uint32_t(end - at),
                                  newBlock(number, half));
        at = end;
    }
    if (error == 0 && change.wholeFile != nullptr)
        error = writeWholeFile(change, differing);
    if (error == 0)
        error = flushImage(change.file);
    // The pieces of what moves and of a whole file have their old bytes in the journal alone.
    const bool inMemory = runs.empty() && change.wholeFile == nullptr;
    if (error != 0) {
        int rollError = 0;
        if (!journaled)
            rollError = change.file.size > change.sizeBefore ? resizeImage(change.file, change.sizeBefore) : 0;
        else
            rollError = inMemory ? rollBackPieces(change.file, pieces, change.sizeBefore)
                                 : rollBackFromJournal(change.file, change.journal);
        if (rollError == 0 && (!journaled || change.journal.remove(change.journal.context) == 0))
            return CommitResult{readFailed ? CommitOutcome::MovesNotRead : CommitOutcome::RolledBack, error, 0, nullptr};
        return CommitResult{CommitOutcome::NotRolledBack, error, rollError != 0 ? rollError : EIO, nullptr};
    }
    if (!journaled)
        return CommitResult{CommitOutcome::Done, 0, 0, nullptr};
    // A whole file's old bytes are in the journal alone: they are kept in memory while it is
    // removed, so that a removal that fails can still be undone.
    std::vector<std::uint8_t> kept;
    if (change.wholeFile != nullptr) {
        bool exists = false;
        if (change.journal.read(change.journal.context, kept,
                                mostJournalBytes(std::max(change.sizeBefore, change.file.size)), exists) != 0 ||
            !exists)
            kept.clear();
    }
    // 4. The change is on the disk: its journal goes. Its removal need not reach the disk now: a
    // journal that a crash brings back holds what tells its change whole on the image, and is
    // removed again, the change kept. (One that is only ever rolled back must be gone for good.)
    // If it cannot go, the change is undone from what is in memory and on the volume, so that a
    // failure always leaves the volume as it was.
    const bool forgets = sizeAfter != NeverWhole && change.journal.forget != nullptr;
    if (const int removeError = forgets ? change.journal.forget(change.journal.context)
                                        : change.journal.remove(change.journal.context)) {
        if (change.wholeFile != nullptr) {
            Journal undo;
            const int undoError = decodeJournal(kept, undo) == JournalDecoding::Whole
                                      ? rollBackPieces(change.file, undo.pieces, change.sizeBefore)
                                      : EIO;
            if (undoError != 0)
                return CommitResult{CommitOutcome::JournalLeft, removeError, undoError, nullptr};
            change.journal.remove(change.journal.context);
            return CommitResult{CommitOutcome::Undone, removeError, 0, nullptr};
        }
        int undoError = unmoveBlocks(change, runs);
        for (std::size_t i = 0; i < pieces.size() && undoError == 0; ++i)
            if (pieces[i].bytes != nullptr) {
                const Transfer put = writeImageBytes(change.file, pieces[i].offset, pieces[i].bytes, pieces[i].count);
                if (put.bytes < pieces[i].count)
                    undoError = put.error != 0 ? put.error : EIO;
            }
        // A short image that the change grew goes back to its length.
        std::uint64_t size = change.file.size;
        if (undoError == 0)
            undoError = currentImageSize(change.file, size);
        if (undoError == 0 && size > change.sizeBefore)
            undoError = resizeImage(change.file, change.sizeBefore);
        if (undoError == 0)
            undoError = flushImage(change.file);
        if (undoError != 0)
            return CommitResult{CommitOutcome::JournalLeft, removeError, undoError, nullptr};
        // What is left of the journal, if anything, holds what the volume holds now.
        change.journal.remove(change.journal.context);
        return CommitResult{CommitOutcome::Undone, removeError, 0, nullptr};
    }
    return CommitResult{CommitOutcome::Done, 0, 0, nullptr};
}

void endChange(VolumeChange& change) { closeMedium(change.medium); }

} // namespace rt11vol
