// SPDX-License-Identifier: MIT
// image_disk.cpp - reads an ImageDisk file: a text header and comment ended by 0x1a, then one
// record per track (mode, cylinder, head, sectors, size code, the sectors' numbers, optional
// cylinder and head maps, one data record per sector). The sectors go into memory in physical
// order: tracks by cylinder and head, each track's sectors by their numbers.
#include "detail/medium_state.h"
#include "detail/unpack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace rt11vol {

namespace {

constexpr int CommentEnd = 0x1a;
constexpr int MaxMode = 5;
constexpr int MaxSizeCode = 6;           // 8192-byte sectors
constexpr int CylinderMapFollows = 0x80;
constexpr int HeadMapFollows = 0x40;
constexpr int HeadBits = 0x0f;
constexpr unsigned MaxCylinders = 256;
constexpr unsigned MaxHeads = 2;

// The kinds of a sector's data record.
enum SectorData : int {
    NotAvailable = 0,
    Whole = 1,         // the sector's bytes follow
    Compressed = 2,    // one byte follows, the whole sector is that byte
    LastKind = 8,      // 3 and 4 as 1 and 2 with a deleted-data mark, 5 to 8 read with an error
};

struct TrackShape {
    unsigned cylinder;
    unsigned head;
    unsigned sectors;
    unsigned sectorBytes;
    unsigned maps;          // the cylinder and head maps after the sector numbers
    std::uint64_t dataAt;   // where its sector numbers begin in the file
};

MediumFailure bad(Medium& medium, const char* format, unsigned long long value = 0)
{
    std::snprintf(medium.detail, sizeof medium.detail, format, value);
    return MediumFailure::BadImageDisk;
}

// Reads the comment after the first line of the header, up to the 0x1a that ends it.
bool readComment(ByteSource& source, Medium& medium)
{
    std::size_t kept = 0;
    bool firstLine = true;
    for (;;) {
        const int byte = source.next();
        if (byte < 0)
            return false;
        if (byte == CommentEnd)
            break;
        if (firstLine) {
            firstLine = byte != '\n';
            continue;
        }
        if (byte == '\r')
            continue;
        if (kept + 1 < sizeof medium.comment)
            medium.comment[kept++] = char(byte);
        else
            medium.commentCut = true;
    }
    while (kept > 0 && (medium.comment[kept - 1] == '\n' || medium.comment[kept - 1] == ' '))
        --kept;
    medium.comment[kept] = '\0';
    return true;
}

// Reads one track's header and steps over its records; false at the end of the file.
MediumFailure readTrackShape(ByteSource& source, Medium& medium, TrackShape& track, bool& ended)
{
    std::uint8_t head[5];
    const std::size_t got = source.take(head, sizeof head);
    ended = got == 0 && source.error() == 0;
    if (ended)
        return MediumFailure::None;
    if (got < sizeof head)
        return bad(medium, "a track record ends early at byte %llu", source.position());
    if (head[0] > MaxMode)
        return bad(medium, "a track has the unknown mode %llu", head[0]);
    if (head[4] > MaxSizeCode)
        return bad(medium, "a track has the unknown sector size code %llu", head[4]);
    if ((head[2] & HeadBits) >= MaxHeads)
        return bad(medium, "a track has the head %llu", head[2] & HeadBits);
    const unsigned maps = ((head[2] & CylinderMapFollows) != 0) + ((head[2] & HeadMapFollows) != 0);
    track = TrackShape{head[1], unsigned(head[2] & HeadBits), head[3], 128u << head[4], maps, source.position()};
    if (!source.skip(std::uint64_t(1 + maps) * track.sectors))
        return bad(medium, "a track's sector map ends early at byte %llu", source.position());
    for (unsigned sector = 0; sector < track.sectors; ++sector) {
        const int kind = source.next();
        if (kind < 0 || kind > LastKind)
            return kind < 0 ? bad(medium, "a sector's record ends early at byte %llu", source.position())
                            : bad(medium, "a sector has the unknown record kind %llu", unsigned(kind));
        const std::uint64_t bytes = kind == NotAvailable ? 0 : (kind % 2 == 1 ? track.sectorBytes : 1);
        if (!source.skip(bytes))
            return bad(medium, "a sector's data end early at byte %llu", source.position());
    }
    return MediumFailure::None;
}

// The shape most tracks have: the medium's geometry.
Geometry commonShape(const std::vector<TrackShape>& tracks)
{
    Geometry geometry{0, 0, 0, 0};
    std::size_t best = 0;
    for (const TrackShape& track : tracks) {
        geometry.cylinders = std::max(geometry.cylinders, track.cylinder + 1);
        geometry.heads = std::max(geometry.heads, track.head + 1);
        const std::size_t alike = std::size_t(std::count_if(tracks.begin(), tracks.end(), [&](const TrackShape& other) {
            return other.sectors == track.sectors && other.sectorBytes == track.sectorBytes;
        }));
        if (alike > best) {
            best = alike;
            geometry.sectors = track.sectors;
            geometry.sectorBytes = track.sectorBytes;
        }
    }
    return geometry;
}

// Puts one track's sectors into their places: the k-th lowest number goes to slot k.
MediumFailure fillTrack(ByteSource& source, Medium& medium, const TrackShape& track, std::vector<std::uint8_t>& sectors)
{
    const Geometry& geometry = medium.geometry;
    source.seek(track.dataAt);
    std::uint8_t numbers[256];
    if (source.take(numbers, track.sectors) < track.sectors)
        return bad(medium, "a track's sector map cannot be read again at byte %llu", source.position());
    std::uint8_t sorted[256];
    std::memcpy(sorted, numbers, track.sectors);
    std::sort(sorted, sorted + track.sectors);
    if (!source.skip(std::uint64_t(track.maps) * track.sectors))
        return bad(medium, "a track's maps cannot be read again at byte %llu", source.position());
    const std::uint64_t trackIndex = std::uint64_t(track.cylinder) * geometry.heads + track.head;
    std::uint8_t sector[8192];
    bool used[256] = {};
    for (unsigned k = 0; k < track.sectors; ++k) {
        const int kind = source.next();
        const std::uint64_t bytes = kind == NotAvailable ? 0 : (kind % 2 == 1 ? track.sectorBytes : 1);
        if (kind < 0 || source.take(sector, std::size_t(bytes)) < bytes)
            return bad(medium, "a sector's data cannot be read again at byte %llu", source.position());
        if (kind == Compressed || kind == Compressed + 2 || kind == Compressed + 4 || kind == Compressed + 6)
            std::memset(sector, sector[0], track.sectorBytes);
        // Its rank among the track's numbers is its slot; a number seen before is left out.
        const unsigned rank = unsigned(std::lower_bound(sorted, sorted + track.sectors, numbers[k]) - sorted);
        if (rank >= geometry.sectors || used[rank])
            continue;
        used[rank] = true;
        const std::uint64_t slot = trackIndex * geometry.sectors + rank;
        const bool readable = kind != NotAvailable && kind <= 4;
        if (!readable)
            continue;
        std::memcpy(sectors.data() + slot * geometry.sectorBytes, sector,
                    std::min(track.sectorBytes, geometry.sectorBytes));
        // A sector smaller than the medium's has no bytes for the rest of its slot.
        medium.state->sectorBad[std::size_t(slot)] = track.sectorBytes < geometry.sectorBytes;
    }
    return MediumFailure::None;
}

} // namespace

MediumFailure decodeImageDisk(const Image& image, std::uint64_t size, const UnpackLimits& limits, Medium& medium,
                              std::vector<std::uint8_t>& sectors)
{
    auto source = std::make_unique<ByteSource>(image, size);
    if (!readComment(*source, medium))
        return source->error() != 0 && source->position() < size
                   ? bad(medium, "the image cannot be read")
                   : bad(medium, "the header has no end (the byte 0x1a)");

    std::vector<TrackShape> tracks;
    for (;;) {
        TrackShape track{};
        bool ended = false;
        if (const MediumFailure failure = readTrackShape(*source, medium, track, ended); failure != MediumFailure::None)
            return failure;
        if (ended)
            break;
        if (tracks.size() >= MaxCylinders * MaxHeads)
            return bad(medium, "more than %llu tracks", MaxCylinders * MaxHeads);
        for (const TrackShape& earlier : tracks)
            if (earlier.cylinder == track.cylinder && earlier.head == track.head)
                return bad(medium, "cylinder %llu holds a track twice", track.cylinder);
        tracks.push_back(track);
    }
    medium.geometry = commonShape(tracks);
    const Geometry& geometry = medium.geometry;
    const std::uint64_t slots = std::uint64_t(geometry.cylinders) * geometry.heads * geometry.sectors;
    const std::uint64_t bytes = slots * geometry.sectorBytes;
    if (bytes > limits.inMemory)
        return MediumFailure::TooLarge;
    sectors.assign(std::size_t(bytes), 0);
    // A sector that no track holds cannot be read.
    medium.state->sectorBad.assign(std::size_t(slots), 1);
    for (const TrackShape& track : tracks)
        if (const MediumFailure failure = fillTrack(*source, medium, track, sectors); failure != MediumFailure::None)
            return failure;
    medium.unreadableSectors = std::uint64_t(std::count(medium.state->sectorBad.begin(), medium.state->sectorBad.end(), 1));
    return MediumFailure::None;
}

} // namespace rt11vol
