// SPDX-License-Identifier: MIT
// medium_test.cpp - the library's medium: where a floppy's sectors lie in physical order, the
// home block's words, how far unpacked bytes may grow, and how a short floppy's blocks read.
#include "media.h"
#include "detail/medium_state.h"
#include "detail/volume_directory.h"
#include "detail/medium_access.h"

#include <rt11vol/medium.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

using namespace rt11vol;

namespace {

// Track and sector (from 1) of a physical offset.
struct Place {
    std::uint64_t track;
    std::uint64_t sector;
};
Place placeOf(SectorOrder order, std::uint32_t logical)
{
    const Geometry geometry = geometryOf(order);
    const std::uint64_t index = physicalOffset(order, logical) / geometry.sectorBytes;
    return Place{index / geometry.sectors, index % geometry.sectors + 1};
}

TEST(SectorOrder, FloppySectorsLieWhereRt11sHandlerPutsThem)
{
    const struct {
        SectorOrder order;
        std::uint32_t logical;
        Place place;
    } cases[] = {
        // RX01 and RX02: 2:1 interleave, skew 6, from track 1 on.
        {SectorOrder::Rx01, 0, {1, 1}},
        {SectorOrder::Rx01, 1, {1, 3}},
        {SectorOrder::Rx01, 12, {1, 25}},
        {SectorOrder::Rx01, 13, {1, 2}},
        {SectorOrder::Rx01, 25, {1, 26}},
        {SectorOrder::Rx01, 26, {2, 7}},
        {SectorOrder::Rx02, 26 * 75 + 25, {76, (50 + 1 + 6 * 75) % 26 + 1}},
        // RX50: 2:1 interleave, skew 2, from track 1 on; track 0 holds the last ten blocks.
        {SectorOrder::Rx50, 0, {1, 1}},
        {SectorOrder::Rx50, 4, {1, 9}},
        {SectorOrder::Rx50, 5, {1, 2}},
        {SectorOrder::Rx50, 10, {2, 3}},
        {SectorOrder::Rx50, 790, {0, 9}},
        {SectorOrder::Rx50, 799, {0, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(orderName(c.order)) + " " + std::to_string(c.logical));
        const Place place = placeOf(c.order, c.logical);
        EXPECT_EQ(place.track, c.place.track);
        EXPECT_EQ(place.sector, c.place.sector);
    }
    EXPECT_EQ(volumeBlocksOf(SectorOrder::Rx01), 494u);
    EXPECT_EQ(volumeBlocksOf(SectorOrder::Rx02), 988u);
    EXPECT_EQ(volumeBlocksOf(SectorOrder::Rx50), 800u);
}

TEST(SectorOrder, EveryBlockOfAFloppyHasSectorsOfItsOwn)
{
    for (SectorOrder order : {SectorOrder::Rx01, SectorOrder::Rx02, SectorOrder::Rx50}) {
        const Geometry geometry = geometryOf(order);
        std::vector<int> used(geometry.cylinders * geometry.sectors, 0);
        const std::uint32_t sectors = std::uint32_t(volumeBlocksOf(order) * 512 / geometry.sectorBytes);
        for (std::uint32_t logical = 0; logical < sectors; ++logical)
            ++used[physicalOffset(order, logical) / geometry.sectorBytes];
        int twice = 0;
        int none = 0;
        for (int count : used) {
            twice += count > 1;
            none += count == 0;
        }
        EXPECT_EQ(twice, 0) << orderName(order);
        // The 8-inch floppies leave track 0 alone.
        EXPECT_EQ(none, order == SectorOrder::Rx50 ? 0 : int(geometry.sectors)) << orderName(order);
    }
}

TEST(HomeBlock, ItsWordsAndItsChecksum)
{
    std::uint8_t block[512] = {};
    block[0722] = 1;
    block[0724] = 6;
    block[0726] = 0x79;  // RADIX-50 "V05" is 0x8e79
    block[0727] = 0x8e;
    std::memcpy(block + 0730, "RT11A       ", 12);
    std::memcpy(block + 0744, "            ", 12);
    std::memcpy(block + 0760, "DECRT11A    ", 12);
    unsigned sum = 0;
    for (int at = 0; at < 0776; at += 2)
        sum += unsigned(block[at]) | unsigned(block[at + 1]) << 8;
    block[0776] = std::uint8_t(sum);
    block[0777] = std::uint8_t(sum >> 8);
    HomeBlock home = decodeHomeBlock(block);
    EXPECT_FALSE(home.zeros);
    EXPECT_EQ(home.clusterSize, 1);
    EXPECT_EQ(home.directoryBlock, 6);
    EXPECT_EQ(home.systemVersion, 0x8e79);
    EXPECT_STREQ(home.volumeId, "RT11A       ");
    EXPECT_STREQ(home.systemId, "DECRT11A    ");
    EXPECT_TRUE(home.checksumRight);
    block[0776] ^= 1;
    EXPECT_FALSE(decodeHomeBlock(block).checksumRight);
}

// Unpacked bytes beyond the memory limit go to a temporary file; beyond the whole limit, the
// image is refused.
TEST(Medium, UnpackedBytesGrowOnlyAsFarAsTheLimitsAllow)
{
    Bytes volume(600 * 512, 0);
    volume[6 * 512] = 1;  // one segment
    volume[6 * 512 + 4] = 1;
    volume[6 * 512 + 8] = 8;
    volume[6 * 512 + 11] = 0x08;  // the end of the segment
    const Bytes packed = gzipped(volume);
    ASSERT_FALSE(packed.empty());
    const Image file = imageOfBytes(packed.data(), packed.size());
    auto medium = std::make_unique<Medium>();
    auto directory = std::make_unique<VolumeDirectory>();

    MediumRequest request = AnyMedium;
    request.limits = UnpackLimits{64 * 1024, 1 << 20};
    ASSERT_EQ(openMedium(file, request, *medium, *directory), MediumFailure::None);
    EXPECT_EQ(medium->state->content.kind, ImageKind::Stream);  // spilled
    EXPECT_EQ(medium->contentBytes, volume.size());
    EXPECT_EQ(medium->volumeBlocks, 600u);
    std::uint8_t block[512];
    EXPECT_EQ(readBlocks(medium->volume, 6, 1, block).bytes, 512u);
    EXPECT_EQ(block[0], 1);
    closeMedium(*medium);

    request.limits = UnpackLimits{64 * 1024, 100 * 1024};
    EXPECT_EQ(openMedium(file, request, *medium, *directory), MediumFailure::TooLarge);
    closeMedium(*medium);
}

// A floppy's image that ends at the furthest sector written, and that fails to read the
// bytes from failFrom to failTo with EIO.
struct ShortFloppy {
    Bytes bytes;
    std::uint64_t failFrom;
    std::uint64_t failTo;
};

Transfer readShortFloppy(void* context, std::uint64_t offset, void* buffer, std::size_t count)
{
    const ShortFloppy& image = *static_cast<const ShortFloppy*>(context);
    const std::size_t size = image.bytes.size();
    const std::size_t held = offset >= size ? 0 : std::min(count, std::size_t(size - offset));
    std::size_t good = held;
    if (offset + held > image.failFrom && offset < image.failTo)
        good = offset >= image.failFrom ? 0 : std::size_t(image.failFrom - offset);
    if (good > 0)
        std::memcpy(buffer, image.bytes.data() + offset, good);
    return Transfer{good, good < held ? EIO : 0};
}

// Bytes past the image's end read as zeros, and a block that holds some says so; a sector
// that cannot be read gives its error, even in a block whose other sectors lie past the end.
TEST(Medium, AShortFloppysBlocksTellItsEndFromAFailedRead)
{
    Bytes volume(494 * 512, 0);
    volume[6 * 512] = 1;  // one segment
    volume[6 * 512 + 4] = 1;
    volume[6 * 512 + 8] = 8;
    volume[6 * 512 + 11] = 0x08;  // the end of the segment
    for (std::size_t at = 8 * 512; at < 64 * 512; ++at)
        volume[at] = std::uint8_t(at / 512);
    const Bytes physical = physicalFloppy(volume, Floppy::Rx01);
    // The image ends halfway through track 10, which holds logical sectors 234 to 259 (blocks
    // 58 to 64), each block's sectors on both halves. Sector 247, block 61's last, is track
    // 10's sector 4, and fails; its sectors 244 and 245 lie past the end.
    ShortFloppy image{Bytes(physical.begin(), physical.begin() + (10 * 26 + 13) * 128), (10 * 26 + 3) * 128,
                      (10 * 26 + 4) * 128};
    ASSERT_EQ(physicalOffset(SectorOrder::Rx01, 247), image.failFrom);
    auto medium = std::make_unique<Medium>();
    auto directory = std::make_unique<VolumeDirectory>();
    MediumRequest request = AnyMedium;
    request.order = SectorOrder::Rx01;
    request.orderForced = true;
    ASSERT_EQ(openMedium(imageOfReader(readShortFloppy, &image, image.bytes.size()), request, *medium, *directory),
              MediumFailure::None);

    const struct {
        std::uint32_t block;
        bool pastEnd;
        int error;
    } cases[] = {{59, false, 0}, {60, true, 0}, {61, true, EIO}, {62, false, 0}, {64, true, 0}, {493, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        std::uint8_t block[512];
        std::memset(block, 0xff, sizeof block);
        const BlockRead read = readVolumeBlock(*medium, c.block, block);
        EXPECT_EQ(read.pastEnd, c.pastEnd);
        EXPECT_EQ(read.error, c.error);
        // Each sector as the image holds it, zeros past its end and where it fails.
        Bytes expected(volume.begin() + long(c.block) * 512, volume.begin() + long(c.block + 1) * 512);
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint64_t at = physicalOffset(SectorOrder::Rx01, c.block * 4 + k);
            if (at >= image.bytes.size() || at == image.failFrom)
                std::fill(expected.begin() + k * 128, expected.begin() + (k + 1) * 128, 0);
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block));
    }
    closeMedium(*medium);
}

} // namespace
