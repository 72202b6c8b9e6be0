// SPDX-License-Identifier: MIT
// host_files.h - what the tools need of the host's file system, behind one declaration for
// every platform: the image opened for reading, which file a file is, a folder to write into,
// host files created there without ever following a link, their data and their times.
#ifndef RT11VOL_PLATFORM_HOST_FILES_H
#define RT11VOL_PLATFORM_HOST_FILES_H

#include <rt11vol/image.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

// Which file a file is, on its volume; two files with the same known identity are one.
struct FileIdentity {
    bool known;
    unsigned long long volume;
    unsigned long long file;
};
bool isSameFile(const FileIdentity& a, const FileIdentity& b);

// The identity of the file at the path, links followed; unknown when it cannot be looked up.
FileIdentity identityOfPath(const char* path);
// The identity of what standard output writes to; unknown for a console or a pipe with none.
FileIdentity identityOfStandardOutput();

// An image open for reading: a regular file or a block device, never anything that could
// make the open or a read wait (a FIFO, a terminal, a socket).
struct HostImage {
    int fd;
    long long size;  // in bytes
    FileIdentity identity;
    long long owner;  // the user who owns it, where the host says; -1 otherwise
};
enum class ImageOpening {
    Opened,
    Failed,    // the system refused; the error says why
    NotAFile,  // something that is neither a regular file nor a block device
};
ImageOpening openHostImage(const char* path, HostImage& image, int& error);
void closeHostImage(HostImage& image);

// The library's image over the open host image: blocks read in place, by position.
rt11vol::Image imageOfHostFile(HostImage& image);

// The host image as a stream for reading ("rb"), which then owns it: closing the stream closes
// the image. Null when the system has no stream to give; the image is closed then too.
std::FILE* streamOfHostImage(HostImage& image);

// Opens the image at the path as a stream for reading, as openHostImage does, and tells which
// file it is.
ImageOpening openImageStream(const char* path, std::FILE*& stream, FileIdentity& identity);

// The folder that host files are made in, held open so that every name is looked up in it.
struct HostFolder {
    const char* path;
    int fd;
};
int openHostFolder(const char* path, HostFolder& folder);
// Makes the folder at the path unless something is there already, which openHostFolder then
// takes or refuses; 0, or an errno.
int makeHostFolder(const char* path);
void closeHostFolder(HostFolder& folder);

// What is at a name in the folder, not following a link.
enum class NameHolds { Nothing, RegularFile, Link, Folder, Other, Unknown };

enum class Creation {
    Created,  // a regular file, ready for writing
    Exists,   // something is at the name, and it was left alone
    IsImage,  // the name is the image itself, or leads to it
    Failed,   // the system refused; errorNumber says why
};

// What may happen to something already at the name.
enum class Replacing {
    Never,      // it stays
    ByNewFile,  // a regular file or a link is removed, and a new file made in its place
    InPlace,    // a regular file is opened and cut (truncateHostFile), keeping its links
};

struct HostFile {
    int fd;
    NameHolds replaced;  // what was at the name before
    bool created;        // the file is new: a failure removes it again
    int errorNumber;
};

// Creates name in the folder as a regular file, never through a link, never on a name the host
// keeps for a device. Something at the name is replaced only as asked, and never when it is
// the image, leads to it, or might: when the image's identity, or that of a link's target,
// cannot be read.
Creation createHostFile(const HostFolder& folder, const char* name, Replacing replacing, const FileIdentity& image,
                        HostFile& file);

// Cuts a file opened in place to nothing, as the last step before it is written; 0 or an errno.
int truncateHostFile(HostFile& file);

// Gives up a file that createHostFile made: closed, and removed again if it was new. 0, or the
// errno of a removal that failed, so that the file is still there.
int discardHostFile(const HostFolder& folder, const char* name, HostFile& file);

// The host file as a stream for writing ("wb"), which then owns its descriptor; null on failure.
std::FILE* streamOfHostFile(HostFile& file);

// Copies bytes from offset on of the file behind fd to the end of the host file, in large
// pieces (inside the kernel where it can), through the copier's buffer.
enum class CopySide { None, Read, Write };
struct CopyResult {
    long long copied;
    CopySide failedSide;
    int errorNumber;  // an errno, or 0 when the image ended
};
struct HostCopier {
    alignas(4096) unsigned char buffer[1 << 20];
    // Small files lie one after another in an image: one read brings in many of them.
    long long windowStart = -1;
    long long windowBytes = 0;
    bool kernelCopies = true;
};
CopyResult copyFromFile(HostCopier& copier, int fd, long long offset, long long bytes, HostFile& file);

// Writes all the bytes to the end of the host file; 0, or the errno of the failure.
int writeHostFile(HostFile& file, const void* bytes, std::size_t count);

// Makes the host file this long, the new bytes zeros; 0 or an errno.
int extendHostFile(HostFile& file, long long size);

// Sets the access and modification times of the open file; 0 or an errno.
int setHostFileTime(HostFile& file, std::time_t when);

// Closes the file; 0, or the errno of a failure that may have lost data.
int closeHostFile(HostFile& file);

// Removes the name from the folder; 0, or the errno of the failure.
int removeHostFile(const HostFolder& folder, const char* name);

// The local date of the time, as the host's time-zone rules have it; false when it has none.
bool localDateOf(std::time_t when, int& year, int& month, int& day);

// Noon local time on the date, as the host's time-zone rules have it for that day.
std::time_t localNoon(int year, int month, int day);

// Standard output as a host file, in binary mode, for a file's bytes.
HostFile standardOutputFile();

// Writes the bytes to standard output; 0 or an errno.
int writeStandardOutput(const void* bytes, std::size_t count);

// Reads a host file to put on a volume, at most most bytes of it: a regular file only. Its
// modification time comes with it. 0, EFBIG when it is longer, or another errno.
int readHostFile(const char* path, std::vector<std::uint8_t>& bytes, std::uint64_t most, std::time_t& modified);

// The size of a host file to put on a volume, before it is read: a regular file only. 0,
// EINVAL for anything else, or an errno.
int sizeOfHostFile(const char* path, std::uint64_t& size);

// Reads standard input to its end in binary, at most most bytes; 0, EFBIG or an errno.
int readStandardInput(std::vector<std::uint8_t>& bytes, std::uint64_t most);

// Whether anything is at the path, a link that leads nowhere too.
bool somethingAt(const char* path);

// The path with the symbolic link that it names, if it names one, followed to the file itself;
// false when it names no link, or the link cannot be followed.
bool realPathOf(const char* path, char* real, std::size_t size);

// Text for an errno, as strerror gives it.
const char* errorText(int errorNumber);

#endif
