// SPDX-License-Identifier: MIT
// commands.h - rt11vol's command line, and its commands, each on an open volume; each returns
// the exit status.
#ifndef RT11VOL_TOOL_COMMANDS_H
#define RT11VOL_TOOL_COMMANDS_H

#include "options.h"
#include "run.h"

// Runs the command line (argv[0] is the program's name) and returns its exit status.
int runTool(int argc, char** argv);

int listVolume(Run& run, const ListOptions& options);
int checkVolume(Run& run);
int extractFiles(Run& run, const ExtractOptions& options);
int catFile(Run& run, const char* name, bool text);
int describeImage(Run& run, const ListOptions& options);
int dumpVolume(Run& run, const DumpOptions& options);
int convertVolume(Run& run, const ConvertOptions& options, bool force);
// Writes the volume over a partition of another disk, in one change through its journal.
int convertIntoPartition(Run& run, const VolumeOptions& volume, const ConvertOptions& options);

int initVolume(Run& run, const VolumeOptions& volume, const ChangeOptions& options);
int addFiles(Run& run, const ChangeOptions& options);
int deleteFiles(Run& run, const ChangeOptions& options);
int renameFile(Run& run, const ChangeOptions& options);
int protectFiles(Run& run, const ChangeOptions& options, bool protect);
int squeezeVolume(Run& run, const ChangeOptions& options);

// Writes the bootstrap of the monitor named by the operand.
int bootVolume(Run& run, const ChangeOptions& options);

// The deleted files of the volume (list --deleted).
int listDeletedFiles(Run& run, const ListOptions& options);

// The commands that open the volume as a session of their own, from the command line: every
// file a damaged volume holds written into a folder; deleted files brought back; a damaged
// volume repaired.
int recoverFiles(const CommandLine& line);
int undeleteFiles(const CommandLine& line);
int repairVolume(const CommandLine& line);

// Mounts the volume on the folder, and serves it until it is unmounted.
int mountVolume(Run& run, const VolumeOptions& volume, const MountOptions& options);

#endif
