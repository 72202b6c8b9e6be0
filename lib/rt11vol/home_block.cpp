// SPDX-License-Identifier: MIT
// home_block.cpp - the words of block 1, the home block, that say what made the volume: read,
// and written as INIT writes them.
#include "detail/layout.h"

#include <rt11vol/home_block.h>

#include <cstring>

namespace rt11vol {

namespace {

// Offsets in the home block, as RT-11 gives them, in octal.
constexpr int BadBlockTableAt = 0;
constexpr int ClusterSizeAt = 0722;
constexpr int DirectoryBlockAt = 0724;
constexpr int SystemVersionAt = 0726;
constexpr int VolumeIdAt = 0730;
constexpr int OwnerAt = 0744;
constexpr int SystemIdAt = 0760;
constexpr int ChecksumAt = 0776;
constexpr int TextBytes = 12;

void copyText(const std::uint8_t* at, char (&text)[TextBytes + 1])
{
    std::memcpy(text, at, TextBytes);
    text[TextBytes] = '\0';
}

// Twelve bytes of text, padded with spaces.
void putText(std::uint8_t* at, const char* text)
{
    std::memset(at, ' ', TextBytes);
    for (int i = 0; i < TextBytes && text[i] != '\0'; ++i)
        at[i] = static_cast<std::uint8_t>(text[i]);
}

// The 16-bit sum of the words before the checksum.
std::uint16_t checksumOf(const std::uint8_t (&block)[BlockSize])
{
    unsigned sum = 0;
    for (int at = 0; at < ChecksumAt; at += 2)
        sum += wordAt(block + at);
    return std::uint16_t(sum);
}

} // namespace

HomeBlock decodeHomeBlock(const std::uint8_t (&block)[BlockSize])
{
    HomeBlock home{};
    home.zeros = true;
    for (std::uint8_t byte : block)
        if (byte != 0)
            home.zeros = false;
    home.clusterSize = wordAt(block + ClusterSizeAt);
    home.directoryBlock = wordAt(block + DirectoryBlockAt);
    home.systemVersion = wordAt(block + SystemVersionAt);
    copyText(block + VolumeIdAt, home.volumeId);
    copyText(block + OwnerAt, home.owner);
    copyText(block + SystemIdAt, home.systemId);
    home.checksum = wordAt(block + ChecksumAt);
    home.checksumRight = checksumOf(block) == home.checksum;
    return home;
}

void encodeHomeBlock(const char* volumeId, const char* owner, std::uint8_t (&block)[BlockSize])
{
    std::memset(block, 0, sizeof block);
    // The bad-block replacement table is empty.
    block[BadBlockTableAt + 3] = 0xf0;
    block[BadBlockTableAt + 4] = 0xff;
    block[BadBlockTableAt + 5] = 0x0f;
    putWord(block + 0700, 0xffff);
    putWord(block + ClusterSizeAt, 1);
    putWord(block + DirectoryBlockAt, std::uint16_t(FirstSegmentBlock));
    Rad50Word version = 0;
    encodeRad50Word("V05", 3, version);
    putWord(block + SystemVersionAt, version);
    putText(block + VolumeIdAt, volumeId);
    putText(block + OwnerAt, owner);
    putText(block + SystemIdAt, "DECRT11A");
    putWord(block + ChecksumAt, checksumOf(block));
}

} // namespace rt11vol
