// SPDX-License-Identifier: MIT
// host_files.cpp - what the host's file system does the same on every platform, on top of the
// bodies in host_files_posix.cpp and host_files_windows.cpp.
#include "host_files.h"
#include "image_writing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

ImageOpening openImageStream(const char* path, std::FILE*& stream, FileIdentity& identity)
{
    stream = nullptr;
    HostImage image;
    int error = 0;
    const ImageOpening opening = openHostImage(path, image, error);
    if (opening != ImageOpening::Opened)
        return opening;
    identity = image.identity;
    stream = streamOfHostImage(image);
    return stream != nullptr ? ImageOpening::Opened : ImageOpening::Failed;
}

int makeHostFolders(const char* path)
{
    // Each folder on the way, from the first: a part ends at a slash (or a backslash).
    const std::string whole = path;
    for (std::size_t at = 1; at <= whole.size(); ++at) {
        if (at < whole.size() && whole[at] != '/' && whole[at] != '\\')
            continue;
        const std::string part = whole.substr(0, at);
        if (part.back() == ':' || part == "." || part == "..")
            continue;
        const int error = makeOneHostFolder(part.c_str());
        if (error != 0 && error != EEXIST)
            return error;
    }
    return 0;
}

bool localToday(rt11vol::CalendarDate& date)
{
    return localDateOf(std::time(nullptr), date.year, date.month, date.day);
}

int discardHostFile(const HostFolder& folder, const char* name, HostFile& file)
{
    if (file.fd >= 0)
        closeHostFile(file);
    return file.created ? removeHostFile(folder, name) : 0;
}

namespace {

// The path beside the file that the image path leads to, its links followed, named after it
// with the suffix; a name too long for the folder is cut and made unique with a hash of the
// whole.
void besideImagePathOf(const char* imagePath, const char* suffix, char* path, std::size_t size)
{
    // A folder takes names of up to 255 bytes.
    constexpr std::size_t MostName = 255;
    const std::size_t suffixLength = std::strlen(suffix);
    char real[JournalPathBytes];
    const char* image = realPathOf(imagePath, real, sizeof real) ? real : imagePath;
    const char* slash = std::strrchr(image, '/');
    const char* backslash = std::strrchr(image, '\\');
    const char* base = slash == nullptr || (backslash != nullptr && backslash > slash) ? backslash : slash;
    base = base == nullptr ? image : base + 1;
    const std::size_t baseLength = std::strlen(base);
    if (baseLength + suffixLength <= MostName) {
        std::snprintf(path, size, "%s%s", image, suffix);
        return;
    }
    // FNV-1a over the whole name, so that two long names that begin alike stay apart.
    unsigned long long hash = 14695981039346656037ull;
    for (const char* c = base; *c != '\0'; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    const int kept = int(MostName - suffixLength - 17);
    std::snprintf(path, size, "%.*s%.*s-%016llx%s", int(base - image), image, kept, base, hash, suffix);
}

} // namespace

std::string temporaryPathBeside(const char* path, const char* suffix)
{
    constexpr std::size_t MostName = 255;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* base = slash == nullptr || (backslash != nullptr && backslash > slash) ? backslash : slash;
    base = base == nullptr ? path : base + 1;
    const std::size_t suffixLength = std::strlen(suffix);
    std::size_t kept = std::strlen(base);
    if (kept + suffixLength > MostName) {
        kept = MostName - suffixLength;
        // Not inside a character of UTF-8.
        while (kept > 0 && (static_cast<unsigned char>(base[kept]) & 0xc0) == 0x80)
            --kept;
    }
    return std::string(path, std::size_t(base - path)) + std::string(base, kept) + suffix;
}

void journalPathOf(const char* imagePath, char* path, std::size_t size)
{
    besideImagePathOf(imagePath, ".rt11vol-journal", path, size);
}

void lostNotePathOf(const char* imagePath, char* path, std::size_t size)
{
    besideImagePathOf(imagePath, ".rt11vol-lost", path, size);
}

const char* errorText(int errorNumber) { return std::strerror(errorNumber); }

int writeFileWhole(const char* path, const std::vector<std::uint8_t>& bytes, bool replace)
{
    WholeFile whole;
    if (const int error = beginWholeFile(path, replace, whole))
        return error;
    if (const int error = writeHostFile(whole.file, bytes.data(), bytes.size())) {
        abandonWholeFile(whole);
        return error;
    }
    return finishWholeFile(whole);
}
