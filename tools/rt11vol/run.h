// SPDX-License-Identifier: MIT
// run.h - one run of rt11vol: the image it works on, opened on the host with the library's
// session on it, the reporter, standard output and what the commands keep while they work.
// main owns the one run.
#ifndef RT11VOL_TOOL_RUN_H
#define RT11VOL_TOOL_RUN_H

#include "host_files.h"
#include "image_writing.h"
#include "output.h"
#include "reporter.h"
#include "session.h"

#include <rt11vol/rt11vol.h>

#include <cstddef>
#include <string>

struct Run {
    explicit Run(const char* imagePath) : report(imagePath) {}
    // A run whose reports and output are gathered into texts, for a front end that is no
    // command line.
    Run(const char* imagePath, std::string* said, std::string* output) : report(imagePath, said), out(output) {}

    Reporter report;
    Output out;
    SessionOfRun session;  // the host's image, and the session on it
    HostCopier copier;
    rt11vol::NameTable names;

    rt11vol::Volume& volume() { return *session.volume; }
    const rt11vol::Volume& volume() const { return *session.volume; }
    const rt11vol::Medium& medium() const { return session.volume->medium(); }
    // The volume's blocks in the image.
    const rt11vol::Image& image() const { return session.volume->medium().volume; }
    rt11vol::EntryRange entries() const { return session.volume->entries(); }
    const HostImage& host() const { return session.host.image; }
};

// Opens the run's image for reading, finds the volume in it and reads its directory. Returns
// ExitSuccess, or ExitFailure after saying why: the image cannot be opened, is standard output
// itself, its container cannot be read, the volume asked for is not there, or (when a
// directory is needed) it holds no RT-11 directory. Every problem of the directory but an
// impossible date makes the status ExitTrouble.
int openVolume(Run& run, const VolumeOptions& options, bool needsDirectory = true);

// Opens the run's image for a change: a regular file, open for reading and writing, locked for
// this run alone; a change that a crash cut short rolled back. A dry run opens it as a reader
// does, and plans on the volume as it reads. ExitSuccess, or ExitFailure after saying why.
int openVolumeForChange(Run& run, const VolumeOptions& options, bool dryRun);

void closeVolume(Run& run);

// Commits what the run's session has planned, and says what failed, if anything. ExitSuccess
// or ExitTrouble.
int commitPlan(Run& run);

// The problem as text, such as "segment 2, slot 5: unknown status 0x8000"; slots count from 1.
// A file's impossible date names the file, from the volume's entries.
void describeProblem(const rt11vol::Volume& volume, const rt11vol::Problem& problem, char* text, std::size_t size);

// What an RT-11 name is, for the messages that refuse one.
constexpr char Rt11NameRule[] = "1 to 6 of A-Z, 0-9 and $, then a type of up to 3";

// Each problem of the directory on standard error; an impossible date, a note that list and
// check give, only when asked.
void reportProblems(const Run& run, bool dates = false);
void reportProblems(const Reporter& report, const rt11vol::Volume& volume, bool dates = false);

// "no file matches" for each of the count NAME patterns that chose no file.
void reportUnmatchedNames(Run& run, const rt11vol::FileChoice& choice, char* const* names, int count);
void reportUnmatchedNames(Reporter& report, const rt11vol::FileChoice& choice, char* const* names, int count);

// An errno's text, or what the medium's own codes mean.
const char* readErrorText(int error);
// Notes where the image ends, before its floppy or its volume does: the rest reads as zeros.
void noteImageEnd(const Run& run);
void noteImageEnd(const Reporter& report, const rt11vol::Medium& medium);

// The containers around the volume, outermost first, as "zip+imd"; "none" for none.
void describeContainers(const rt11vol::Medium& medium, char* text, std::size_t size);

// Notes that the sector order is a guess, where no order made sense of the directory: a
// damaged floppy in physical order needs --format to be read so.
void noteGuessedOrder(Run& run);

// Writes what is gathered for standard output, and says so when it cannot; the exit status.
int finishSession(Run& run);
// The same once a change is made: what cannot be written to standard output is said, but
// leaves the status as it is, which says that the change is made.
int finishAfterChange(Run& run);

// "segment S, slot N" for an entry, slots counted from 1.
void describePlace(const rt11vol::VolumeEntry& entry, char* text, std::size_t size);

#endif
