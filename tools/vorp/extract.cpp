// SPDX-License-Identifier: MIT
// extract.cpp - copies one permanent file out of the image into a dated host file.
#include "extract.h"

#include "host_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstring>
#include <ctime>

using namespace rt11vol;

namespace {

// One block buffer serves every block of every file.
alignas(64) unsigned char blockBuffer[BlockSize];

// Only one host file is open at a time, so one stream buffer serves them all.
alignas(4096) char hostStreamBuffer[StreamBufferSize];

bool isSameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class Creation { Created, Failed, IsImage };

// Gives up a host file that was opened: closed, and removed again if this run made it, so that
// a file reported as skipped is not left behind.
Creation discardHostFile(int fd, bool created, const char* hostName, Creation result)
{
    close(fd);
    if (created)
        unlink(hostName);
    return result;
}

// Creates the host file, or opens an existing regular file of that name to replace it. Never
// writes the open image, whether the name is the image's own, a hard link or a symbolic link
// to it, never writes through a symbolic link, and never opens a FIFO, socket or device.
Creation createHostFile(std::FILE* image, const char* hostName, std::FILE*& host)
{
    struct stat imageInfo;
    struct stat hostInfo;
    const bool imageKnown = fstat(fileno(image), &imageInfo) == 0;
    // By name first, following links, so that a name for the image is told as such.
    if (imageKnown && stat(hostName, &hostInfo) == 0 && isSameFile(imageInfo, hostInfo))
        return Creation::IsImage;

    // A new file is made exclusively. Anything at the name, a dangling link too, stops that.
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool created = true;
    int fd = open(hostName, flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        // Only a regular file is replaced, and only when the image is known not to be it.
        struct stat existing;
        if (errno != EEXIST || !imageKnown || lstat(hostName, &existing) != 0 ||
            !S_ISREG(existing.st_mode))
            return Creation::Failed;
        created = false;
        fd = open(hostName, flags);
        if (fd < 0)
            return Creation::Failed;
    }
    // Looked at again once open, so that nothing swapped in since the checks is written.
    if (fstat(fd, &hostInfo) != 0 || !S_ISREG(hostInfo.st_mode))
        return discardHostFile(fd, created, hostName, Creation::Failed);
    if (imageKnown && isSameFile(imageInfo, hostInfo))
        return discardHostFile(fd, created, hostName, Creation::IsImage);
    // O_NONBLOCK was there only for the open; writes to the file wait as they always do.
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return discardHostFile(fd, created, hostName, Creation::Failed);
    host = fdopen(fd, "wb");
    if (host == nullptr)
        return discardHostFile(fd, created, hostName, Creation::Failed);
    // The old contents go last, when nothing else can fail. Only a file with contents is cut:
    // on ext4 a truncation also makes the close start writing the file out.
    if (!created && hostInfo.st_size > 0 && ftruncate(fd, 0) != 0) {
        std::fclose(host);
        return Creation::Failed;
    }
    std::setvbuf(host, hostStreamBuffer, _IOFBF, sizeof hostStreamBuffer);
    return Creation::Created;
}

// Copies the file's blocks and reports whether every write succeeded. Every block is written
// whole: a block that does not arrive whole is reported and given zeros for what is missing.
bool copyBlocks(std::FILE* image, std::uint16_t startBlock, std::uint16_t length, std::FILE* host)
{
    // A stream that cannot be put at the file's start would give blocks from elsewhere, so then
    // no block of the file is read.
    const bool positioned = std::fseek(image, long(startBlock) * BlockSize, SEEK_SET) == 0;
    bool inPlace = positioned;
    bool written = true;
    for (unsigned index = 0; index < length; ++index) {
        // After a block that did not arrive whole, the stream is put at the next block's own
        // place again, so that a failed read shifts nothing after it.
        if (!inPlace && positioned) {
            std::clearerr(image);
            inPlace = std::fseek(image, (long(startBlock) + long(index)) * BlockSize, SEEK_SET) == 0;
        }
        const std::size_t got = inPlace ? std::fread(blockBuffer, 1, sizeof blockBuffer, image) : 0;
        if (got != sizeof blockBuffer) {
            // What the image did not supply is zeros, never what an earlier block left.
            std::memset(blockBuffer + got, 0, sizeof blockBuffer - got);
            std::printf("Read of block %hu failed\n", static_cast<unsigned short>(index));
            // At the end of the image every later block lies beyond it too, and reads there
            // fail at once; any other short read leaves the stream between two blocks.
            inPlace = std::feof(image) != 0 && std::ferror(image) == 0;
        }
        if (std::fwrite(blockBuffer, sizeof blockBuffer, 1, host) != 1)
            written = false;
    }
    return written;
}

} // namespace

void extractEntry(std::FILE* image, bool lowerCase, const DirectoryEntry& entry,
                  std::uint16_t startBlock, const char* displayName)
{
    char hostName[NameBufferSize];
    makeHostName(displayName, lowerCase, hostName);

    std::FILE* host = nullptr;
    switch (createHostFile(image, hostName, host)) {
    case Creation::IsImage:
        std::printf("File '%s' is the image itself (skipped)\n", hostName);
        return;
    case Creation::Failed:
        std::printf("Couldn't open file '%s' (skipped)\n", hostName);
        return;
    case Creation::Created:
        break;
    }

    // A start beyond the end of the image shows up as failed reads.
    bool written = copyBlocks(image, startBlock, entry.length, host);
    // The stream writes what it still holds on close, so a full disk may show only here.
    if (std::fclose(host) != 0)
        written = false;
    if (!written)
        std::printf("Write to file '%s' failed\n", hostName);
    setFileDate(hostName, entry);
}

void setFileDate(const char* hostName, const DirectoryEntry& entry)
{
    std::tm calendar = dateWordToCalendar(entry.date);
    // mktime decides summer time for the date and carries a day past its month's end over.
    const std::time_t when = std::mktime(&calendar);
    if (when == static_cast<std::time_t>(-1))
        std::printf("mktime failed\n");

    const utimbuf times{when, when};
    if (utime(hostName, &times) != 0)
        std::printf("_futime '%s' failed, errno %d\n", hostName, errno);
}

void extractPermanentFile(void* context, const DirectoryEntry& entry, std::uint16_t startBlock,
                          char* displayName)
{
    const Extraction& extraction = *static_cast<const Extraction*>(context);
    extractEntry(extraction.image, extraction.lowerCase, entry, startBlock, displayName);
}
