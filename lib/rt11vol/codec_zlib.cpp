// SPDX-License-Identifier: MIT
// codec_zlib.cpp - what zlib gives the containers besides unpacking: the CRC-32 and the gzip
// writer.
#include "detail/unpack.h"

#include <zlib.h>

#include <cerrno>

namespace rt11vol {

std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t count)
{
    return std::uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes, uInt(count)));
}

int gzipOf(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return ENOMEM;
    out.resize(deflateBound(&stream, uLong(bytes.size())) + 64);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = uInt(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? 0 : EIO;
}

} // namespace rt11vol
