// SPDX-License-Identifier: MIT
// codec_zstd.cpp - zstd by libzstd, loaded when an image needs it (a small library, where
// libarchive would bring a dozen): frames unpacked as their bytes come, one after another, and
// a volume packed at level 3, with neither a checksum nor the size in the frame, as rt11vol has
// always packed it.
#include "detail/unpack.h"

#include <dlfcn.h>
#include <zstd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace rt11vol {

namespace {

constexpr int Level = 3;

// The functions of libzstd that are used, by the names of its own header.
struct Libzstd {
    decltype(&::ZSTD_createDStream) createDStream;
    decltype(&::ZSTD_freeDStream) freeDStream;
    decltype(&::ZSTD_decompressStream) decompressStream;
    decltype(&::ZSTD_createCStream) createCStream;
    decltype(&::ZSTD_freeCStream) freeCStream;
    decltype(&::ZSTD_initCStream) initCStream;
    decltype(&::ZSTD_compressStream) compressStream;
    decltype(&::ZSTD_endStream) endStream;
    decltype(&::ZSTD_CStreamOutSize) cStreamOutSize;
    decltype(&::ZSTD_isError) isError;
    decltype(&::ZSTD_getErrorName) getErrorName;
};

template <typename Function>
bool find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// libzstd, loaded on first use; null when it is not installed.
const Libzstd* libzstd()
{
    static Libzstd api;
    static const bool loaded = [] {
        void* library = dlopen(RT11VOL_ZSTD_SONAME, RTLD_LAZY | RTLD_LOCAL);
        Libzstd& z = api;
        return library != nullptr && find(library, "ZSTD_createDStream", z.createDStream) &&
               find(library, "ZSTD_freeDStream", z.freeDStream) &&
               find(library, "ZSTD_decompressStream", z.decompressStream) &&
               find(library, "ZSTD_createCStream", z.createCStream) &&
               find(library, "ZSTD_freeCStream", z.freeCStream) && find(library, "ZSTD_initCStream", z.initCStream) &&
               find(library, "ZSTD_compressStream", z.compressStream) && find(library, "ZSTD_endStream", z.endStream) &&
               find(library, "ZSTD_CStreamOutSize", z.cStreamOutSize) && find(library, "ZSTD_isError", z.isError) &&
               find(library, "ZSTD_getErrorName", z.getErrorName);
    }();
    return loaded ? &api : nullptr;
}

class ZstdDecoder : public StreamDecoder {
public:
    ZstdDecoder(const Libzstd& z, ZSTD_DStream* stream) : z_(z), stream_(stream) {}
    ~ZstdDecoder() override { z_.freeDStream(stream_); }

    Step step(const std::uint8_t*& in, std::size_t& count, bool last, std::uint8_t*& out, std::size_t& room) override
    {
        ZSTD_inBuffer input{in, count, 0};
        ZSTD_outBuffer output{out, room, 0};
        const std::size_t hint = z_.decompressStream(stream_, &output, &input);
        in += input.pos;
        count -= input.pos;
        out += output.pos;
        room -= output.pos;
        if (z_.isError(hint)) {
            why_ = std::string("Zstd decompression failed: ") + z_.getErrorName(hint);
            return Step::Failed;
        }
        // 0: a frame is whole and all of it given; another may follow. A call that neither took
        // nor gave anything (at the end) says nothing of the frame before.
        if (input.pos > 0 || output.pos > 0)
            frameOpen_ = hint != 0;
        if (!last || count > 0 || output.pos > 0)
            return Step::Going;
        if (!frameOpen_)
            return Step::Ended;
        why_ = "Truncated zstd input";
        return Step::Failed;
    }
    const char* why() const override { return why_.c_str(); }

private:
    const Libzstd& z_;
    ZSTD_DStream* stream_;
    bool frameOpen_ = false;
    std::string why_;
};

class ZstdPacker : public ImagePacker {
public:
    ZstdPacker(const Libzstd& z, ZSTD_CStream* stream, PackedSink sink, void* context)
        : z_(z), stream_(stream), sink_(sink), context_(context), output_(z.cStreamOutSize())
    {
    }
    ~ZstdPacker() override { z_.freeCStream(stream_); }

    int add(const std::uint8_t* bytes, std::size_t count) override
    {
        ZSTD_inBuffer input{bytes, count, 0};
        while (input.pos < input.size) {
            ZSTD_outBuffer output{output_.data(), output_.size(), 0};
            if (z_.isError(z_.compressStream(stream_, &output, &input)))
                return EIO;
            if (const int error = give(output))
                return error;
        }
        return 0;
    }
    int finish() override
    {
        for (;;) {
            ZSTD_outBuffer output{output_.data(), output_.size(), 0};
            const std::size_t left = z_.endStream(stream_, &output);
            if (z_.isError(left))
                return EIO;
            if (const int error = give(output))
                return error;
            if (left == 0)
                return 0;
        }
    }

private:
    int give(const ZSTD_outBuffer& output)
    {
        return output.pos > 0 ? sink_(context_, output_.data(), output.pos) : 0;
    }

    const Libzstd& z_;
    ZSTD_CStream* stream_;
    PackedSink sink_;
    void* context_;
    std::vector<std::uint8_t> output_;
};

} // namespace

std::unique_ptr<StreamDecoder> zstdDecoder()
{
    const Libzstd* z = libzstd();
    ZSTD_DStream* stream = z != nullptr ? z->createDStream() : nullptr;
    if (stream == nullptr)
        return nullptr;
    return std::make_unique<ZstdDecoder>(*z, stream);
}

std::unique_ptr<ImagePacker> zstdPacker(PackedSink sink, void* context, int& error)
{
    const Libzstd* z = libzstd();
    error = ENOSYS;
    if (z == nullptr)
        return nullptr;
    ZSTD_CStream* stream = z->createCStream();
    error = ENOMEM;
    if (stream == nullptr)
        return nullptr;
    if (z->isError(z->initCStream(stream, Level))) {
        z->freeCStream(stream);
        error = EIO;
        return nullptr;
    }
    error = 0;
    return std::make_unique<ZstdPacker>(*z, stream, sink, context);
}

} // namespace rt11vol
