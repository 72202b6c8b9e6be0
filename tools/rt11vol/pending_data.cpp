// SPDX-License-Identifier: MIT
// pending_data.cpp - a pending file's bytes, spilled to a temporary file when large.
#include "pending_data.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using rt11vol::bareLineFeedsIn;

PendingData::~PendingData() { clear(); }

void PendingData::clear()
{
    closeTemporaryFile(file_);
    std::vector<std::uint8_t>().swap(memory_);
    size_ = 0;
    bareLineFeeds_ = 0;
}

// A write changes whether an LF is bare at each byte it writes, and at the byte after them,
// whose byte before is new: those are weighed before and after, with the byte before the first
// (a zero past the end, as the bytes read there).
int PendingData::bareLineFeedsAfter(std::uint64_t offset, const void* bytes, std::size_t count,
                                    std::uint64_t& after) const
{
    after = bareLineFeeds_;
    if (!counting_)
        return 0;
    const std::uint64_t from = offset > 0 ? offset - 1 : 0;
    const std::uint64_t end = std::min<std::uint64_t>(size_, offset + count + 1);
    const std::size_t overwritten = end > offset ? std::size_t(end - offset) : 0;
    std::vector<std::uint8_t> old(std::size_t(offset - from) + overwritten);
    if (const int error = read(from, old.data(), old.size()))
        return error;
    const std::uint8_t before = offset > 0 ? old[0] : 0;
    const std::uint8_t* kept = old.data() + (offset - from);
    const auto* written = static_cast<const std::uint8_t*>(bytes);
    const std::uint64_t removed = bareLineFeedsIn(kept, overwritten, before);
    std::uint64_t added = bareLineFeedsIn(written, count, before);
    if (overwritten > count)
        added += bareLineFeedsIn(kept + count, 1, count > 0 ? written[count - 1] : before);
    after = bareLineFeeds_ - removed + added;
    return 0;
}

// The bytes held so far go to a new temporary file; the memory is given back.
int PendingData::spill()
{
    if (const int error = openTemporaryFile(file_))
        return error;
    if (const int error = size_ > 0 ? writeTemporaryFile(file_, 0, memory_.data(), std::size_t(size_)) : 0) {
        closeTemporaryFile(file_);
        return error;
    }
    std::vector<std::uint8_t>().swap(memory_);
    return 0;
}

// The zeros that the bytes grow by hold no LF; what is cut off takes its own away.
int PendingData::bareLineFeedsAfterResize(std::uint64_t size, std::uint64_t& after) const
{
    after = bareLineFeeds_;
    if (!counting_ || size >= size_)
        return 0;
    if (size == 0) {
        after = 0;
        return 0;
    }
    // Read a piece at a time, as the bytes may be far more than is kept in memory.
    std::vector<std::uint8_t> piece(std::size_t(std::min<std::uint64_t>(size_ - size, CountPieceBytes)) + 1);
    for (std::uint64_t at = size - 1; at + 1 < size_;) {
        const std::size_t length = std::size_t(std::min<std::uint64_t>(size_ - at, piece.size()));
        if (const int error = read(at, piece.data(), length))
            return error;
        after -= bareLineFeedsIn(piece.data() + 1, length - 1, piece[0]);
        at += length - 1;
    }
    return 0;
}

int PendingData::write(std::uint64_t offset, const void* bytes, std::size_t count)
{
    if (offset > MostFileBytes || count > MostFileBytes - offset)
        return EFBIG;
    std::uint64_t lineFeeds = 0;
    if (const int error = bareLineFeedsAfter(offset, bytes, count, lineFeeds))
        return error;
    const std::uint64_t end = std::max(size_, offset + count);
    if (file_.handle < 0 && end > SpillBytes)
        if (const int error = spill())
            return error;
    if (file_.handle >= 0) {
        if (const int error = writeTemporaryFile(file_, offset, bytes, count)) {
            // Nothing past the old end stays: it reads as zeros again.
            resizeTemporaryFile(file_, size_);
            return error;
        }
    } else {
        // The memory grows by doubling, so that a file written in small pieces is not copied
        // at each.
        if (memory_.size() < end) {
            const std::uint64_t doubled = std::min<std::uint64_t>(2 * memory_.size(), SpillBytes);
            memory_.resize(std::size_t(std::max(end, doubled)));
        }
        std::memcpy(memory_.data() + offset, bytes, count);
    }
    size_ = end;
    bareLineFeeds_ = lineFeeds;
    return 0;
}

int PendingData::resize(std::uint64_t size)
{
    if (size > MostFileBytes)
        return EFBIG;
    std::uint64_t lineFeeds = 0;
    if (const int error = bareLineFeedsAfterResize(size, lineFeeds))
        return error;
    if (file_.handle < 0 && size > SpillBytes)
        if (const int error = spill())
            return error;
    if (file_.handle >= 0) {
        if (const int error = resizeTemporaryFile(file_, size))
            return error;
    } else {
        // What lies past the new end is zeros again.
        if (size < size_)
            std::memset(memory_.data() + size, 0, std::size_t(size_ - size));
        if (memory_.size() < size)
            memory_.resize(std::size_t(size), 0);
    }
    size_ = size;
    bareLineFeeds_ = lineFeeds;
    return 0;
}

int PendingData::read(std::uint64_t offset, void* buffer, std::size_t count) const
{
    const std::size_t held = offset >= size_ ? 0 : std::size_t(std::min<std::uint64_t>(count, size_ - offset));
    if (held > 0) {
        if (file_.handle >= 0) {
            if (const int error = readTemporaryFile(file_, offset, buffer, held))
                return error;
        } else {
            std::memcpy(buffer, memory_.data() + offset, held);
        }
    }
    if (count > held)  // an empty read may come with no buffer at all
        std::memset(static_cast<std::uint8_t*>(buffer) + held, 0, count - held);
    return 0;
}

int PendingData::view(std::vector<std::uint8_t>& copy, const std::uint8_t*& bytes) const
{
    if (file_.handle < 0) {
        bytes = memory_.data();
        return 0;
    }
    copy.resize(std::size_t(size_));
    bytes = copy.data();
    return readTemporaryFile(file_, 0, copy.data(), copy.size());
}
