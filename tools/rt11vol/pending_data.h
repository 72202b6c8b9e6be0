// SPDX-License-Identifier: MIT
// pending_data.h - the bytes of a file that the mount is writing, until its change is
// committed: in memory while it is small, then in a temporary file, so that what many large
// files hold stays on the disk rather than in the process. Every byte goes to that file by a
// write that can fail (a full disk is ENOSPC), never into a mapping of it.
#ifndef RT11VOL_TOOL_PENDING_DATA_H
#define RT11VOL_TOOL_PENDING_DATA_H

#include "temporary_file.h"

#include <rt11vol/volume.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using rt11vol::MostFileBytes;

class PendingData {
public:
    // Past this, the bytes go to a temporary file.
    static constexpr std::uint64_t SpillBytes = 1u << 20;
    // The bytes that a cut reads at a time to count the LFs that it takes away.
    static constexpr std::uint64_t CountPieceBytes = 1u << 16;

    PendingData() = default;
    ~PendingData();
    PendingData(const PendingData&) = delete;
    PendingData& operator=(const PendingData&) = delete;

    std::uint64_t size() const { return size_; }

    // From now on the LFs without a CR before them are counted as the bytes change, each change
    // weighing only the bytes it writes or cuts off: what RT-11's text adds to the bytes.
    void countLineFeeds() { counting_ = true; }
    std::uint64_t bareLineFeeds() const { return bareLineFeeds_; }
    // What bareLineFeeds will be once the bytes are written at the offset (as it is, when they
    // are not counted): 0 or an errno.
    int bareLineFeedsAfter(std::uint64_t offset, const void* bytes, std::size_t count, std::uint64_t& after) const;
    // The same, once resized to the size.
    int bareLineFeedsAfterResize(std::uint64_t size, std::uint64_t& after) const;

    // Each returns 0 or an errno; an offset past MostFileBytes is EFBIG. A write or resize that
    // fails leaves the size, and the count, as they were.
    int write(std::uint64_t offset, const void* bytes, std::size_t count);
    int resize(std::uint64_t size);
    // Reads count bytes at the offset: the bytes, and zeros after them.
    int read(std::uint64_t offset, void* buffer, std::size_t count) const;
    // All the bytes, where they can be read until the next change: in memory as they are, or
    // read from the temporary file into copy. 0 or an errno.
    int view(std::vector<std::uint8_t>& copy, const std::uint8_t*& bytes) const;
    // Gives back the memory and the temporary file.
    void clear();

private:
    int spill();

    std::vector<std::uint8_t> memory_;
    TemporaryFile file_;  // the bytes, once they have spilled
    std::uint64_t size_ = 0;
    bool counting_ = false;
    std::uint64_t bareLineFeeds_ = 0;
};

#endif
