// SPDX-License-Identifier: MIT
// journal.h - the rollback journal of a change: the old bytes of every piece of the image file
// that the change overwrites, with the identity of the image it was made for, and a checksum
// over all of it, so that a journal cut short by a crash is told from a whole one.
#ifndef RT11VOL_JOURNAL_H
#define RT11VOL_JOURNAL_H

#include <rt11vol/image.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rt11vol {

// Which file the image is, where the host can tell: the device, or volume serial number, and
// the inode, or file index.
struct ImageIdentity {
    bool known;
    std::uint64_t volume;
    std::uint64_t file;
};

// A piece of old bytes, where they lie in the image file. Written from the caller's buffer,
// or, where bytes is null, from the image file itself as it is; read back into the journal's
// own bytes.
struct JournalPiece {
    std::uint64_t offset;
    const std::uint8_t* bytes;
    std::uint32_t count;
};

// What a journal says: the identity, and the pieces in the order they were written.
struct Journal {
    std::uint64_t imageVolume;
    std::uint64_t imageFile;
    std::vector<JournalPiece> pieces;  // pointing into the decoded bytes
};

// The journal's bytes in order, to be written one run after another: the header, then each
// piece's header and its bytes (a piece without bytes read from file, zeros past its end),
// then the checksum. Calls put(context, bytes, count) for each run and stops at the first
// that returns an errno; returns it, or 0, or the errno of a read of file that failed.
using JournalSink = int (*)(void* context, const std::uint8_t* bytes, std::size_t count);
int encodeJournal(const ImageIdentity& identity, const std::vector<JournalPiece>& pieces, JournalSink put,
                  void* context, const Image* file = nullptr);

// The header's bytes and a piece's, for the size of a journal before it is written.
constexpr std::size_t JournalHeaderBytes = 8 + 4 + 4 + 8 + 8;
constexpr std::size_t JournalPieceHeaderBytes = 8 + 4;
constexpr std::size_t JournalChecksumBytes = 8;

// False for bytes that are not a whole journal: a torn write, or no journal at all. The
// pieces point into bytes, which must stay.
bool decodeJournal(const std::vector<std::uint8_t>& bytes, Journal& journal);

// A checksum of 64 bits over a run of bytes given in pieces of any size: two running sums of
// its 64-bit words, as Fletcher's, cheap enough to cost nothing beside the write, and strong
// enough to tell a journal cut short or garbled.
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

} // namespace rt11vol

#endif
