// SPDX-License-Identifier: MIT
// journal_found.cpp - a journal found beside an image: read only when it is to be trusted,
// weighed against the image piece by piece, laid over the image for a reader, rolled back by a
// writer; or, when its whole change is on the image, left out and removed. It belongs to the image when each of its pieces there holds the old bytes or the new:
// a copy of an image and its journal recovers, and another volume on the same file never
// takes it.
#include <rt11vol/status.h>
#include "detail/transaction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rt11vol {

namespace {

// A piece lies inside the image file, or inside the largest volume that it can grow to.
std::uint64_t volumeBound(std::uint64_t fileBytes)
{
    const std::uint64_t largest = 65536ull * BlockSize;
    return fileBytes > largest ? fileBytes : largest;
}

// The checksum of what the image holds of a run of count bytes at offset; what lies past its end
// reads as zeros.
std::uint64_t sumNow(const Image& file, std::uint64_t offset, std::uint32_t count, std::vector<std::uint8_t>& now)
{
    now.resize(count);
    const Transfer read = readImageBytes(file, offset, now.data(), count);
    std::memset(now.data() + read.bytes, 0, count - read.bytes);
    return checksumOf(now.data(), count);
}

// Whether the image holds the piece's old bytes or its new ones (isNew); now gets what it holds.
bool holdsOldOrNew(const Image& file, const JournalPiece& piece, std::vector<std::uint8_t>& now, bool& isNew)
{
    isNew = sumNow(file, piece.offset, piece.count, now) == piece.newSum;
    return isNew || std::memcmp(now.data(), piece.bytes, piece.count) == 0;
}

// Reads the image with the journal's old pieces over it.
Transfer readBefore(void* context, std::uint64_t offset, void* buffer, std::size_t count)
{
    const JournalFound& found = *static_cast<const JournalFound*>(context);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t size = found.journal.sizeBefore;
    count = offset >= size ? 0 : std::size_t(std::min<std::uint64_t>(count, size - offset));
    Transfer read = readImageBytes(found.file, offset, bytes, count);
    std::memset(bytes + read.bytes, 0, count - read.bytes);
    std::size_t held = read.bytes;
    for (const JournalPiece& piece : found.journal.pieces) {
        const std::uint64_t from = std::max(piece.offset, offset);
        const std::uint64_t to = std::min(piece.offset + piece.count, offset + count);
        if (from >= to)
            continue;
        std::memcpy(bytes + (from - offset), piece.bytes + (from - piece.offset), std::size_t(to - from));
        held = std::max(held, std::size_t(to - offset));
    }
    // A piece beyond the file's end is what the image held there before.
    if (held > read.bytes && read.error == 0)
        read.bytes = held;
    return read;
}

} // namespace

std::uint64_t mostJournalBytes(std::uint64_t fileBytes)
{
    const std::uint64_t bound = volumeBound(fileBytes);
    // At worst a piece or a run of data a sector of 128 bytes: never both for one sector, since
    // data go only where the change overwrites nothing.
    static_assert(JournalDataBytes <= JournalPieceHeaderBytes, "a run of data takes no more than a piece's header");
    return JournalHeaderBytes + JournalChecksumBytes + bound + (bound / 128 + 1) * JournalPieceHeaderBytes;
}

void examineJournal(const Image& file, const JournalStore& journal, JournalFound& found)
{
    found.state = JournalState::None;
    found.error = 0;
    found.file = file;
    found.bytes.clear();
    found.journal = Journal{};
    bool exists = false;
    if (const int error = journal.read(journal.context, found.bytes, mostJournalBytes(file.size), exists)) {
        found.state = JournalState::Unreadable;
        found.error = error;
        return;
    }
    if (!exists)
        return;
    switch (decodeJournal(found.bytes, found.journal)) {
    case JournalDecoding::Whole:
        break;
    case JournalDecoding::Torn:
        found.state = JournalState::Torn;
        return;
    case JournalDecoding::OtherVersion:
        found.state = JournalState::OtherVersion;
        return;
    case JournalDecoding::NotAJournal:
        found.state = JournalState::NotAJournal;
        return;
    }
    const std::uint64_t bound = volumeBound(file.size);
    for (const JournalPiece& piece : found.journal.pieces)
        if (piece.offset > bound || piece.count > bound - piece.offset) {
            found.state = JournalState::PieceOutside;
            return;
        }
    std::vector<std::uint8_t> now;
    bool allNew = true;
    for (const JournalPiece& piece : found.journal.pieces) {
        bool isNew = false;
        if (!holdsOldOrNew(file, piece, now, isNew)) {
            found.state = JournalState::NotBelonging;
            return;
        }
        allNew = allNew && isNew;
    }
    // Every piece new, every run of data there, and the file as long as the change left it: the
    // change is whole on the image, and only its journal's removal did not reach the disk.
    std::uint64_t size = file.size;
    if (allNew && found.journal.sizeAfter != NeverWhole && currentImageSize(file, size) == 0 &&
        size == found.journal.sizeAfter) {
        bool dataThere = true;
        for (const JournalData& run : found.journal.data)
            dataThere = dataThere && run.offset <= bound && run.count <= bound - run.offset &&
                        sumNow(file, run.offset, run.count, now) == run.newSum;
        if (dataThere) {
            found.state = JournalState::Finished;
            return;
        }
    }
    found.state = JournalState::Whole;
}

Image imageBeforeJournal(const JournalFound& found)
{
    // The image as long as it was: what the change wrote past the end is not read.
    return imageOfReader(readBefore, const_cast<JournalFound*>(&found), found.journal.sizeBefore);
}

int rollBackPieces(Image& file, const std::vector<JournalPiece>& pieces, std::uint64_t sizeBefore)
{
    // The pieces that follow one another in the file (a block each) go back in one write.
    constexpr std::size_t MostRuns = 1024;
    std::vector<ImageRun> runs;
    for (std::size_t first = 0; first < pieces.size();) {
        runs.clear();
        const std::uint64_t offset = pieces[first].offset;
        std::uint64_t end = offset;
        std::size_t next = first;
        for (; next < pieces.size() && pieces[next].offset == end && runs.size() < MostRuns; ++next) {
            runs.push_back(ImageRun{pieces[next].bytes, pieces[next].count});
            end += pieces[next].count;
        }
        const Transfer put = writeImageRuns(file, offset, runs.data(), runs.size());
        if (put.bytes < end - offset)
            return put.error != 0 ? put.error : EIO;
        // A piece past the old end grows the file: the image's size follows.
        if (end > file.size)
            file.size = end;
        first = next;
    }
    // What the change wrote past the old end goes: the image is as long as it was.
    if (file.size > sizeBefore)
        if (const int error = resizeImage(file, sizeBefore))
            return error;
    return flushImage(file);
}

std::string describeJournalRefusal(JournalState state, int error, const char* path)
{
    const std::string journal = path;
    switch (state) {
    case JournalState::Unreadable:
        switch (error) {
        case JournalNotAFile:
            return journal + " is not a journal: it is no regular file (a link, a folder, a FIFO or a device); it is "
                             "left alone";
        case JournalOtherOwner:
            return "the journal " + journal + " belongs to another user; it is not used, and left alone";
        case JournalWritableByOthers:
            return "the journal " + journal + " may be written by others; it is not used, and left alone";
        case JournalTooLarge:
            return "the journal " + journal + " is larger than any journal of this image; it is not read, and left alone";
        default:
            return "cannot read the journal " + journal + ": " + errorWords(error);
        }
    case JournalState::OtherVersion:
        return "the journal " + journal + " was written by another version of rt11vol; it is left alone";
    case JournalState::PieceOutside:
        return "the journal " + journal + " would write outside any volume of this image; it is not used, and left alone";
    case JournalState::NotBelonging:
        return "the journal " + journal + " is not this image's (its blocks hold neither what they held nor what its "
                                          "change wrote); it is left alone";
    case JournalState::NotAJournal:
        return journal + " is not a journal: it does not begin as one; it is left alone";
    case JournalState::None:
    case JournalState::Whole:
    case JournalState::Finished:
    case JournalState::Torn:
        break;
    }
    return "the journal " + journal + " is left alone";
}

RecoveryResult recoverJournal(Image& file, const JournalStore& journal)
{
    JournalFound found;
    examineJournal(file, journal, found);
    switch (found.state) {
    case JournalState::None:
        return RecoveryResult{Recovery::NoJournal, 0, found.state};
    case JournalState::Torn:
        // It was being written, so nothing of the change was overwritten yet.
        if (const int error = journal.remove(journal.context))
            return RecoveryResult{Recovery::TornNotRemoved, error, found.state};
        return RecoveryResult{Recovery::TornRemoved, 0, found.state};
    case JournalState::Whole:
        break;
    case JournalState::Finished:
        // The change is on the disk: it stays, and its journal goes, for good.
        if (const int error = journal.remove(journal.context))
            return RecoveryResult{Recovery::FinishedNotRemoved, error, found.state};
        return RecoveryResult{Recovery::Finished, 0, found.state};
    case JournalState::Unreadable:
    case JournalState::OtherVersion:
    case JournalState::PieceOutside:
    case JournalState::NotBelonging:
    case JournalState::NotAJournal:
        return RecoveryResult{Recovery::Refused, found.error, found.state};
    }
    if (const int error = rollBackPieces(file, found.journal.pieces, found.journal.sizeBefore))
        return RecoveryResult{Recovery::RollBackFailed, error, found.state};
    if (const int error = journal.remove(journal.context))
        return RecoveryResult{Recovery::RemoveFailed, error, found.state};
    return RecoveryResult{Recovery::RolledBack, 0, found.state};
}

} // namespace rt11vol
