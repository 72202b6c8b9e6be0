// SPDX-License-Identifier: MIT
// sector_order.cpp - where a floppy's logical sectors lie when its image holds the sectors in
// physical order, track by track, and the names of orders and containers.
#include <rt11vol/medium.h>

#include <cstring>

namespace rt11vol {

namespace {

// 8-inch floppies: 77 tracks of 26 sectors; RT-11 leaves track 0 alone.
constexpr unsigned EightInchTracks = 77;
constexpr unsigned EightInchSectors = 26;
// 5¼-inch RX50: 80 tracks of 10 sectors of 512 bytes.
constexpr unsigned Rx50Tracks = 80;
constexpr unsigned Rx50Sectors = 10;

} // namespace

Geometry geometryOf(SectorOrder order)
{
    switch (order) {
    case SectorOrder::Rx01:
        return Geometry{EightInchTracks, 1, EightInchSectors, 128};
    case SectorOrder::Rx02:
        return Geometry{EightInchTracks, 1, EightInchSectors, 256};
    case SectorOrder::Rx50:
        return Geometry{Rx50Tracks, 1, Rx50Sectors, 512};
    case SectorOrder::Logical:
        break;
    }
    return Geometry{0, 0, 0, 0};
}

std::uint64_t volumeBlocksOf(SectorOrder order)
{
    const Geometry geometry = geometryOf(order);
    // The 8-inch floppies give RT-11 every track but track 0; the RX50 all of them.
    const unsigned tracks = order == SectorOrder::Rx50 ? geometry.cylinders : geometry.cylinders - 1;
    return std::uint64_t(tracks) * geometry.sectors * geometry.sectorBytes / std::uint64_t(BlockSize);
}

std::uint64_t physicalMediumBytes(SectorOrder order)
{
    if (order == SectorOrder::Logical)
        return 0;
    const Geometry geometry = geometryOf(order);
    return std::uint64_t(geometry.cylinders) * geometry.heads * geometry.sectors * geometry.sectorBytes;
}

std::uint64_t physicalOffset(SectorOrder order, std::uint32_t logicalSector)
{
    const Geometry geometry = geometryOf(order);
    const unsigned perTrack = geometry.sectors;
    const std::uint32_t track = logicalSector / perTrack;
    const unsigned inTrack = logicalSector % perTrack;
    unsigned sector = 0;  // 0 for the track's first
    std::uint32_t physicalTrack = 0;
    if (order == SectorOrder::Rx50) {
        // Every other sector, from the second round on shifted back by one; 2 more per track.
        const unsigned interleaved = 2 * inTrack >= perTrack ? 2 * inTrack - (perTrack - 1) : 2 * inTrack;
        sector = (interleaved + 2 * (track % perTrack)) % perTrack;
        physicalTrack = (track + 1) % geometry.cylinders;
    } else {
        // Every other sector, the second round one further on; 6 more per track.
        const unsigned interleaved = 2 * inTrack >= perTrack ? 2 * inTrack + 1 : 2 * inTrack;
        sector = (interleaved + 6 * (track % perTrack)) % perTrack;
        physicalTrack = track + 1;
    }
    return (std::uint64_t(physicalTrack) * perTrack + sector) * geometry.sectorBytes;
}

const char* orderName(SectorOrder order)
{
    switch (order) {
    case SectorOrder::Rx01:
        return "rx01";
    case SectorOrder::Rx02:
        return "rx02";
    case SectorOrder::Rx50:
        return "rx50";
    case SectorOrder::Logical:
        break;
    }
    return "logical";
}

bool orderNamed(const char* text, SectorOrder& order)
{
    for (SectorOrder candidate : {SectorOrder::Logical, SectorOrder::Rx01, SectorOrder::Rx02, SectorOrder::Rx50})
        if (std::strcmp(text, orderName(candidate)) == 0) {
            order = candidate;
            return true;
        }
    return false;
}

const char* containerName(Container container)
{
    switch (container) {
    case Container::Gzip:
        return "gzip";
    case Container::Xz:
        return "xz";
    case Container::Zstd:
        return "zstd";
    case Container::Bzip2:
        return "bzip2";
    case Container::Zip:
        return "zip";
    case Container::ImageDisk:
        return "imd";
    case Container::None:
        break;
    }
    return "none";
}

} // namespace rt11vol
