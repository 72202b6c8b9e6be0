// SPDX-License-Identifier: MIT
// pending_data.h - the bytes of a file that the mount is writing, until its change is
// committed: in memory while it is small, then in a temporary file mapped into memory, so that
// what many large files hold stays on the disk rather than in the process.
#ifndef RT11VOL_TOOL_PENDING_DATA_H
#define RT11VOL_TOOL_PENDING_DATA_H

#include <rt11vol/volume.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using rt11vol::MostFileBytes;

class PendingData {
public:
    // Past this, the bytes go to a temporary file.
    static constexpr std::uint64_t SpillBytes = 1u << 20;

    PendingData() = default;
    ~PendingData();
    PendingData(const PendingData&) = delete;
    PendingData& operator=(const PendingData&) = delete;

    std::uint64_t size() const { return size_; }
    // The bytes, and zeros after them to the end of the last block.
    const std::uint8_t* bytes() const { return map_ != nullptr ? map_ : memory_.data(); }

    // Each returns 0 or an errno; an offset past MostFileBytes is EFBIG.
    int write(std::uint64_t offset, const void* bytes, std::size_t count);
    int resize(std::uint64_t size);
    std::size_t read(std::uint64_t offset, void* buffer, std::size_t count) const;
    // Gives back the memory and the temporary file.
    void clear();

private:
    int reserve(std::uint64_t size);

    std::vector<std::uint8_t> memory_;
    std::uint8_t* map_ = nullptr;  // the temporary file's bytes, MostFileBytes of them
    std::uint64_t size_ = 0;
};

#endif
