// SPDX-License-Identifier: MIT
// edit.cpp - rt11vol delete, rename, protect and unprotect: the files that names and patterns
// match, changed in one change. A pattern that matches nothing is an error, and so is a name
// that a rename would give twice unless --replace; protected files are not deleted or replaced
// without --force, and a protected file renamed stays protected, as RT-11 renames it.
#include "change.h"
#include "commands.h"

#include <vector>

using namespace rt11vol;

namespace {

// The permanent files that the patterns match, in directory order, each once; false after
// saying which pattern matched nothing.
bool matchingFiles(Run& run, char* const* patterns, int count, std::vector<const VolumeEntry*>& files)
{
    FileChoice choice;
    choice.choose(run.directory, patterns, count);
    for (int n = 0; n < count; ++n)
        if (choice.matchesOf(n) == 0) {
            run.report.trouble("no file matches \"%s\"; nothing was changed", patterns[n]);
            return false;
        }
    for (int i = 0; i < run.directory.entryCount; ++i)
        if (choice.chosen(i))
            files.push_back(&run.directory.entries[i]);
    return true;
}

// Where each of the files lies in the plan.
std::vector<EntryPlace> placesOf(const Run& run, const std::vector<const VolumeEntry*>& files)
{
    std::vector<EntryPlace> byIndex;
    placesOfReadEntries(run.plan, run.directory, byIndex);
    std::vector<EntryPlace> places;
    for (const VolumeEntry* file : files) {
        const EntryPlace place = byIndex[std::size_t(file - run.directory.entries)];
        if (place.chainIndex >= 0)
            places.push_back(place);
    }
    return places;
}

void say(Run& run, const char* what, const VolumeEntry& entry)
{
    FileName name;
    hostNameOf(entry, false, name);
    run.out.text(what);
    run.out.text(name);
    run.out.character('\n');
}

int finish(Run& run)
{
    if (!run.out.flush())
        run.report.trouble("cannot write to standard output");
    return run.report.exitStatus();
}

bool refuseProtected(Run& run, const VolumeEntry& entry, const char* what, bool force)
{
    if (!entry.isProtected || force)
        return false;
    FileName name;
    hostNameOf(entry, false, name);
    run.report.trouble("%s is protected and is not %s; nothing was changed (--force %s it all the same)", name, what,
                       what);
    return true;
}

} // namespace

int deleteFiles(Run& run, const ChangeOptions& options)
{
    std::vector<const VolumeEntry*> files;
    if (!matchingFiles(run, options.operands, options.operandCount, files))
        return run.report.exitStatus();
    for (const VolumeEntry* file : files)
        if (refuseProtected(run, *file, "deleted", options.force))
            return run.report.exitStatus();
    planRemoveAll(run.plan, placesOf(run, files));
    if (options.dryRun) {
        for (const VolumeEntry* file : files)
            say(run, "would delete ", *file);
        return finish(run);
    }
    if (commitPlan(run) != ExitSuccess)
        return run.report.exitStatus();
    if (options.verbose)
        for (const VolumeEntry* file : files)
            say(run, "", *file);
    return finish(run);
}

int renameFile(Run& run, const ChangeOptions& options)
{
    Reporter& report = run.report;
    const char* oldName = options.operands[0];
    const char* newName = options.operands[1];
    std::vector<const VolumeEntry*> files;
    if (!matchingFiles(run, options.operands, 1, files))
        return report.exitStatus();
    if (files.size() > 1) {
        report.trouble("\"%s\" matches %u files, and one file is renamed at a time; nothing was changed", oldName,
                       unsigned(files.size()));
        return report.exitStatus();
    }
    Rad50Word name[2] = {0, 0};
    Rad50Word type = 0;
    if (!parseFileName(newName, name, type)) {
        report.trouble("\"%s\" is not an RT-11 name (%s); nothing was changed", newName, Rt11NameRule);
        return report.exitStatus();
    }
    // The files of the new name, which only --replace replaces.
    std::vector<const VolumeEntry*> replaced;
    for (const VolumeEntry& entry : entriesOf(run.directory))
        if (entry.kind == EntryKind::Permanent && entry.name[0] == name[0] && entry.name[1] == name[1] &&
            entry.type == type && &entry != files[0]) {
            if (!options.replace) {
                report.trouble("%s is on the volume already; nothing was changed", newName);
                return report.exitStatus();
            }
            if (refuseProtected(run, entry, "replaced", options.force))
                return report.exitStatus();
            replaced.push_back(&entry);
        }
    for (const EntryPlace& place : placesOf(run, files)) {
        PlannedEntry& entry = entryAt(run.plan, place);
        entry.name[0] = name[0];
        entry.name[1] = name[1];
        entry.type = type;
    }
    // The files replaced are freed as deleted ones are; the rename moved no entry, so their
    // places still hold.
    planRemoveAll(run.plan, placesOf(run, replaced));
    commitPlan(run);
    return finish(run);
}

int protectFiles(Run& run, const ChangeOptions& options, bool protect)
{
    std::vector<const VolumeEntry*> files;
    if (!matchingFiles(run, options.operands, options.operandCount, files))
        return run.report.exitStatus();
    for (const EntryPlace& place : placesOf(run, files)) {
        PlannedEntry& entry = entryAt(run.plan, place);
        entry.status = static_cast<std::uint16_t>(protect ? entry.status | ProtectedBit : entry.status & ~ProtectedBit);
    }
    commitPlan(run);
    return finish(run);
}
