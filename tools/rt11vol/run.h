// SPDX-License-Identifier: MIT
// run.h - one run of rt11vol: the image it works on, opened and its whole directory read, the
// reporter, standard output and what the commands keep while they work. main owns the one run.
#ifndef RT11VOL_TOOL_RUN_H
#define RT11VOL_TOOL_RUN_H

#include "host_files.h"
#include "image_writing.h"
#include "name_table.h"
#include "output.h"
#include "reporter.h"

#include <rt11vol/rt11vol.h>

#include <cstddef>

struct Run {
    explicit Run(const char* imagePath) : report(imagePath) {}

    Reporter report;
    Output out;
    HostImage host{-1, 0, FileIdentity{false, 0, 0}};
    rt11vol::Image file{};      // the image file as it is
    rt11vol::Medium medium{};   // what it holds
    rt11vol::Image image{};     // the volume's blocks in it
    rt11vol::VolumeDirectory directory;
    rt11vol::DirectoryPlan plan;            // a change, planned on the directory
    rt11vol::SegmentBytesRead segmentBytes;  // the segments' places as they were read
    bool writable = false;                   // the image is open for a change
    HostCopier copier;
    NameTable names;
};

// Opens the run's image, finds the volume in it and reads its directory. Returns ExitSuccess,
// or ExitFailure after saying why: the image cannot be opened, is standard output itself, its
// container cannot be read, the volume asked for is not there, or (when a directory is needed)
// it holds no RT-11 directory. Every problem of the directory but an impossible date makes
// the status ExitTrouble.
int openVolume(Run& run, const VolumeOptions& options, bool needsDirectory = true);
void closeVolume(Run& run);

// Finds the volume in the run's open file and, when needed, reads its directory, as
// openVolume does once the file is open.
int openMediumOfRun(Run& run, const VolumeOptions& options, bool needsDirectory);

// The problem as text, such as "segment 2, slot 5: unknown status 0x8000"; slots count from 1.
void describeProblem(const Run& run, const rt11vol::Problem& problem, char* text, std::size_t size);

// Each problem of the directory on standard error.
void reportProblems(const Run& run);

// An errno's text, or what the medium's own codes mean.
const char* readErrorText(int error);

// The containers around the volume, outermost first, as "zip+imd"; "none" for none.
void describeContainers(const rt11vol::Medium& medium, char* text, std::size_t size);

// The bytes of a whole floppy in physical order; 0 for blocks in order, which have no set size.
std::uint64_t mediumBytes(const rt11vol::Medium& medium);

// "segment S, slot N" for an entry, slots counted from 1.
void describePlace(const rt11vol::VolumeEntry& entry, char* text, std::size_t size);

#endif
