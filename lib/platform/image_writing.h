// SPDX-License-Identifier: MIT
// image_writing.h - what changing an image needs of the host: the image opened for writing in
// place (a regular file, never truncated, never replaced), a new image file, locks that keep
// one writer at a time and readers away from a change, flushes to the disk, and the journal
// file next to the image, written, flushed with its folder, and removed.
#ifndef RT11VOL_PLATFORM_IMAGE_WRITING_H
#define RT11VOL_PLATFORM_IMAGE_WRITING_H

#include "host_files.h"

#include <rt11vol/stores.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Opens an existing regular file for reading and writing; anything else is NotAFile.
ImageOpening openHostImageForWriting(const char* path, HostImage& image, int& error);

// Creates a new image file, never through a link. With replace, a regular file at the path is
// opened and cut instead; anything else there is NotAFile, a file without replace EEXIST.
ImageOpening createHostImage(const char* path, bool replace, HostImage& image, int& error);

// Writes a new file at the path, whole or not at all: the bytes go to a temporary file beside
// it, are flushed, and the file then takes the path; something at the path stays unless
// replace (then only a regular file is replaced). 0, or an errno: EEXIST for what is there.
int writeFileWhole(const char* path, const std::vector<std::uint8_t>& bytes, bool replace);
// The path of that temporary file: the path with the suffix, its last part cut (never inside a
// character) so that the name fits a folder.
std::string temporaryPathBeside(const char* path, const char* suffix);

// The same, a piece at a time: begun, the new file is the temporary one beside the path, which
// writeHostFile and copyFromFile add to; finished, it is flushed and takes the path. Nothing
// is at the path until then, and nothing is left beside it, whatever fails.
struct WholeFile {
    HostFile file;
    const char* path;
    bool replace;
    std::string temporary;
};
// Makes the temporary file; 0, or an errno: EEXIST for what is at the path.
int beginWholeFile(const char* path, bool replace, WholeFile& whole);
// Flushes the file and gives it the path; 0, or an errno (EEXIST when something took the path
// meanwhile). Either way the temporary file is gone.
int finishWholeFile(WholeFile& whole);
// Gives the file up: closed, and the temporary file removed.
void abandonWholeFile(WholeFile& whole);

// The library's image over a host image open for writing: read, written and flushed in place.
rt11vol::Image writableImageOfHostFile(HostImage& image);

// Which file the host image is, as the library's journal records it.
rt11vol::ImageIdentity journalIdentityOf(const HostImage& image);

enum class Locking { Locked, InUse, Failed };
// Locks the whole image, exclusively for a writer or shared for a reader. A lock that another
// holds is waited for up to waitMilliseconds, then InUse.
Locking lockHostImage(HostImage& image, bool exclusive, unsigned waitMilliseconds, int& error);

// Flushes what was written to the image to the disk; 0 or an errno.
int syncHostImage(HostImage& image);

// The journal of changes to the image at imagePath: beside the file that the path leads to,
// its links followed, named after it with ".rt11vol-journal" added; a name too long for the
// folder is cut and made unique with a hash of the whole. Every name that leads to the image
// through symbolic links finds the same journal; a hard link has its own.
constexpr std::size_t JournalPathBytes = 4200;
void journalPathOf(const char* imagePath, char* path, std::size_t size);

// The journal file next to an image, as the library's journal store: made new, never through
// a link, flushed with its folder, and removed again when it could not be written whole. It is
// read only when it is a regular file owned by the image's owner or the user, that nobody but
// its owner may write.
struct HostJournal {
    char path[JournalPathBytes];
    long long handle;      // the journal being made, or -1
    long long imageOwner;  // the image's owner, or -1 where the host does not say
};
rt11vol::JournalStore journalStoreOfHostImage(const char* imagePath, const HostImage& image, HostJournal& journal);

// The note that a mount in the background leaves beside the image when changes made through it
// were lost, for the next command on the image to tell of: named as the journal is, with
// ".rt11vol-lost" in place of ".rt11vol-journal". Its lines say what was lost; the user reads
// it, and removes it.
void lostNotePathOf(const char* imagePath, char* path, std::size_t size);

// Adds the line to the note at the path, made if there is none: never through a link, and only
// to a regular file of the user's that no other name links. 0 or an errno (EEXIST for
// something else at the path).
int addToLostNote(const char* path, const char* line);

// Whether a note is at the path: a regular file, a link not followed.
bool lostNoteAt(const char* path);

#endif
