// SPDX-License-Identifier: MIT
// lost_data.h - a run of blocks whose entries are lost, split into the files its data show:
// the library's own.
#ifndef RT11VOL_LOST_DATA_H
#define RT11VOL_LOST_DATA_H

#include <rt11vol/image.h>
#include <rt11vol/recovery.h>

#include <vector>

namespace rt11vol {

// Splits the run into pieces, added to pieces: a new file begins at a block that holds a .SAV
// image's header, and after a block of text that ends in NULs; the blocks of zeros at the end
// of the run, and at the start of each piece, are pieces of zeros, which are no file. The
// run's first piece and count are set; the pieces are not numbered. Reads each block once,
// none past the image's blocks, which are zeros.
void splitLostRun(const Image& volume, std::uint64_t imageBlocks, int runIndex, LostRun& run,
                  std::vector<LostPiece>& pieces);

// Whether a block is the first of a .SAV image: its start address, stack and top address make
// a program's, and the map of the blocks to load names block 0 and none past the top.
bool isSavHeader(const std::uint8_t (&block)[BlockSize]);

// Whether a block holds text that ends in NULs: at least one character of text, then NULs to
// its end.
bool endsTextWithNuls(const std::uint8_t (&block)[BlockSize]);

} // namespace rt11vol

#endif
