// SPDX-License-Identifier: MIT
// recorded_size.cpp - the size that a compressed file records for what it unpacks to, where
// one does so ahead of its end: zstd in its frame header, xz in its index before its footer.
#include "detail/unpack.h"

#include <cstdint>
#include <vector>

namespace rt11vol {

namespace {

// The image's bytes at offset, count of them; false when it holds fewer.
bool bytesAt(const Image& image, std::uint64_t offset, std::uint8_t* bytes, std::size_t count)
{
    return readImageBytes(image, offset, bytes, count).bytes == count;
}

std::uint64_t littleEndian(const std::uint8_t* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// A multibyte integer of xz's: 7 bits a byte, low first; false past the end or beyond 63 bits.
bool xzNumber(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::uint64_t& value)
{
    value = 0;
    for (int shift = 0; shift < 63; shift += 7) {
        if (at >= bytes.size())
            return false;
        const std::uint8_t byte = bytes[at++];
        value |= std::uint64_t(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

} // namespace

// zstd keeps the unpacked size in the frame header, where the compressor wrote it; xz in the
// index before its footer. 0 when it is not known.
std::uint64_t recordedSize(const Image& source, std::uint64_t packedSize, Container container)
{
    std::uint8_t bytes[18];
    switch (container) {
    case Container::Zstd: {
        if (packedSize < 18 || !bytesAt(source, 0, bytes, 18))
            return 0;
        const unsigned descriptor = bytes[4];
        const unsigned sizeFlag = descriptor >> 6;
        const bool singleSegment = (descriptor & 0x20) != 0;
        static const int dictionaryBytes[] = {0, 1, 2, 4};
        static const int sizeBytes[] = {0, 2, 4, 8};
        const int at = 5 + (singleSegment ? 0 : 1) + dictionaryBytes[descriptor & 3];
        const int count = sizeFlag == 0 ? (singleSegment ? 1 : 0) : sizeBytes[sizeFlag];
        if (count == 0)
            return 0;
        const std::uint64_t value = littleEndian(bytes + at, count);
        return count == 2 ? value + 256 : value;
    }
    case Container::Xz: {
        if (packedSize < 24 || !bytesAt(source, packedSize - 12, bytes, 12) || bytes[10] != 'Y' || bytes[11] != 'Z')
            return 0;
        const std::uint64_t indexBytes = (littleEndian(bytes + 4, 4) + 1) * 4;
        if (indexBytes > packedSize - 24 || indexBytes > (1u << 20))
            return 0;
        std::vector<std::uint8_t> index(static_cast<std::size_t>(indexBytes));
        if (!bytesAt(source, packedSize - 12 - indexBytes, index.data(), index.size()) || index[0] != 0)
            return 0;
        std::size_t at = 1;
        std::uint64_t records = 0;
        if (!xzNumber(index, at, records))
            return 0;
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < records; ++i) {
            std::uint64_t unpadded = 0;
            std::uint64_t unpacked = 0;
            if (!xzNumber(index, at, unpadded) || !xzNumber(index, at, unpacked))
                return 0;
            total += unpacked;
        }
        return total;
    }
    case Container::None:
    case Container::Gzip:
    case Container::Bzip2:
    case Container::Zip:
    case Container::ImageDisk:
        break;
    }
    return 0;
}

} // namespace rt11vol
