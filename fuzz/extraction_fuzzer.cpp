// SPDX-License-Identifier: MIT
// extraction_fuzzer.cpp - the input is an image: vorp's whole run on it, in a scratch folder,
// with the image itself in the current folder. After every run the image must be as it was,
// nothing may stand outside the current folder, and in it only regular files of whole blocks.
#include "burst.h"
#include "fuzz_check.h"

#include <rt11vol/rt11vol.h>

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace rt11vol;

namespace {

// An RT-11 name, so that an entry can name the image itself.
constexpr const char* ImageName = "VOLUME.DSK";

// Inputs that would write more than this are passed over, so that a run stays short; the
// bad-input tests cover the long files.
constexpr unsigned long MaxBlocksWritten = 1024;

char scratchRoot[PATH_MAX];

// The blocks that the permanent entries up to the end of the segment ask to have written.
unsigned long blocksToWrite(const std::uint8_t* data, std::size_t size)
{
    DirectorySegment segment;
    unsigned long blocks = 0;
    if (decodeDirectorySegment(data, size, segment) == 0)
        forEachEntry(segment, [&blocks](const DirectoryEntry& entry, int, std::uint16_t) {
            if (entry.status == Permanent)
                blocks += entry.length;
        });
    return blocks;
}

bool imageHolds(const std::uint8_t* data, std::size_t size)
{
    std::FILE* image = std::fopen(ImageName, "rb");
    if (image == nullptr)
        return false;
    bool same = true;
    std::size_t at = 0;
    for (int c; (c = std::fgetc(image)) != EOF; ++at)
        same = same && at < size && data[at] == static_cast<std::uint8_t>(c);
    std::fclose(image);
    return same && at == size;
}

bool writeImage(const std::uint8_t* data, std::size_t size)
{
    std::FILE* image = std::fopen(ImageName, "wb");
    if (image == nullptr)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, image) == size;
    return std::fclose(image) == 0 && written;
}

// Runs the check on the name of every entry of the folder but "." and "..".
template <typename Check>
void forEachEntry(const char* folder, Check check)
{
    DIR* dir = opendir(folder);
    fuzzCheck(dir != nullptr, "the folder can be read");
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            check(entry->d_name);
    closedir(dir);
}

void removeWorkFiles()
{
    forEachEntry(".", [](const char* name) { unlink(name); });
}

void removeScratch()
{
    if (chdir(scratchRoot) == 0 && chdir("work") == 0) {
        removeWorkFiles();
        if (chdir(scratchRoot) == 0)
            rmdir("work");
    }
    rmdir(scratchRoot);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceStandardOutput();
    const char* base = std::getenv("TMPDIR");
    std::snprintf(scratchRoot, sizeof scratchRoot, "%s/rt11vol-fuzz-XXXXXX",
                  base != nullptr && *base != '\0' ? base : "/tmp");
    fuzzCheck(mkdtemp(scratchRoot) != nullptr, "a scratch folder");
    fuzzCheck(chdir(scratchRoot) == 0 && mkdir("work", 0777) == 0 && chdir("work") == 0,
              "the scratch folder's work folder is the current folder");
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (blocksToWrite(data, size) > MaxBlocksWritten)
        return -1;
    fuzzCheck(writeImage(data, size), "the image is written");

    // Inputs of odd length run with -lower, so that both settings are fuzzed.
    burstImage(ImageName, size % 2 == 1);
    std::fflush(stdout);

    fuzzCheck(imageHolds(data, size), "the image is unchanged");
    forEachEntry(scratchRoot, [](const char* name) {
        fuzzCheck(std::strcmp(name, "work") == 0, "nothing is written outside the current folder");
    });
    forEachEntry(".", [](const char* name) {
        struct stat info;
        fuzzCheck(lstat(name, &info) == 0 && S_ISREG(info.st_mode), "only regular files are written");
        fuzzCheck(std::strcmp(name, ImageName) == 0 || info.st_size % BlockSize == 0,
                  "host files hold whole blocks");
    });
    removeWorkFiles();
    return 0;
}
