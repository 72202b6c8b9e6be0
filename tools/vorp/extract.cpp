// SPDX-License-Identifier: MIT
// extract.cpp - copies one permanent file out of the image into a dated host file.
#include "extract.h"

#include "host_name.h"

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

namespace {

// Gives up the host file; if it was made for this file and cannot be removed, says so.
void discard(const Extraction& extraction, const char* hostName, HostFile& host)
{
    if (discardHostFile(extraction.folder, hostName, host) != 0)
        std::printf("Couldn't remove file '%s'\n", hostName);
}

// Opens the host file as a stream ready for the file's blocks; null after reporting why not.
std::FILE* openHostStream(const Extraction& extraction, const char* hostName)
{
    HostFile host;
    switch (createHostFile(extraction.folder, hostName, Replacing::InPlace, extraction.imageIdentity, host)) {
    case Creation::IsImage:
        std::printf("File '%s' is the image itself (skipped)\n", hostName);
        return nullptr;
    case Creation::Exists:
    case Creation::Failed:
        std::printf("Couldn't open file '%s' (skipped)\n", hostName);
        return nullptr;
    case Creation::Created:
        break;
    }
    std::FILE* stream = streamOfHostFile(host);
    if (stream == nullptr) {
        std::printf("Couldn't open file '%s' (skipped)\n", hostName);
        discard(extraction, hostName, host);
        return nullptr;
    }
    // The old contents go last, when nothing else can fail.
    if (!host.created && truncateHostFile(host) != 0) {
        std::fclose(stream);
        std::printf("Couldn't open file '%s' (skipped)\n", hostName);
        return nullptr;
    }
    return stream;
}

} // namespace

void extractEntry(const Extraction& extraction, const DirectoryEntry& entry, std::uint16_t startBlock,
                  const char* displayName)
{
    char hostName[NameBufferSize];
    makeHostName(displayName, extraction.lowerCase, hostName);

    std::FILE* host = openHostStream(extraction, hostName);
    if (host == nullptr)
        return;
    std::setvbuf(host, hostStreamBuffer, _IOFBF, sizeof hostStreamBuffer);

    // A start beyond the end of the image shows up as failed reads.
    bool written = copyBlocks(extraction.image, startBlock, entry.length, host);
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

    utimbuf times{when, when};
    if (utime(hostName, &times) != 0)
        std::printf("_futime '%s' failed, errno %d\n", hostName, errno);
}

void extractPermanentFile(void* context, const DirectoryEntry& entry, std::uint16_t startBlock,
                          char* displayName)
{
    extractEntry(*static_cast<const Extraction*>(context), entry, startBlock, displayName);
}
