// SPDX-License-Identifier: MIT
// extract.h - copies one permanent file out of the image and dates it.
#ifndef VORP_EXTRACT_H
#define VORP_EXTRACT_H

#include "host_files.h"

#include <rt11vol/directory.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The image stream and each host file stream get a buffer of this size, so that a 512-byte
// block costs no system call of its own: the stream reads and writes 512 blocks at a time.
constexpr std::size_t StreamBufferSize = 1 << 18;

// What the listing's action needs to extract: the open image and its identity, the folder
// that the files go to (the current one), and the lower-case setting.
struct Extraction {
    std::FILE* image;
    FileIdentity imageIdentity;
    HostFolder folder;
    bool lowerCase;
};

// Writes the entry's length x 512 bytes from the image, starting at startBlock, to its host
// file in the folder, then dates the file. Reports each failure on standard output.
void extractEntry(const Extraction& extraction, const rt11vol::DirectoryEntry& entry, std::uint16_t startBlock,
                  const char* displayName);

// Sets the access and modification times of the host file to noon local time on the entry's
// date. Reports its failures on standard output.
void setFileDate(const char* hostName, const rt11vol::DirectoryEntry& entry);

// The listing's action for each permanent entry; context is an Extraction.
void extractPermanentFile(void* context, const rt11vol::DirectoryEntry& entry, std::uint16_t startBlock,
                          char* displayName);

#endif
