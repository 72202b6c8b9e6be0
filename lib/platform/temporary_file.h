// SPDX-License-Identifier: MIT
// temporary_file.h - a file for the tool's own bytes while it runs, behind one declaration for
// every platform: made in the folder that the user's environment names for temporary files,
// read and written by position, and gone when it is closed. A full disk is an error that a
// call returns, never a signal.
#ifndef RT11VOL_PLATFORM_TEMPORARY_FILE_H
#define RT11VOL_PLATFORM_TEMPORARY_FILE_H

#include <cstddef>
#include <cstdint>

struct TemporaryFile {
    long long handle = -1;  // none while -1
};

// Makes the file, empty, in TMPDIR (on Windows TMP or TEMP), else the system's folder for
// temporary files; nobody else may read it. 0 or an errno.
int openTemporaryFile(TemporaryFile& file);

// Writes every byte at the offset, the file growing as needed; 0 or an errno (ENOSPC).
int writeTemporaryFile(TemporaryFile& file, std::uint64_t offset, const void* bytes, std::size_t count);

// Reads count bytes at the offset; what lies past the file's end reads as zeros. 0 or an errno.
int readTemporaryFile(const TemporaryFile& file, std::uint64_t offset, void* buffer, std::size_t count);

// Makes the file size bytes long: cut, or grown with zeros; 0 or an errno.
int resizeTemporaryFile(TemporaryFile& file, std::uint64_t size);

// Closes the file, which is then gone.
void closeTemporaryFile(TemporaryFile& file);

#endif
