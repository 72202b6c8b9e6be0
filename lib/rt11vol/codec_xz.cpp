// SPDX-License-Identifier: MIT
// codec_xz.cpp - xz by liblzma, loaded when an image needs it (a small library, where
// libarchive would bring a dozen): streams unpacked one after another, with the padding between
// them, and a volume packed as xz -6 packs it, with a CRC-64 check. liblzma gives its codes no
// words: these are the words rt11vol has always given them.
#include "detail/unpack.h"

#include <dlfcn.h>
#include <lzma.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace rt11vol {

namespace {

constexpr std::uint32_t Preset = 6;
// The most memory a stream may ask of the decoder.
constexpr std::uint64_t MemoryLimit = 1ull << 30;

// The functions of liblzma that are used, by the names of its own header.
struct Liblzma {
    decltype(&::lzma_stream_decoder) streamDecoder;
    decltype(&::lzma_easy_encoder) easyEncoder;
    decltype(&::lzma_code) code;
    decltype(&::lzma_end) end;
};

// Function is deduced from the table's field, so the untyped address from dlsym gets the signature
// in lzma.h. The compiler cannot check that the name given matches that field.
template <typename Function>
bool find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// liblzma, loaded on first use; null when it is not installed.
const Liblzma* liblzma()
{
    static Liblzma api;
    // The initializer runs once, so a failed load is remembered and not tried again. The library
    // is never closed, which keeps the pointers valid. A missing function may leave the table half
    // filled, and the null returned below keeps callers from using it.
    static const bool loaded = [] {
        void* library = dlopen(RT11VOL_LZMA_SONAME, RTLD_LAZY | RTLD_LOCAL);
        Liblzma& x = api;
        return library != nullptr && find(library, "lzma_stream_decoder", x.streamDecoder) &&
               find(library, "lzma_easy_encoder", x.easyEncoder) && find(library, "lzma_code", x.code) &&
               find(library, "lzma_end", x.end);
    }();
    return loaded ? &api : nullptr;
}

// Each text is a literal, so a decoder can keep the bare pointer.
const char* wordsOf(lzma_ret code)
{
    switch (code) {
    case LZMA_MEM_ERROR:
        return "Lzma library error: Cannot allocate memory";
    // The stream asks for more than MemoryLimit, 1 GiB, which is not the same as an allocation
    // that failed.
    case LZMA_MEMLIMIT_ERROR:
        return "Lzma library error: Out of memory";
    case LZMA_FORMAT_ERROR:
        return "Lzma library error: format not recognized";
    case LZMA_OPTIONS_ERROR:
        return "Lzma library error: Invalid options";
    case LZMA_DATA_ERROR:
        return "Lzma library error: Corrupted input data";
    // With LZMA_FINISH, this is how input that stops short shows itself: repeated calls can
    // neither read nor write more.
    case LZMA_BUF_ERROR:
        return "Lzma library error:  No progress is possible";
    default:
        return "Lzma decompression failed:  Unknown error";
    }
}

class XzDecoder : public StreamDecoder {
public:
    explicit XzDecoder(const Liblzma& x) : x_(x) {}
    // lzma_end accepts a stream that still holds only LZMA_STREAM_INIT, so this also serves after
    // a failed open().
    ~XzDecoder() override { x_.end(&stream_); }
    // With LZMA_CONCATENATED the end of one stream is not the end of the input: LZMA_STREAM_END
    // comes only once step() is told that the input is the last.
    bool open() { return x_.streamDecoder(&stream_, MemoryLimit, LZMA_CONCATENATED) == LZMA_OK; }

    Step step(const std::uint8_t*& in, std::size_t& count, bool last, std::uint8_t*& out, std::size_t& room) override
    {
        stream_.next_in = in;
        stream_.avail_in = count;
        stream_.next_out = out;
        stream_.avail_out = room;
        // Once LZMA_FINISH has been given, liblzma expects it on every later call, so last must
        // stay true.
        const lzma_ret code = x_.code(&stream_, last ? LZMA_FINISH : LZMA_RUN);
        in = stream_.next_in;
        count = stream_.avail_in;
        out = stream_.next_out;
        room = stream_.avail_out;
        if (code == LZMA_OK)
            return Step::Going;
        if (code == LZMA_STREAM_END)
            return Step::Ended;
        why_ = wordsOf(code);
        return Step::Failed;
    }
    const char* why() const override { return why_; }

private:
    const Liblzma& x_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    const char* why_ = "";
};

constexpr std::size_t OutputBytes = 1 << 16;

class XzPacker : public ImagePacker {
public:
    XzPacker(const Liblzma& x, PackedSink sink, void* context) : x_(x), sink_(sink), context_(context), output_(OutputBytes) {}
    ~XzPacker() override { x_.end(&stream_); }
    int open() { return x_.easyEncoder(&stream_, Preset, LZMA_CHECK_CRC64) == LZMA_OK ? 0 : ENOMEM; }

    int add(const std::uint8_t* bytes, std::size_t count) override { return run(bytes, count, LZMA_RUN); }
    int finish() override { return run(nullptr, 0, LZMA_FINISH); }

private:
    // The one buffer is refilled on each pass, so the sink must be done with the bytes when it
    // returns. A nonzero result from it ends the run and is passed on.
    int run(const std::uint8_t* bytes, std::size_t count, lzma_action action)
    {
        stream_.next_in = bytes;
        stream_.avail_in = count;
        for (;;) {
            stream_.next_out = output_.data();
            stream_.avail_out = output_.size();
            const lzma_ret code = x_.code(&stream_, action);
            if (code != LZMA_OK && code != LZMA_STREAM_END)
                return code == LZMA_MEM_ERROR ? ENOMEM : EIO;
            const std::size_t packed = output_.size() - stream_.avail_out;
            if (packed > 0)
                if (const int error = sink_(context_, output_.data(), packed))
                    return error;
            // A full buffer may mean that more output is waiting, so LZMA_RUN stops only with room
            // left over: 150000 packed bytes leave as 65536, 65536 and 18928. LZMA_FINISH goes on
            // until the end of the stream is written.
            if (code == LZMA_STREAM_END || (action == LZMA_RUN && stream_.avail_in == 0 && stream_.avail_out > 0))
                return 0;
        }
    }

    const Liblzma& x_;
    PackedSink sink_;
    void* context_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    std::vector<std::uint8_t> output_;
};

} // namespace

// Null stands both for a library that did not load and for a decoder that did not start.
std::unique_ptr<StreamDecoder> xzDecoder()
{
    const Liblzma* x = liblzma();
    if (x == nullptr)
        return nullptr;
    auto decoder = std::make_unique<XzDecoder>(*x);
    if (!decoder->open())
        return nullptr;
    return decoder;
}

// The error is ENOSYS without the library, ENOMEM when the encoder does not start, and 0 with a
// packer.
std::unique_ptr<ImagePacker> xzPacker(PackedSink sink, void* context, int& error)
{
    const Liblzma* x = liblzma();
    error = ENOSYS;
    if (x == nullptr)
        return nullptr;
    auto packer = std::make_unique<XzPacker>(*x, sink, context);
    error = packer->open();
    if (error != 0)
        return nullptr;
    return packer;
}

} // namespace rt11vol
