// SPDX-License-Identifier: MIT
// image.h - an image: whatever holds a volume's blocks (a stream, a file descriptor, bytes in
// memory, a function of the caller's), read by block number. Every read says how many bytes
// were there; what was not is zeros.
#ifndef RT11VOL_IMAGE_H
#define RT11VOL_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace rt11vol {

// A volume is made of 512-byte blocks, block 0 first.
constexpr long BlockSize = 512;

// What holds the image. A Mapped image's function fills every byte asked for itself, zeros
// where the image has none, as the volume of a medium does (floppies, ImageDisk files).
enum class ImageKind { Stream, Bytes, Reader, Mapped };

// How a transfer went: the bytes that came across, and why it stopped short (an errno, 0
// when the image ended, or a code of the medium's: UnreadableSector).
struct Transfer {
    std::size_t bytes;
    int error;
};

// A caller's way to read an image: count bytes from offset into buffer.
using ImageReader = Transfer (*)(void* context, std::uint64_t offset, void* buffer, std::size_t count);
// And to write one: count bytes from buffer to offset, the file growing as needed.
using ImageWriter = Transfer (*)(void* context, std::uint64_t offset, const void* buffer, std::size_t count);

// And to put what was written on the disk: 0, or an errno.
using ImageFlusher = int (*)(void* context);
// And to make the image this many bytes long, cut or zero-filled: 0, or an errno.
using ImageResizer = int (*)(void* context, std::uint64_t size);
// And to tell how long it is now, whatever else has written it: 0, or an errno.
using ImageSizer = int (*)(void* context, std::uint64_t& size);

// Bytes in memory, one of several runs that go to the image one after another.
struct ImageRun {
    const void* bytes;
    std::size_t count;
};
// And to write count runs one after another from offset on, in one call where the host has
// one: how many bytes it took, from the first.
using ImageGatherer = Transfer (*)(void* context, std::uint64_t offset, const ImageRun* runs, std::size_t count);

// An image, as its open functions make it. Plain data: copying it copies the handle, not the
// image, and nothing here owns or closes what it reads.
struct Image {
    ImageKind kind;
    std::FILE* stream;
    int descriptor;
    const std::uint8_t* bytes;
    ImageReader reader;
    void* context;
    std::uint64_t size;    // in bytes, where known; a stream's is not
    std::uint64_t origin;  // where block 0 lies in the descriptor's file
    ImageWriter writer;    // null: the image is read only
    ImageFlusher flusher;  // null: what is written is where it stays (bytes in memory)
    ImageResizer resizer;  // null: the image's length cannot be set
    ImageSizer sizer;      // null: only size tells
    ImageGatherer gatherer = nullptr;  // null: each run through writer
};

// An image read through a stream that can be positioned.
Image imageOfStream(std::FILE* stream);
// An image of bytes in memory, read in place.
Image imageOfBytes(const std::uint8_t* bytes, std::size_t size);
// An image that the caller's function reads: a host file, or a test's image that fails chosen
// blocks. A descriptor of 0 or more says that the function reads that file descriptor, the
// volume's bytes in order from its start, so that copies may go from file to file.
Image imageOfReader(ImageReader reader, void* context, std::uint64_t size, int descriptor = -1);
// An image whose function fills the whole buffer and says how many of its bytes, from the
// first, the image held whole. A descriptor of 0 or more says that the blocks lie in order in
// that file from byte origin on.
Image imageOfMapping(ImageReader reader, void* context, std::uint64_t size, int descriptor, std::uint64_t origin);

// Reads count bytes at offset into buffer; the result says how many the image held.
Transfer readImageBytes(const Image& image, std::uint64_t offset, void* buffer, std::size_t count);
// Writes count bytes at offset through the image's writer, as far as it takes them; a
// read-only image takes none (EROFS).
Transfer writeImageBytes(const Image& image, std::uint64_t offset, const void* buffer, std::size_t count);

// Writes the runs one after another from offset on, through the image's gatherer where it has
// one, else a run at a time; as far as it takes them (EROFS for a read-only image).
Transfer writeImageRuns(const Image& image, std::uint64_t offset, const ImageRun* runs, std::size_t count);

// Puts what was written through the image on the disk; 0 or an errno.
int flushImage(const Image& image);
// Makes the image size bytes long; 0 or an errno (EROFS when it cannot be).
int resizeImage(Image& image, std::uint64_t size);
// How long the image is now, as its sizer tells, or its size; 0 or an errno.
int currentImageSize(const Image& image, std::uint64_t& size);

// Reads count blocks from block on into buffer (count x 512 bytes). The result's bytes say how
// much of them, from the first, the image held; the rest of the buffer is zeros, but for a
// mapped image, whose later blocks may be there after one that is not.
Transfer readBlocks(const Image& image, std::uint32_t block, std::uint32_t count, std::uint8_t* buffer);

// The number of blocks the image holds, a last partial block included; 0 when unknown.
std::uint64_t imageBlocks(const Image& image);

// Where blocks lie in a file just as the volume has them: count x 512 bytes from block on at
// offset of the descriptor, of which present bytes are in the image. Copies can then go
// straight from file to file.
struct FileExtent {
    int descriptor;
    std::uint64_t offset;
    std::uint64_t present;
};
// Fills the extent and returns true when the image is read from a file descriptor that holds
// the blocks in order.
bool fileExtentOf(const Image& image, std::uint32_t block, std::uint32_t count, FileExtent& extent);

} // namespace rt11vol

#endif
