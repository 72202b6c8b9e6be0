// SPDX-License-Identifier: MIT
// change.h - rt11vol's side of a change to a volume: the image opened for writing and locked,
// the library's transaction begun and committed, and what came of each said.
#ifndef RT11VOL_TOOL_CHANGE_H
#define RT11VOL_TOOL_CHANGE_H

#include "run.h"

// Opens the run's image for a change: a regular file, open for reading and writing, locked for
// this run alone; then the library begins the change on it, and the plan holds the directory.
// A dry run opens it as a reader does, and plans on the volume as it reads. ExitSuccess, or
// ExitFailure after saying why.
int openVolumeForChange(Run& run, const VolumeOptions& options, bool dryRun);

// Says what recovery did: a note when it rolled back or removed a journal, a failure when it
// could not. Returns the run's status.
int reportRecovery(Run& run, const rt11vol::RecoveryResult& result);

// Why a journal found at the journal's path is not used, in words.
void describeJournalRefusal(const Run& run, rt11vol::JournalState state, int error, char* text, std::size_t size);

// Commits the change that the run's plan, data and moves hold, and says what failed, if
// anything. ExitSuccess or ExitTrouble.
int commitPlan(Run& run);

// Says what failed of a commit, if anything; returns the run's status.
int reportCommit(Run& run, const rt11vol::CommitResult& result);


#endif
