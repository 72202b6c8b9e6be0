// SPDX-License-Identifier: MIT
// unpack_page.cpp - compressed images in the browser: the page unpacks gzip and zip with its
// fflate, never past the limit, and the library takes the bytes from it; every other
// container is for the user to unpack first.
#include "detail/unpack.h"

#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The files of the zip archive at packed, one path a line, in memory the caller frees; null
// when the archive cannot be read.
EM_JS(char*, pageZipMembers, (const std::uint8_t* packed, double size), {
    return Module["pageUnpacker"].members(HEAPU8.subarray(packed, packed + size));
});
// Unpacks the gzip file (kind 1), or the zip archive's member, and keeps the bytes: how many,
// -1 when they cannot be unpacked, or -2 as soon as they would be more than most.
EM_JS(double, pageUnpack, (int kind, const std::uint8_t* packed, double size, const char* member, double most), {
    return Module["pageUnpacker"].unpack(kind, HEAPU8.subarray(packed, packed + size), UTF8ToString(member), most);
});
constexpr double UnpacksTooLarge = -2;
// Copies count of the kept bytes from offset on to buffer.
EM_JS(void, pageTakeUnpacked, (std::uint8_t* buffer, double offset, double count), {
    Module["pageUnpacker"].take(HEAPU8.subarray(buffer, buffer + count), offset);
});
// Lets the kept bytes go.
EM_JS(void, pageForgetUnpacked, (), { Module["pageUnpacker"].forget(); });
// Why the last archive could not be read, into text.
EM_JS(void, pageUnpackError, (char* text, int size), { stringToUTF8(Module["pageUnpacker"].error, text, size); });

} // namespace

namespace rt11vol {

namespace {

MediumFailure damaged(Medium& medium)
{
    pageUnpackError(medium.detail, int(sizeof medium.detail));
    if (medium.detail[0] == '\0')
        std::snprintf(medium.detail, sizeof medium.detail, "it cannot be read");
    return MediumFailure::DamagedContainer;
}

MediumFailure chooseMember(const std::vector<std::uint8_t>& packed, const MediumRequest& request, Medium& medium,
                           std::string& chosen)
{
    char* paths = pageZipMembers(packed.data(), double(packed.size()));
    if (paths == nullptr)
        return damaged(medium);
    MemberChoice choice(request, medium);
    for (char* path = paths; *path != '\0';) {
        char* end = std::strchr(path, '\n');
        if (end != nullptr)
            *end = '\0';
        choice.offer(path);
        if (end == nullptr)
            break;
        path = end + 1;
    }
    std::free(paths);
    chosen = choice.chosen();
    return choice.result();
}

} // namespace

// The page unpacks a container whole.
std::unique_ptr<LazyContent> openLazyContainer(const Image&, std::uint64_t, Container, const UnpackLimits&, Medium&,
                                               std::uint64_t&, MediumFailure& failure)
{
    failure = MediumFailure::None;
    return nullptr;
}

MediumFailure unpackContainer(const Image& source, std::uint64_t size, Container container,
                              const MediumRequest& request, Medium& medium, Unpacked& out)
{
    if (container != Container::Gzip && container != Container::Zip) {
        std::snprintf(medium.detail, sizeof medium.detail, "%s", containerName(container));
        return MediumFailure::Unsupported;
    }
    if (size > request.limits.total)
        return MediumFailure::TooLarge;
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(size));
    ByteSource reader(source, size);
    if (reader.take(packed.data(), packed.size()) != packed.size())
        return MediumFailure::ReadFailed;
    std::string chosen;
    if (container == Container::Zip) {
        if (const MediumFailure failure = chooseMember(packed, request, medium, chosen); failure != MediumFailure::None)
            return failure;
        std::snprintf(medium.member, sizeof medium.member, "%s", chosen.c_str());
    }
    const double unpacked = pageUnpack(container == Container::Gzip ? 1 : 2, packed.data(), double(size), chosen.c_str(),
                                       double(request.limits.total));
    if (unpacked == UnpacksTooLarge)
        return MediumFailure::TooLarge;
    if (unpacked < 0)
        return damaged(medium);
    std::vector<std::uint8_t>().swap(packed);
    if (unpacked > double(request.limits.total)) {
        pageForgetUnpacked();
        return MediumFailure::TooLarge;
    }
    UnpackSink sink(out, request.limits);
    sink.expect(std::uint64_t(unpacked));
    std::vector<std::uint8_t> piece(std::size_t(1) << 20);
    MediumFailure failure = MediumFailure::None;
    for (double offset = 0; offset < unpacked && failure == MediumFailure::None;) {
        const double count = unpacked - offset < double(piece.size()) ? unpacked - offset : double(piece.size());
        pageTakeUnpacked(piece.data(), offset, count);
        failure = sink.take(piece.data(), std::size_t(count));
        offset += count;
    }
    pageForgetUnpacked();
    return failure != MediumFailure::None ? failure : sink.finish();
}

} // namespace rt11vol
