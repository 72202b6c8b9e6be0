// SPDX-License-Identifier: MIT
// journal.h - the rollback journal of a change: for every piece of the image file that the
// change overwrites, its old bytes and a checksum of its new ones, and a checksum over all of
// it, so that a journal cut short by a crash is told from a whole one. A journal belongs to an
// image when every piece on the image holds its old bytes or its new ones: a copy of the image
// and its journal recovers, and another volume on the same file never takes it. The image's
// identity is kept too, as a hint. It also keeps the checksums of the data that the change puts
// into free blocks, and the file's length after it: a change that is whole on the image is
// told from one cut short, so that a journal whose removal a crash lost is removed again, and
// its change stays.
#ifndef RT11VOL_DETAIL_JOURNAL_H
#define RT11VOL_DETAIL_JOURNAL_H

#include <rt11vol/image.h>
#include <rt11vol/stores.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rt11vol {

// A piece of old bytes, where they lie in the image file, and the checksum (JournalChecksum)
// of the bytes that the change puts there. Written from the caller's buffer, or, where bytes
// is null, from the image file itself as it is; read back into the journal's own bytes.
struct JournalPiece {
    std::uint64_t offset;
    const std::uint8_t* bytes;
    std::uint32_t count;
    std::uint64_t newSum;
};

// A run of the image file that the change fills with new data, where nothing was before (free
// blocks), and the checksum of what it puts there.
struct JournalData {
    std::uint64_t offset;
    std::uint32_t count;
    std::uint64_t newSum;
};

// The length after the change of a journal whose change is only ever rolled back (squeeze's
// moves, a whole new volume): no file is that long.
constexpr std::uint64_t NeverWhole = ~std::uint64_t(0);

// What a journal says: the identity, the image file's length before the change and after it,
// the pieces in the order they were written, and the data. A journal of the version before
// records neither the length after nor the data: its change is only rolled back.
struct Journal {
    std::uint64_t imageVolume;
    std::uint64_t imageFile;
    std::uint64_t sizeBefore;
    std::uint64_t sizeAfter;           // NeverWhole for version 2
    std::vector<JournalPiece> pieces;  // pointing into the decoded bytes
    std::vector<JournalData> data;
};

// The journal's bytes in order, to be written one run after another: the header, then each
// piece's header and its bytes (a piece without bytes read from file, zeros past its end),
// then each run of data, then the checksum. Calls put(context, bytes, count) for each run and
// stops at the first that returns an errno; returns it, or 0, or the errno of a read of file
// that failed.
using JournalSink = int (*)(void* context, const std::uint8_t* bytes, std::size_t count);
int encodeJournal(const ImageIdentity& identity, std::uint64_t sizeBefore, std::uint64_t sizeAfter,
                  const std::vector<JournalPiece>& pieces, const std::vector<JournalData>& data, JournalSink put,
                  void* context, const Image* file = nullptr);

// The header's bytes, a piece's and a run of data's, for the size of a journal before it is
// written.
constexpr std::size_t JournalHeaderBytes = 8 + 4 + 4 + 8 + 8 + 8 + 8 + 4;
constexpr std::size_t JournalPieceHeaderBytes = 8 + 4 + 8;
constexpr std::size_t JournalDataBytes = 8 + 4 + 8;
constexpr std::size_t JournalChecksumBytes = 8;

enum class JournalDecoding {
    Whole,         // a journal of this version, whole
    Torn,          // not whole: cut short or garbled while it was written
    OtherVersion,  // whole, but of a version this one does not read
    NotAJournal,   // the bytes do not begin as a journal's, nor as a beginning of one
};
// Decodes the bytes. The pieces point into bytes, which must stay.
JournalDecoding decodeJournal(const std::vector<std::uint8_t>& bytes, Journal& journal);

// A checksum of 64 bits over a run of bytes given in pieces of any size: two running sums of
// its 64-bit words, as Fletcher's, cheap enough to cost nothing beside the write, and strong
// enough to tell a journal cut short or garbled, and new bytes from old.
class JournalChecksum {
public:
    void add(const std::uint8_t* bytes, std::size_t count);
    std::uint64_t value() const;

private:
    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;
    std::uint8_t pending_[8] = {};
    std::size_t pendingCount_ = 0;
    std::uint64_t total_ = 0;
};

// The checksum of one run of bytes.
std::uint64_t checksumOf(const std::uint8_t* bytes, std::size_t count);

} // namespace rt11vol

#endif
