// SPDX-License-Identifier: MIT
// convert.h - a volume's blocks written as the images people keep: in block order, as a
// floppy in physical sector order, as an ImageDisk file of that floppy, with an emulator's
// trailer, or compressed (gzip by zlib, xz by liblzma, zstd by libzstd, bzip2 by libarchive,
// where they are).
#ifndef RT11VOL_CONVERT_H
#define RT11VOL_CONVERT_H

#include <rt11vol/medium.h>

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Where a packer puts what it packed, as it comes: 0, or an errno that stops it.
using PackedSink = int (*)(void* context, const std::uint8_t* bytes, std::size_t count);

// A compressed image made a piece at a time: the bytes given in order, each piece packed as it
// comes and handed to the sink, so that neither the bytes nor what they pack to need be held
// whole. The same bytes, however they are cut, pack to the same file.
class ImagePacker {
public:
    virtual ~ImagePacker() = default;
    // 0, or an errno: the packer's own, or the sink's.
    virtual int add(const std::uint8_t* bytes, std::size_t count) = 0;
    // Packs what is left and ends the file.
    virtual int finish() = 0;
};

// The packer of the container: gzip at zlib's level 9, xz as xz -6 packs it, zstd at level 3
// with neither a checksum nor the size, bzip2 as bzip2 -9. Null, with error ENOSYS, where this
// build or this system has no writer for it, or another errno.
std::unique_ptr<ImagePacker> packerFor(Container container, PackedSink sink, void* context, int& error);

// The bytes compressed by the container's packer, into out; 0, or an errno (ENOSYS when this
// build, or this system, has no writer for it).
int compressImage(const std::vector<std::uint8_t>& bytes, Container container, std::vector<std::uint8_t>& out);

} // namespace rt11vol

#endif
