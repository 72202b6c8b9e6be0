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

// What a floppy's image holds beside its volume, kept through a conversion into a form that
// has room for it: the medium's track 0 (outside the volume of an 8-inch floppy), and the
// emulator's trailer, at the image's end or recorded in an ImageDisk file's comment.
struct MediumExtras {
    SectorOrder order = SectorOrder::Logical;  // the floppy whose track 0 it is
    std::vector<std::uint8_t> trackZero;       // empty when the image has none
    bool trailer = false;
    std::uint8_t trailerBytes[TrailerBytes] = {};
};

// What the medium holds beside its volume. 0, or the errno of a read of track 0, which is
// then zeros.
int extrasOf(const Medium& medium, MediumExtras& extras);

// Whether the form, for a volume of these blocks, holds the extras' track 0: it is a floppy
// of the same kind, not blocks in order, compressed, or another floppy.
bool keepsTrackZero(const MediumExtras& extras, ImageForm form, std::uint64_t blocks);

// The volume's blocks (whole, block 0 first) in the form, into out: a floppy's whole medium
// (the volume padded with zeros to the floppy's blocks, track 0 as the extras have it where
// it is the same floppy), or an ImageDisk file of it whose comment is the text given, and a
// line that records the extras' trailer. False when the volume is larger than the floppy.
bool encodeImage(const std::vector<std::uint8_t>& volume, ImageForm form, const char* comment,
                 const MediumExtras& extras, std::vector<std::uint8_t>& out);

// The emulator's 512-byte trailer added to the bytes: the extras' own, or a new one of
// "simh", zeros and their CRC-32.
void appendTrailer(std::vector<std::uint8_t>& bytes, const MediumExtras& extras);

// The bytes compressed by the container's writer, into out; 0, or an errno (ENOSYS when this
// build, or this system, has no writer for it).
int compressImage(const std::vector<std::uint8_t>& bytes, Container container, std::vector<std::uint8_t>& out);

} // namespace rt11vol

#endif
