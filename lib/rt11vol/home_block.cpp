// SPDX-License-Identifier: MIT
// home_block.cpp - the words of block 1, the home block, that say what made the volume.
#include "layout.h"

#include <rt11vol/medium.h>

#include <cstring>

namespace rt11vol {

namespace {

// Offsets in the home block, as RT-11 gives them, in octal.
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
    unsigned sum = 0;
    for (int at = 0; at < ChecksumAt; at += 2)
        sum += wordAt(block + at);
    home.checksumRight = std::uint16_t(sum) == home.checksum;
    return home;
}

} // namespace rt11vol
