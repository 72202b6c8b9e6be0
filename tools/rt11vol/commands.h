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
// What list --json and info --json say of the session's volume, for every front end.
void writeListJson(Output& out, const rt11vol::Volume& volume, const char* imageName);
void writeInfoJson(Output& out, const rt11vol::Volume& volume, const char* imageName);
int checkVolume(Run& run);
// What check says of the session's volume, a line each, notes marked as such, for every front
// end; returns how many of the findings are problems.
int writeFindings(Output& out, const rt11vol::Volume& volume);
int extractFiles(Run& run, const ExtractOptions& options);
int catFile(Run& run, const char* name, bool text);
int describeImage(Run& run, const ListOptions& options);
int dumpVolume(Run& run, const DumpOptions& options);
int convertVolume(Run& run, const ConvertOptions& options, bool force);
// Writes the volume over a partition of another disk, in one change through its journal.
int convertIntoPartition(Run& run, const VolumeOptions& volume, const ConvertOptions& options);

int initVolume(Run& run, const VolumeOptions& volume, const ChangeOptions& options);
// What init is asked for, as the new volume's format; false after saying why not.
bool newVolumeFormat(Reporter& report, const VolumeOptions& volume, const ChangeOptions& options,
                     rt11vol::VolumeFormat& format);
// Makes the new volume at the reporter's image path: a new file, or with force a regular file
// replaced through the journal, all or nothing. The exit status, after saying why not.
int writeNewVolume(Reporter& report, HostVolume& host, const rt11vol::VolumeFormat& format, bool force);
int addFiles(Run& run, const ChangeOptions& options);
int deleteFiles(Run& run, const ChangeOptions& options);
int renameFile(Run& run, const ChangeOptions& options);
int protectFiles(Run& run, const ChangeOptions& options, bool protect);
int squeezeVolume(Run& run, const ChangeOptions& options);

// Writes the bootstrap of the monitor named by the operand.
int bootVolume(Run& run, const ChangeOptions& options);

// Mounts the volume on the folder, and serves it until it is unmounted.
int mountVolume(Run& run, const VolumeOptions& volume, const MountOptions& options);

#endif
