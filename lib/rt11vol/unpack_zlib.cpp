// SPDX-License-Identifier: MIT
// unpack_zlib.cpp - compressed files where libarchive is not at hand (Windows): gzip through
// zlib; every other container that no library of its own unpacks is for the user to unpack
// first.
#include "detail/unpack.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace rt11vol {

namespace {

constexpr int GzipWindow = 15 + 16;  // zlib's largest window, with a gzip header

struct Inflation {
    z_stream stream{};
    std::uint8_t input[1 << 16];
    std::uint8_t output[1 << 16];
};

MediumFailure damaged(Medium& medium, const char* why)
{
    std::snprintf(medium.detail, sizeof medium.detail, "%s", why != nullptr ? why : "it cannot be read");
    return MediumFailure::DamagedContainer;
}

MediumFailure inflateAll(ByteSource& source, Inflation& work, Medium& medium, UnpackSink& sink)
{
    z_stream& stream = work.stream;
    bool ended = false;
    for (;;) {
        if (stream.avail_in == 0) {
            const std::size_t got = source.take(work.input, sizeof work.input);
            if (got == 0)
                break;
            stream.next_in = work.input;
            stream.avail_in = uInt(got);
        }
        stream.next_out = work.output;
        stream.avail_out = uInt(sizeof work.output);
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return damaged(medium, stream.msg);
        if (const MediumFailure failure = sink.take(work.output, sizeof work.output - stream.avail_out);
            failure != MediumFailure::None)
            return failure;
        ended = status == Z_STREAM_END;
        // A gzip file may hold several members one after another.
        if (ended && inflateReset(&stream) != Z_OK)
            return damaged(medium, stream.msg);
    }
    if (source.error() != 0)
        return MediumFailure::ReadFailed;
    return ended ? sink.finish() : damaged(medium, "truncated gzip input");
}

} // namespace

std::unique_ptr<LazyContent> openLazyByArchiver(const Image&, std::uint64_t, Container, const UnpackLimits&, Medium&,
                                                std::uint64_t&, MediumFailure& failure)
{
    failure = MediumFailure::None;
    return nullptr;
}

MediumFailure unpackByArchiver(const Image& image, std::uint64_t size, Container container,
                               const MediumRequest& request, Medium& medium, Unpacked& out)
{
    if (container != Container::Gzip) {
        std::snprintf(medium.detail, sizeof medium.detail, "%s", containerName(container));
        return MediumFailure::Unsupported;
    }
    auto source = std::make_unique<ByteSource>(image, size);
    auto work = std::make_unique<Inflation>();
    if (inflateInit2(&work->stream, GzipWindow) != Z_OK)
        return damaged(medium, work->stream.msg);
    UnpackSink sink(out, request.limits);
    sink.expect(size);
    const MediumFailure failure = inflateAll(*source, *work, medium, sink);
    inflateEnd(&work->stream);
    return failure;
}

// Without libarchive there is no writer but zlib's gzip.
std::unique_ptr<ImagePacker> packerByArchiver(Container, PackedSink, void*, int& error)
{
    error = ENOSYS;
    return nullptr;
}

} // namespace rt11vol
