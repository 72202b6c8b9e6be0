// SPDX-License-Identifier: MIT
// unpack.h - the containers around a volume's bytes: compressed files and zip archives,
// unpacked by a well-kept library, and ImageDisk files, decoded here. The library's own.
#ifndef RT11VOL_UNPACK_H
#define RT11VOL_UNPACK_H

#include <rt11vol/medium.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace rt11vol {

// The container that the first bytes of an image show, or None.
Container containerOf(const std::uint8_t* head, std::size_t count);

// Bytes unpacked from a container: in memory, or beyond the limit in an unnamed temporary file.
struct Unpacked {
    std::vector<std::uint8_t> memory;
    std::FILE* spill = nullptr;
    std::uint64_t size = 0;
};

// Collects bytes into the unpacked ones as they come, within the limits.
class UnpackSink {
public:
    UnpackSink(Unpacked& out, const UnpackLimits& limits) : out_(out), limits_(limits) {}
    // Makes room for what packedBytes of a container are likely to hold.
    void expect(std::uint64_t packedBytes);
    // None, TooLarge, NoTemporaryFile or ReadFailed (a temporary file that took no more).
    MediumFailure take(const void* bytes, std::size_t count);
    // Puts what was written of a temporary file where it can be read.
    MediumFailure finish();

private:
    Unpacked& out_;
    UnpackLimits limits_;
};

// Unpacks the compressed file or zip archive in the image (size bytes) into out. A zip archive
// gives the member that the request names, or its only file; medium's member, members,
// memberCount and detail say what was found.
MediumFailure unpackContainer(const Image& source, std::uint64_t size, Container container,
                              const MediumRequest& request, Medium& medium, Unpacked& out);

// Decodes the ImageDisk file in the image (size bytes): the sectors in physical order into
// sectors, and into medium each unreadable one marked, the geometry, the comment.
MediumFailure decodeImageDisk(const Image& source, std::uint64_t size, const UnpackLimits& limits, Medium& medium,
                              std::vector<std::uint8_t>& sectors);

// Reads the image's bytes from the start on, in pieces, for the decoders.
class ByteSource {
public:
    ByteSource(const Image& image, std::uint64_t size) : image_(image), size_(size) {}
    // The next byte, or -1 at the end or on an error (error() tells).
    int next()
    {
        if (at_ == held_ && !refill())
            return -1;
        return buffer_[at_++];
    }
    // Up to count bytes; how many came.
    std::size_t take(void* bytes, std::size_t count);
    bool skip(std::uint64_t count);
    std::uint64_t position() const { return offset_ - (held_ - at_); }
    void seek(std::uint64_t position)
    {
        offset_ = position;
        at_ = held_ = 0;
    }
    int error() const { return error_; }

private:
    bool refill();

    const Image& image_;
    std::uint64_t size_;
    std::uint64_t offset_ = 0;  // of the byte after the buffer's
    std::uint8_t buffer_[1 << 16];
    std::size_t at_ = 0;
    std::size_t held_ = 0;
    int error_ = 0;
};

} // namespace rt11vol

#endif
