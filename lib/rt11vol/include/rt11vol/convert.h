// SPDX-License-Identifier: MIT
// convert.h - a volume's blocks written as the images people keep: in block order, as a
// floppy in physical sector order, as an ImageDisk file of that floppy, with an emulator's
// trailer, or compressed (gzip by zlib; xz, zstd and bzip2 by libarchive where it is).
#ifndef RT11VOL_CONVERT_H
#define RT11VOL_CONVERT_H

#include <rt11vol/medium.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rt11vol {

enum class ImageForm { Logical, Rx01, Rx02, Rx50, ImageDisk };

// The floppy that a volume of these blocks fills, by its order: Logical when it is none.
SectorOrder floppyOfBlocks(std::uint64_t blocks);

// The volume's blocks (whole, block 0 first) in the form, into out: a floppy's whole medium
// (the volume padded with zeros to the floppy's blocks), or an ImageDisk file of it whose
// comment is the text given. False when the volume is larger than the floppy.
bool encodeImage(const std::vector<std::uint8_t>& volume, ImageForm form, const char* comment,
                 std::vector<std::uint8_t>& out);

// The emulator's 512-byte trailer, "simh" and zeros and their CRC-32, added to the bytes.
void appendTrailer(std::vector<std::uint8_t>& bytes);

// The bytes compressed by the container's writer, into out; 0, or an errno (ENOSYS when this
// build, or this system, has no writer for it).
int compressImage(const std::vector<std::uint8_t>& bytes, Container container, std::vector<std::uint8_t>& out);

} // namespace rt11vol

#endif
