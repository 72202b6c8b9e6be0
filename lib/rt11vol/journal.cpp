// SPDX-License-Identifier: MIT
// journal.cpp - the rollback journal's bytes: "RT11VOLJ", a version, the number of pieces, the
// image's identity, then each piece (its offset in the image file, its length, the old bytes),
// and last the CRC-32 of all that came before. Every number is little-endian.
#include <rt11vol/change.h>

#include <zlib.h>

#include <cstring>

namespace rt11vol {

namespace {

constexpr char Magic[8] = {'R', 'T', '1', '1', 'V', 'O', 'L', 'J'};
constexpr std::uint32_t Version = 1;
constexpr std::size_t HeaderBytes = 8 + 4 + 4 + 8 + 8;
constexpr std::size_t PieceHeaderBytes = 8 + 4;
// No change overwrites more than a whole volume of 65,535 blocks, in pieces of a sector at least.
constexpr std::uint64_t MostPieceBytes = 65536ull * 512;

void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t get(const std::uint8_t* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

std::uint32_t crcOf(const std::uint8_t* bytes, std::size_t count)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB a call.
    while (count > 0) {
        const uInt piece = count > (1u << 30) ? (1u << 30) : uInt(count);
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        count -= piece;
    }
    return std::uint32_t(crc);
}

} // namespace

std::vector<std::uint8_t> encodeJournal(const Journal& journal)
{
    std::vector<std::uint8_t> out(Magic, Magic + sizeof Magic);
    put(out, Version, 4);
    put(out, journal.pieces.size(), 4);
    put(out, journal.imageVolume, 8);
    put(out, journal.imageFile, 8);
    for (const JournalPiece& piece : journal.pieces) {
        put(out, piece.offset, 8);
        put(out, piece.bytes.size(), 4);
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
    }
    put(out, crcOf(out.data(), out.size()), 4);
    return out;
}

bool decodeJournal(const std::vector<std::uint8_t>& bytes, Journal& journal)
{
    if (bytes.size() < HeaderBytes + 4 || std::memcmp(bytes.data(), Magic, sizeof Magic) != 0)
        return false;
    const std::size_t body = bytes.size() - 4;
    if (crcOf(bytes.data(), body) != get(bytes.data() + body, 4) || get(bytes.data() + 8, 4) != Version)
        return false;
    const std::uint64_t count = get(bytes.data() + 12, 4);
    journal.imageVolume = get(bytes.data() + 16, 8);
    journal.imageFile = get(bytes.data() + 24, 8);
    journal.pieces.clear();
    std::size_t at = HeaderBytes;
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (body - at < PieceHeaderBytes)
            return false;
        const std::uint64_t offset = get(bytes.data() + at, 8);
        const std::uint64_t length = get(bytes.data() + at + 8, 4);
        at += PieceHeaderBytes;
        total += length;
        if (body - at < length || total > MostPieceBytes)
            return false;
        journal.pieces.push_back(JournalPiece{offset, std::vector<std::uint8_t>(bytes.begin() + long(at),
                                                                                bytes.begin() + long(at + length))});
        at += std::size_t(length);
    }
    return at == body;
}

} // namespace rt11vol
