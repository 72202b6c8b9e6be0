// SPDX-License-Identifier: MIT
// page_changes.cpp - the page's changes to a volume, each planned on the session and committed
// whole or not at all: files added (with short names made as add --shorten makes them, when
// asked), deleted, renamed, protected and unprotected, the volume squeezed or made bootable.
// What cannot be done is said in the library's words, with the page's hints.
#include "page_volume.h"

#include "commands.h"
#include "run.h"

#include <emscripten.h>

#include <cstring>
#include <unordered_set>

using namespace rt11vol;

namespace {

// The last part of a path.
const char* baseName(const char* path)
{
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\')
            base = c + 1;
    return base;
}

// Commits what is planned, and says why not; the reporter's status.
int commit(Volume& volume, Reporter& report) { return reportPageStatus(report, volume.commit()); }

// The permanent files that the chosen names and patterns match, in directory order, each once;
// false after saying which matched nothing.
bool matchingFiles(const Volume& volume, const std::vector<std::string>& patterns, Reporter& report,
                   std::vector<EntryId>& files)
{
    std::vector<const char*> texts;
    for (const std::string& pattern : patterns)
        texts.push_back(pattern.c_str());
    const EntryRange entries = volume.entries();
    FileChoice choice;
    choice.choose(entries, texts.data(), int(texts.size()));
    for (std::size_t n = 0; n < texts.size(); ++n)
        if (choice.matchesOf(int(n)) == 0) {
            Status none = statusOf(StatusCode::NoMatch);
            none.text = texts[n];
            report.trouble("%s; nothing was changed", pageWordsOf(none).c_str());
            return false;
        }
    for (int i = 0; i < int(entries.last - entries.first); ++i)
        if (choice.chosen(i))
            files.push_back(volume.idOf(entries.first[i]));
    return true;
}

// Why a change of a file was refused, and what the page offers instead: for a file of the
// name, the replace box where there is one. The change is dropped whole; the exit status.
int refuse(Volume& volume, Reporter& report, const char* what, const Status& status, const char* nothing,
           bool replaceBox = false)
{
    const char* hint = status.code == StatusCode::Exists && replaceBox ? " (tick \"replace\" to replace it)"
                       : status.code == StatusCode::Protected          ? " (Unprotect it first)"
                                                                       : "";
    if (what != nullptr)
        report.trouble("%s: %s; %s%s", what, pageWordsOf(status).c_str(), nothing, hint);
    else
        report.trouble("%s; %s%s", pageWordsOf(status).c_str(), nothing, hint);
    volume.discard();
    return report.exitStatus();
}

// The names on the volume that a short name must not take.
std::unordered_set<std::uint64_t> namesTaken(const Volume& volume)
{
    std::unordered_set<std::uint64_t> taken;
    for (const VolumeEntry& entry : volume.entries())
        if (entry.kind == EntryKind::Permanent)
            taken.insert(nameKeyOf(entry.name[0], entry.name[1], entry.type));
    return taken;
}

// The RT-11 name of a file added under its host name's last part: that name where RT-11 can
// hold it, else a short name when asked (shortened says so), never one taken. False when it
// holds none.
bool nameOnVolume(const char* hostName, bool shorten, std::unordered_set<std::uint64_t>& taken,
                  DirectoryEntry& entry, bool& shortened)
{
    Rad50Word name[2] = {0, 0};
    Rad50Word type = 0;
    shortened = false;
    if (!parseFileName(hostName, name, type)) {
        if (!shorten)
            return false;
        shortenedName(hostName, taken, name, type);
        shortened = true;
    }
    taken.insert(nameKeyOf(name[0], name[1], type));
    entry = DirectoryEntry{Permanent, {name[0], name[1]}, type, 0, 0, 0};
    return true;
}

// The chosen names, taken for one change.
std::vector<std::string> takeChosen(PageVolume& page)
{
    std::vector<std::string> chosen;
    chosen.swap(page.chosen);
    return chosen;
}

} // namespace

// A file to add with the next rt11vol_add: its name as the user's system gives it, its size
// and the date the page worked out for it (year 0: none). Where its bytes go.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint8_t* rt11vol_stage(PageVolume* page, const char* name, std::size_t size,
                                                           int year, int month, int day)
{
    // A file larger than any volume can hold is refused by its size alone: its bytes are never
    // held, so that files picked together never take more memory than the page has.
    const bool held = size <= MostFileBytes;
    page->staged.push_back(
        StagedFile{name, size, std::vector<std::uint8_t>(held ? size : 0), CalendarDate{year, month, day}});
    return held ? page->staged.back().bytes.data() : nullptr;
}

// A name or pattern for the next rt11vol_remove or rt11vol_protect.
extern "C" EMSCRIPTEN_KEEPALIVE void rt11vol_choose(PageVolume* page, const char* pattern)
{
    page->chosen.push_back(pattern);
}

// The names that the chosen host names get on the volume, as rt11vol_add with shorten gives
// them, a line each: "NAME.TYP<tab>1" for a short name made, "NAME.TYP<tab>0" for a name that
// fits, "<tab>0" for one that RT-11 cannot hold when shorten is 0.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_names(PageVolume* page, int shorten)
{
    PageReply& answer = freshReply();
    const std::vector<std::string> chosen = takeChosen(*page);
    std::unordered_set<std::uint64_t> taken = namesTaken(*page->volume);
    for (const std::string& given : chosen) {
        DirectoryEntry entry{};
        bool shortened = false;
        if (nameOnVolume(baseName(given.c_str()), shorten != 0, taken, entry, shortened)) {
            FileName name;
            hostNameOf(entry, false, name);
            answer.list += name;
        }
        answer.list += shortened ? "\t1\n" : "\t0\n";
    }
    return ExitSuccess;
}

// Adds the files staged, in one change, each under its name's last part (or, when shorten
// asks, a short name where RT-11 cannot hold it, as add --shorten makes it): dated as staged,
// or as date says (YYYY-MM-DD, or none); as text (LF as CR LF) when asked; replacing a file of
// the name when asked, a protected one only when forced. The exit status.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_add(PageVolume* page, const char* date, int text, int replace, int force,
                                                int shorten)
{
    PageReply& answer = freshReply();
    Reporter report(page->name.c_str(), &answer.messages);
    std::vector<StagedFile> files;
    files.swap(page->staged);
    Volume* volume = changingVolume(*page, report);
    if (volume == nullptr)
        return report.exitStatus();
    const bool undated = date != nullptr && std::strcmp(date, "none") == 0;
    CalendarDate asked{};
    if (date != nullptr && !undated && !parseCalendarDate(date, asked)) {
        report.failure("\"%s\" is no date: YYYY-MM-DD, or none", date);
        return report.exitStatus();
    }
    // Every name first, as rt11vol add looks at them before it plans any file.
    std::vector<DirectoryEntry> entries;
    std::unordered_set<std::uint64_t> taken;
    if (shorten != 0)
        taken = namesTaken(*volume);
    for (const StagedFile& file : files) {
        const char* hostName = baseName(file.name.c_str());
        DirectoryEntry entry{};
        bool shortened = false;
        if (!nameOnVolume(hostName, shorten != 0, taken, entry, shortened)) {
            Status notName = statusOf(StatusCode::NotAName);
            notName.text = hostName;
            report.trouble("%s: %s; nothing was written (rename the file to one before adding it)", file.name.c_str(),
                           pageWordsOf(notName).c_str());
            return report.exitStatus();
        }
        entries.push_back(entry);
    }
    // The notes on dates are said once every file has its place.
    std::string notes;
    const Reporter noting(page->name.c_str(), &notes);
    for (std::size_t k = 0; k < files.size(); ++k) {
        const StagedFile& file = files[k];
        DirectoryEntry& entry = entries[k];
        FileName rt11Name;
        hostNameOf(entry, false, rt11Name);
        const CalendarDate& when = date != nullptr ? asked : file.date;
        entry.date = undated || when.year == 0 ? 0 : addedFileDate(noting, rt11Name, when);
        // Text only grows, so a file whose bytes were not held is refused as too large either way.
        const bool held = file.bytes.size() == file.size;
        const NewFile added{{entry.name[0], entry.name[1]}, entry.type, file.bytes.data(), file.size, entry.date,
                            text != 0 && held, false};
        const Status status = volume->add(added, ChangePolicy{replace != 0, force != 0});
        if (!status.ok())
            return refuse(*volume, report, file.name.c_str(), status, "nothing was written", true);
    }
    answer.messages += notes;
    return commit(*volume, report);
}

// Deletes the chosen files; a protected one only when forced.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_remove(PageVolume* page, int force)
{
    Reporter report(page->name.c_str(), &freshReply().messages);
    const std::vector<std::string> chosen = takeChosen(*page);
    Volume* volume = changingVolume(*page, report);
    std::vector<EntryId> files;
    if (volume == nullptr || !matchingFiles(*volume, chosen, report, files))
        return report.exitStatus();
    for (const EntryId file : files)
        if (const Status status = volume->remove(file, ChangePolicy{false, force != 0}); !status.ok())
            return refuse(*volume, report, nullptr, status, "nothing was changed");
    return commit(*volume, report);
}

// Renames the one file that old names to now; a file of that name is not replaced.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_rename(PageVolume* page, const char* old, const char* now, int force)
{
    Reporter report(page->name.c_str(), &freshReply().messages);
    Volume* volume = changingVolume(*page, report);
    std::vector<EntryId> files;
    if (volume == nullptr || !matchingFiles(*volume, {old}, report, files))
        return report.exitStatus();
    Status status;
    Rad50Word name[2] = {0, 0};
    Rad50Word type = 0;
    if (files.size() > 1) {
        status = statusOf(StatusCode::ManyMatch);
        status.text = old;
        status.numbers[0] = files.size();
    } else if (!parseFileName(now, name, type)) {
        status = statusOf(StatusCode::NotAName);
        status.text = now;
    } else {
        status = volume->rename(files[0], name, type, ChangePolicy{false, force != 0});
    }
    if (!status.ok())
        return refuse(*volume, report, nullptr, status, "nothing was changed");
    return commit(*volume, report);
}

// Protects the chosen files, or unprotects them.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_protect(PageVolume* page, int protect)
{
    Reporter report(page->name.c_str(), &freshReply().messages);
    const std::vector<std::string> chosen = takeChosen(*page);
    Volume* volume = changingVolume(*page, report);
    std::vector<EntryId> files;
    if (volume == nullptr || !matchingFiles(*volume, chosen, report, files))
        return report.exitStatus();
    for (const EntryId file : files)
        if (const Status status = volume->protect(file, protect != 0); !status.ok())
            return refuse(*volume, report, nullptr, status, "nothing was changed");
    return commit(*volume, report);
}

// Moves the files down so that the free blocks are one area at the end.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_squeeze(PageVolume* page)
{
    Reporter report(page->name.c_str(), &freshReply().messages);
    Volume* volume = changingVolume(*page, report);
    if (volume == nullptr)
        return report.exitStatus();
    if (reportPageStatus(report, volume->squeeze()) != ExitSuccess)
        return report.exitStatus();
    return commit(*volume, report);
}

// Makes the volume bootable: the monitor file's secondary bootstrap and the handler's primary
// one (null: the device's handler), as rt11vol boot writes them.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_boot(PageVolume* page, const char* monitor, const char* handler)
{
    Reporter report(page->name.c_str(), &freshReply().messages);
    Volume* volume = changingVolume(*page, report);
    if (volume == nullptr)
        return report.exitStatus();
    if (const Status status = volume->boot(monitor, handler); !status.ok()) {
        std::string words = pageWordsOf(status);
        if (status.code == StatusCode::BadHandlerName)
            words = std::string("the handler ") + handler + ": " + words;
        report.trouble("%s; nothing was written", words.c_str());
        volume->discard();
        return report.exitStatus();
    }
    return commit(*volume, report);
}

// The handler file that rt11vol_boot takes for the monitor when none is given, into the
// reply's list.
extern "C" EMSCRIPTEN_KEEPALIVE void rt11vol_boot_handler(PageVolume* page, const char* monitor)
{
    PageReply& answer = freshReply();
    Rad50Word name[2] = {0, 0};
    Rad50Word type = 0;
    if (parseFileName(monitor, name, type))
        answer.list = bootHandlerFileOf(page->volume->medium(), nullptr, name);
}
