// SPDX-License-Identifier: MIT
// recovery_volumes.h - the volumes that recovery and repair are tried on, made with the image
// builder, and the damage done to them: a volume of four segments with text, .SAV images and
// binary files, an RL02 of 473 files in seven segments, and segments zeroed, links broken,
// words garbled, images cut short.
#ifndef RT11VOL_TESTS_RECOVERY_VOLUMES_H
#define RT11VOL_TESTS_RECOVERY_VOLUMES_H

#include "image_builder.h"

#include <cstdint>
#include <string>
#include <vector>

// A file that a volume holds, as the builder made it.
struct BuiltFile {
    std::string name;
    std::uint16_t start;
    std::uint16_t blocks;
    std::uint16_t date;
};

// The data of a file: text of its name and line numbers, count bytes of it, the rest of its
// last block NULs; bytes of every value, different in each block; a .SAV image, binary blocks
// the first of which has the start address, stack and top address a monitor loads it by, and
// the map of its blocks.
void textFile(ImageBuilder& image, const BuiltFile& file, std::size_t count);
void binaryFile(ImageBuilder& image, const BuiltFile& file);
void savFile(ImageBuilder& image, const BuiltFile& file);

// A 400-block volume of 4 segments allocated and in use, data from block 14:
//   1 (from 14): A.TXT 3 (text ending in NULs), B.SAV 4 (a .SAV image), C.DAT 2, D.TXT 2
//   2 (from 25): E.TXT 2, F.SAV 3, G.DAT 5, H.MAC 1
//   3 (from 36): I.DAT 4, T00.TXT to T39.TXT 1 each, K.SAV 2, <empty> 3, L.DAT 2 (44 entries,
//     the last 8 of them in the segment's second block)
//   4 (from 87): M.DAT 3, N.TXT 2, <empty> 308
// Text ends in NULs; binary blocks hold every byte value; a .SAV image's first block has the
// words a monitor loads it by. Every file is dated. files gets them in block order.
ImageBuilder fourSegmentVolume(std::vector<BuiltFile>* files = nullptr);

// An RL02 of 20,480 blocks, 31 segments allocated, 473 files of 1 to 40 blocks of random bytes
// (as the mount bench's, the last block's tail zeros) in 7 segments of 68 (the last 65), each
// file dated, then one empty area to block 20,450.
ImageBuilder sevenSegmentRl02(std::vector<BuiltFile>* files = nullptr);

// Damage done to a volume's bytes in place.
void zeroBlocks(std::vector<std::uint8_t>& image, std::size_t first, std::size_t count);
void zeroSegment(std::vector<std::uint8_t>& image, int segment);
// A word of a segment's header: 0 segments allocated, 1 next, 2 highest, 3 extra bytes, 4 begin.
void setHeaderWord(std::vector<std::uint8_t>& image, int segment, int word, std::uint16_t value);
// A word of an entry: 0 status, 1 and 2 name, 3 type, 4 length, 5 job and channel, 6 date.
void setEntryWord(std::vector<std::uint8_t>& image, int segment, int slot, int word, std::uint16_t value,
                  int extraBytes = 0);

#endif
