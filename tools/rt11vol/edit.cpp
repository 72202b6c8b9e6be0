// SPDX-License-Identifier: MIT
// edit.cpp - rt11vol delete, rename, protect and unprotect: the files that names and patterns
// match, changed in one change. A pattern that matches nothing is an error, and so is a name
// that a rename would give twice unless --replace; protected files are not deleted or replaced
// without --force, and a protected file renamed stays protected, as RT-11 renames it.
#include "commands.h"

#include <vector>

using namespace rt11vol;

namespace {

// The permanent files that the patterns match, in directory order, each once; false after
// saying which pattern matched nothing.
bool matchingFiles(Run& run, char* const* patterns, int count, std::vector<const VolumeEntry*>& files)
{
    const EntryRange entries = run.entries();
    FileChoice choice;
    choice.choose(entries, patterns, count);
    for (int n = 0; n < count; ++n)
        if (choice.matchesOf(n) == 0) {
            run.report.trouble("no file matches \"%s\"; nothing was changed", patterns[n]);
            return false;
        }
    for (int i = 0; i < int(entries.last - entries.first); ++i)
        if (choice.chosen(i))
            files.push_back(&entries.first[i]);
    return true;
}

void say(Run& run, const char* what, const DirectoryEntry& entry)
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

// A protected file is not deleted or replaced without --force: "deleted" and "deletes", or
// "replaced" and "replaces".
bool refuseProtected(Run& run, const VolumeEntry& entry, const char* done, const char* does, bool force)
{
    if (!entry.isProtected || force)
        return false;
    FileName name;
    hostNameOf(entry, false, name);
    run.report.trouble("%s is protected, so it is not %s; nothing was changed (--force %s it all the same)", name,
                       done, does);
    return true;
}

} // namespace

int deleteFiles(Run& run, const ChangeOptions& options)
{
    std::vector<const VolumeEntry*> files;
    if (!matchingFiles(run, options.operands, options.operandCount, files))
        return run.report.exitStatus();
    for (const VolumeEntry* file : files)
        if (refuseProtected(run, *file, "deleted", "deletes", options.force))
            return run.report.exitStatus();
    for (const VolumeEntry* file : files)
        run.volume().remove(run.volume().idOf(*file), ChangePolicy{false, true});
    if (options.dryRun) {
        for (const VolumeEntry* file : files)
            say(run, "would delete ", *file);
        return finish(run);
    }
    // The entries as they were read: the commit reads the directory anew.
    std::vector<DirectoryEntry> deleted;
    for (const VolumeEntry* file : files)
        deleted.push_back(*file);
    if (commitPlan(run) != ExitSuccess)
        return run.report.exitStatus();
    if (options.verbose)
        for (const DirectoryEntry& file : deleted)
            say(run, "", file);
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
    // A file of the new name, which only --replace replaces.
    for (const VolumeEntry& entry : run.entries())
        if (entry.kind == EntryKind::Permanent && entry.name[0] == name[0] && entry.name[1] == name[1] &&
            entry.type == type && &entry != files[0]) {
            if (!options.replace) {
                report.trouble("%s is on the volume already; nothing was changed", newName);
                return report.exitStatus();
            }
            if (refuseProtected(run, entry, "replaced", "replaces", options.force))
                return report.exitStatus();
        }
    run.volume().rename(run.volume().idOf(*files[0]), name, type, ChangePolicy{options.replace, true});
    commitPlan(run);
    return finish(run);
}

int protectFiles(Run& run, const ChangeOptions& options, bool protect)
{
    std::vector<const VolumeEntry*> files;
    if (!matchingFiles(run, options.operands, options.operandCount, files))
        return run.report.exitStatus();
    for (const VolumeEntry* file : files)
        run.volume().protect(run.volume().idOf(*file), protect);
    commitPlan(run);
    return finish(run);
}
