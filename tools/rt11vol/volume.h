// SPDX-License-Identifier: MIT
// volume.h - the image that a command works on: opened, its whole directory walked into fixed
// tables, and the reports about it, which go to standard error with the image's name.
#ifndef RT11VOL_TOOL_VOLUME_H
#define RT11VOL_TOOL_VOLUME_H

#include "host_files.h"

#include <rt11vol/rt11vol.h>

#include <cstdint>

// The exit statuses: all went well; something was not as it should be; the command could not run.
constexpr int ExitSuccess = 0;
constexpr int ExitTrouble = 1;
constexpr int ExitFailure = 2;

struct SegmentSpan {
    int segment;
    std::uint32_t firstBlock;
    std::uint32_t endBlock;
};

// Everything the walk handed over, in chain order. The tables are as large as a directory can
// be, so nothing grows with the input.
struct Volume {
    const char* path;
    ImageFile image;
    rt11vol::VolumeSummary summary;
    int entryCount;
    const rt11vol::VolumeEntry* entries;
    int problemCount;
    const rt11vol::Problem* problems;
    int segmentCount;
    const SegmentSpan* segments;
    int exitStatus;  // the worst so far
};

// Opens the image and walks its directory. Returns ExitSuccess, or ExitFailure after saying why
// when the image cannot be opened or holds no first directory segment.
int openVolume(const char* path, Volume& volume);
void closeVolume(Volume& volume);

// "rt11vol: IMAGE: " and the formatted text on standard error; the exit status becomes at
// least ExitTrouble.
void reportTrouble(Volume& volume, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The problem as text, such as "segment 2, slot 5: unknown status 0x8000"; slots count from 1.
void describeProblem(const rt11vol::Problem& problem, char* text, std::size_t size);

// The same on standard error, without touching the exit status: a note.
void reportNote(const Volume& volume, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Each problem of the walk as a note. A walk that stopped early has set the status already.
void reportWalkProblems(const Volume& volume);

// "segment S, slot N" for an entry, slots counted from 1.
void describePlace(const rt11vol::VolumeEntry& entry, char* text, std::size_t size);

#endif
