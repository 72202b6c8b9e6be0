// SPDX-License-Identifier: MIT
// extract.cpp - rt11vol extract and cat: a file's bytes out of the image, exactly, into a new
// host file in the folder (dated with its RT-11 date) or to standard output.
#include "commands.h"
#include "platform.h"

#include <cerrno>
#include <cstring>
#include <vector>

using namespace rt11vol;

namespace {

constexpr long long BlockBytes = BlockSize;

const unsigned char zeroBlock[BlockSize] = {};

// Blocks that could not be read, or lie beyond the image's end, gathered into runs so that a
// bad stretch is one line.
class ReadFailures {
public:
    ReadFailures(Reporter& report, const char* name, unsigned length) : report_(report), name_(name), length_(length) {}
    ~ReadFailures() { flush(); }

    void add(long long block, int error, long long count = 1)
    {
        if (count_ > 0 && block == last_ + 1 && error == error_) {
            last_ = block + count - 1;
            return;
        }
        flush();
        first_ = block;
        last_ = block + count - 1;
        error_ = error;
        count_ = 1;
    }

private:
    void flush()
    {
        if (count_ == 0)
            return;
        if (error_ == 0)
            report_.trouble("%s: blocks %lld to %lld of its %u lie beyond the end of the image; written as zeros",
                            name_, first_, last_, length_);
        else
            report_.trouble("%s: blocks %lld to %lld could not be read (%s); written as zeros", name_, first_, last_,
                            readErrorText(error_));
        count_ = 0;
    }

    Reporter& report_;
    const char* name_;
    unsigned length_;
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

// Copies the entry's blocks from a file that holds them in order, straight from file to file.
int copyInPlace(Run& run, const VolumeEntry& entry, const FileExtent& extent, ReadFailures& failures, HostFile& file,
                bool canExtend)
{
    const long long total = static_cast<long long>(entry.length) * BlockBytes;
    const long long start = static_cast<long long>(extent.offset);
    const long long present = static_cast<long long>(extent.present);
    long long done = 0;
    while (done < present) {
        const CopyResult copy = copyFromFile(run.copier, extent.descriptor, start + done, present - done, file);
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
        failures.add(present / BlockBytes, 0, total / BlockBytes - present / BlockBytes);
    }
    return 0;
}

// Copies the entry's blocks through the volume's image, a buffer at a time: the sectors of a
// floppy, bytes unpacked from a container. A block that is not whole is written as the image
// reads it (zeros where it has nothing) and reported.
int copyThroughImage(Run& run, const VolumeEntry& entry, ReadFailures& failures, HostFile& file)
{
    constexpr std::uint32_t BufferBlocks = sizeof run.copier.buffer / BlockSize;
    const std::uint64_t imageEnd = run.image().size / std::uint64_t(BlockSize);
    std::uint32_t block = 0;
    while (block < entry.length) {
        const std::uint32_t count = entry.length - block < BufferBlocks ? entry.length - block : BufferBlocks;
        const std::uint32_t at = entry.startBlock + block;
        const Transfer read = readBlocks(run.image(), at, count, run.copier.buffer);
        const std::uint32_t whole = std::uint32_t(read.bytes / std::size_t(BlockSize));
        const std::uint32_t written = whole < count ? whole + 1 : count;
        if (const int error = writeHostFile(file, run.copier.buffer, std::size_t(written) * std::size_t(BlockSize)))
            return error;
        if (whole < count) {
            // Past the image's end, the rest is zeros alike.
            if (read.error == 0 && at + whole >= imageEnd) {
                const long long rest = static_cast<long long>(entry.length - block - whole);
                if (const int error = writeZeros(file, (rest - 1) * BlockBytes))
                    return error;
                failures.add(block + whole, 0, rest);
                return 0;
            }
            failures.add(block + whole, read.error);
        }
        block += written;
    }
    return 0;
}

// A text file as the host keeps it: CR LF as LF, and the NULs that pad the last block and a
// ^Z that ends the text left out.
void asHostText(std::vector<std::uint8_t>& bytes)
{
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0)
        --end;
    if (end > 0 && bytes[end - 1] == 0x1a)
        --end;
    std::size_t out = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (bytes[i] == '\r' && i + 1 < end && bytes[i + 1] == '\n')
            continue;
        bytes[out++] = bytes[i];
    }
    bytes.resize(out);
}

// The entry's bytes as text: read whole (a file is at most 32 MiB), then written in one piece.
int copyEntryText(Run& run, const VolumeEntry& entry, ReadFailures& failures, HostFile& file)
{
    std::vector<std::uint8_t> bytes(std::size_t(entry.length) * BlockSize, 0);
    for (std::uint32_t block = 0; block < entry.length;) {
        const Transfer read = readBlocks(run.image(), entry.startBlock + block, entry.length - block,
                                         bytes.data() + std::size_t(block) * BlockSize);
        const std::uint32_t whole = std::uint32_t(read.bytes / std::size_t(BlockSize));
        if (block + whole >= entry.length)
            break;
        failures.add(block + whole, read.error);
        block += whole + 1;
    }
    asHostText(bytes);
    return bytes.empty() ? 0 : writeHostFile(file, bytes.data(), bytes.size());
}

// Writes the entry's length x 512 bytes to the file: what the image holds exactly, zeros for
// blocks that cannot be read and for blocks beyond the image's end, each reported. Returns 0,
// or the errno of a write that failed, which leaves the file incomplete.
int copyEntryData(Run& run, const VolumeEntry& entry, const char* name, HostFile& file, bool canExtend, bool text)
{
    ReadFailures failures(run.report, name, entry.length);
    if (text)
        return copyEntryText(run, entry, failures, file);
    FileExtent extent{-1, 0, 0};
    if (fileExtentOf(run.image(), entry.startBlock, entry.length, extent))
        return copyInPlace(run, entry, extent, failures, file, canExtend);
    return copyThroughImage(run, entry, failures, file);
}

void refuseExisting(Reporter& report, const char* name, const HostFile& file, const ExtractOptions& options)
{
    switch (file.replaced) {
    case NameHolds::Folder:
        report.trouble("%s: a folder of that name is in the way; not written", name);
        return;
    case NameHolds::RegularFile:
    case NameHolds::Link:
        if (!options.force)
            report.trouble("%s: exists; not replaced (--force replaces it)", name);
        else if (file.errorNumber != 0)
            report.trouble("%s: a link whose target cannot be looked up (%s) might lead to the image, so it is not "
                           "replaced",
                           name, errorText(file.errorNumber));
        else
            report.trouble("%s: exists, and the image's own identity cannot be read, so it is not replaced", name);
        return;
    case NameHolds::Unknown:
        report.trouble("%s: something is in the way that cannot be looked up (%s); not written", name,
                       errorText(file.errorNumber));
        return;
    case NameHolds::Other:
    case NameHolds::Nothing:
        break;
    }
    report.trouble("%s: something that is not a regular file is in the way; not written", name);
}

void extractEntry(Run& run, const VolumeEntry& entry, const char* name, const HostFolder& folder,
                  const ExtractOptions& options)
{
    Reporter& report = run.report;
    HostFile file;
    const Replacing replacing = options.force ? Replacing::ByNewFile : Replacing::Never;
    switch (createHostFile(folder, name, replacing, run.host().identity, file)) {
    case Creation::Created:
        break;
    case Creation::Exists:
        refuseExisting(report, name, file, options);
        return;
    case Creation::IsImage:
        report.trouble("%s: is the image itself; not written", name);
        return;
    case Creation::Failed:
        report.trouble("%s: cannot create: %s", name, errorText(file.errorNumber));
        return;
    }

    int error = copyEntryData(run, entry, name, file, true, options.text);
    // The times go on the open file after its last write; a file without a date keeps the time of now.
    const VolumeDate date = decodeVolumeDate(entry.date);
    if (error == 0 && date.state == DateState::Valid) {
        const std::time_t noon = localNoon(date.date.year, date.date.month, date.date.day);
        const int timeError = noon == static_cast<std::time_t>(-1) ? EOVERFLOW : setHostFileTime(file, noon);
        if (timeError != 0)
            report.trouble("%s: cannot set its time: %s", name, errorText(timeError));
    }
    const int closeError = closeHostFile(file);
    if (error == 0)
        error = closeError;
    if (error != 0) {
        // An incomplete file would pass for the real one: it goes, or is said to be there.
        if (const int removeError = removeHostFile(folder, name))
            report.trouble("%s: could not be written whole (%s), and could not be removed (%s)", name,
                           errorText(error), errorText(removeError));
        else
            report.trouble("%s: cannot write: %s; removed", name, errorText(error));
        return;
    }
    if (options.verbose) {
        run.out.text(name);
        run.out.character('\n');
    }
}

} // namespace

void forEachExtracted(Reporter& report, const Volume& volume, NameTable& names, const ExtractOptions& options,
                      ExtractedVisitor write, void* context)
{
    const EntryRange entries = volume.entries();
    FileChoice choice;
    choice.choose(entries, options.names, options.nameCount);
    for (int i = 0; i < int(entries.last - entries.first); ++i) {
        const VolumeEntry& entry = entries.first[i];
        if (entry.kind != EntryKind::Permanent || (options.nameCount > 0 && !choice.chosen(i)))
            continue;
        char place[48];
        describePlace(entry, place, sizeof place);
        FileName name;
        hostNameOf(entry, options.lowerCase, name);
        if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || hostAltersName(name)) {
            report.trouble("%s: the name \"%s\" cannot be a file's name; skipped", place, name);
            continue;
        }
        if (hostReservesName(name)) {
            report.trouble("%s: a name that Windows reserves for a device; not written "
                           "(rt11vol cat writes the file to standard output)",
                           name);
            continue;
        }
        const int first = names.take(name, i);
        if (first >= 0) {
            char firstPlace[48];
            describePlace(entries.first[first], firstPlace, sizeof firstPlace);
            report.trouble("%s: %s again; the file at %s has that name, and it is the one extracted", place, name,
                           firstPlace);
            continue;
        }
        write(context, entry, name);
    }
    reportUnmatchedNames(report, choice, options.names, options.nameCount);
}

int extractFiles(Run& run, const ExtractOptions& options)
{
    Reporter& report = run.report;
    reportProblems(run);
    HostFolder folder;
    // A folder that is missing is made, with those on the way to it.
    int error = openHostFolder(options.folder, folder);
    if (error == ENOENT) {
        error = makeHostFolders(options.folder);
        if (error == 0)
            error = openHostFolder(options.folder, folder);
    }
    if (error != 0) {
        report.trouble("%s: cannot open the folder: %s", options.folder, errorText(error));
        return report.exitStatus();
    }
    struct Extracting {
        Run& run;
        const HostFolder& folder;
        const ExtractOptions& options;
    } extracting{run, folder, options};
    forEachExtracted(report, run.volume(), run.names, options,
                     [](void* context, const VolumeEntry& entry, const char* name) {
                         const Extracting& to = *static_cast<Extracting*>(context);
                         extractEntry(to.run, entry, name, to.folder, to.options);
                     },
                     &extracting);
    closeHostFolder(folder);
    if (!run.out.flush())
        report.trouble("cannot write to standard output");
    return report.exitStatus();
}

int catFile(Run& run, const char* pattern, bool text)
{
    reportProblems(run);
    for (const VolumeEntry& entry : run.entries()) {
        if (entry.kind != EntryKind::Permanent || !nameMatches(pattern, entry))
            continue;
        FileName name;
        hostNameOf(entry, false, name);
        run.out.flush();
        HostFile out = standardOutputFile();
        if (const int error = copyEntryData(run, entry, name, out, false, text))
            run.report.trouble("%s: cannot write to standard output: %s", name, errorText(error));
        return run.report.exitStatus();
    }
    run.report.trouble("no file matches \"%s\"", pattern);
    return run.report.exitStatus();
}
