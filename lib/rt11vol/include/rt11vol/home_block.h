// SPDX-License-Identifier: MIT
// home_block.h - block 1, the home block: the words that say what made the volume.
#ifndef RT11VOL_HOME_BLOCK_H
#define RT11VOL_HOME_BLOCK_H

#include <rt11vol/image.h>
#include <rt11vol/names.h>

#include <cstdint>

namespace rt11vol {

// The home block, block 1, as its words are.
struct HomeBlock {
    bool zeros;                   // the whole block is zeros: there is none
    std::uint16_t clusterSize;    // offset 0722 (octal)
    std::uint16_t directoryBlock; // 0724
    Rad50Word systemVersion;      // 0726
    char volumeId[13];            // 0730, 12 bytes
    char owner[13];               // 0744
    char systemId[13];            // 0760
    std::uint16_t checksum;       // 0776
    bool checksumRight;           // equals the 16-bit sum of the 255 words before it
};
HomeBlock decodeHomeBlock(const std::uint8_t (&block)[BlockSize]);

// The home block that INIT writes: cluster size 1, directory at block 6, version V05, the
// volume ID and the owner (12 characters each, padded with spaces), system ID DECRT11A, an
// empty bad-block table, and its checksum.
void encodeHomeBlock(const char* volumeId, const char* owner, std::uint8_t (&block)[BlockSize]);

} // namespace rt11vol

#endif
