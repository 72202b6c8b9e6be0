// SPDX-License-Identifier: MIT
// pending_data.cpp - a pending file's bytes, spilled to an unlinked temporary file when large.
#include "pending_data.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::uint64_t roundedToBlocks(std::uint64_t size) { return (size + 511) / 512 * 512; }

} // namespace

PendingData::~PendingData() { clear(); }

void PendingData::clear()
{
    if (map_ != nullptr)
        munmap(map_, MostFileBytes);
    map_ = nullptr;
    std::vector<std::uint8_t>().swap(memory_);
    size_ = 0;
}

// Room for size bytes and the zeros to the end of their last block.
int PendingData::reserve(std::uint64_t size)
{
    if (size > MostFileBytes)
        return EFBIG;
    const std::uint64_t rounded = roundedToBlocks(size);
    if (map_ != nullptr)
        return 0;
    if (rounded <= SpillBytes) {
        if (memory_.size() < rounded)
            memory_.resize(std::max<std::size_t>(std::size_t(rounded), std::min<std::size_t>(2 * memory_.size(), SpillBytes)), 0);
        return 0;
    }
    // The whole of a file's largest size is mapped at once; the temporary file is sparse, and
    // only what is written takes room on its disk.
    std::FILE* file = std::tmpfile();
    if (file == nullptr)
        return errno != 0 ? errno : EIO;
    const int descriptor = fileno(file);
    int error = 0;
    void* map = MAP_FAILED;
    if (ftruncate(descriptor, static_cast<off_t>(MostFileBytes)) != 0)
        error = errno;
    else if ((map = mmap(nullptr, MostFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0)) == MAP_FAILED)
        error = errno;
    std::fclose(file);  // the mapping keeps the file
    if (error != 0)
        return error;
    map_ = static_cast<std::uint8_t*>(map);
    std::memcpy(map_, memory_.data(), std::size_t(size_));
    std::vector<std::uint8_t>().swap(memory_);
    return 0;
}

int PendingData::write(std::uint64_t offset, const void* bytes, std::size_t count)
{
    if (offset > MostFileBytes || count > MostFileBytes - offset)
        return EFBIG;
    const std::uint64_t end = offset + count;
    if (end > size_)
        if (const int error = resize(end))
            return error;
    std::memcpy((map_ != nullptr ? map_ : memory_.data()) + offset, bytes, count);
    return 0;
}

int PendingData::resize(std::uint64_t size)
{
    if (const int error = reserve(size))
        return error;
    std::uint8_t* data = map_ != nullptr ? map_ : memory_.data();
    // What lies past the new end, to the end of the blocks held, is zeros again.
    if (size < size_)
        std::memset(data + size, 0, std::size_t(roundedToBlocks(size_) - size));
    size_ = size;
    return 0;
}

std::size_t PendingData::read(std::uint64_t offset, void* buffer, std::size_t count) const
{
    if (offset >= size_)
        return 0;
    const std::size_t length = std::size_t(std::min<std::uint64_t>(count, size_ - offset));
    std::memcpy(buffer, bytes() + offset, length);
    return length;
}
