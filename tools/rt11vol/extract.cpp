// SPDX-License-Identifier: MIT
// extract.cpp - rt11vol extract and cat: a file's bytes out of the image, exactly, into a new
// host file in the folder (dated with its RT-11 date) or to standard output.
#include "commands.h"
#include "file_names.h"
#include "platform.h"
#include "text_output.h"

#include <cerrno>
#include <cstring>

using namespace rt11vol;

namespace {

constexpr long long BlockBytes = BlockSize;

const unsigned char zeroBlock[BlockSize] = {};

// Blocks that could not be read, gathered into runs so that a bad stretch is one line.
class ReadFailures {
public:
    ReadFailures(Volume& volume, const char* name) : volume_(volume), name_(name) {}
    ~ReadFailures() { flush(); }

    void add(long long block, int error)
    {
        if (count_ > 0 && block == last_ + 1 && error == error_) {
            last_ = block;
            return;
        }
        flush();
        first_ = last_ = block;
        error_ = error;
        count_ = 1;
    }

private:
    void flush()
    {
        if (count_ == 0)
            return;
        reportTrouble(volume_, "%s: blocks %lld to %lld could not be read (%s); written as zeros", name_,
                      first_, last_, error_ != 0 ? errorText(error_) : "the image ended early");
        count_ = 0;
    }

    Volume& volume_;
    const char* name_;
    long long first_ = 0;
    long long last_ = 0;
    int error_ = 0;
    int count_ = 0;
};

// Writes count zero bytes; 0 or an errno.
int writeZeros(HostFile& file, long long count)
{
    while (count > 0) {
        const std::size_t piece = std::size_t(count < BlockBytes ? count : BlockBytes);
        if (const int error = writeHostFile(file, zeroBlock, piece))
            return error;
        count -= static_cast<long long>(piece);
    }
    return 0;
}

// Writes the entry's length x 512 bytes to the file: what the image holds exactly, zeros for
// blocks that cannot be read and for blocks beyond the image's end, each reported. Returns 0,
// or the errno of a write that failed, which leaves the file incomplete.
int copyEntryData(Volume& volume, const VolumeEntry& entry, const char* name, HostFile& file,
                  bool canExtend)
{
    const long long start = static_cast<long long>(entry.startBlock) * BlockBytes;
    const long long total = static_cast<long long>(entry.length) * BlockBytes;
    const long long imageSize = volume.image.size;
    const long long present = start >= imageSize ? 0 : (imageSize - start < total ? imageSize - start : total);

    ReadFailures failures(volume, name);
    long long done = 0;
    while (done < present) {
        const CopyResult copy = copyFromImage(volume.image, start + done, present - done, file);
        done += copy.copied;
        if (done >= present)
            break;
        if (copy.failedSide == CopySide::Write)
            return copy.errorNumber != 0 ? copy.errorNumber : EIO;
        // The block that failed gets zeros for the rest of it; the next block is read from its own place.
        const long long block = done / BlockBytes;
        const long long blockEnd = (block + 1) * BlockBytes < present ? (block + 1) * BlockBytes : present;
        if (const int error = writeZeros(file, blockEnd - done))
            return error;
        failures.add(block, copy.errorNumber);
        done = blockEnd;
    }
    if (present < total) {
        const int error = canExtend ? extendHostFile(file, total) : writeZeros(file, total - present);
        if (error != 0)
            return error;
        reportTrouble(volume, "%s: blocks %lld to %lld of its %u lie beyond the end of the image; written as zeros",
                      name, present / BlockBytes, total / BlockBytes - 1, unsigned(entry.length));
    }
    return 0;
}

bool chosen(const VolumeEntry& entry, const ExtractOptions& options)
{
    if (options.nameCount == 0)
        return true;
    for (int i = 0; i < options.nameCount; ++i)
        if (nameMatches(options.names[i], entry))
            return true;
    return false;
}

// The host names taken so far, each with the entry that took it, so that of two entries with
// one name the first wins. An open-addressed table twice as large as a directory can be, so
// that a lookup costs a hash and a comparison or two, not a pass over every name before.
class TakenNames {
public:
    // The entry that took the name, or -1; a name not taken yet is taken by this entry.
    int take(const FileName& name, int entry)
    {
        std::size_t slot = hash(name) & (Slots - 1);
        while (entries_[slot] != 0) {
            if (std::strcmp(names_[slot], name) == 0)
                return entries_[slot] - 1;
            slot = (slot + 1) & (Slots - 1);
        }
        std::memcpy(names_[slot], name, sizeof name);
        entries_[slot] = entry + 1;
        return -1;
    }

private:
    static constexpr std::size_t Slots = 8192;
    static_assert(Slots >= 2 * MaxVolumeEntries && (Slots & (Slots - 1)) == 0, "room to spare, a power of two");

    static std::size_t hash(const char* name)
    {
        std::size_t value = 2166136261u;
        for (const char* c = name; *c != '\0'; ++c)
            value = (value ^ static_cast<unsigned char>(*c)) * 16777619u;
        return value;
    }

    FileName names_[Slots];
    int entries_[Slots];  // the entry's index plus 1; 0 for a free slot
};

TakenNames takenNames;

void refuseExisting(Volume& volume, const char* name, const HostFile& file, const ExtractOptions& options)
{
    switch (file.replaced) {
    case NameHolds::Folder:
        reportTrouble(volume, "%s: a folder of that name is in the way; not written", name);
        return;
    case NameHolds::RegularFile:
    case NameHolds::Link:
        if (options.force)
            reportTrouble(volume, "%s: exists, and the image's own identity cannot be read, so it is not replaced",
                          name);
        else
            reportTrouble(volume, "%s: exists; not replaced (--force replaces it)", name);
        return;
    case NameHolds::Other:
    case NameHolds::Nothing:
    case NameHolds::Unknown:
        break;
    }
    reportTrouble(volume, "%s: something that is not a regular file is in the way; not written", name);
}

void extractEntry(Volume& volume, const VolumeEntry& entry, const char* name, const HostFolder& folder,
                  const ExtractOptions& options)
{
    HostFile file;
    switch (createHostFile(folder, name, options.force, volume.image.identity, file)) {
    case Creation::Created:
        break;
    case Creation::Exists:
        refuseExisting(volume, name, file, options);
        return;
    case Creation::IsImage:
        reportTrouble(volume, "%s: is the image itself; not written", name);
        return;
    case Creation::Failed:
        reportTrouble(volume, "%s: cannot create: %s", name, errorText(file.errorNumber));
        return;
    }

    int error = copyEntryData(volume, entry, name, file, true);
    // The times go on the open file after its last write; a file without a date keeps the time of now.
    const VolumeDate date = decodeVolumeDate(entry.date);
    if (error == 0 && date.state == DateState::Valid) {
        const std::time_t noon = localNoon(date.date.year, date.date.month, date.date.day);
        const int timeError = noon == static_cast<std::time_t>(-1) ? EOVERFLOW : setHostFileTime(file, noon);
        if (timeError != 0)
            reportTrouble(volume, "%s: cannot set its time: %s", name, errorText(timeError));
    }
    const int closeError = closeHostFile(file);
    if (error == 0)
        error = closeError;
    if (error != 0) {
        // An incomplete file would pass for the real one: it goes.
        removeHostFile(folder, name);
        reportTrouble(volume, "%s: cannot write: %s; removed", name, errorText(error));
        return;
    }
    if (options.verbose) {
        outText(name);
        outChar('\n');
    }
}

} // namespace

int extractFiles(Volume& volume, const ExtractOptions& options)
{
    reportWalkProblems(volume);
    HostFolder folder;
    if (const int error = openHostFolder(options.folder, folder)) {
        reportTrouble(volume, "%s: cannot open the folder: %s", options.folder, errorText(error));
        return volume.exitStatus;
    }

    for (int i = 0; i < volume.entryCount; ++i) {
        const VolumeEntry& entry = volume.entries[i];
        if (entry.kind != EntryKind::Permanent || !chosen(entry, options))
            continue;
        char place[48];
        describePlace(entry, place, sizeof place);
        FileName name;
        hostNameOf(entry, options.lowerCase, name);
        if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || hostAltersName(name)) {
            reportTrouble(volume, "%s: the name \"%s\" cannot be a file's name; skipped", place, name);
            continue;
        }
        if (hostReservesName(name)) {
            reportTrouble(volume, "%s: a name that Windows reserves for a device; not written "
                                  "(rt11vol cat writes the file to standard output)", name);
            continue;
        }
        const int first = takenNames.take(name, i);
        if (first >= 0) {
            char firstPlace[48];
            describePlace(volume.entries[first], firstPlace, sizeof firstPlace);
            reportTrouble(volume, "%s: %s again; the file at %s has that name, and it is the one extracted",
                          place, name, firstPlace);
            continue;
        }
        extractEntry(volume, entry, name, folder, options);
    }
    closeHostFolder(folder);

    for (int n = 0; n < options.nameCount; ++n) {
        bool any = false;
        for (int i = 0; i < volume.entryCount && !any; ++i)
            any = volume.entries[i].kind == EntryKind::Permanent && nameMatches(options.names[n], volume.entries[i]);
        if (!any)
            reportTrouble(volume, "no file matches \"%s\"", options.names[n]);
    }
    if (!flushOutput())
        reportTrouble(volume, "cannot write to standard output");
    return volume.exitStatus;
}

int catFile(Volume& volume, const char* pattern)
{
    reportWalkProblems(volume);
    for (int i = 0; i < volume.entryCount; ++i) {
        const VolumeEntry& entry = volume.entries[i];
        if (entry.kind != EntryKind::Permanent || !nameMatches(pattern, entry))
            continue;
        FileName name;
        hostNameOf(entry, false, name);
        flushOutput();
        HostFile out = standardOutputFile();
        if (const int error = copyEntryData(volume, entry, name, out, false))
            reportTrouble(volume, "%s: cannot write to standard output: %s", name, errorText(error));
        return volume.exitStatus;
    }
    reportTrouble(volume, "no file matches \"%s\"", pattern);
    return volume.exitStatus;
}
