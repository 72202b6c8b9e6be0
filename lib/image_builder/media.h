// SPDX-License-Identifier: MIT
// media.h - encoders that turn a volume in block order into the other images people keep:
// floppies in physical sector order, ImageDisk files, an emulator's trailer, a disk of several
// partitions, compressed files. Each is written here from the formats' own description, apart
// from the library that reads them, so that a test shows what its image holds.
#ifndef RT11VOL_TESTS_MEDIA_H
#define RT11VOL_TESTS_MEDIA_H

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

enum class Floppy { Rx01, Rx02, Rx50 };

// The floppy's tracks, sectors per track and sector bytes: 77 x 26 x 128, 77 x 26 x 256,
// 80 x 10 x 512.
struct FloppyShape {
    int tracks;
    int sectors;
    int sectorBytes;
};
FloppyShape shapeOf(Floppy floppy);
// The volume's blocks: 494, 988, 800.
int floppyBlocks(Floppy floppy);

// The floppy's whole medium in physical order (track 0 first, each track's sectors from 1 on)
// holding the volume's blocks, as RT-11's handler lays them out. The volume is cut or padded
// with zeros to the floppy's blocks.
Bytes physicalFloppy(const Bytes& volume, Floppy floppy);

// An ImageDisk file of a medium in physical order with the given shape. Sectors are stored
// in the order the numbering map gives (interleaved 1, 3, 5 ... 2, 4 ...), those whose bytes
// are all one value compressed; the listed sectors (track, sector from 1) are stored as not
// available, and those in errorSectors as read with a data error.
struct SectorAt {
    int track;
    int sector;
};
Bytes imageDiskFile(const Bytes& physical, const FloppyShape& shape, const std::string& comment,
                    const std::vector<SectorAt>& unavailable = {}, const std::vector<SectorAt>& errorSectors = {});

// The image with the 512-byte trailer that newer emulators append: "simh", then the fields
// (what the emulator says of itself and the disk) and zeros, then the CRC-32 of the 508 bytes
// before it, most significant byte first.
Bytes withTrailer(const Bytes& image, const Bytes& fields = {});

// A disk of several partitions of 65,536 blocks, each holding the given volume (or nothing, for
// an empty one), the last one cut to lastBlocks.
Bytes partitionedDisk(const std::vector<Bytes>& partitions, std::size_t lastBlocks);

// The bytes in gzip's format, made by zlib, the library that reads them where libarchive is
// not at hand.
Bytes gzipped(const Bytes& bytes);

// A gzip file of mebibytes MiB of zeros, packed as tightly as zlib packs them (1 GiB in about
// 1 MB), made from one packed MiB repeated, so that it costs little to make.
Bytes gzippedZeros(std::size_t mebibytes);

// The bytes compressed by a command-line tool ("gzip", "xz", "zstd", "bzip2"), or put into a
// zip archive by "zip" as the named members; empty when the tool is not at hand.
Bytes compressedBy(const std::string& tool, const Bytes& bytes);
Bytes zipArchive(const std::vector<std::pair<std::string, Bytes>>& members);

#endif
