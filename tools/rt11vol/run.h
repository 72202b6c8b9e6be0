// SPDX-License-Identifier: MIT
// run.h - one run of rt11vol: the image it works on, opened and its whole directory read, the
// reporter, standard output and what the commands keep while they work. main owns the one run.
#ifndef RT11VOL_TOOL_RUN_H
#define RT11VOL_TOOL_RUN_H

#include "host_files.h"
#include "image_writing.h"
#include "output.h"
#include "reporter.h"
#include "session.h"

#include <rt11vol/rt11vol.h>

#include <cstddef>

struct Run {
    explicit Run(const char* imagePath) : report(imagePath) {}

    Reporter report;
    Output out;
    HostImage host{-1, 0, FileIdentity{false, 0, 0}, -1};
    HostJournal journal{};
    rt11vol::VolumeChange change;  // the volume as it is read, and a change to it
    rt11vol::JournalFound found;   // a journal beside the image, for a reader
    rt11vol::Image file{};         // the image file as it is
    rt11vol::Medium& medium = change.medium;  // what it holds
    rt11vol::Image image{};                   // the volume's blocks in it
    rt11vol::VolumeDirectory& directory = change.directory;
    rt11vol::DirectoryPlan& plan = change.plan;  // a change, planned on the directory
    bool writable = false;                       // the image is open for a change
    HostCopier copier;
    rt11vol::NameTable names;
};

// Opens the run's image, finds the volume in it and reads its directory. Returns ExitSuccess,
// or ExitFailure after saying why: the image cannot be opened, is standard output itself, its
// container cannot be read, the volume asked for is not there, or (when a directory is needed)
// it holds no RT-11 directory. Every problem of the directory but an impossible date makes
// the status ExitTrouble.
int openVolume(Run& run, const VolumeOptions& options, bool needsDirectory = true);

// The first part of that: the image opened for reading, locked as a reader, and read around a
// journal of a change that was cut short (run.file). ExitSuccess, or ExitFailure after saying why.
int openImageForReading(Run& run);
void closeVolume(Run& run);

// Says why the medium cannot be opened, or why it holds no directory.
void reportMediumFailure(Run& run, const VolumeOptions& options, rt11vol::MediumFailure failure);
void reportNoDirectory(Run& run);


// The problem as text, such as "segment 2, slot 5: unknown status 0x8000"; slots count from 1.
void describeProblem(const Run& run, const rt11vol::Problem& problem, char* text, std::size_t size);

// What an RT-11 name is, for the messages that refuse one.
constexpr char Rt11NameRule[] = "1 to 6 of A-Z, 0-9 and $, then a type of up to 3";

// Each problem of the directory on standard error.
void reportProblems(const Run& run);

// "no file matches" for each of the count NAME patterns that chose no file.
void reportUnmatchedNames(Run& run, const rt11vol::FileChoice& choice, char* const* names, int count);

// An errno's text, or what the medium's own codes mean.
const char* readErrorText(int error);
// Notes where the image ends, before its floppy or its volume does: the rest reads as zeros.
void noteImageEnd(const Run& run);

// The containers around the volume, outermost first, as "zip+imd"; "none" for none.
void describeContainers(const rt11vol::Medium& medium, char* text, std::size_t size);

// "segment S, slot N" for an entry, slots counted from 1.
void describePlace(const rt11vol::VolumeEntry& entry, char* text, std::size_t size);

#endif
