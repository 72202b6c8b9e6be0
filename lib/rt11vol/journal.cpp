// SPDX-License-Identifier: MIT
// journal.cpp - the rollback journal's bytes: "RT11VOLJ", a version, the number of pieces, the
// image's identity, the file's length before the change and after it, the number of runs of
// data, then each piece (its offset in the image file, its length, the checksum of its new
// bytes, the old bytes), each run of data (its offset, its length, the checksum of its bytes),
// and last the checksum of all that came before. Every number is little-endian.
#include "detail/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rt11vol {

namespace {

constexpr char Magic[8] = {'R', 'T', '1', '1', 'V', 'O', 'L', 'J'};
// Version 1, of rt11vol 3.1.0, named its image by identity alone; version 2, before this one,
// kept neither the length after the change nor the data, and is still read.
constexpr std::uint32_t Version = 3;
constexpr std::uint32_t RollBackOnly = 2;
constexpr std::size_t RollBackOnlyHeaderBytes = 8 + 4 + 4 + 8 + 8 + 8;

void put(std::uint8_t* out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get(const std::uint8_t* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

// The sink's runs, with the checksum kept of what went by.
struct Summing {
    JournalSink put;
    void* context;
    JournalChecksum sum;
    int pass(const std::uint8_t* bytes, std::size_t count)
    {
        sum.add(bytes, count);
        return put(context, bytes, count);
    }
};

// The little-endian word at bytes, by one load where the host is little-endian.
std::uint64_t wordOf(const std::uint8_t* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

} // namespace

void JournalChecksum::add(const std::uint8_t* bytes, std::size_t count)
{
    total_ += count;
    std::size_t at = 0;
    while (pendingCount_ > 0 && pendingCount_ < sizeof pending_ && at < count)
        pending_[pendingCount_++] = bytes[at++];
    if (pendingCount_ == sizeof pending_) {
        low_ += wordOf(pending_);
        high_ += low_;
        pendingCount_ = 0;
    }
    // The second sum weighs each word by its place, so that words that trade places show.
    // Four words a turn, to keep the loop's own cost small beside the sums.
    std::uint64_t low = low_;
    std::uint64_t high = high_;
    for (; at + 32 <= count; at += 32) {
        low += wordOf(bytes + at);
        high += low;
        low += wordOf(bytes + at + 8);
        high += low;
        low += wordOf(bytes + at + 16);
        high += low;
        low += wordOf(bytes + at + 24);
        high += low;
    }
    for (; at + 8 <= count; at += 8) {
        low += wordOf(bytes + at);
        high += low;
    }
    low_ = low;
    high_ = high;
    // Fewer than 8 are left, and nothing is pending after a whole word.
    while (at < count && pendingCount_ < sizeof pending_)
        pending_[pendingCount_++] = bytes[at++];
}

std::uint64_t JournalChecksum::value() const
{
    std::uint64_t low = low_;
    std::uint64_t high = high_;
    std::uint8_t last[8] = {};
    std::memcpy(last, pending_, pendingCount_);
    low += wordOf(last) + total_;
    high += low;
    return high ^ (low * 0x9e3779b97f4a7c15u);
}

std::uint64_t checksumOf(const std::uint8_t* bytes, std::size_t count)
{
    JournalChecksum sum;
    sum.add(bytes, count);
    return sum.value();
}

int encodeJournal(const ImageIdentity& identity, std::uint64_t sizeBefore, std::uint64_t sizeAfter,
                  const std::vector<JournalPiece>& pieces, const std::vector<JournalData>& data, JournalSink sink,
                  void* context, const Image* file)
{
    // The old bytes read from the image file, for the pieces that follow one another there.
    constexpr std::uint32_t Run = 1u << 20;
    std::vector<std::uint8_t> read;
    std::uint64_t readAt = 0;
    std::size_t readCount = 0;
    Summing out{sink, context, {}};
    std::uint8_t header[JournalHeaderBytes];
    std::memcpy(header, Magic, sizeof Magic);
    put(header + 8, Version, 4);
    put(header + 12, pieces.size(), 4);
    put(header + 16, identity.volume, 8);
    put(header + 24, identity.file, 8);
    put(header + 32, sizeBefore, 8);
    put(header + 40, sizeAfter, 8);
    put(header + 48, data.size(), 4);
    if (const int error = out.pass(header, sizeof header))
        return error;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const JournalPiece& piece = pieces[index];
        std::uint8_t pieceHeader[JournalPieceHeaderBytes];
        put(pieceHeader, piece.offset, 8);
        put(pieceHeader + 8, piece.count, 4);
        put(pieceHeader + 12, piece.newSum, 8);
        if (const int error = out.pass(pieceHeader, sizeof pieceHeader))
            return error;
        if (piece.bytes != nullptr) {
            if (const int error = out.pass(piece.bytes, piece.count))
                return error;
            continue;
        }
        // From the image file, a run at a time through one buffer: the pieces without bytes that
        // lie one after another in the file (a block each) are read together.
        for (std::uint32_t done = 0; done < piece.count;) {
            const std::uint64_t at = piece.offset + done;
            if (at < readAt || at >= readAt + readCount) {
                std::uint64_t end = at + (piece.count - done);
                for (std::size_t next = index + 1; next < pieces.size() && pieces[next].bytes == nullptr &&
                                                   pieces[next].offset == end && end - at < Run;
                     ++next)
                    end += pieces[next].count;
                const auto want = std::size_t(std::min<std::uint64_t>(end - at, Run));
                read.resize(want);
                const Transfer got =
                    file != nullptr ? readImageBytes(*file, at, read.data(), want) : Transfer{0, EINVAL};
                // What lies past the file's end is zeros. A read that failed holds what it got,
                // and is tried again from where it stopped once a piece needs more.
                if (got.bytes == 0 && got.error != 0)
                    return got.error;
                std::memset(read.data() + got.bytes, 0, want - got.bytes);
                readAt = at;
                readCount = got.error != 0 ? got.bytes : want;
            }
            const auto from = std::size_t(at - readAt);
            const auto run = std::uint32_t(std::min<std::uint64_t>(piece.count - done, readCount - from));
            if (const int error = out.pass(read.data() + from, run))
                return error;
            done += run;
        }
    }
    for (const JournalData& run : data) {
        std::uint8_t record[JournalDataBytes];
        put(record, run.offset, 8);
        put(record + 8, run.count, 4);
        put(record + 12, run.newSum, 8);
        if (const int error = out.pass(record, sizeof record))
            return error;
    }
    std::uint8_t checksum[JournalChecksumBytes];
    put(checksum, out.sum.value(), 8);
    return sink(context, checksum, sizeof checksum);
}

JournalDecoding decodeJournal(const std::vector<std::uint8_t>& bytes, Journal& journal)
{
    journal.pieces.clear();
    journal.data.clear();
    // A journal is written from its start: one cut short holds the start of the magic at least,
    // or nothing at all. Anything else is no journal of ours.
    if (!bytes.empty() && std::memcmp(bytes.data(), Magic, std::min(bytes.size(), sizeof Magic)) != 0)
        return JournalDecoding::NotAJournal;
    if (bytes.size() < RollBackOnlyHeaderBytes + JournalChecksumBytes)
        return JournalDecoding::Torn;
    const std::uint64_t version = get(bytes.data() + 8, 4);
    const bool known = version == Version || version == RollBackOnly;
    const std::size_t headerBytes = version == RollBackOnly ? RollBackOnlyHeaderBytes : JournalHeaderBytes;
    const std::size_t body = bytes.size() - JournalChecksumBytes;
    if (body < headerBytes || checksumOf(bytes.data(), body) != get(bytes.data() + body, 8))
        return known ? JournalDecoding::Torn : JournalDecoding::OtherVersion;
    if (!known)
        return JournalDecoding::OtherVersion;
    const std::uint64_t count = get(bytes.data() + 12, 4);
    journal.imageVolume = get(bytes.data() + 16, 8);
    journal.imageFile = get(bytes.data() + 24, 8);
    journal.sizeBefore = get(bytes.data() + 32, 8);
    journal.sizeAfter = version == RollBackOnly ? NeverWhole : get(bytes.data() + 40, 8);
    const std::uint64_t runs = version == RollBackOnly ? 0 : get(bytes.data() + 48, 4);
    std::size_t at = headerBytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (body - at < JournalPieceHeaderBytes)
            return JournalDecoding::Torn;
        const std::uint64_t offset = get(bytes.data() + at, 8);
        const std::uint64_t length = get(bytes.data() + at + 8, 4);
        const std::uint64_t newSum = get(bytes.data() + at + 12, 8);
        at += JournalPieceHeaderBytes;
        if (body - at < length)
            return JournalDecoding::Torn;
        journal.pieces.push_back(JournalPiece{offset, bytes.data() + at, std::uint32_t(length), newSum});
        at += std::size_t(length);
    }
    for (std::uint64_t i = 0; i < runs; ++i) {
        if (body - at < JournalDataBytes)
            return JournalDecoding::Torn;
        journal.data.push_back(
            JournalData{get(bytes.data() + at, 8), std::uint32_t(get(bytes.data() + at + 8, 4)), get(bytes.data() + at + 12, 8)});
        at += JournalDataBytes;
    }
    return at == body ? JournalDecoding::Whole : JournalDecoding::Torn;
}

} // namespace rt11vol
