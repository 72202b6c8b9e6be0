// SPDX-License-Identifier: MIT
// init_volume.cpp - the blocks that RT-11 V5.5's INIT writes: the boot block that says there
// is no bootstrap, the home block, and the first directory segment with one empty area.
#include "layout.h"

#include <rt11vol/change.h>

#include <cstring>

namespace rt11vol {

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

void putWord(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xff);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Twelve bytes of text, padded with spaces.
void putText(std::uint8_t* at, const char* text)
{
    std::memset(at, ' ', 12);
    for (int i = 0; i < 12 && text[i] != '\0'; ++i)
        at[i] = static_cast<std::uint8_t>(text[i]);
}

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

void homeBlock(const char* volumeId, const char* owner, std::uint8_t (&block)[BlockSize])
{
    std::memset(block, 0, sizeof block);
    // The bad-block replacement table is empty.
    block[3] = 0xf0;
    block[4] = 0xff;
    block[5] = 0x0f;
    putWord(block + 0700, 0xffff);
    putWord(block + 0722, 1);
    putWord(block + 0724, std::uint16_t(FirstSegmentBlock));
    Rad50Word version = 0;
    encodeRad50Word("V05", 3, version);
    putWord(block + 0726, version);
    putText(block + 0730, volumeId);
    putText(block + 0744, owner);
    putText(block + 0760, "DECRT11A");
    unsigned sum = 0;
    for (int at = 0; at < 0776; at += 2)
        sum += wordAt(block + at);
    putWord(block + 0776, std::uint16_t(sum));
}

void firstSegment(std::uint32_t blocks, std::uint16_t segments, std::uint16_t extraBytes, DateWord date,
                  std::uint8_t (&segment)[2 * BlockSize])
{
    std::memset(segment, 0, sizeof segment);
    const auto begin = static_cast<std::uint16_t>(FirstSegmentBlock + SegmentBlocks * segments);
    putWord(segment + SegmentsAllocatedAt, segments);
    putWord(segment + NextSegmentAt, 0);
    putWord(segment + HighestInUseAt, 1);
    putWord(segment + ExtraBytesAt, extraBytes);
    putWord(segment + FirstDataBlockAt, begin);
    std::uint8_t* entry = segment + FirstEntryAt;
    putWord(entry + StatusAt, Empty);
    putWord(entry + NameAt, EmptyName0);
    putWord(entry + NameAt + 2, EmptyName1);
    putWord(entry + TypeAt, EmptyType);
    putWord(entry + LengthAt, static_cast<std::uint16_t>(blocks > begin ? blocks - begin : 0));
    putWord(entry + DateAt, date);
    putWord(entry + EntryBytes + extraBytes, EndOfSegment);
}

} // namespace rt11vol
