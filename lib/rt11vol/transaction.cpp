// SPDX-License-Identifier: MIT
// transaction.cpp - a change to a volume, all or nothing: begun on a volume that checks out,
// committed data first, then the journal of what it overwrites, then the directory; rolled
// back from the journal when anything fails, now or at the next change after a crash.
#include "layout.h"

#include <rt11vol/check.h>
#include <rt11vol/transaction.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace rt11vol {

namespace {

// A journal is never larger than a whole volume's blocks and their pieces' headers: a sector a
// piece at worst.
constexpr std::uint64_t MostJournalBytes =
    JournalHeaderBytes + JournalChecksumBytes + 65536ull * BlockSize + 65536ull * 4 * JournalPieceHeaderBytes;

// Writes the journal's pieces back into the image and flushes it; 0 or an errno.
int rollBack(Image& file, const std::vector<JournalPiece>& pieces)
{
    for (const JournalPiece& piece : pieces) {
        const Transfer put = writeImageBytes(file, piece.offset, piece.bytes, piece.count);
        if (put.bytes < piece.count)
            return put.error != 0 ? put.error : EIO;
        // A piece past the old end grows the file: the image's size follows.
        if (piece.offset + piece.count > file.size)
            file.size = piece.offset + piece.count;
    }
    return flushImage(file);
}

// The journal's pieces of a run of volume blocks whose old bytes are at bytes (null: to be read
// from the image file): one piece when they lie in order in the file, a piece a sector on a
// floppy in physical order.
void journalBlocks(const Medium& medium, std::uint32_t first, std::uint32_t count, const std::uint8_t* bytes,
                   std::vector<JournalPiece>& pieces)
{
    if (medium.order == SectorOrder::Logical) {
        FilePiece start[4];
        piecesOfBlock(medium, first, start);
        pieces.push_back(JournalPiece{start[0].offset, bytes, std::uint32_t(count * std::uint32_t(BlockSize))});
        return;
    }
    for (std::uint32_t block = 0; block < count; ++block) {
        FilePiece sectors[4];
        const int n = piecesOfBlock(medium, first + block, sectors);
        std::uint32_t at = 0;
        for (int k = 0; k < n; ++k) {
            const std::uint8_t* old = bytes != nullptr ? bytes + std::size_t(block) * BlockSize + at : nullptr;
            pieces.push_back(JournalPiece{sectors[k].offset, old, sectors[k].bytes});
            at += sectors[k].bytes;
        }
    }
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
int writeJournal(const JournalStore& journal, const ImageIdentity& identity, const std::vector<JournalPiece>& pieces,
                 const Image& file)
{
    if (const int error = journal.make(journal.context))
        return error;
    JournalBuffer buffer{journal, {}};
    buffer.bytes.reserve(JournalBufferBytes);
    int error = encodeJournal(identity, pieces, writeToJournal, &buffer, &file);
    if (error == 0)
        error = buffer.drain();
    if (error == 0)
        error = journal.flush(journal.context);
    if (error != 0)
        journal.remove(journal.context);
    return error;
}

// Squeeze's moves, in their order, through one buffer: files that lie one after another and
// stay so move as one run, a part at a time from its start. A move goes down, so no part is
// written over before it is read. 0, or the errno of the read (readFailed set) or the write
// that failed.
int moveBlocks(VolumeChange& change, bool& readFailed)
{
    constexpr std::uint32_t PartBlocks = 2048;
    const std::vector<BlockMove>& moves = change.moves;
    if (moves.empty())
        return 0;
    std::unique_ptr<std::uint8_t[]> part(new std::uint8_t[std::size_t(PartBlocks) * BlockSize]);
    for (std::size_t i = 0; i < moves.size();) {
        const std::uint32_t from = moves[i].from;
        const std::uint32_t to = moves[i].to;
        std::uint32_t blocks = moves[i].blocks;
        std::size_t j = i + 1;
        while (j < moves.size() && moves[j].from == from + blocks && moves[j].to == to + blocks)
            blocks += moves[j++].blocks;
        for (std::uint32_t done = 0; done < blocks;) {
            const std::uint32_t count = std::min(blocks - done, PartBlocks);
            const Transfer read = readBlocks(change.medium.volume, from + done, count, part.get());
            if (read.bytes < std::size_t(count) * BlockSize && read.error != 0) {
                readFailed = true;
                return read.error;
            }
            if (const int error = writeVolumeBlocks(change.medium, to + done, count, part.get()))
                return error;
            done += count;
        }
        i = j;
    }
    return 0;
}

// Writes back the old bytes that the change's own journal holds; 0 or an errno.
int rollBackFromJournal(VolumeChange& change)
{
    std::vector<std::uint8_t> bytes;
    bool exists = false;
    if (const int error = change.journal.read(change.journal.context, bytes, MostJournalBytes, exists))
        return error;
    Journal journal;
    if (!exists || !decodeJournal(bytes, journal))
        return EIO;
    return rollBack(change.file, journal.pieces);
}

// Whether a walk's problem, or anything else that check finds, is on the volume.
bool hasProblems(const VolumeChange& change) { return checkVolume(change.medium, change.directory, nullptr, nullptr) > 0; }

// The data, into blocks that are free before and after: files that follow one another on the
// volume go in one write. 0 or an errno.
int writeData(VolumeChange& change)
{
    std::vector<DataWrite> sorted = change.data;
    std::sort(sorted.begin(), sorted.end(), [](const DataWrite& a, const DataWrite& b) { return a.block < b.block; });
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        std::uint32_t end = sorted[i].block + sorted[i].blocks;
        while (j < sorted.size() && sorted[j].block == end)
            end += sorted[j++].blocks;
        const std::uint8_t* bytes = sorted[i].bytes;
        if (j > i + 1) {
            joined.clear();
            joined.reserve(std::size_t(end - sorted[i].block) * BlockSize);
            for (std::size_t k = i; k < j; ++k)
                joined.insert(joined.end(), sorted[k].bytes, sorted[k].bytes + std::size_t(sorted[k].blocks) * BlockSize);
            bytes = joined.data();
        }
        if (const int error = writeVolumeBlocks(change.medium, sorted[i].block, end - sorted[i].block, bytes))
            return error;
        i = j;
    }
    return 0;
}

} // namespace

// ---- Recovery ----

RecoveryResult recoverJournal(Image& file, const JournalStore& journal, const ImageIdentity& identity)
{
    std::vector<std::uint8_t> bytes;
    bool exists = false;
    if (const int error = journal.read(journal.context, bytes, MostJournalBytes, exists))
        return RecoveryResult{Recovery::ReadFailed, error};
    if (!exists)
        return RecoveryResult{Recovery::NoJournal, 0};
    Journal decoded;
    if (!decodeJournal(bytes, decoded)) {
        // Torn: it was being written, so nothing of the change was overwritten yet.
        if (const int error = journal.remove(journal.context))
            return RecoveryResult{Recovery::TornNotRemoved, error};
        return RecoveryResult{Recovery::TornRemoved, 0};
    }
    if (!identity.known || decoded.imageVolume != identity.volume || decoded.imageFile != identity.file)
        return RecoveryResult{Recovery::OtherImage, 0};
    if (const int error = rollBack(file, decoded.pieces))
        return RecoveryResult{Recovery::RollBackFailed, error};
    if (const int error = journal.remove(journal.context))
        return RecoveryResult{Recovery::RemoveFailed, error};
    return RecoveryResult{Recovery::RolledBack, 0};
}

// ---- A change ----

bool holdsDirectory(const VolumeDirectory& directory)
{
    const VolumeSummary& summary = directory.summary;
    return summary.firstSegmentRead && summary.segmentsAllocated >= 1 && summary.segmentsAllocated <= MaxSegments;
}

BeginResult beginChange(VolumeChange& change, const MediumRequest& request)
{
    change.data.clear();
    change.moves.clear();
    change.recovery = recoverJournal(change.file, change.journal, change.identity);
    switch (change.recovery.outcome) {
    case Recovery::NoJournal:
    case Recovery::RolledBack:
    case Recovery::TornRemoved:
        break;
    case Recovery::ReadFailed:
    case Recovery::OtherImage:
    case Recovery::RollBackFailed:
    case Recovery::RemoveFailed:
    case Recovery::TornNotRemoved:
        return BeginResult{BeginOutcome::RecoveryFailed, MediumFailure::None};
    }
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
    if (!planOf(directory, blocks, change.plan))
        return BeginResult{BeginOutcome::NotWhole, MediumFailure::None};
    std::memset(change.segmentBytes, 0, sizeof change.segmentBytes);
    for (int number = 1; number <= change.plan.segmentsAllocated && number <= MaxSegments; ++number)
        readBlocks(change.medium.volume, std::uint32_t(segmentBlock(number)), SegmentBlocks,
                   change.segmentBytes[number - 1]);
    return BeginResult{BeginOutcome::Ready, MediumFailure::None};
}

CommitResult commitChange(VolumeChange& change)
{
    const DirectoryPlan& plan = change.plan;
    Medium& medium = change.medium;
    if (const char* problem = planProblem(plan))
        return CommitResult{CommitOutcome::Unsound, 0, 0, problem};

    // The directory blocks that change, in their new bytes.
    std::vector<std::uint8_t> newSegments(std::size_t(MaxSegments) * SegmentBytes);
    bool changed[MaxSegments][SegmentBlocks] = {};
    for (int k = 0; k < plan.segmentCount; ++k) {
        const int number = plan.segments[k].number;
        auto& bytes = *reinterpret_cast<std::uint8_t(*)[SegmentBytes]>(&newSegments[std::size_t(number - 1) * SegmentBytes]);
        std::memcpy(bytes, change.segmentBytes[number - 1], SegmentBytes);
        encodeSegment(plan, k, change.segmentBytes, bytes);
        for (int half = 0; half < SegmentBlocks; ++half)
            changed[number - 1][half] =
                std::memcmp(bytes + half * BlockSize, change.segmentBytes[number - 1] + half * BlockSize, BlockSize) != 0;
    }

    // 1. The data, into blocks that are free before and after: nothing that stays is touched.
    if (const int error = writeData(change))
        return CommitResult{CommitOutcome::DataNotWritten, error, 0, nullptr};
    if (!change.data.empty())
        if (const int error = flushImage(change.file))
            return CommitResult{CommitOutcome::DataNotFlushed, error, 0, nullptr};

    // Squeeze's moves overwrite the blocks from the lowest place a file moves to up to the end
    // of the last one moved.
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (!change.moves.empty()) {
        low = change.moves.front().to;
        for (const BlockMove& move : change.moves) {
            low = std::min(low, move.to);
            high = std::max(high, move.to + move.blocks);
        }
    }

    // 2. The journal: the old bytes of every block that is overwritten and held something: a
    // block that was free needs nothing back, as nothing names it.
    std::vector<JournalPiece> pieces;
    if (high > low) {
        std::vector<bool> held(std::size_t(high - low), false);
        for (const VolumeEntry& entry : entriesOf(change.directory)) {
            if (entry.kind == EntryKind::Empty)
                continue;
            const std::uint32_t from = std::max(entry.startBlock, low);
            const std::uint32_t to = std::min(entry.startBlock + entry.length, high);
            for (std::uint32_t b = from; b < to; ++b)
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
            // Read from the image as the journal is written: no buffer of them all.
            journalBlocks(medium, b, end - b, nullptr, pieces);
            b = end;
        }
    }
    for (int number = 1; number <= MaxSegments; ++number)
        for (int half = 0; half < SegmentBlocks; ++half)
            if (changed[number - 1][half])
                journalBlocks(medium, std::uint32_t(segmentBlock(number) + half), 1,
                              change.segmentBytes[number - 1] + half * BlockSize, pieces);
    if (pieces.empty())
        return CommitResult{CommitOutcome::NothingChanged, 0, 0, nullptr};
    if (const int error = writeJournal(change.journal, change.identity, pieces, change.file))
        return CommitResult{CommitOutcome::JournalNotWritten, error, 0, nullptr};

    // 3. The moves and the directory, then the flush that makes them the volume. The old bytes
    // of the moved blocks are in the journal alone from here on.
    bool readFailed = false;
    int error = moveBlocks(change, readFailed);
    for (int number = 1; number <= MaxSegments && error == 0; ++number)
        for (int half = 0; half < SegmentBlocks && error == 0; ++half)
            if (changed[number - 1][half])
                error = writeVolumeBlocks(medium, std::uint32_t(segmentBlock(number) + half), 1,
                                          &newSegments[std::size_t(number - 1) * SegmentBytes + std::size_t(half) * BlockSize]);
    if (error == 0)
        error = flushImage(change.file);
    if (error != 0) {
        // Without moves the pieces still point at the old bytes; with them, the journal has them.
        const int rollError = change.moves.empty() ? rollBack(change.file, pieces) : rollBackFromJournal(change);
        if (rollError == 0 && change.journal.remove(change.journal.context) == 0)
            return CommitResult{readFailed ? CommitOutcome::MovesNotRead : CommitOutcome::RolledBack, error, 0, nullptr};
        return CommitResult{CommitOutcome::NotRolledBack, error, rollError != 0 ? rollError : EIO, nullptr};
    }
    // 4. The change is on the disk: its journal goes.
    if (const int removeError = change.journal.remove(change.journal.context))
        return CommitResult{CommitOutcome::JournalLeft, removeError, 0, nullptr};
    return CommitResult{CommitOutcome::Done, 0, 0, nullptr};
}

void endChange(VolumeChange& change) { closeMedium(change.medium); }

// ---- Stores in memory ----

namespace {

Transfer readMemory(void* context, std::uint64_t offset, void* buffer, std::size_t count)
{
    const std::vector<std::uint8_t>& bytes = static_cast<MemoryImage*>(context)->bytes;
    if (offset >= bytes.size())
        return Transfer{0, 0};
    const std::size_t got = std::min<std::uint64_t>(count, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, got);
    return Transfer{got, 0};
}

Transfer writeMemory(void* context, std::uint64_t offset, const void* buffer, std::size_t count)
{
    std::vector<std::uint8_t>& bytes = static_cast<MemoryImage*>(context)->bytes;
    if (offset + count > bytes.size())
        bytes.resize(std::size_t(offset + count), 0);
    std::memcpy(bytes.data() + offset, buffer, count);
    return Transfer{count, 0};
}

int makeMemoryJournal(void* context)
{
    MemoryJournal& journal = *static_cast<MemoryJournal*>(context);
    if (journal.exists)
        return EEXIST;
    journal.exists = true;
    journal.bytes.clear();
    return 0;
}

int writeMemoryJournal(void* context, const void* bytes, std::size_t count)
{
    MemoryJournal& journal = *static_cast<MemoryJournal*>(context);
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    journal.bytes.insert(journal.bytes.end(), from, from + count);
    return 0;
}

int flushMemory(void*) { return 0; }

int readMemoryJournal(void* context, std::vector<std::uint8_t>& bytes, std::uint64_t most, bool& exists)
{
    const MemoryJournal& journal = *static_cast<const MemoryJournal*>(context);
    exists = journal.exists;
    bytes.clear();
    if (!exists)
        return 0;
    if (journal.bytes.size() > most)
        return EFBIG;
    bytes = journal.bytes;
    return 0;
}

int removeMemoryJournal(void* context)
{
    MemoryJournal& journal = *static_cast<MemoryJournal*>(context);
    if (!journal.exists)
        return ENOENT;
    journal.exists = false;
    journal.bytes.clear();
    return 0;
}

} // namespace

Image imageOfMemory(MemoryImage& memory)
{
    Image image = imageOfReader(readMemory, &memory, memory.bytes.size());
    image.writer = writeMemory;
    image.flusher = flushMemory;
    return image;
}

JournalStore journalStoreOf(MemoryJournal& journal)
{
    return JournalStore{&journal, makeMemoryJournal, writeMemoryJournal, flushMemory, readMemoryJournal,
                        removeMemoryJournal};
}

} // namespace rt11vol
