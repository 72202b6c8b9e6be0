// SPDX-License-Identifier: MIT
// image.cpp - reads blocks of an image from whatever holds it.
#include <rt11vol/image.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace rt11vol {

namespace {

Transfer readStream(std::FILE* stream, std::uint64_t offset, std::uint8_t* buffer, std::size_t count)
{
    // Reads are positioned each time, so that an earlier short read shifts nothing after it.
    std::clearerr(stream);
    // The C library need not set errno on failure, so it is cleared before each call; a value left
    // by something earlier would otherwise be reported as this call's error.
    errno = 0;
    // fseek takes a long, which has 32 bits on some hosts; an offset beyond it is refused with
    // EINVAL rather than cut short.
    if (offset > std::uint64_t(LONG_MAX) || std::fseek(stream, long(offset), SEEK_SET) != 0)
        return Transfer{0, errno != 0 ? errno : EINVAL};
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, count, stream);
    // Coming short at the end of the file is no error; only the stream's error flag makes it one.
    return Transfer{got, got < count && std::ferror(stream) != 0 ? (errno != 0 ? errno : EIO) : 0};
}

Transfer readBytes(const Image& image, std::uint64_t offset, std::uint8_t* buffer, std::size_t count)
{
    // Checked before the subtraction, which would wrap around for an offset beyond the end.
    if (offset >= image.size)
        return Transfer{0, 0};
    const std::uint64_t left = image.size - offset;
    const std::size_t got = left < count ? std::size_t(left) : count;
    std::memcpy(buffer, image.bytes + offset, got);
    return Transfer{got, 0};
}

// The caller's function may come short for no reason; it is asked again for the rest until it
// gives nothing or an error.
Transfer readThrough(const Image& image, std::uint64_t offset, std::uint8_t* buffer, std::size_t count)
{
    Transfer total{0, 0};
    while (total.bytes < count) {
        const Transfer got = image.reader(image.context, offset + total.bytes, buffer + total.bytes,
                                          count - total.bytes);
        // A function that claims more than it was asked for is held to what was asked, so the
        // total never passes count.
        total.bytes += got.bytes < count - total.bytes ? got.bytes : count - total.bytes;
        // Nothing read and no error means the end: the total comes short with error 0.
        if (got.error != 0 || got.bytes == 0) {
            total.error = got.error;
            break;
        }
    }
    return total;
}

} // namespace

// The values follow the order of Image's fields. Size 0 means that it is not recorded here, so
// imageBlocks gives 0 for a stream.
Image imageOfStream(std::FILE* stream)
{
    return Image{ImageKind::Stream, stream, -1, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr};
}

// The bytes are not copied, so they must outlive the image.
Image imageOfBytes(const std::uint8_t* bytes, std::size_t size)
{
    return Image{ImageKind::Bytes, nullptr, -1, bytes, nullptr, nullptr, size, 0, nullptr, nullptr, nullptr, nullptr};
}

Image imageOfReader(ImageReader reader, void* context, std::uint64_t size, int descriptor)
{
    return Image{ImageKind::Reader, nullptr, descriptor, nullptr, reader, context, size, 0, nullptr, nullptr, nullptr, nullptr};
}

// origin is where the image starts within the descriptor's file; fileExtentOf adds it, while the
// reader is given offsets within the image.
Image imageOfMapping(ImageReader reader, void* context, std::uint64_t size, int descriptor, std::uint64_t origin)
{
    return Image{ImageKind::Mapped, nullptr, descriptor, nullptr, reader, context, size, origin, nullptr, nullptr, nullptr, nullptr};
}

Transfer readImageBytes(const Image& image, std::uint64_t offset, void* buffer, std::size_t count)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    switch (image.kind) {
    case ImageKind::Stream:
        return readStream(image.stream, offset, bytes, count);
    case ImageKind::Bytes:
        return readBytes(image, offset, bytes, count);
    case ImageKind::Reader:
        return readThrough(image, offset, bytes, count);
    case ImageKind::Mapped:
        // Asked once and passed on as it is, without readThrough's repeated calls.
        return image.reader(image.context, offset, bytes, count);
    }
    return Transfer{0, EINVAL};
}

int flushImage(const Image& image) { return image.flusher != nullptr ? image.flusher(image.context) : 0; }

// The recorded size changes only when the resizer succeeds, so after a failure it is still the
// former one.
int resizeImage(Image& image, std::uint64_t size)
{
    if (image.resizer == nullptr)
        return EROFS;
    if (const int error = image.resizer(image.context, size))
        return error;
    image.size = size;
    return 0;
}

// The recorded size is the answer unless a sizer replaces it; the image's own size is not updated.
int currentImageSize(const Image& image, std::uint64_t& size)
{
    size = image.size;
    return image.sizer != nullptr ? image.sizer(image.context, size) : 0;
}

Transfer writeImageBytes(const Image& image, std::uint64_t offset, const void* buffer, std::size_t count)
{
    if (image.writer == nullptr)
        return Transfer{0, EROFS};
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    Transfer total{0, 0};
    while (total.bytes < count) {
        const Transfer put = image.writer(image.context, offset + total.bytes, bytes + total.bytes, count - total.bytes);
        total.bytes += put.bytes < count - total.bytes ? put.bytes : count - total.bytes;
        if (put.error != 0 || put.bytes == 0) {
            // Unlike a read, a write that takes nothing has no harmless meaning, so it becomes
            // EIO. It also ends the loop, which would otherwise go on forever.
            total.error = put.error != 0 ? put.error : EIO;
            break;
        }
    }
    return total;
}

// The runs lie one after another in the image from offset on. With a gatherer they go out
// together, otherwise one by one through writeImageBytes.
Transfer writeImageRuns(const Image& image, std::uint64_t offset, const ImageRun* runs, std::size_t count)
{
    Transfer total{0, 0};
    if (image.gatherer == nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            const Transfer put = writeImageBytes(image, offset + total.bytes, runs[i].bytes, runs[i].count);
            total.bytes += put.bytes;
            if (put.bytes < runs[i].count) {
                total.error = put.error;
                break;
            }
        }
        return total;
    }
    // What a call leaves of a run is written again from where it stopped.
    std::vector<ImageRun> left(runs, runs + count);
    std::size_t first = 0;
    while (first < left.size()) {
        const Transfer put = image.gatherer(image.context, offset + total.bytes, left.data() + first, left.size() - first);
        std::size_t taken = put.bytes;
        total.bytes += taken;
        // Runs written whole are passed over, and the one cut into is moved on. With runs of 512
        // and 512 bytes and 700 taken, the first is done and the second goes on 188 bytes in, with
        // 324 left.
        while (first < left.size() && taken >= left[first].count)
            taken -= left[first++].count;
        if (first < left.size() && taken > 0) {
            left[first].bytes = static_cast<const std::uint8_t*>(left[first].bytes) + taken;
            left[first].count -= taken;
        }
        if (first < left.size() && (put.error != 0 || put.bytes == 0)) {
            total.error = put.error != 0 ? put.error : EIO;
            break;
        }
    }
    return total;
}

// buffer must hold count whole blocks, even where the image ends sooner. For a 700-byte image,
// block 1 gives 188 bytes read and 324 zeros.
Transfer readBlocks(const Image& image, std::uint32_t block, std::uint32_t count, std::uint8_t* buffer)
{
    const std::size_t wanted = std::size_t(count) * std::size_t(BlockSize);
    // Widened before multiplying, as a 32-bit product would overflow from 4 GiB on.
    const std::uint64_t offset = std::uint64_t(block) * std::uint64_t(BlockSize);
    const Transfer read = readImageBytes(image, offset, buffer, wanted);
    // What the image did not supply is zeros, never what the buffer held before; a mapping
    // has filled every byte already.
    if (image.kind != ImageKind::Mapped)
        std::memset(buffer + read.bytes, 0, wanted - read.bytes);
    return read;
}

// A last block that is only partly there counts as one: 1000 bytes are 2 blocks.
std::uint64_t imageBlocks(const Image& image)
{
    return (image.size + std::uint64_t(BlockSize) - 1) / std::uint64_t(BlockSize);
}

// False when no descriptor stands behind the image. The extent is cut at the image's end: blocks 1
// and 2 of a 1000-byte image give 488 bytes from offset 512. Blocks wholly beyond the end still
// return true, with length 0.
bool fileExtentOf(const Image& image, std::uint32_t block, std::uint32_t count, FileExtent& extent)
{
    if ((image.kind != ImageKind::Reader && image.kind != ImageKind::Mapped) || image.descriptor < 0)
        return false;
    const std::uint64_t offset = std::uint64_t(block) * std::uint64_t(BlockSize);
    const std::uint64_t bytes = std::uint64_t(count) * std::uint64_t(BlockSize);
    const std::uint64_t left = offset >= image.size ? 0 : image.size - offset;
    extent = FileExtent{image.descriptor, image.origin + offset, left < bytes ? left : bytes};
    return true;
}

} // namespace rt11vol
