// SPDX-License-Identifier: MIT
// unpack_sink.cpp - what every container shares: telling one by its first bytes, reading the
// image as a run of bytes, and keeping what comes out within the limits.
#include "detail/unpack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rt11vol {

namespace {

bool startsWith(const std::uint8_t* head, std::size_t count, const char* magic, std::size_t length)
{
    return count >= length && std::memcmp(head, magic, length) == 0;
}

} // namespace

Container containerOf(const std::uint8_t* head, std::size_t count)
{
    if (startsWith(head, count, "\x1f\x8b", 2))
        return Container::Gzip;
    if (startsWith(head, count, "\xfd" "7zXZ\0", 6))
        return Container::Xz;
    if (startsWith(head, count, "\x28\xb5\x2f\xfd", 4))
        return Container::Zstd;
    if (startsWith(head, count, "BZh", 3) && count > 3 && head[3] >= '1' && head[3] <= '9')
        return Container::Bzip2;
    if (startsWith(head, count, "PK\x03\x04", 4) || startsWith(head, count, "PK\x05\x06", 4))
        return Container::Zip;
    if (startsWith(head, count, "IMD ", 4))
        return Container::ImageDisk;
    return Container::None;
}

void UnpackSink::expect(std::uint64_t packedBytes)
{
    // Room for what the bytes are likely to unpack to, taken at once: growing by doubling
    // would copy them again and again. Memory that is reserved and never written costs nothing.
    constexpr std::uint64_t Likely = 16;
    const std::uint64_t guess = packedBytes * Likely > (1u << 20) ? packedBytes * Likely : (1u << 20);
    out_.memory.reserve(std::size_t(guess < limits_.inMemory ? guess : limits_.inMemory));
}

MediumFailure UnpackSink::take(const void* bytes, std::size_t count)
{
    if (count == 0)
        return MediumFailure::None;
    if (count > limits_.total - out_.size || out_.size + count > limits_.total)
        return MediumFailure::TooLarge;
    if (out_.spill == nullptr && out_.size + count > limits_.inMemory) {
        // Beyond what memory may hold, everything goes to a file that has no name, and so
        // goes away with the process, whatever happens to it.
        out_.spill = std::tmpfile();
        if (out_.spill == nullptr)
            return MediumFailure::NoTemporaryFile;
        if (!out_.memory.empty() && std::fwrite(out_.memory.data(), 1, out_.memory.size(), out_.spill) != out_.memory.size())
            return MediumFailure::NoTemporaryFile;
        std::vector<std::uint8_t>().swap(out_.memory);
    }
    if (out_.spill != nullptr) {
        if (std::fwrite(bytes, 1, count, out_.spill) != count)
            return MediumFailure::NoTemporaryFile;
    } else {
        const auto* from = static_cast<const std::uint8_t*>(bytes);
        out_.memory.insert(out_.memory.end(), from, from + count);
    }
    out_.size += count;
    return MediumFailure::None;
}

MediumFailure UnpackSink::finish()
{
    if (out_.spill != nullptr && std::fflush(out_.spill) != 0)
        return MediumFailure::NoTemporaryFile;
    return MediumFailure::None;
}

Transfer LazyBytes::read(std::uint64_t offset, void* buffer, std::size_t count)
{
    while (memory_.size() < offset + count && !ended_)
        pump();
    const std::size_t held =
        offset >= memory_.size() ? 0 : std::size_t(std::min<std::uint64_t>(count, memory_.size() - offset));
    std::memcpy(buffer, memory_.data() + offset, held);
    return Transfer{held, held < count && failed_ ? EIO : 0};
}

bool LazyBytes::unpackStart()
{
    constexpr std::uint64_t StartBytes = 64 * 1024;
    memory_.reserve(std::size_t(limit_));
    while (memory_.size() < StartBytes && !ended_)
        pump();
    return !failed_;
}

bool LazyBytes::take(const void* bytes, std::size_t count)
{
    // Nothing past the size that the container records is kept.
    if (memory_.size() + count > limit_) {
        ended_ = failed_ = true;
        return false;
    }
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    memory_.insert(memory_.end(), from, from + count);
    return true;
}

bool ByteSource::refill()
{
    if (offset_ >= size_)
        return false;
    const std::uint64_t left = size_ - offset_;
    const std::size_t wanted = left < sizeof buffer_ ? std::size_t(left) : sizeof buffer_;
    const Transfer got = readImageBytes(image_, offset_, buffer_, wanted);
    at_ = 0;
    held_ = got.bytes;
    offset_ += got.bytes;
    if (got.bytes < wanted)
        error_ = got.error != 0 ? got.error : EIO;
    return held_ > 0;
}

std::size_t ByteSource::take(void* bytes, std::size_t count)
{
    auto* to = static_cast<std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        if (at_ == held_ && !refill())
            break;
        const std::size_t piece = held_ - at_ < count - done ? held_ - at_ : count - done;
        std::memcpy(to + done, buffer_ + at_, piece);
        at_ += piece;
        done += piece;
    }
    return done;
}

bool ByteSource::skip(std::uint64_t count)
{
    const std::uint64_t target = position() + count;
    if (target > size_)
        return false;
    seek(target);
    return true;
}

namespace {

// The last part of a member's path, so that "disks/rx01.dsk" can be chosen as "rx01.dsk".
const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

void MemberChoice::offer(const char* path)
{
    ++medium_.memberCount;
    if (medium_.members.size() < MaxListedMembers)
        medium_.members.emplace_back(path);
    const char* wanted = request_.member;
    if (!found_ && (wanted == nullptr || std::strcmp(path, wanted) == 0 || std::strcmp(baseName(path), wanted) == 0)) {
        chosen_ = path;
        found_ = wanted != nullptr || medium_.memberCount == 1;
    }
}

MediumFailure MemberChoice::result() const
{
    if (request_.member != nullptr)
        return found_ ? MediumFailure::None : MediumFailure::NoSuchMember;
    if (medium_.memberCount == 0) {
        std::snprintf(medium_.detail, sizeof medium_.detail, "the archive holds no file");
        return MediumFailure::DamagedContainer;
    }
    return medium_.memberCount == 1 ? MediumFailure::None : MediumFailure::MemberNeeded;
}

} // namespace rt11vol
