// SPDX-License-Identifier: MIT
// medium_access.h - a medium opened on an image file, the directory read on the way, and the
// volume's blocks written where the order and the partition put them. The library's own, and
// its tests'.
#ifndef RT11VOL_DETAIL_MEDIUM_ACCESS_H
#define RT11VOL_DETAIL_MEDIUM_ACCESS_H

#include "detail/volume_directory.h"

#include <rt11vol/medium.h>

#include <cstdint>

namespace rt11vol {

// Opens the medium in the image: containers, trailer, order and partition, as the request
// asks or as the bytes tell. The directory is read into directory on the way (each order is
// tried by reading it), and holds the chosen volume's on return. Returns None or why not.
MediumFailure openMedium(const Image& file, const MediumRequest& request, Medium& medium,
                         VolumeDirectory& directory);
// Gives back what the medium holds, memory and the temporary file, before it goes.
void closeMedium(Medium& medium);

// ---- Writing ----

// Whether the volume can be written where it is: in the image file itself, no container.
bool canWriteInPlace(const Medium& medium);

// A run of bytes of the image file.
struct FilePiece {
    std::uint64_t offset;
    std::uint32_t bytes;
};
// Where a block of the volume lies in the image file: one piece in logical order, one per
// sector in physical order. Returns how many (at most 4).
int piecesOfBlock(const Medium& medium, std::uint32_t block, FilePiece (&pieces)[4]);

// Writes count blocks from block on into the image file, each where the order and the
// partition put it, through the file image's writer; a trailer is never written over.
// 0, or the errno of the write that failed.
int writeVolumeBlocks(Medium& medium, std::uint32_t block, std::uint32_t count, const std::uint8_t* bytes);

// Writes runs of whole blocks, one after another from block on, as writeVolumeBlocks writes
// them: in one call through the image's gatherer where the blocks lie in order in the file.
int writeVolumeRuns(Medium& medium, std::uint32_t block, const ImageRun* runs, std::size_t count);

} // namespace rt11vol

#endif
