// SPDX-License-Identifier: MIT
// host_file.h - creating the host file that vorp writes an extracted file to, one body per
// platform behind one declaration.
#ifndef VORP_HOST_FILE_H
#define VORP_HOST_FILE_H

#include <cstdio>

enum class Creation { Created, Failed, IsImage };

// Creates the host file for writing in binary mode ("wb"), or opens an existing regular file
// of that name and truncates it, as the last step. Never writes the open image (its own name, a
// hard link or a symbolic link to it: IsImage), never writes through a link, never opens
// anything but a regular file, never replaces a file when the image's identity is unknown, and
// removes a file it made itself if it then fails.
Creation createHostFile(std::FILE* image, const char* hostName, std::FILE*& host);

#endif
