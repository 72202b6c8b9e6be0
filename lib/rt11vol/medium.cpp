// SPDX-License-Identifier: MIT
// medium.cpp - opens what an image file holds: unpacks its containers, sets an emulator's
// trailer aside, finds the order of its sectors and its partitions, and reads the volume's
// blocks through all of them.
#include "detail/layout.h"
#include "detail/medium_state.h"
#include "detail/unpack.h"
#include "detail/volume_directory.h"
#include "detail/medium_access.h"

#include <rt11vol/medium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rt11vol {

namespace {

// Containers inside containers: a zip of a gzip'd ImageDisk file is as deep as it sensibly goes.
constexpr int MaxContainers = 4;
// Partitions that a medium is looked at for; a disk of more would be 64 GiB.
constexpr std::uint64_t MaxPartitions = 1024;
constexpr std::uint64_t TrailerSlack = 512;
constexpr std::uint64_t Rx50Bytes = 409600;

// ---- Reading the volume ----

// Marks the first byte of the request that the medium does not hold whole, and why.
struct Completeness {
    std::uint64_t firstMissing;
    int error;
    void missing(std::uint64_t at, int why)
    {
        if (at < firstMissing) {
            firstMissing = at;
            error = why;
        }
    }
};

// Reads count bytes of the content at offset into bytes, zeros where it has none.
void readContent(const Medium& medium, std::uint64_t offset, std::uint8_t* bytes, std::size_t count,
                 std::uint64_t volumeAt, Completeness& done)
{
    std::size_t held = 0;
    if (offset < medium.contentBytes) {
        const std::uint64_t left = medium.contentBytes - offset;
        const std::size_t wanted = left < count ? std::size_t(left) : count;
        const Transfer got = readImageBytes(medium.state->content, offset, bytes, wanted);
        held = got.bytes;
        if (held < count)
            done.missing(volumeAt + held, held < wanted ? got.error : 0);
    } else {
        done.missing(volumeAt, 0);
    }
    std::memset(bytes + held, 0, count - held);
    // An ImageDisk sector that was not read is zeros too.
    if (medium.state->sectorBad.empty())
        return;
    const std::uint64_t sectorBytes = medium.state->markedSectorBytes;
    for (std::uint64_t sector = offset / sectorBytes; sector * sectorBytes < offset + count; ++sector) {
        if (sector >= medium.state->sectorBad.size() || medium.state->sectorBad[std::size_t(sector)] == 0)
            continue;
        const std::uint64_t from = sector * sectorBytes > offset ? sector * sectorBytes - offset : 0;
        const std::uint64_t to = (sector + 1) * sectorBytes - offset < count ? (sector + 1) * sectorBytes - offset : count;
        std::memset(bytes + from, 0, std::size_t(to - from));
        done.missing(volumeAt + from, UnreadableSector);
    }
}

Transfer readVolume(void* context, std::uint64_t offset, void* buffer, std::size_t count)
{
    const Medium& medium = *static_cast<const Medium*>(context);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    Completeness done{count, 0};
    const std::uint64_t volumeBytes = medium.volumeBlocks * std::uint64_t(BlockSize);
    std::size_t inVolume = count;
    if (offset >= volumeBytes)
        inVolume = 0;
    else if (volumeBytes - offset < count)
        inVolume = std::size_t(volumeBytes - offset);
    if (inVolume < count) {
        std::memset(bytes + inVolume, 0, count - inVolume);
        done.missing(inVolume, 0);
    }
    if (medium.order == SectorOrder::Logical) {
        readContent(medium, medium.state->partitionStart * std::uint64_t(BlockSize) + offset, bytes, inVolume, 0, done);
    } else {
        // Sector by sector, each from its own place in the image.
        const std::uint64_t sectorBytes = geometryOf(medium.order).sectorBytes;
        for (std::size_t at = 0; at < inVolume;) {
            const std::uint64_t position = offset + at;
            const std::uint64_t within = position % sectorBytes;
            const std::size_t piece = std::size_t(sectorBytes - within < inVolume - at ? sectorBytes - within : inVolume - at);
            const std::uint64_t physical = physicalOffset(medium.order, std::uint32_t(position / sectorBytes)) + within;
            readContent(medium, physical, bytes + at, piece, at, done);
            at += piece;
        }
    }
    return Transfer{std::size_t(done.firstMissing), done.error};
}

// Points the volume at the order and partition the medium has now.
void aimVolume(Medium& medium, SectorOrder order, std::uint64_t partitionStart, std::uint64_t blocks)
{
    medium.order = order;
    medium.state->partitionStart = partitionStart;
    medium.volumeBlocks = blocks;
    // Blocks in order in the image file itself can be copied straight from it.
    const bool inPlace = order == SectorOrder::Logical && medium.state->sectorBad.empty() && medium.state->content.descriptor >= 0 &&
                         medium.containerCount == 0;
    const std::uint64_t origin = partitionStart * std::uint64_t(BlockSize);
    std::uint64_t present = blocks * std::uint64_t(BlockSize);
    if (order == SectorOrder::Logical) {
        const std::uint64_t held = medium.contentBytes > origin ? medium.contentBytes - origin : 0;
        present = held < present ? held : present;
    }
    medium.volume = imageOfMapping(readVolume, &medium, present, inPlace ? medium.state->content.descriptor : -1,
                                   inPlace ? medium.state->content.origin + origin : 0);
}

// ---- What is around the volume ----

bool hasTrailer(const Medium& medium)
{
    if (medium.contentBytes < std::uint64_t(TrailerBytes))
        return false;
    std::uint8_t tail[TrailerBytes];
    const Transfer got = readImageBytes(medium.state->content, medium.contentBytes - TrailerBytes, tail, sizeof tail);
    if (got.bytes < sizeof tail || std::memcmp(tail, "simh", 4) != 0)
        return false;
    const std::uint32_t sum = crc32Of(tail, TrailerBytes - 4);
    const std::uint32_t stored = std::uint32_t(tail[508]) << 24 | std::uint32_t(tail[509]) << 16 |
                                 std::uint32_t(tail[510]) << 8 | std::uint32_t(tail[511]);
    return sum == stored;
}

void useUnpacked(Medium& medium, Unpacked& unpacked)
{
    if (medium.state->spill != nullptr)
        std::fclose(medium.state->spill);
    medium.state->memory.swap(unpacked.memory);
    medium.state->spill = unpacked.spill;
    unpacked.spill = nullptr;
    medium.contentBytes = unpacked.size;
    if (medium.state->spill != nullptr) {
        medium.state->content = imageOfStream(medium.state->spill);
        medium.state->content.size = unpacked.size;
    } else {
        medium.state->content = imageOfBytes(medium.state->memory.data(), medium.state->memory.size());
    }
}

Transfer readLazy(void* context, std::uint64_t offset, void* buffer, std::size_t count)
{
    return static_cast<LazyContent*>(context)->read(offset, buffer, count);
}

// For a reader of the directory alone: the outermost container unpacked as far as it is read,
// when it records its size and holds no other container. True when it is so.
bool openLazily(Medium& medium, const MediumRequest& request, Container container, MediumFailure& failure)
{
    failure = MediumFailure::None;
    if (!request.directoryOnly || medium.containerCount > 0 || request.member != nullptr ||
        (container != Container::Gzip && container != Container::Xz && container != Container::Zstd))
        return false;
    std::uint64_t size = 0;
    std::unique_ptr<LazyContent> lazy =
        openLazyContainer(medium.state->content, medium.contentBytes, container, request.limits, medium, size, failure);
    if (lazy == nullptr)
        return false;
    std::uint8_t head[8] = {};
    const Transfer got = lazy->read(0, head, sizeof head);
    if (containerOf(head, got.bytes) != Container::None)
        return false;
    medium.containers[medium.containerCount++] = container;
    medium.state->lazy = std::move(lazy);
    medium.state->content = imageOfReader(readLazy, medium.state->lazy.get(), size);
    medium.contentBytes = size;
    return true;
}

MediumFailure openContainers(Medium& medium, const MediumRequest& request)
{
    for (;;) {
        std::uint8_t head[8] = {};
        const Transfer got = readImageBytes(medium.state->content, 0, head, medium.contentBytes < 8 ? std::size_t(medium.contentBytes) : 8);
        if (got.error != 0) {
            std::snprintf(medium.detail, sizeof medium.detail, "%s", std::strerror(got.error));
            return MediumFailure::ReadFailed;
        }
        const Container container = containerOf(head, got.bytes);
        if (container == Container::None)
            return MediumFailure::None;
        if (medium.containerCount == MaxContainers) {
            std::snprintf(medium.detail, sizeof medium.detail, "containers nest more than %d deep", MaxContainers);
            return MediumFailure::DamagedContainer;
        }
        // A container damaged at its start is unpacked whole after all, which says best why.
        MediumFailure lazyFailure = MediumFailure::None;
        if (openLazily(medium, request, container, lazyFailure))
            return MediumFailure::None;
        medium.containers[medium.containerCount++] = container;
        if (container == Container::ImageDisk) {
            Unpacked sectors;
            const MediumFailure failure =
                decodeImageDisk(medium.state->content, medium.contentBytes, request.limits, medium, sectors.memory);
            if (failure != MediumFailure::None)
                return failure;
            // The sectors are in memory now: the file is read, whatever held it.
            medium.state->markedSectorBytes = medium.geometry.sectorBytes;
            sectors.size = sectors.memory.size();
            useUnpacked(medium, sectors);
            return MediumFailure::None;
        }
        Unpacked unpacked;
        const MediumFailure failure =
            unpackContainer(medium.state->content, medium.contentBytes, container, request, medium, unpacked);
        if (failure != MediumFailure::None) {
            if (unpacked.spill != nullptr)
                std::fclose(unpacked.spill);
            return failure;
        }
        useUnpacked(medium, unpacked);
    }
}

// ---- Which order, which partition ----

bool homeBlockSaysRt11(const Image& volume)
{
    std::uint8_t block[BlockSize];
    if (readBlocks(volume, 1, 1, block).bytes < sizeof block)
        return false;
    return std::memcmp(decodeHomeBlock(block).systemId, "DECRT11A", 8) == 0;
}

// Where the directory that was read last came from, so that it is not read twice.
struct DirectoryRead {
    SectorOrder order;
    std::uint64_t start;
    std::uint64_t blocks;
    bool operator==(const DirectoryRead& other) const
    {
        return order == other.order && start == other.start && blocks == other.blocks;
    }
};

// How well the volume in the medium's present order makes sense: 0 not at all, 1 its
// directory checks out, 2 and its home block says RT-11 too.
int fitOf(Medium& medium, VolumeDirectory& directory, DirectoryRead* last = nullptr)
{
    const DirectoryRead now{medium.order, medium.state->partitionStart, medium.volumeBlocks};
    if (last == nullptr || !(*last == now))
        readVolumeDirectory(medium.volume, directory);
    if (last != nullptr)
        *last = now;
    if (!directoryChecksOut(directory))
        return 0;
    return homeBlockSaysRt11(medium.volume) ? 2 : 1;
}

bool isImageDisk(const Medium& medium)
{
    return medium.containerCount > 0 && medium.containers[medium.containerCount - 1] == Container::ImageDisk;
}

// The orders that an image of this size can be in, logical first.
int candidateOrders(const Medium& medium, SectorOrder (&orders)[4])
{
    int count = 0;
    orders[count++] = SectorOrder::Logical;
    const std::uint64_t size = medium.contentBytes;
    if (size <= geometryOf(SectorOrder::Rx01).cylinders * 26ull * 128 + TrailerSlack)
        orders[count++] = SectorOrder::Rx01;
    if (size <= geometryOf(SectorOrder::Rx02).cylinders * 26ull * 256 + TrailerSlack)
        orders[count++] = SectorOrder::Rx02;
    if (size == Rx50Bytes)
        orders[count++] = SectorOrder::Rx50;
    return count;
}

// An ImageDisk file of a floppy's shape is in that floppy's order.
bool orderOfShape(const Geometry& shape, SectorOrder& order)
{
    for (SectorOrder floppy : {SectorOrder::Rx01, SectorOrder::Rx02, SectorOrder::Rx50}) {
        const Geometry geometry = geometryOf(floppy);
        if (shape.heads == 1 && shape.sectors == geometry.sectors && shape.sectorBytes == geometry.sectorBytes) {
            order = floppy;
            return true;
        }
    }
    return false;
}

std::uint64_t logicalBlocks(const Medium& medium)
{
    return (medium.contentBytes + std::uint64_t(BlockSize) - 1) / std::uint64_t(BlockSize);
}

void findPartitions(Medium& medium, VolumeDirectory& directory, DirectoryRead& last)
{
    medium.partitions.clear();
    const std::uint64_t blocks = logicalBlocks(medium);
    if (medium.order != SectorOrder::Logical || blocks <= PartitionBlocks) {
        medium.partitions.push_back(Partition{0, medium.volumeBlocks, false});
        return;
    }
    for (std::uint64_t start = 0; start < blocks && medium.partitions.size() < MaxPartitions; start += PartitionBlocks) {
        const std::uint64_t length = blocks - start < PartitionBlocks ? blocks - start : PartitionBlocks;
        if (start > 0 && length < SmallestPartition)
            break;
        medium.partitions.push_back(Partition{start, length, false});
    }
    for (Partition& partition : medium.partitions) {
        aimVolume(medium, SectorOrder::Logical, partition.start, partition.blocks);
        partition.holdsVolume = fitOf(medium, directory, &last) > 0;
    }
}

MediumFailure chooseOrder(Medium& medium, const MediumRequest& request, VolumeDirectory& directory,
                          DirectoryRead& last)
{
    SectorOrder orders[4];
    int count = 0;
    SectorOrder shaped = SectorOrder::Logical;
    if (request.orderForced) {
        orders[count++] = request.order;
        medium.reason = OrderReason::Forced;
    } else if (isImageDisk(medium)) {
        medium.reason = OrderReason::Geometry;
        orders[count++] = orderOfShape(medium.geometry, shaped) ? shaped : SectorOrder::Logical;
    } else {
        count = candidateOrders(medium, orders);
        medium.reason = OrderReason::ChecksOut;
    }
    medium.ordersTried = count;
    // Partitions are of logical images; the first one is where the order is told.
    int best = -1;
    int bestFit = 0;
    for (int i = 0; i < count; ++i) {
        const SectorOrder order = orders[i];
        const std::uint64_t blocks = order == SectorOrder::Logical ? logicalBlocks(medium) : volumeBlocksOf(order);
        aimVolume(medium, order, 0, blocks < PartitionBlocks ? blocks : PartitionBlocks);
        const int fit = fitOf(medium, directory, &last);
        if (fit > bestFit) {
            best = i;
            bestFit = fit;
        }
        if (fit == 2)
            break;
    }
    // Nothing fits: logical order (always the first candidate), or the one asked for.
    if (best < 0) {
        if (medium.reason == OrderReason::ChecksOut)
            medium.reason = OrderReason::NoneFits;
        best = 0;
    }
    medium.order = orders[best];
    medium.volumeBlocks = medium.order == SectorOrder::Logical ? logicalBlocks(medium) : volumeBlocksOf(medium.order);
    if (medium.volumeBlocks > PartitionBlocks)
        medium.volumeBlocks = PartitionBlocks;
    return MediumFailure::None;
}

void clearMedium(Medium& medium)
{
    std::memset(medium.containers, 0, sizeof medium.containers);
    medium.containerCount = 0;
    medium.member[0] = medium.detail[0] = medium.comment[0] = '\0';
    medium.members.clear();
    medium.memberCount = 0;
    medium.commentCut = false;
    medium.trailer = false;
    std::memset(medium.trailerBytes, 0, sizeof medium.trailerBytes);
    medium.order = SectorOrder::Logical;
    medium.reason = OrderReason::ChecksOut;
    medium.ordersTried = 1;
    medium.homeBlockSaysRt11 = false;
    medium.geometry = Geometry{0, 0, 0, 0};
    medium.unreadableSectors = 0;
    medium.partitions.clear();
    medium.partition = 0;
    medium.volumeBlocks = 0;
    medium.state->memory.clear();
    medium.state->lazy.reset();
    if (medium.state->spill != nullptr)
        std::fclose(medium.state->spill);
    medium.state->spill = nullptr;
    medium.state->sectorBad.clear();
    medium.state->markedSectorBytes = 0;
    medium.state->partitionStart = 0;
}

} // namespace

MediumFailure openMedium(const Image& file, const MediumRequest& request, Medium& medium, VolumeDirectory& directory)
{
    clearMedium(medium);
    medium.state->content = file;
    medium.fileBytes = file.size;
    medium.contentBytes = file.size;
    directory.summary = VolumeSummary{};
    directory.segmentCount = directory.entryCount = directory.problemCount = 0;

    if (const MediumFailure failure = openContainers(medium, request); failure != MediumFailure::None)
        return failure;
    if (request.member != nullptr && medium.member[0] == '\0')
        return MediumFailure::NotAnArchive;
    if (!isImageDisk(medium) && medium.state->lazy == nullptr && hasTrailer(medium)) {
        medium.trailer = true;
        readImageBytes(medium.state->content, medium.contentBytes - TrailerBytes, medium.trailerBytes, TrailerBytes);
        medium.contentBytes -= TrailerBytes;
    }
    DirectoryRead last{SectorOrder::Logical, 0, ~std::uint64_t(0)};
    if (const MediumFailure failure = chooseOrder(medium, request, directory, last); failure != MediumFailure::None)
        return failure;
    // An ImageDisk file keeps the shape of its own tracks.
    if (medium.order != SectorOrder::Logical && !isImageDisk(medium))
        medium.geometry = geometryOf(medium.order);
    findPartitions(medium, directory, last);

    const std::uint64_t count = medium.partitions.size();
    if (request.partition >= 0 && std::uint64_t(request.partition) >= count)
        return MediumFailure::NoSuchPartition;
    medium.partition = request.partition < 0 ? 0 : request.partition;
    const Partition& chosen = medium.partitions[std::size_t(medium.partition)];
    aimVolume(medium, medium.order, chosen.start, chosen.blocks);
    const int fit = fitOf(medium, directory, &last);
    medium.partitions[std::size_t(medium.partition)].holdsVolume = fit > 0;
    medium.homeBlockSaysRt11 = homeBlockSaysRt11(medium.volume);
    if (request.partition >= 0 && count > 1 && fit == 0)
        return MediumFailure::EmptyPartition;
    if (request.orderForced && fit == 0)
        return MediumFailure::NothingChecksOut;
    return MediumFailure::None;
}

BlockRead readVolumeBlock(const Medium& medium, std::uint32_t block, std::uint8_t* bytes)
{
    if (readBlocks(medium.volume, block, 1, bytes).bytes == std::size_t(BlockSize))
        return BlockRead{false, 0};
    // Sector by sector, each read again into its place, to tell those past the image's end
    // from those that cannot be read.
    const std::uint32_t sectorBytes = medium.order == SectorOrder::Logical ? std::uint32_t(BlockSize)
                                                                            : geometryOf(medium.order).sectorBytes;
    const std::uint64_t offset = std::uint64_t(block) * std::uint64_t(BlockSize);
    BlockRead read{false, 0};
    for (std::uint32_t at = 0; at < std::uint32_t(BlockSize); at += sectorBytes) {
        const Transfer sector = readImageBytes(medium.volume, offset + at, bytes + at, sectorBytes);
        if (sector.bytes == sectorBytes)
            continue;
        if (sector.error == 0)
            read.pastEnd = true;
        else if (read.error == 0)
            read.error = sector.error;
    }
    return read;
}

int readOutsideVolume(const Medium& medium, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    if (medium.order == SectorOrder::Logical)
        return 0;
    // Track 0 of an 8-inch floppy comes first; the RX50's volume fills its medium.
    const std::uint64_t outside =
        physicalMediumBytes(medium.order) - volumeBlocksOf(medium.order) * std::uint64_t(BlockSize);
    bytes.assign(std::size_t(outside), 0);
    // An ImageDisk file's sectors are in memory as it holds them, zeros where it has none.
    const std::size_t held = std::size_t(outside < medium.contentBytes ? outside : medium.contentBytes);
    const Transfer read = readImageBytes(medium.state->content, 0, bytes.data(), held);
    if (read.bytes == held || read.error == 0)
        return 0;
    std::fill(bytes.begin(), bytes.end(), std::uint8_t(0));
    return read.error;
}

bool canWriteInPlace(const Medium& medium) { return medium.containerCount == 0; }

void followFileSize(Medium& medium, std::uint64_t fileBytes)
{
    if (medium.containerCount != 0 || isImageDisk(medium))
        return;
    const std::uint64_t trailer = medium.trailer ? std::uint64_t(TrailerBytes) : 0;
    medium.fileBytes = fileBytes;
    medium.contentBytes = fileBytes > trailer ? fileBytes - trailer : 0;
    medium.state->content.size = fileBytes;
    // An image in block order of one volume is as many blocks as its file holds, as it was
    // opened: a short image that grew holds the blocks written past its old end.
    if (medium.order == SectorOrder::Logical && medium.state->partitionStart == 0 && medium.partitions.size() <= 1)
        medium.volumeBlocks = std::min<std::uint64_t>(logicalBlocks(medium), PartitionBlocks);
    aimVolume(medium, medium.order, medium.state->partitionStart, medium.volumeBlocks);
}

int piecesOfBlock(const Medium& medium, std::uint32_t block, FilePiece (&pieces)[4])
{
    if (medium.order == SectorOrder::Logical) {
        pieces[0] = FilePiece{(medium.state->partitionStart + block) * std::uint64_t(BlockSize), std::uint32_t(BlockSize)};
        return 1;
    }
    const std::uint32_t sectorBytes = geometryOf(medium.order).sectorBytes;
    const std::uint32_t perBlock = std::uint32_t(BlockSize) / sectorBytes;
    for (std::uint32_t k = 0; k < perBlock; ++k)
        pieces[k] = FilePiece{physicalOffset(medium.order, block * perBlock + k), sectorBytes};
    return int(perBlock);
}

namespace {

// What a write of size bytes in block order at offset did: an image that it made longer holds
// more of the volume.
int wroteInOrder(Medium& medium, std::uint64_t offset, std::size_t size, const Transfer& put)
{
    if (put.bytes < size)
        return put.error != 0 ? put.error : EIO;
    if (offset + size > medium.contentBytes)
        medium.contentBytes = medium.state->content.size = offset + size;
    const std::uint64_t held = medium.contentBytes - medium.state->partitionStart * std::uint64_t(BlockSize);
    const std::uint64_t most = medium.volumeBlocks * std::uint64_t(BlockSize);
    medium.volume.size = held < most ? held : most;
    return 0;
}

} // namespace

int writeVolumeRuns(Medium& medium, std::uint32_t block, const ImageRun* runs, std::size_t count)
{
    if (medium.order != SectorOrder::Logical || !canWriteInPlace(medium)) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto blocks = static_cast<std::uint32_t>(runs[i].count / std::size_t(BlockSize));
            if (const int error = writeVolumeBlocks(medium, block, blocks, static_cast<const std::uint8_t*>(runs[i].bytes)))
                return error;
            block += blocks;
        }
        return 0;
    }
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i)
        size += runs[i].count;
    const std::uint64_t offset = (medium.state->partitionStart + block) * std::uint64_t(BlockSize);
    if (medium.trailer && offset + size > medium.contentBytes)
        return ENOSPC;
    return wroteInOrder(medium, offset, size, writeImageRuns(medium.state->content, offset, runs, count));
}

int writeVolumeBlocks(Medium& medium, std::uint32_t block, std::uint32_t count, const std::uint8_t* bytes)
{
    if (!canWriteInPlace(medium))
        return EROFS;
    if (medium.order == SectorOrder::Logical) {
        // The blocks lie in order: one write for all of them.
        const std::uint64_t offset = (medium.state->partitionStart + block) * std::uint64_t(BlockSize);
        const std::size_t size = std::size_t(count) * std::size_t(BlockSize);
        if (medium.trailer && offset + size > medium.contentBytes)
            return ENOSPC;
        return wroteInOrder(medium, offset, size, writeImageBytes(medium.state->content, offset, bytes, size));
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        FilePiece pieces[4];
        const int n = piecesOfBlock(medium, block + k, pieces);
        std::uint32_t at = 0;
        for (int p = 0; p < n; ++p) {
            const FilePiece& piece = pieces[p];
            // A short image grows as a block past its end is written; a trailer stays as it is.
            if (medium.trailer && piece.offset + piece.bytes > medium.contentBytes)
                return ENOSPC;
            const Transfer put =
                writeImageBytes(medium.state->content, piece.offset, bytes + std::size_t(k) * std::size_t(BlockSize) + at,
                                piece.bytes);
            if (put.bytes < piece.bytes)
                return put.error != 0 ? put.error : EIO;
            at += piece.bytes;
            // What is written can be read back.
            if (piece.offset + piece.bytes > medium.contentBytes)
                medium.contentBytes = medium.state->content.size = piece.offset + piece.bytes;
        }
    }
    return 0;
}

Medium::Medium() : state(std::make_unique<MediumState>()) {}

Medium::~Medium() { closeMedium(*this); }

void closeMedium(Medium& medium)
{
    medium.state->lazy.reset();
    if (medium.state->spill != nullptr)
        std::fclose(medium.state->spill);
    medium.state->spill = nullptr;
    std::vector<std::uint8_t>().swap(medium.state->memory);
    std::vector<std::uint8_t>().swap(medium.state->sectorBad);
}

} // namespace rt11vol
