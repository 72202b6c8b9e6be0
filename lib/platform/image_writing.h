// SPDX-License-Identifier: MIT
// image_writing.h - what changing an image needs of the host: the image opened for writing in
// place (a regular file, never truncated, never replaced), a new image file, locks that keep
// one writer at a time and readers away from a change, flushes to the disk, and the journal
// file next to the image, written, flushed with its folder, and removed.
#ifndef RT11VOL_PLATFORM_IMAGE_WRITING_H
#define RT11VOL_PLATFORM_IMAGE_WRITING_H

#include "host_files.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

// Opens an existing regular file for reading and writing; anything else is NotAFile.
ImageOpening openHostImageForWriting(const char* path, HostImage& image, int& error);

// Creates a new image file, never through a link. With replace, a regular file at the path is
// opened and cut instead; anything else there is NotAFile, a file without replace EEXIST.
ImageOpening createHostImage(const char* path, bool replace, HostImage& image, int& error);

// The library's image over a host image open for writing: read and written in place.
rt11vol::Image writableImageOfHostFile(HostImage& image);

enum class Locking { Locked, InUse, Failed };
// Locks the whole image, exclusively for a writer or shared for a reader. A lock that another
// holds is waited for up to waitMilliseconds, then InUse.
Locking lockHostImage(HostImage& image, bool exclusive, unsigned waitMilliseconds, int& error);

// Flushes what was written to the image to the disk; 0 or an errno.
int syncHostImage(HostImage& image);

// The journal of changes to the image at imagePath: imagePath with ".rt11vol-journal" added.
void journalPathOf(const char* imagePath, char* path, std::size_t size);

// Writes the journal as a new file, flushes it and then its folder; 0 or an errno. A journal
// that could not be written whole is removed again.
int writeJournalFile(const char* path, const std::vector<std::uint8_t>& bytes);

// Reads the journal, if there is one; 0 or an errno. exists is false when there is none.
int readJournalFile(const char* path, std::vector<std::uint8_t>& bytes, bool& exists);

// Removes the journal and flushes its folder; 0 or an errno.
int removeJournalFile(const char* path);

// Reads a host file to put on a volume, at most most bytes of it: a regular file only. Its
// modification time comes with it. 0, EFBIG when it is longer, or another errno.
int readHostFile(const char* path, std::vector<std::uint8_t>& bytes, std::uint64_t most, std::time_t& modified);

// Reads standard input to its end in binary, at most most bytes; 0, EFBIG or an errno.
int readStandardInput(std::vector<std::uint8_t>& bytes, std::uint64_t most);

#endif
