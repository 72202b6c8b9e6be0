// SPDX-License-Identifier: MIT
// containers.cpp - which library unpacks and packs each container in a build for a host: zstd
// and xz their own small libraries where the build has their headers, gzip zlib (as far as it
// is read, and packed), and the rest libarchive, or where it is missing nothing.
#include "detail/unpack.h"

#include <cstdio>
#include <memory>

namespace rt11vol {

namespace {

// The decoder of the container's own library, when this build has one for it; decoder is then
// null when that library cannot be loaded. (A build without them uses none of the rest.)
bool ownDecoder(Container container, [[maybe_unused]] std::unique_ptr<StreamDecoder>& decoder,
                [[maybe_unused]] const char*& library, [[maybe_unused]] const char*& soname)
{
    switch (container) {
#ifdef RT11VOL_ZSTD_SONAME
    case Container::Zstd:
        decoder = zstdDecoder();
        library = "libzstd";
        soname = RT11VOL_ZSTD_SONAME;
        return true;
#endif
#ifdef RT11VOL_LZMA_SONAME
    case Container::Xz:
        decoder = xzDecoder();
        library = "liblzma";
        soname = RT11VOL_LZMA_SONAME;
        return true;
#endif
    default:
        return false;
    }
}

} // namespace

MediumFailure unpackContainer(const Image& source, std::uint64_t size, Container container,
                              const MediumRequest& request, Medium& medium, Unpacked& out)
{
    std::unique_ptr<StreamDecoder> decoder;
    const char* library = nullptr;
    const char* soname = nullptr;
    if (!ownDecoder(container, decoder, library, soname))
        return unpackByArchiver(source, size, container, request, medium, out);
    if (decoder == nullptr) {
        std::snprintf(medium.detail, sizeof medium.detail, "%s (%s, %s, is not installed)", containerName(container),
                      library, soname);
        return MediumFailure::Unsupported;
    }
    return unpackStream(source, size, *decoder, request, medium, out);
}

std::unique_ptr<LazyContent> openLazyContainer(const Image& source, std::uint64_t packedSize, Container container,
                                               const UnpackLimits& limits, Medium& medium, std::uint64_t& size,
                                               MediumFailure& failure)
{
    failure = MediumFailure::None;
    // zlib, which is loaded already, unpacks gzip.
    if (container == Container::Gzip)
        return openLazyGzip(source, packedSize, size);
    std::unique_ptr<StreamDecoder> decoder;
    const char* library = nullptr;
    const char* soname = nullptr;
    if (!ownDecoder(container, decoder, library, soname))
        return openLazyByArchiver(source, packedSize, container, limits, medium, size, failure);
    size = recordedSize(source, packedSize, container);
    if (decoder == nullptr || !lazilyUnpackable(size) || size > limits.inMemory)
        return nullptr;
    return openLazyStream(source, packedSize, std::move(decoder), size, medium, failure);
}

std::unique_ptr<ImagePacker> packerFor(Container container, PackedSink sink, void* context, int& error)
{
    switch (container) {
    case Container::Gzip:
        return gzipPacker(sink, context, error);
#ifdef RT11VOL_ZSTD_SONAME
    case Container::Zstd:
        return zstdPacker(sink, context, error);
#endif
#ifdef RT11VOL_LZMA_SONAME
    case Container::Xz:
        return xzPacker(sink, context, error);
#endif
    default:
        return packerByArchiver(container, sink, context, error);
    }
}

} // namespace rt11vol
