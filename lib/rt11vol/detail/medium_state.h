// SPDX-License-Identifier: MIT
// medium_state.h - how a medium holds the bytes it reads: the image file, or what its
// containers unpacked to, in memory or in a temporary file; the sectors an ImageDisk file
// could not read; where the partition starts. Not installed: the library's own, and its
// tests'.
#ifndef RT11VOL_DETAIL_MEDIUM_STATE_H
#define RT11VOL_DETAIL_MEDIUM_STATE_H

#include "detail/unpack.h"

#include <rt11vol/medium.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace rt11vol {

struct MediumState {
    Image content{};                      // the bytes inside the containers
    std::vector<std::uint8_t> memory;     //   unpacked into memory,
    std::FILE* spill = nullptr;           //   or into a temporary file,
    std::unique_ptr<LazyContent> lazy;    //   or as far as it is read
    std::vector<std::uint8_t> sectorBad;  // per ImageDisk sector in physical order: 1 when unreadable
    unsigned markedSectorBytes = 0;       //   the bytes of each such sector
    std::uint64_t partitionStart = 0;     // in blocks
};

// Makes the medium follow the image file's length after it was written or rolled back:
// what the volume holds of a short image in block order is then read to its new end.
void followFileSize(Medium& medium, std::uint64_t fileBytes);

} // namespace rt11vol

#endif
