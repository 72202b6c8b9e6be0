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

// Creates or truncates the host file as fopen "wb" does, but never truncates the open image,
// whether the name is the image's own, a hard link or a symbolic link to it.
Creation createHostFile(std::FILE* image, const char* hostName, std::FILE*& host)
{
    struct stat imageInfo;
    struct stat hostInfo;
    const bool imageKnown = fstat(fileno(image), &imageInfo) == 0;
    if (imageKnown && stat(hostName, &hostInfo) == 0 && isSameFile(imageInfo, hostInfo))
        return Creation::IsImage;

    // Opened without truncation and looked at again, so that nothing swapped in since the
    // check above is cut either.
    const int fd = open(hostName, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return Creation::Failed;
    if (fstat(fd, &hostInfo) != 0) {
        close(fd);
        return Creation::Failed;
    }
    if (imageKnown && isSameFile(imageInfo, hostInfo)) {
        close(fd);
        return Creation::IsImage;
    }
    // Only a file with contents is cut: on ext4 a truncation also makes the close start
    // writing the file out, which a new file need not pay for.
    if (S_ISREG(hostInfo.st_mode) && hostInfo.st_size > 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        return Creation::Failed;
    }
    host = fdopen(fd, "wb");
    if (host == nullptr) {
        close(fd);
        return Creation::Failed;
    }
    std::setvbuf(host, hostStreamBuffer, _IOFBF, sizeof hostStreamBuffer);
    return Creation::Created;
}

// Copies the blocks and reports whether every write succeeded.
bool copyBlocks(std::FILE* image, std::FILE* host, std::uint16_t length)
{
    bool written = true;
    for (unsigned index = 0; index < length; ++index) {
        const std::size_t got = std::fread(blockBuffer, 1, sizeof blockBuffer, image);
        if (got != sizeof blockBuffer) {
            // The block is still written whole; what the image did not supply is zeros, never
            // what an earlier block left in the buffer.
            std::memset(blockBuffer + got, 0, sizeof blockBuffer - got);
            std::printf("Read of block %hu failed\n", static_cast<unsigned short>(index));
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
    std::fseek(image, long(startBlock) * BlockSize, SEEK_SET);
    bool written = copyBlocks(image, host, entry.length);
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
