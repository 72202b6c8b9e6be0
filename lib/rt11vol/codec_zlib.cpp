// SPDX-License-Identifier: MIT
// codec_zlib.cpp - what zlib gives the containers besides unpacking: the CRC-32 and the gzip
// writer, which packs as it is given the bytes.
#include "detail/unpack.h"

#include <zlib.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace rt11vol {

std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t count)
{
    return std::uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes, uInt(count)));
}

namespace {

constexpr std::size_t OutputBytes = 1 << 16;

// gzip -9's parameters: the largest window (with a gzip header), the most memory.
class GzipPacker : public ImagePacker {
public:
    GzipPacker(PackedSink sink, void* context) : sink_(sink), context_(context), output_(OutputBytes) {}
    ~GzipPacker() override { deflateEnd(&stream_); }
    int open()
    {
        return deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) == Z_OK ? 0 : ENOMEM;
    }

    int add(const std::uint8_t* bytes, std::size_t count) override
    {
        // zlib counts in unsigned ints: a piece of at most 1 GiB at a time.
        constexpr std::size_t Most = std::size_t(1) << 30;
        for (std::size_t done = 0; done < count;) {
            const std::size_t piece = count - done < Most ? count - done : Most;
            if (const int error = run(bytes + done, piece, Z_NO_FLUSH))
                return error;
            done += piece;
        }
        return 0;
    }
    int finish() override { return run(nullptr, 0, Z_FINISH); }

private:
    int run(const std::uint8_t* bytes, std::size_t count, int flush)
    {
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = uInt(count);
        for (;;) {
            stream_.next_out = output_.data();
            stream_.avail_out = uInt(output_.size());
            const int status = deflate(&stream_, flush);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                return EIO;
            const std::size_t packed = output_.size() - stream_.avail_out;
            if (packed > 0)
                if (const int error = sink_(context_, output_.data(), packed))
                    return error;
            if (status == Z_STREAM_END || (flush == Z_NO_FLUSH && stream_.avail_in == 0 && stream_.avail_out > 0))
                return 0;
        }
    }

    PackedSink sink_;
    void* context_;
    z_stream stream_{};
    std::vector<std::uint8_t> output_;
};

} // namespace

std::unique_ptr<ImagePacker> gzipPacker(PackedSink sink, void* context, int& error)
{
    auto packer = std::make_unique<GzipPacker>(sink, context);
    error = packer->open();
    if (error != 0)
        return nullptr;
    return packer;
}

} // namespace rt11vol
