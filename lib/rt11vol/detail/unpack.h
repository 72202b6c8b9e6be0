// SPDX-License-Identifier: MIT
// unpack.h - the containers around a volume's bytes: compressed files and zip archives,
// unpacked by a well-kept library, and ImageDisk files, decoded here. The library's own.
#ifndef RT11VOL_DETAIL_UNPACK_H
#define RT11VOL_DETAIL_UNPACK_H

#include <rt11vol/convert.h>
#include <rt11vol/medium.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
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

// A zip archive's member to read: each of its files is offered in turn, and the one asked for
// (by its path, or the last part of it) or else the only one is chosen. Counts and lists them
// in the medium.
class MemberChoice {
public:
    MemberChoice(const MediumRequest& request, Medium& medium) : request_(request), medium_(medium) {}
    void offer(const char* path);
    // None when one is chosen; NoSuchMember, MemberNeeded, or DamagedContainer (with the
    // medium's detail) for an archive that holds no file.
    MediumFailure result() const;
    const std::string& chosen() const { return chosen_; }

private:
    const MediumRequest& request_;
    Medium& medium_;
    std::string chosen_;
    bool found_ = false;
};

// Unpacks the compressed file or zip archive in the image (size bytes) into out. A zip archive
// gives the member that the request names, or its only file; medium's member, members,
// memberCount and detail say what was found.
MediumFailure unpackContainer(const Image& source, std::uint64_t size, Container container,
                              const MediumRequest& request, Medium& medium, Unpacked& out);

// A compressed file unpacked only as far as it is read: for a command that reads no more of the
// volume than its directory.
class LazyContent {
public:
    virtual ~LazyContent() = default;
    // Reads count bytes at offset, unpacking as far as they need; what the unpacked bytes do
    // not hold comes short.
    virtual Transfer read(std::uint64_t offset, void* buffer, std::size_t count) = 0;
};

// Opens the compressed file in the image (packedSize bytes) to be unpacked as it is read, when
// the container records its unpacked size and that is of a disk that holds one volume (more
// than a floppy, at most 65,536 blocks); null when not, and then it is unpacked whole. The
// start is unpacked at once, so that a container that is damaged from its start is told here
// (failure, with medium's detail). size is set to the unpacked size.
std::unique_ptr<LazyContent> openLazyContainer(const Image& source, std::uint64_t packedSize, Container container,
                                               const UnpackLimits& limits, Medium& medium, std::uint64_t& size,
                                               MediumFailure& failure);

// The lazy containers' one way of reading: the bytes unpacked so far, in memory, and the next
// piece unpacked each time a read needs more.
class LazyBytes : public LazyContent {
public:
    Transfer read(std::uint64_t offset, void* buffer, std::size_t count) override;

protected:
    // Unpacks the pieces up to the first 64 KiB, where any volume's directory lies: a container
    // damaged from its start is told then. False when it failed.
    bool unpackStart();
    // Adds the piece that the container unpacked; false, and failed, when it would hold more
    // than limit.
    bool take(const void* bytes, std::size_t count);
    // Unpacks the next piece with take; at the end, or on a failure, sets ended (and failed).
    virtual void pump() = 0;

    std::vector<std::uint8_t> memory_;
    std::uint64_t limit_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

// Whether a volume of the unpacked size is read lazily: more than a floppy, at most a volume of
// 65,536 blocks, so that its size settles nothing but its length.
bool lazilyUnpackable(std::uint64_t size);

// The CRC-32 of gzip and zip, which also guards an emulator's trailer.
std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t count);

// ---- The libraries behind the containers, in a build for a host ----

// A compressed stream's decoder: the packed bytes are given a piece at a time, in order.
class StreamDecoder {
public:
    enum class Step {
        Going,   // it wants more room, or more packed bytes
        Ended,   // the stream ended (with the last of the packed bytes)
        Failed,  // the packed bytes cannot be unpacked: why() says why
    };
    virtual ~StreamDecoder() = default;
    // Unpacks what it can of the count bytes at in into the room bytes at out, moving both on
    // past what it took and gave; last says that these are the last packed bytes.
    virtual Step step(const std::uint8_t*& in, std::size_t& count, bool last, std::uint8_t*& out,
                      std::size_t& room) = 0;
    // Why it failed, in the library's words.
    virtual const char* why() const = 0;
};

// zstd by libzstd, xz by liblzma, loaded when an image needs them: null when the library is
// not installed, or gives no decoder. Each only where its header was at hand for the build.
std::unique_ptr<StreamDecoder> zstdDecoder();
std::unique_ptr<StreamDecoder> xzDecoder();
std::unique_ptr<ImagePacker> zstdPacker(PackedSink sink, void* context, int& error);
std::unique_ptr<ImagePacker> xzPacker(PackedSink sink, void* context, int& error);
// gzip by zlib.
std::unique_ptr<ImagePacker> gzipPacker(PackedSink sink, void* context, int& error);

// Unpacks the compressed file in the image (size bytes) whole through the decoder into out,
// within the request's limits.
MediumFailure unpackStream(const Image& source, std::uint64_t size, StreamDecoder& decoder,
                           const MediumRequest& request, Medium& medium, Unpacked& out);
// The compressed file in the image, to be unpacked by the decoder as far as it is read: its
// start unpacked at once, as openLazyContainer says; null when that fails (failure and
// medium's detail say why). unpacked is the size that the container records.
std::unique_ptr<LazyContent> openLazyStream(const Image& source, std::uint64_t packedSize,
                                            std::unique_ptr<StreamDecoder> decoder, std::uint64_t unpacked,
                                            Medium& medium, MediumFailure& failure);

// The size that a zstd frame's header or an xz index records for the file unpacked; 0 when
// it records none.
std::uint64_t recordedSize(const Image& source, std::uint64_t packedSize, Container container);

// What libarchive (bzip2, zip, and the rest where their own library is not built) or, where it
// is missing, zlib alone (gzip) does: unpackContainer's, openLazyContainer's and packerFor's
// ways for the containers that no library of their own takes.
MediumFailure unpackByArchiver(const Image& source, std::uint64_t size, Container container,
                               const MediumRequest& request, Medium& medium, Unpacked& out);
std::unique_ptr<LazyContent> openLazyByArchiver(const Image& source, std::uint64_t packedSize, Container container,
                                                const UnpackLimits& limits, Medium& medium, std::uint64_t& size,
                                                MediumFailure& failure);
std::unique_ptr<ImagePacker> packerByArchiver(Container container, PackedSink sink, void* context, int& error);

// The gzip file in the image, unpacked by zlib as far as it is read; null when it records no
// size for that, or its start cannot be unpacked.
std::unique_ptr<LazyContent> openLazyGzip(const Image& source, std::uint64_t packedSize, std::uint64_t& size);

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
