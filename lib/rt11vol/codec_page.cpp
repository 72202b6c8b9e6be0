// SPDX-License-Identifier: MIT
// codec_page.cpp - the CRC-32 and gzip in the browser, where there is no zlib: gzip is the page's
// fflate's, at its best packing.
#include "detail/unpack.h"

#include <emscripten.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace rt11vol {

std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t count)
{
    // The reflected polynomial of zip and gzip, a byte at a time through a table of 256 words.
    static std::uint32_t table[256];
    if (table[1] == 0)
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t word = n;
            for (int bit = 0; bit < 8; ++bit)
                word = (word & 1) != 0 ? 0xEDB88320u ^ (word >> 1) : word >> 1;
            table[n] = word;
        }
    std::uint32_t sum = 0xFFFFFFFFu;
    for (std::size_t at = 0; at < count; ++at)
        sum = table[(sum ^ bytes[at]) & 0xFF] ^ (sum >> 8);
    return sum ^ 0xFFFFFFFFu;
}

namespace {

// Packs the bytes and keeps them in the page's packer: how many, or -1 when it has no packer.
EM_JS(double, pagePack, (const std::uint8_t* bytes, double size), {
    return Module["pageUnpacker"].pack(HEAPU8.subarray(bytes, bytes + size));
});
// Copies the packed bytes to buffer, and lets them go.
EM_JS(void, pageTakePacked, (std::uint8_t* buffer, double size), {
    Module["pageUnpacker"].takePacked(HEAPU8.subarray(buffer, buffer + size));
});

// gzip of the bytes given, packed whole by the page's packer when they end.
class PagePacker : public ImagePacker {
public:
    PagePacker(PackedSink sink, void* context) : sink_(sink), context_(context) {}
    int add(const std::uint8_t* bytes, std::size_t count) override
    {
        bytes_.insert(bytes_.end(), bytes, bytes + count);
        return 0;
    }
    int finish() override
    {
        const double size = pagePack(bytes_.data(), double(bytes_.size()));
        if (size < 0)
            return ENOSYS;
        std::vector<std::uint8_t>().swap(bytes_);
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(size));
        pageTakePacked(packed.data(), size);
        return sink_(context_, packed.data(), packed.size());
    }

private:
    PackedSink sink_;
    void* context_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace

// The page writes gzip alone.
std::unique_ptr<ImagePacker> packerFor(Container container, PackedSink sink, void* context, int& error)
{
    error = container == Container::Gzip ? 0 : ENOSYS;
    if (error != 0)
        return nullptr;
    return std::make_unique<PagePacker>(sink, context);
}

} // namespace rt11vol
