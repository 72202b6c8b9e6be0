// SPDX-License-Identifier: MIT
// format.h - a new volume, laid out as RT-11 V5.5's INIT lays one out: the boot block that
// says there is no bootstrap, the home block, and segment 1 with one empty area.
#ifndef RT11VOL_FORMAT_H
#define RT11VOL_FORMAT_H

#include <rt11vol/dates.h>
#include <rt11vol/image.h>
#include <rt11vol/medium.h>

#include <cstdint>

namespace rt11vol {

// A device whose volumes INIT makes: the blocks RT-11 gives its volume, how long an image of
// the whole medium is, the floppy's own sector order, whether its boot block is the MSCP
// handler's, and the handler that boots it.
struct Device {
    const char* name;            // "rx01"
    std::uint32_t volumeBlocks;
    std::uint32_t fileBlocks;
    SectorOrder order;
    bool mscp;
    const char* handler;         // "DX"
};

// The devices, from the smallest: rx01, rx02, rx50, rk05, rl01, rl02; count of them.
extern const Device Devices[];
extern const int DeviceCount;

// The device of the name, or null.
const Device* deviceNamed(const char* name);

// The segments that INIT gives a volume of this many blocks: up to 512, 1; up to 2,048, 4;
// up to 12,288, 16; more, 31.
std::uint16_t segmentsForBlocks(std::uint32_t blocks);

// The boot block that says there is none; the MSCP handler's (RX50 and disks of its class)
// differs in two bytes.
void bootBlock(bool mscp, std::uint8_t (&block)[BlockSize]);

// Segment 1 of a new volume: one empty entry from the first data block to the end, dated.
void firstSegment(std::uint32_t blocks, std::uint16_t segments, std::uint16_t extraBytes, DateWord date,
                  std::uint8_t (&segment)[2 * BlockSize]);

// What a new volume is to be.
struct VolumeFormat {
    std::uint32_t blocks;      // the volume's
    std::uint64_t fileBytes;   // the image file's, a whole medium: in physical order, the floppy's
    SectorOrder order;
    bool mscp;                 // the MSCP handler's boot block
    std::uint16_t segments;
    std::uint16_t extraBytes;
    const char* volumeId;      // up to 12 characters each
    const char* owner;
    DateWord date;             // of the empty area
};

// Writes the new volume into the image file: the whole medium's length (zeros), then the
// blocks INIT writes, each where the order puts it, and flushes it. 0 or an errno.
int formatVolume(const Image& file, const VolumeFormat& format);

} // namespace rt11vol

#endif
