// SPDX-License-Identifier: MIT
// convert.cpp - rt11vol convert: the chosen volume written to a new image file in another form:
// blocks in order, a floppy in physical order, an ImageDisk file, with an emulator's trailer,
// or compressed. The new file is written beside its name and renamed into place once it is on
// the disk, so that a failure leaves nothing; it never replaces the image, nor anything unless
// --force.
#include "commands.h"

#include <rt11vol/version.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace rt11vol;

namespace {

struct Form {
    const char* name;
    const char* suffix;  // of OUT's name that asks for it
    ImageForm image;
    Container container;
};

const Form Forms[] = {
    {"logical", nullptr, ImageForm::Logical, Container::None},
    {"rx01", nullptr, ImageForm::Rx01, Container::None},
    {"rx02", nullptr, ImageForm::Rx02, Container::None},
    {"rx50", nullptr, ImageForm::Rx50, Container::None},
    {"imd", ".imd", ImageForm::ImageDisk, Container::None},
    {"gz", ".gz", ImageForm::Logical, Container::Gzip},
    {"xz", ".xz", ImageForm::Logical, Container::Xz},
    {"zst", ".zst", ImageForm::Logical, Container::Zstd},
    {"bz2", ".bz2", ImageForm::Logical, Container::Bzip2},
};

bool endsWith(const char* text, const char* suffix)
{
    const std::size_t length = std::strlen(text);
    const std::size_t tail = std::strlen(suffix);
    if (length < tail)
        return false;
    for (std::size_t i = 0; i < tail; ++i)
        if (std::tolower(static_cast<unsigned char>(text[length - tail + i])) != suffix[i])
            return false;
    return true;
}

// The form --to names, or OUT's suffix asks for: logical unless it says otherwise.
const Form* formOf(const ConvertOptions& options)
{
    for (const Form& form : Forms) {
        if (options.to != nullptr ? std::strcmp(options.to, form.name) == 0
                                  : form.suffix != nullptr && endsWith(options.out, form.suffix))
            return &form;
    }
    return options.to != nullptr ? nullptr : &Forms[0];
}

// The volume's blocks, each read through the medium; a block that cannot be read is zeros,
// and is said, with what comes of it. What lies past the image's end reads as zeros, as a
// note says. False when a block could not be read.
bool readVolume(Reporter& report, const Volume& session, std::vector<std::uint8_t>& volume, const char* outcome)
{
    const Medium& medium = session.medium();
    const std::uint64_t blocks = medium.volumeBlocks;
    volume.assign(std::size_t(blocks) * BlockSize, 0);
    bool whole = true;
    bool pastEnd = false;
    std::uint64_t badFrom = 0;
    int badError = 0;
    bool inBad = false;
    auto endBad = [&](std::uint64_t to) {
        if (inBad)
            report.trouble("blocks %llu to %llu could not be read (%s); %s", static_cast<unsigned long long>(badFrom),
                           static_cast<unsigned long long>(to - 1), readErrorText(badError), outcome);
        inBad = false;
    };
    constexpr std::uint32_t Chunk = 64;
    for (std::uint64_t block = 0; block < blocks;) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(Chunk, blocks - block));
        std::uint8_t* into = volume.data() + block * BlockSize;
        if (readBlocks(medium.volume, std::uint32_t(block), count, into).bytes == std::size_t(count) * BlockSize) {
            endBad(block);
            block += count;
            continue;
        }
        // Block by block, to find which cannot be read.
        for (std::uint32_t k = 0; k < count; ++k, ++block) {
            const BlockRead read = readVolumeBlock(medium, std::uint32_t(block), into + std::size_t(k) * BlockSize);
            pastEnd = pastEnd || read.pastEnd;
            if (read.error == 0) {
                endBad(block);
                continue;
            }
            std::memset(into + std::size_t(k) * BlockSize, 0, BlockSize);
            whole = false;
            if (!inBad) {
                inBad = true;
                badFrom = block;
                badError = read.error;
            }
        }
    }
    endBad(blocks);
    if (pastEnd)
        noteImageEnd(report, medium);
    return whole;
}

// Says what of the image's track 0 the form leaves out, if anything but zeros; a track 0
// that the form keeps but could not be read is written as zeros, and said.
void reportTrackZero(Reporter& report, const Medium& medium, const MediumExtras& extras, int error, const Form& form)
{
    if (keepsTrackZero(extras, form.image, medium.volumeBlocks)) {
        if (error != 0)
            report.trouble("track 0 could not be read (%s); written as zeros", errorText(error));
        return;
    }
    const std::vector<std::uint8_t>& track = extras.trackZero;
    const auto left = track.size() - std::size_t(std::count(track.begin(), track.end(), 0));
    if (left > 0)
        report.note("track 0 of the %s floppy holds %llu bytes other than zero, outside the volume; the new "
                    "image (%s) has no place for them, so they are left out",
                    orderName(extras.order), static_cast<unsigned long long>(left), form.name);
}

// Why nothing was written over what is at OUT: without --force, anything; with it, anything
// but a regular file.
void reportInTheWay(Reporter& report, const char* out, bool force)
{
    if (force)
        report.trouble("%s is not a regular file; nothing was written (--force replaces only a regular file)", out);
    else
        report.trouble("%s is there already; nothing was written (--force replaces it)", out);
}

} // namespace

bool encodeConversion(Reporter& report, const Volume& session, const ConvertOptions& options,
                      std::vector<std::uint8_t>& bytes)
{
    const Form& form = *formOf(options);
    const Medium& medium = session.medium();
    std::vector<std::uint8_t> volume;
    readVolume(report, session, volume, "written as zeros");
    // Track 0 and the trailer, kept where the form has room for them.
    MediumExtras extras;
    const int trackZeroError = extrasOf(medium, extras);
    char comment[64];
    std::snprintf(comment, sizeof comment, "rt11vol %s convert", RT11VOL_VERSION_STRING);
    if (!encodeImage(volume, form.image, comment, extras, bytes)) {
        report.trouble("the volume has %llu blocks, more than a floppy holds: it cannot be %s; nothing was written",
                       static_cast<unsigned long long>(medium.volumeBlocks), form.name);
        return false;
    }
    reportTrackZero(report, medium, extras, trackZeroError, form);
    if (options.trailer)
        appendTrailer(bytes, extras);
    if (form.container != Container::None) {
        std::vector<std::uint8_t> packed;
        const int error = compressImage(bytes, form.container, packed);
        if (error == ENOSYS) {
            report.failure("this build of rt11vol cannot write the %s container", containerName(form.container));
            return false;
        }
        if (error != 0) {
            report.trouble("cannot pack the image as %s: %s; nothing was written", containerName(form.container),
                           errorText(error));
            return false;
        }
        bytes.swap(packed);
    }
    return true;
}

int convertVolume(Run& run, const ConvertOptions& options, bool force)
{
    Reporter& report = run.report;
    const Form* form = formOf(options);
    if (form == nullptr) {
        report.failure("--to %s: logical, rx01, rx02, rx50, imd, gz, xz, zst or bz2", options.to);
        return report.exitStatus();
    }
    if (options.trailer && form->image == ImageForm::ImageDisk) {
        report.failure("--trailer is for an image in block or sector order, not an ImageDisk file");
        return report.exitStatus();
    }
    const FileIdentity out = identityOfPath(options.out);
    if (out.known && isSameFile(out, run.host().identity)) {
        report.failure("%s is the image itself: give the new image another name", options.out);
        return report.exitStatus();
    }
    if (somethingAt(options.out) && (!force || !regularFileAt(options.out))) {
        reportInTheWay(report, options.out, force);
        return report.exitStatus();
    }

    std::vector<std::uint8_t> bytes;
    if (!encodeConversion(report, run.volume(), options, bytes))
        return report.exitStatus();
    if (const int error = writeFileWhole(options.out, bytes, force)) {
        if (error == EEXIST)
            reportInTheWay(report, options.out, force);
        else
            report.trouble("%s: cannot write it: %s; nothing was left", options.out, errorText(error));
    }
    return report.exitStatus();
}

int convertIntoPartition(Run& run, const VolumeOptions& volume, const ConvertOptions& options)
{
    Reporter& report = run.report;
    // What goes into the partition must be a volume that a change would take there: with a
    // directory, and one that check finds sound.
    if (const int status = openVolume(run, volume, true))
        return status;
    if (run.volume().check(nullptr, nullptr) > 0) {
        closeVolume(run);
        return reportStatus(report, statusOf(StatusCode::HasProblems));
    }
    std::vector<std::uint8_t> bytes;
    const bool whole = readVolume(run.report, run.volume(), bytes, "nothing was written");
    const FileIdentity source = run.host().identity;
    closeVolume(run);
    if (!whole)
        return report.exitStatus();

    // The disk: opened for a change of the partition, as every writing command opens it.
    static Run disk(options.out);
    VolumeOptions partition{SectorOrder::Logical, false, options.intoPartition, nullptr, false};
    if (const int status = openVolumeForChange(disk, partition, false)) {
        closeVolume(disk);
        return status;
    }
    if (isSameFile(source, disk.host().identity)) {
        disk.report.failure("is the image itself: give the disk to write into");
    } else if (disk.medium().volumeBlocks != bytes.size() / BlockSize) {
        disk.report.trouble("partition %ld has %llu blocks, the volume %llu; nothing was written", options.intoPartition,
                            static_cast<unsigned long long>(disk.medium().volumeBlocks),
                            static_cast<unsigned long long>(bytes.size() / BlockSize));
    } else {
        disk.volume().overwrite(0, std::uint32_t(bytes.size() / BlockSize), bytes.data());
        commitPlan(disk);
    }
    closeVolume(disk);
    report.raise(disk.report.exitStatus());
    return report.exitStatus();
}
