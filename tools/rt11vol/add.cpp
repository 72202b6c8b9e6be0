// SPDX-License-Identifier: MIT
// add.cpp - rt11vol add: host files put on the volume, each into the smallest empty area that
// holds it, in one change. A file of a name already there is an error unless --replace; the
// new copy is then written first, and the old one freed in the same change.
#include "commands.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

using namespace rt11vol;

bool parseDate(const char* text, CalendarDate& date);

DateWord addedFileDate(const Reporter& report, const char* name, const CalendarDate& date)
{
    DateWord word = 0;
    if (!encodeVolumeDate(date, word))
        report.note("%s: its date %04d-%02d-%02d is outside 1972 to 2099; it gets no date", name, date.year, date.month,
                    date.day);
    return word;
}

void shortenedName(const char* hostName, const std::unordered_set<std::uint64_t>& taken, Rad50Word (&name)[2],
                   Rad50Word& type)
{
    const ShortName base = shortNameOf(hostName);
    for (unsigned number = 0;; ++number) {
        FileName text;
        numberedName(base, number, text);
        if (parseFileName(text, name, type) && taken.count(nameKeyOf(name[0], name[1], type)) == 0)
            return;
    }
}

namespace {

struct AddedFile {
    const char* source;  // the operand: a path, or - for standard input
    char name[NameBufferSize];
    bool shortened;      // --shorten made its name
    DirectoryEntry entry;
    std::vector<std::uint8_t> bytes;
    std::uint32_t start;
};

// The last part of a path.
const char* baseName(const char* path)
{
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\')
            base = c + 1;
    return base;
}

// The file's date: as the options say, or its modification date in local time.
DateWord dateFor(Run& run, const ChangeOptions& options, const AddedFile& file, std::time_t modified)
{
    CalendarDate date{};
    if (options.date != nullptr && std::strcmp(options.date, "none") == 0)
        return 0;
    const bool fromFile = options.date == nullptr || std::strcmp(options.date, "file") == 0;
    if (fromFile) {
        localDateOf(modified, date.year, date.month, date.day);
    } else {
        parseDate(options.date, date);
    }
    return addedFileDate(run.report, file.name, date);
}

void cannotRead(Run& run, const AddedFile& file, int error)
{
    run.report.trouble("%s: cannot read: %s", file.source,
                       error == EFBIG    ? "larger than a volume can hold"
                       : error == EINVAL ? "not a regular file"
                                         : errorText(error));
}

// Names the file and looks at its size, without reading it; false after saying why. The names
// taken (the volume's and those given so far) are for --shorten.
bool nameFile(Run& run, const ChangeOptions& options, const std::unordered_set<std::uint64_t>& taken, AddedFile& file)
{
    Reporter& report = run.report;
    const char* rt11Name = options.name != nullptr ? options.name : baseName(file.source);
    if (std::strcmp(file.source, "-") == 0 && options.name == nullptr) {
        report.trouble("-: standard input needs a name on the volume: give one with --name");
        return false;
    }
    Rad50Word name[2] = {0, 0};
    Rad50Word type = 0;
    file.shortened = false;
    if (!parseFileName(rt11Name, name, type)) {
        if (!options.shorten || options.name != nullptr) {
            report.trouble("%s: \"%s\" is not an RT-11 name (%s); give one with --name, or let --shorten make one",
                           file.source, rt11Name, Rt11NameRule);
            return false;
        }
        shortenedName(rt11Name, taken, name, type);
        file.shortened = true;
    }
    // Standard input is as long as it turns out to be; a file has its size now.
    std::uint64_t size = 0;
    if (std::strcmp(file.source, "-") != 0) {
        if (const int error = sizeOfHostFile(file.source, size)) {
            cannotRead(run, file, error);
            return false;
        }
        if (size > MostFileBytes) {
            cannotRead(run, file, EFBIG);
            return false;
        }
    }
    const auto blocks = static_cast<std::uint16_t>((size + BlockSize - 1) / BlockSize);
    file.entry = DirectoryEntry{Permanent, {name[0], name[1]}, type, blocks, 0, 0};
    hostNameOf(file.entry, false, file.name);
    return true;
}

// Reads the file; false after saying why.
bool readFile(Run& run, const ChangeOptions& options, AddedFile& file)
{
    std::time_t modified = std::time(nullptr);
    const int error = std::strcmp(file.source, "-") == 0 ? readStandardInput(file.bytes, MostFileBytes)
                                                         : readHostFile(file.source, file.bytes, MostFileBytes, modified);
    if (error != 0) {
        cannotRead(run, file, error);
        return false;
    }
    if (options.text)
        file.bytes = asRt11Text(file.bytes.data(), file.bytes.size());
    if (file.bytes.size() > MostFileBytes) {
        cannotRead(run, file, EFBIG);
        return false;
    }
    const auto blocks = static_cast<std::uint16_t>((file.bytes.size() + BlockSize - 1) / BlockSize);
    // The last block is padded with zeros (NULs, for text).
    file.bytes.resize(std::size_t(blocks) * BlockSize, 0);
    file.entry.length = blocks;
    file.entry.date = dateFor(run, options, file, modified);
    return true;
}

// Plans the files, in their order, onto the session: each into the smallest empty area that
// holds it, the files they replace freed by the commit; by their sizes alone, before they are
// read, or with their bytes. False after saying why not.
bool planFiles(Run& run, const ChangeOptions& options, std::vector<std::unique_ptr<AddedFile>>& files, bool bySize)
{
    Volume& volume = run.volume();
    for (auto& file : files) {
        const DirectoryEntry& words = file->entry;
        const std::size_t size = bySize ? std::size_t(words.length) * BlockSize : file->bytes.size();
        const NewFile added{{words.name[0], words.name[1]}, words.type, bySize ? nullptr : file->bytes.data(), size,
                            words.date, false, false};
        EntryId id = NoEntry;
        const Status status = volume.add(added, ChangePolicy{options.replace, options.force}, &id);
        if (!status.ok()) {
            const char* hint = status.code == StatusCode::Exists      ? " (--replace replaces it)"
                               : status.code == StatusCode::Protected ? " (--force replaces it all the same)"
                                                                      : "";
            run.report.trouble("%s: %s; nothing was written%s", file->source, wordsOf(status).c_str(), hint);
            volume.discard();
            return false;
        }
        volume.plannedStart(id, file->start);
    }
    return true;
}

// The names that --shorten made, as "NAME.TYP <- host name".
void sayShortenedNames(Run& run, const std::vector<std::unique_ptr<AddedFile>>& files)
{
    for (const auto& file : files)
        if (file->shortened) {
            run.out.text(file->name);
            run.out.text(" <- ");
            run.out.text(file->source);
            run.out.character('\n');
        }
}

// Says what a dry run would do, or commits the change and names the files added.
int writeFiles(Run& run, const ChangeOptions& options, const std::vector<std::unique_ptr<AddedFile>>& files)
{
    Reporter& report = run.report;
    if (options.dryRun) {
        sayShortenedNames(run, files);
        for (const auto& file : files) {
            run.out.text("would add ");
            run.out.text(file->name);
            run.out.text(": ");
            run.out.number(file->entry.length);
            run.out.text(" blocks at block ");
            run.out.number(file->start);
            run.out.character('\n');
        }
    } else {
        if (commitPlan(run) != ExitSuccess)
            return report.exitStatus();
        sayShortenedNames(run, files);
        if (options.verbose)
            for (const auto& file : files) {
                run.out.text(file->name);
                run.out.character('\n');
            }
    }
    if (!run.out.flush())
        report.trouble("cannot write to standard output");
    return report.exitStatus();
}

} // namespace

int addFiles(Run& run, const ChangeOptions& options)
{
    Reporter& report = run.report;
    CalendarDate asked{};
    if (options.date != nullptr && std::strcmp(options.date, "file") != 0 && std::strcmp(options.date, "none") != 0 &&
        !parseDate(options.date, asked)) {
        report.failure("--date %s: YYYY-MM-DD, today, file or none", options.date);
        return report.exitStatus();
    }
    std::vector<std::unique_ptr<AddedFile>> files;
    std::unordered_set<std::uint64_t> given;
    // What a short name must not be: a name on the volume, or one given already.
    std::unordered_set<std::uint64_t> taken;
    if (options.shorten)
        for (const VolumeEntry& entry : run.entries())
            if (entry.kind == EntryKind::Permanent)
                taken.insert(nameKeyOf(entry.name[0], entry.name[1], entry.type));
    for (int i = 0; i < options.operandCount; ++i) {
        auto file = std::make_unique<AddedFile>();
        file->source = options.operands[i];
        if (!nameFile(run, options, taken, *file))
            return report.exitStatus();
        taken.insert(nameKeyOf(file->entry.name[0], file->entry.name[1], file->entry.type));
        if (!given.insert(nameKeyOf(file->entry.name[0], file->entry.name[1], file->entry.type)).second) {
            report.trouble("%s: %s is given twice; nothing was written", file->source, file->name);
            return report.exitStatus();
        }
        files.push_back(std::move(file));
    }
    // Room for the files by their sizes, before any is read: a file never shrinks on the volume,
    // so what does not fit now never will, and what is read is at most what the volume takes.
    if (!planFiles(run, options, files, true))
        return report.exitStatus();
    run.volume().discard();
    for (auto& file : files)
        if (!readFile(run, options, *file))
            return report.exitStatus();
    if (!planFiles(run, options, files, false))
        return report.exitStatus();
    return writeFiles(run, options, files);
}

