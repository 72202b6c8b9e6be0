// SPDX-License-Identifier: MIT
// host_files.h - what rt11vol needs of the host's file system, behind one declaration for every
// platform: the image opened for reading, a folder to extract into, host files created there
// without ever following a link, their data copied from the image, and their times.
#ifndef RT11VOL_TOOL_HOST_FILES_H
#define RT11VOL_TOOL_HOST_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// Which file a file is, on its volume; two files with the same known identity are one.
struct FileIdentity {
    bool known;
    unsigned long long volume;
    unsigned long long file;
};

// The image: a stream for the directory walk, and the size and identity of the file behind it.
struct ImageFile {
    std::FILE* stream;
    long long size;  // in bytes
    FileIdentity identity;
};

// Opens the image for reading; 0, or the errno of the failure.
int openImage(const char* path, ImageFile& image);
void closeImage(ImageFile& image);

// The folder that host files are made in, held open so that every name is looked up in it.
struct HostFolder {
    const char* path;
    int fd;
};
int openHostFolder(const char* path, HostFolder& folder);
void closeHostFolder(HostFolder& folder);

// What is at a name in the folder, not following a link.
enum class NameHolds { Nothing, RegularFile, Link, Folder, Other, Unknown };

enum class Creation {
    Created,     // a new regular file, ready for writing
    Exists,      // something is at the name, and it was left alone
    IsImage,     // the name is the image itself, or leads to it
    Failed,      // the system refused; errorNumber says why
};

struct HostFile {
    int fd;
    NameHolds replaced;  // what was at the name before (Nothing without --force)
    int errorNumber;
};

// Creates name in the folder as a new regular file, never through a link. With replace, a
// regular file or a link at the name is removed first, unless it is the image or leads to
// it, or the image's identity is unknown; a folder or anything else is never removed.
Creation createHostFile(const HostFolder& folder, const char* name, bool replace,
                        const FileIdentity& image, HostFile& file);

// How a copy from the image went: the bytes that came across, and if it stopped short, on
// which side and why (an errno, or 0 when the image ended).
enum class CopySide { None, Read, Write };
struct CopyResult {
    long long copied;
    CopySide failedSide;
    int errorNumber;
};

// Copies bytes from the image, from offset on, to the end of the host file, in large pieces
// (inside the kernel where it can).
CopyResult copyFromImage(const ImageFile& image, long long offset, long long bytes, HostFile& file);

// Writes all the bytes to the end of the host file; 0, or the errno of the failure.
int writeHostFile(HostFile& file, const void* bytes, std::size_t count);

// Makes the host file this long, the new bytes zeros; 0 or an errno.
int extendHostFile(HostFile& file, long long size);

// Sets the access and modification times of the open file; 0 or an errno.
int setHostFileTime(HostFile& file, std::time_t when);

// Closes the file; 0, or the errno of a failure that may have lost data.
int closeHostFile(HostFile& file);

// Removes the name from the folder, as after a file that could not be written whole.
void removeHostFile(const HostFolder& folder, const char* name);

// Noon local time on the date, as the host's time-zone rules have it for that day.
std::time_t localNoon(int year, int month, int day);

// Standard output as a host file, in binary mode, for rt11vol cat.
HostFile standardOutputFile();

// Writes the bytes to standard output, for the listings; 0 or an errno.
int writeStandardOutput(const void* bytes, std::size_t count);

// Text for an errno, as strerror gives it.
const char* errorText(int errorNumber);

#endif
