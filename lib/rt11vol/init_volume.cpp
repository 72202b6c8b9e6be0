// SPDX-License-Identifier: MIT
// init_volume.cpp - the blocks that RT-11 V5.5's INIT writes: the boot block that says there
// is no bootstrap, the home block, and the first directory segment with one empty area.
#include "detail/layout.h"
#include "detail/medium_state.h"
#include "detail/medium_access.h"

#include <rt11vol/format.h>
#include <rt11vol/home_block.h>

#include <cerrno>
#include <cstring>

namespace rt11vol {

const Device Devices[] = {
    {"rx01", 494, 494, SectorOrder::Rx01, false, "DX"},       {"rx02", 988, 988, SectorOrder::Rx02, false, "DY"},
    {"rx50", 800, 800, SectorOrder::Rx50, true, "DU"},        {"rk05", 4800, 4800, SectorOrder::Logical, false, "RK"},
    {"rl01", 10210, 10240, SectorOrder::Logical, false, "DL"}, {"rl02", 20450, 20480, SectorOrder::Logical, false, "DL"},
};
const int DeviceCount = int(sizeof Devices / sizeof Devices[0]);

const Device* deviceNamed(const char* name)
{
    for (const Device& device : Devices)
        if (std::strcmp(device.name, name) == 0)
            return &device;
    return nullptr;
}

namespace {

// Bytes 0 to 69 of the boot block, as INIT writes them through the RX01, RK05 and RL01/RL02
// handlers: a branch over the words, then "?BOOT-U-No boot on volume".
constexpr std::uint8_t NoBootstrap[] = {
    0xa0, 0x00, 0x05, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x43, 0x10, 0x9c, 0x00, 0x01, 0x37, 0x08,
    0x24, 0x00, 0x0d, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x3f, 0x42, 0x4f, 0x4f, 0x54, 0x2d, 0x55, 0x2d, 0x4e, 0x6f,
    0x20, 0x62, 0x6f, 0x6f, 0x74, 0x20, 0x6f, 0x6e, 0x20, 0x76, 0x6f, 0x6c, 0x75, 0x6d, 0x65, 0x0d, 0x0a, 0x0a,
    0x80, 0x00, 0xdf, 0x8b, 0x74, 0xff, 0xfd, 0x80, 0x1f, 0x94, 0x76, 0xff, 0xfa, 0x80, 0xff, 0x01,
};
static_assert(sizeof NoBootstrap == 70, "INIT writes 70 bytes of the boot block");

} // namespace

std::uint16_t segmentsForBlocks(std::uint32_t blocks)
{
    if (blocks <= 512)
        return 1;
    if (blocks <= 2048)
        return 4;
    if (blocks <= 12288)
        return 16;
    return 31;
}

void bootBlock(bool mscp, std::uint8_t (&block)[BlockSize])
{
    std::memset(block, 0, sizeof block);
    std::memcpy(block, NoBootstrap, sizeof NoBootstrap);
    if (mscp) {
        block[11] = 0x58;
        block[13] = 0x87;
    }
}

void firstSegment(std::uint32_t blocks, std::uint16_t segments, std::uint16_t extraBytes, DateWord date,
                  std::uint8_t (&segment)[2 * BlockSize])
{
    std::memset(segment, 0, sizeof segment);
    const auto begin = static_cast<std::uint16_t>(FirstSegmentBlock + SegmentBlocks * segments);
    encodeSegmentHeader(SegmentHeader{segments, 0, 1, extraBytes, begin}, segment);
    std::uint8_t* entry = segment + FirstEntryAt;
    const auto length = static_cast<std::uint16_t>(blocks > begin ? blocks - begin : 0);
    encodeEntry(DirectoryEntry{Empty, {EmptyName0, EmptyName1}, EmptyType, length, 0, date}, entry);
    putWord(entry + EntryBytes + extraBytes, EndOfSegment);
}

int formatVolume(const Image& file, const VolumeFormat& format)
{
    // The medium, as it will be read: the order asked for, the whole volume.
    Medium medium{};
    medium.state->content = file;
    medium.order = format.order;
    medium.volumeBlocks = format.blocks;
    medium.partitions.push_back(Partition{0, format.blocks, true});

    std::uint8_t boot[BlockSize];
    std::uint8_t home[BlockSize];
    std::uint8_t segment[SegmentBytes];
    bootBlock(format.mscp, boot);
    encodeHomeBlock(format.volumeId, format.owner, home);
    firstSegment(format.blocks, format.segments, format.extraBytes, format.date, segment);
    const std::uint8_t zero = 0;
    const Transfer length = writeImageBytes(file, format.fileBytes - 1, &zero, 1);
    if (length.bytes != 1)
        return length.error != 0 ? length.error : EIO;
    int error = writeVolumeBlocks(medium, 0, 1, boot);
    if (error == 0)
        error = writeVolumeBlocks(medium, 1, 1, home);
    if (error == 0)
        error = writeVolumeBlocks(medium, std::uint32_t(FirstSegmentBlock), SegmentBlocks, segment);
    if (error == 0)
        error = flushImage(file);
    return error;
}

} // namespace rt11vol
