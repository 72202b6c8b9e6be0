// SPDX-License-Identifier: MIT
// convert.cpp - a volume written as a floppy in physical order, an ImageDisk file, with a
// trailer, or compressed; a floppy's track 0 and trailer kept where the form has room.
#include <rt11vol/convert.h>
#include <rt11vol/directory.h>

#include "detail/unpack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace rt11vol {

namespace {

SectorOrder orderOfForm(ImageForm form, std::uint64_t blocks)
{
    switch (form) {
    case ImageForm::Rx01:
        return SectorOrder::Rx01;
    case ImageForm::Rx02:
        return SectorOrder::Rx02;
    case ImageForm::Rx50:
        return SectorOrder::Rx50;
    case ImageForm::ImageDisk:
        return floppyOfBlocks(blocks);
    case ImageForm::Logical:
        break;
    }
    return SectorOrder::Logical;
}

// Whether the extras' track 0 is one the floppy of this order has.
bool holdsTrackZero(const MediumExtras& extras, SectorOrder order)
{
    return !extras.trackZero.empty() && extras.order == order;
}

// The floppy's whole medium in physical order, each logical sector where the handler puts it,
// track 0 as the extras have it.
void physicalMedium(const std::vector<std::uint8_t>& volume, SectorOrder order, const MediumExtras& extras,
                    std::vector<std::uint8_t>& out)
{
    const Geometry geometry = geometryOf(order);
    out.assign(std::size_t(physicalMediumBytes(order)), 0);
    if (holdsTrackZero(extras, order))
        std::memcpy(out.data(), extras.trackZero.data(), extras.trackZero.size());
    const std::uint64_t sectors = volumeBlocksOf(order) * BlockSize / geometry.sectorBytes;
    for (std::uint32_t sector = 0; sector < sectors; ++sector) {
        const std::size_t from = std::size_t(sector) * geometry.sectorBytes;
        if (from >= volume.size())
            break;
        const std::size_t bytes = std::min<std::size_t>(geometry.sectorBytes, volume.size() - from);
        std::memcpy(out.data() + physicalOffset(order, sector), volume.data() + from, bytes);
    }
}

// An ImageDisk file has no place for the emulator's trailer but its comment: a line of this
// and the hex digits of the trailer's bytes after "simh", up to the last that is not zero
// before its CRC-32, which is worked out again from them.
constexpr char TrailerLine[] = "simh trailer: ";
constexpr std::size_t TrailerSignature = 4;
constexpr std::size_t TrailerSummed = std::size_t(TrailerBytes) - 4;

void recordTrailer(const std::uint8_t* trailer, std::vector<std::uint8_t>& out)
{
    std::size_t end = TrailerSummed;
    while (end > TrailerSignature && trailer[end - 1] == 0)
        --end;
    out.insert(out.end(), TrailerLine, TrailerLine + std::strlen(TrailerLine));
    static const char Digits[] = "0123456789abcdef";
    for (std::size_t i = TrailerSignature; i < end; ++i) {
        out.push_back(std::uint8_t(Digits[trailer[i] >> 4]));
        out.push_back(std::uint8_t(Digits[trailer[i] & 0x0f]));
    }
    out.push_back('\r');
    out.push_back('\n');
}

void sealTrailer(std::uint8_t* trailer)
{
    std::memcpy(trailer, "simh", TrailerSignature);
    const std::uint32_t sum = crc32Of(trailer, TrailerSummed);
    trailer[TrailerSummed] = std::uint8_t(sum >> 24);
    trailer[TrailerSummed + 1] = std::uint8_t(sum >> 16);
    trailer[TrailerSummed + 2] = std::uint8_t(sum >> 8);
    trailer[TrailerSummed + 3] = std::uint8_t(sum);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The trailer that an ImageDisk file's comment records, if a whole line of it is there.
bool trailerOfComment(const Medium& medium, std::uint8_t* trailer)
{
    const std::size_t length = std::strlen(TrailerLine);
    const char* line = medium.comment;
    while (std::strncmp(line, TrailerLine, length) != 0) {
        line = std::strchr(line, '\n');
        if (line == nullptr)
            return false;
        ++line;
    }
    const char* digits = line + length;
    const char* end = std::strchr(digits, '\n');
    // A line that the comment's cut may have shortened is not the record.
    if (end == nullptr && medium.commentCut)
        return false;
    const std::size_t count = end != nullptr ? std::size_t(end - digits) : std::strlen(digits);
    if (count % 2 != 0 || count / 2 > TrailerSummed - TrailerSignature)
        return false;
    std::memset(trailer, 0, std::size_t(TrailerBytes));
    for (std::size_t i = 0; i < count; i += 2) {
        const int high = hexDigit(digits[i]);
        const int low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0)
            return false;
        trailer[TrailerSignature + i / 2] = std::uint8_t(high << 4 | low);
    }
    sealTrailer(trailer);
    return true;
}

// An ImageDisk file of the medium: the header and comment (and the record of a trailer), then
// each track with its sectors in a 2:1 interleave, those whose bytes are all one value
// compressed.
void imageDiskOf(const std::vector<std::uint8_t>& medium, SectorOrder order, const char* comment,
                 const MediumExtras& extras, std::vector<std::uint8_t>& out)
{
    const Geometry geometry = geometryOf(order);
    char header[64];
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    std::snprintf(header, sizeof header, "IMD 1.18: %02d/%02d/%04d %02d:%02d:%02d\r\n", parts.tm_mday, parts.tm_mon + 1,
                  parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    out.assign(header, header + std::strlen(header));
    out.insert(out.end(), comment, comment + std::strlen(comment));
    out.push_back('\r');
    out.push_back('\n');
    if (extras.trailer)
        recordTrailer(extras.trailerBytes, out);
    out.push_back(0x1a);
    std::uint8_t sizeCode = 0;
    while ((128u << sizeCode) < geometry.sectorBytes)
        ++sizeCode;
    std::vector<std::uint8_t> numbers;
    for (unsigned n = 1; n <= geometry.sectors; n += 2)
        numbers.push_back(std::uint8_t(n));
    for (unsigned n = 2; n <= geometry.sectors; n += 2)
        numbers.push_back(std::uint8_t(n));
    for (unsigned track = 0; track < geometry.cylinders; ++track) {
        // Mode 0 is 500 kbps FM (single density), 3 is 500 kbps MFM, 5 is 250 kbps MFM (the RX50).
        out.push_back(order == SectorOrder::Rx01 ? 0 : order == SectorOrder::Rx02 ? 3 : 5);
        out.push_back(std::uint8_t(track));
        out.push_back(0);  // head 0, no cylinder or head map
        out.push_back(std::uint8_t(geometry.sectors));
        out.push_back(sizeCode);
        out.insert(out.end(), numbers.begin(), numbers.end());
        for (const std::uint8_t n : numbers) {
            const std::uint8_t* sector = medium.data() + (std::size_t(track) * geometry.sectors + (n - 1u)) * geometry.sectorBytes;
            bool uniform = true;
            for (unsigned b = 1; b < geometry.sectorBytes && uniform; ++b)
                uniform = sector[b] == sector[0];
            out.push_back(uniform ? 2 : 1);
            if (uniform)
                out.push_back(sector[0]);
            else
                out.insert(out.end(), sector, sector + geometry.sectorBytes);
        }
    }
}

} // namespace

SectorOrder floppyOfBlocks(std::uint64_t blocks)
{
    // A floppy of the volume's very size, else the smallest that holds it.
    for (const SectorOrder order : {SectorOrder::Rx01, SectorOrder::Rx02, SectorOrder::Rx50})
        if (blocks == volumeBlocksOf(order))
            return order;
    for (const SectorOrder order : {SectorOrder::Rx01, SectorOrder::Rx50, SectorOrder::Rx02})
        if (blocks < volumeBlocksOf(order))
            return order;
    return SectorOrder::Logical;
}

int extrasOf(const Medium& medium, MediumExtras& extras)
{
    extras.order = medium.order;
    extras.trailer = medium.trailer;
    std::memcpy(extras.trailerBytes, medium.trailerBytes, sizeof extras.trailerBytes);
    const bool imageDisk =
        medium.containerCount > 0 && medium.containers[medium.containerCount - 1] == Container::ImageDisk;
    if (!extras.trailer && imageDisk)
        extras.trailer = trailerOfComment(medium, extras.trailerBytes);
    return readOutsideVolume(medium, extras.trackZero);
}

bool keepsTrackZero(const MediumExtras& extras, ImageForm form, std::uint64_t blocks)
{
    return holdsTrackZero(extras, orderOfForm(form, blocks));
}

bool encodeImage(const std::vector<std::uint8_t>& volume, ImageForm form, const char* comment,
                 const MediumExtras& extras, std::vector<std::uint8_t>& out)
{
    const std::uint64_t blocks = volume.size() / BlockSize;
    const SectorOrder order = orderOfForm(form, blocks);
    if (form == ImageForm::Logical) {
        out = volume;
        return true;
    }
    if (order == SectorOrder::Logical || blocks > volumeBlocksOf(order))
        return false;
    std::vector<std::uint8_t> medium;
    physicalMedium(volume, order, extras, medium);
    if (form == ImageForm::ImageDisk)
        imageDiskOf(medium, order, comment, extras, out);
    else
        out.swap(medium);
    return true;
}

void appendTrailer(std::vector<std::uint8_t>& bytes, const MediumExtras& extras)
{
    std::uint8_t trailer[TrailerBytes] = {};
    if (extras.trailer)
        std::memcpy(trailer, extras.trailerBytes, sizeof trailer);
    else
        sealTrailer(trailer);
    bytes.insert(bytes.end(), trailer, trailer + TrailerBytes);
}

namespace {

int appendPacked(void* context, const std::uint8_t* bytes, std::size_t count)
{
    auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
    out.insert(out.end(), bytes, bytes + count);
    return 0;
}

} // namespace

int compressImage(const std::vector<std::uint8_t>& bytes, Container container, std::vector<std::uint8_t>& out)
{
    out.clear();
    int error = 0;
    std::unique_ptr<ImagePacker> packer = packerFor(container, appendPacked, &out, error);
    if (packer == nullptr)
        return error;
    if (error == 0)
        error = packer->add(bytes.data(), bytes.size());
    if (error == 0)
        error = packer->finish();
    return error;
}

} // namespace rt11vol
