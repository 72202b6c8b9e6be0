// SPDX-License-Identifier: MIT
// commands.h - rt11vol's command line, and its commands, each on an open volume; each returns
// the exit status.
#ifndef RT11VOL_TOOL_COMMANDS_H
#define RT11VOL_TOOL_COMMANDS_H

#include "options.h"
#include "run.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

// Runs the command line (argv[0] is the program's name) and returns its exit status.
int runTool(int argc, char** argv);

int listVolume(Run& run, const ListOptions& options);
// What list --json and info --json say of the session's volume, for every front end.
void writeListJson(Output& out, const rt11vol::Volume& volume, const char* imageName);
void writeInfoJson(Output& out, const rt11vol::Volume& volume, const char* imageName);
int checkVolume(Run& run, bool verbose);
// What check says of the session's volume, one finding a line: how many are problems; and,
// when asked, how many findings there were in all.
int writeFindings(Output& out, const rt11vol::Volume& volume, int* findings = nullptr);
int extractFiles(Run& run, const ExtractOptions& options);
// Calls write for each permanent file that extract writes, in directory order: those that the
// patterns choose (none: every one), each under its host name. A name that cannot be a file's,
// or that a file before it took (names holds those taken), is said and skipped, and so is a
// pattern that chooses nothing.
using ExtractedVisitor = void (*)(void* context, const rt11vol::VolumeEntry& entry, const char* name);
void forEachExtracted(Reporter& report, const rt11vol::Volume& volume, rt11vol::NameTable& names,
                      const ExtractOptions& options, ExtractedVisitor write, void* context);
int catFile(Run& run, const char* name, bool text);
int describeImage(Run& run, const ListOptions& options);
int dumpVolume(Run& run, const DumpOptions& options);
// "N" or "N-M", blocks of a volume of volumeBlocks; false when it is neither, or past its end.
bool dumpBlockRange(const char* text, std::uint64_t volumeBlocks, std::uint32_t& first, std::uint32_t& last);
// What dump writes of the session's volume into out: the blocks of options.block (a range that
// dumpBlockRange takes), or the files that options.names choose, with the directory's problems
// and the names that choose nothing said. pastEnd tells that blocks past the image's end were
// read as zeros. The reporter's status.
int writeDump(Reporter& report, Output& out, const rt11vol::Volume& volume, const DumpOptions& options, bool& pastEnd);
int convertVolume(Run& run, const ConvertOptions& options, bool force);
// The session's volume as convert writes it, in the form that options ask for (one that
// convert knows): blocks that cannot be read as zeros, said; track 0 and the trailer where the
// form keeps them; packed by the form's container. False when there is nothing to write.
bool encodeConversion(Reporter& report, const rt11vol::Volume& volume, const ConvertOptions& options,
                      std::vector<std::uint8_t>& bytes);
// Writes the volume over a partition of another disk, in one change through its journal.
int convertIntoPartition(Run& run, const VolumeOptions& volume, const ConvertOptions& options);

int initVolume(Run& run, const VolumeOptions& volume, const ChangeOptions& options);
// What init is asked for, as the new volume's format; false after saying why not.
bool initFormatOf(Reporter& report, const VolumeOptions& volume, const ChangeOptions& options,
                  rt11vol::VolumeFormat& format);
// Makes the new volume at the reporter's image path: a new file, or with force a regular file
// replaced through the journal, all or nothing. The exit status, after saying why not.
int writeNewVolume(Reporter& report, HostVolume& host, const rt11vol::VolumeFormat& format, bool force);
int addFiles(Run& run, const ChangeOptions& options);
// The date word of a file added under the name; none, after a note that says so, for a date
// outside 1972 to 2099.
rt11vol::DateWord addedFileDate(const Reporter& report, const char* name, const rt11vol::CalendarDate& date);
// The short name that add --shorten gives a host name RT-11 cannot hold: as shortNameOf makes
// it, with a number in its last places while a name taken (by nameKeyOf) has it.
void shortenedName(const char* hostName, const std::unordered_set<std::uint64_t>& taken, rt11vol::Rad50Word (&name)[2],
                   rt11vol::Rad50Word& type);
int deleteFiles(Run& run, const ChangeOptions& options);
int renameFile(Run& run, const ChangeOptions& options);
int protectFiles(Run& run, const ChangeOptions& options, bool protect);
int squeezeVolume(Run& run, const ChangeOptions& options);

// Writes the bootstrap of the monitor named by the operand.
int bootVolume(Run& run, const ChangeOptions& options);

// The deleted files of the volume (list --deleted).
int listDeletedFiles(Run& run, const ListOptions& options);

// Every file a damaged volume holds written into a folder; deleted files brought back; a
// damaged volume repaired.
int recoverFiles(Run& run, const CommandLine& line);
int undeleteFiles(Run& run, const CommandLine& line);
int repairVolume(Run& run, const CommandLine& line);

// Mounts the volume on the folder, and serves it until it is unmounted.
int mountVolume(Run& run, const VolumeOptions& volume, const MountOptions& options);

#endif
