// SPDX-License-Identifier: MIT
// lazy_gzip.cpp - a gzip file unpacked by zlib only as far as it is read: for a reader of a
// volume's directory, which lies at its start. gzip keeps the unpacked size, modulo 4 GiB, in
// its last four bytes.
#include "detail/unpack.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace rt11vol {

namespace {

constexpr int GzipWindow = 15 + 16;  // zlib's largest window, with a gzip header

class LazyGzip : public LazyBytes {
public:
    LazyGzip(const Image& source, std::uint64_t size) : source_(source, size) {}
    ~LazyGzip() override { inflateEnd(&stream_); }

    bool open(std::uint64_t unpacked)
    {
        if (inflateInit2(&stream_, GzipWindow) != Z_OK)
            return false;
        limit_ = unpacked;
        return unpackStart();
    }

private:
    void pump() override
    {
        if (stream_.avail_in == 0) {
            const std::size_t got = source_.take(input_, sizeof input_);
            if (got == 0) {
                ended_ = true;
                failed_ = !streamEnded_ || source_.error() != 0;
                return;
            }
            stream_.next_in = input_;
            stream_.avail_in = uInt(got);
        }
        stream_.next_out = output_;
        stream_.avail_out = uInt(sizeof output_);
        const int status = inflate(&stream_, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            ended_ = failed_ = true;
            return;
        }
        if (!take(output_, sizeof output_ - stream_.avail_out))
            return;
        streamEnded_ = status == Z_STREAM_END;
        // A gzip file may hold several members one after another.
        if (streamEnded_ && inflateReset(&stream_) != Z_OK)
            ended_ = failed_ = true;
    }

    ByteSource source_;
    z_stream stream_{};
    bool streamEnded_ = false;
    std::uint8_t input_[1 << 16];
    std::uint8_t output_[1 << 16];
};

} // namespace

std::unique_ptr<LazyContent> openLazyGzip(const Image& source, std::uint64_t packedSize, std::uint64_t& size)
{
    std::uint8_t last[4];
    if (packedSize < 18 || packedSize >= (1ull << 32) || readImageBytes(source, packedSize - 4, last, 4).bytes != 4)
        return nullptr;
    size = std::uint64_t(last[0]) | std::uint64_t(last[1]) << 8 | std::uint64_t(last[2]) << 16 | std::uint64_t(last[3]) << 24;
    if (!lazilyUnpackable(size))
        return nullptr;
    auto lazy = std::make_unique<LazyGzip>(source, packedSize);
    if (!lazy->open(size))
        return nullptr;
    return lazy;
}

bool lazilyUnpackable(std::uint64_t size) { return size > (2ull << 20) && size <= 65536ull * 512; }

} // namespace rt11vol
