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
#include <memory>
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

// Reads the volume's blocks in order, a part at a time, each through the medium; a block that
// cannot be read is zeros, and is said, with what comes of it (outcome). What lies past the
// image's end reads as zeros, as a note says at the end.
class VolumeReader {
public:
    VolumeReader(Reporter& report, const Medium& medium, const char* outcome, std::uint64_t from = 0)
        : report_(report), medium_(medium), outcome_(outcome), block_(from)
    {
    }

    // Reads the next blocks into bytes, at most most of them: how many, 0 at the end.
    std::uint32_t next(std::uint8_t* bytes, std::uint32_t most)
    {
        const std::uint64_t blocks = medium_.volumeBlocks;
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(most, blocks - std::min(block_, blocks)));
        for (std::uint32_t done = 0; done < count;) {
            const std::uint32_t part = std::min(count - done, PartBlocks);
            readPart(bytes + std::size_t(done) * BlockSize, part);
            done += part;
        }
        return count;
    }
    // Says what is left to say; false when a block could not be read.
    bool finish()
    {
        endBad(medium_.volumeBlocks);
        if (pastEnd_)
            noteImageEnd(report_, medium_);
        return whole_;
    }

private:
    static constexpr std::uint32_t PartBlocks = 64;

    void readPart(std::uint8_t* into, std::uint32_t count)
    {
        if (readBlocks(medium_.volume, std::uint32_t(block_), count, into).bytes == std::size_t(count) * BlockSize) {
            endBad(block_);
            block_ += count;
            return;
        }
        // Block by block, to find which cannot be read.
        for (std::uint32_t k = 0; k < count; ++k, ++block_) {
            std::uint8_t* bytes = into + std::size_t(k) * BlockSize;
            const BlockRead read = readVolumeBlock(medium_, std::uint32_t(block_), bytes);
            pastEnd_ = pastEnd_ || read.pastEnd;
            if (read.error == 0) {
                endBad(block_);
                continue;
            }
            std::memset(bytes, 0, BlockSize);
            whole_ = false;
            if (!inBad_) {
                inBad_ = true;
                badFrom_ = block_;
                badError_ = read.error;
            }
        }
    }
    void endBad(std::uint64_t to)
    {
        if (inBad_)
            report_.trouble("blocks %llu to %llu could not be read (%s); %s", static_cast<unsigned long long>(badFrom_),
                            static_cast<unsigned long long>(to - 1), readErrorText(badError_), outcome_);
        inBad_ = false;
    }

    Reporter& report_;
    const Medium& medium_;
    const char* outcome_;
    std::uint64_t block_;
    bool whole_ = true;
    bool pastEnd_ = false;
    std::uint64_t badFrom_ = 0;
    int badError_ = 0;
    bool inBad_ = false;
};

// The volume's blocks, read as VolumeReader reads them, into volume. False when a block could
// not be read.
bool readVolume(Reporter& report, const Volume& session, std::vector<std::uint8_t>& volume, const char* outcome)
{
    const Medium& medium = session.medium();
    volume.assign(std::size_t(medium.volumeBlocks) * BlockSize, 0);
    VolumeReader reader(report, medium, outcome);
    reader.next(volume.data(), std::uint32_t(medium.volumeBlocks));
    return reader.finish();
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

// Why the new image could not be written: something took its name, or the system's error.
void reportWriteFailure(Reporter& report, const ConvertOptions& options, bool force, int error)
{
    if (error == EEXIST)
        reportInTheWay(report, options.out, force);
    else
        report.trouble("%s: cannot write it: %s; nothing was left", options.out, errorText(error));
}

// The new image, written as it is made: through its packer, when it has one, into the new
// file beside its name. The first failure stops it, the file's or the packer's own.
struct NewImage {
    WholeFile whole;
    std::unique_ptr<ImagePacker> packer;
    int fileError = 0;
    int packError = 0;

    static int toFile(void* context, const std::uint8_t* bytes, std::size_t count)
    {
        NewImage& image = *static_cast<NewImage*>(context);
        image.fileError = writeHostFile(image.whole.file, bytes, count);
        return image.fileError;
    }
    bool put(const std::uint8_t* bytes, std::size_t count)
    {
        if (failed())
            return false;
        if (packer == nullptr)
            fileError = writeHostFile(whole.file, bytes, count);
        else if (const int error = packer->add(bytes, count); error != 0 && fileError == 0)
            packError = error;
        return !failed();
    }
    bool finish()
    {
        if (!failed() && packer != nullptr)
            if (const int error = packer->finish(); error != 0 && fileError == 0)
                packError = error;
        return !failed();
    }
    bool failed() const { return fileError != 0 || packError != 0; }
};

// The volume's blocks copied from the image file into the new one inside the kernel, as far
// as whole blocks of them are in the file, where they lie there in order: how many were
// copied. Read, when it returns false, for a read that failed: the blocks are then to be read
// one part after another instead, into a new file.
bool copyInPlace(Run& run, const Medium& medium, NewImage& image, std::uint64_t& copied)
{
    copied = 0;
    FileExtent extent{};
    if (!fileExtentOf(medium.volume, 0, std::uint32_t(medium.volumeBlocks), extent))
        return true;
    const long long bytes = static_cast<long long>(extent.present / BlockSize * BlockSize);
    const CopyResult copy = copyFromFile(run.copier, extent.descriptor, static_cast<long long>(extent.offset), bytes,
                                         image.whole.file);
    if (copy.failedSide == CopySide::Write)
        image.fileError = copy.errorNumber;
    else if (copy.copied < bytes)
        return false;
    copied = std::uint64_t(bytes) / BlockSize;
    return true;
}

// The volume in block order, and the trailer when asked, written as they are read: copied in
// the kernel where they can be, else read a part at a time into the new image. Says what the
// reading finds, and what the image leaves out.
bool writeLogical(Run& run, const ConvertOptions& options, bool force, const Form& form, NewImage& image)
{
    Reporter& report = run.report;
    const Medium& medium = run.medium();
    std::uint64_t from = 0;
    if (image.packer == nullptr && !copyInPlace(run, medium, image, from)) {
        // Read again, block by block where a part fails, into a new file.
        abandonWholeFile(image.whole);
        if (const int error = beginWholeFile(options.out, force, image.whole)) {
            reportWriteFailure(report, options, force, error);
            return false;
        }
    }
    constexpr std::uint32_t Part = 2048;
    std::vector<std::uint8_t> part;
    VolumeReader reader(report, medium, "written as zeros", from);
    for (std::uint32_t count = 0; !image.failed();) {
        part.resize(std::size_t(Part) * BlockSize);
        if ((count = reader.next(part.data(), Part)) == 0)
            break;
        image.put(part.data(), std::size_t(count) * BlockSize);
    }
    if (image.failed())
        return false;
    reader.finish();
    MediumExtras extras;
    const int trackZeroError = extrasOf(medium, extras);
    reportTrackZero(report, medium, extras, trackZeroError, form);
    if (options.trailer) {
        std::vector<std::uint8_t> trailer;
        appendTrailer(trailer, extras);
        image.put(trailer.data(), trailer.size());
    }
    return image.finish();
}

// A floppy's image or an ImageDisk file, made in memory (a floppy is small), then written
// whole; or an image whose container this build cannot write, which encodeConversion says.
void writeInMemory(Run& run, const ConvertOptions& options, bool force)
{
    std::vector<std::uint8_t> bytes;
    if (!encodeConversion(run.report, run.volume(), options, bytes))
        return;
    if (const int error = writeFileWhole(options.out, bytes, force))
        reportWriteFailure(run.report, options, force, error);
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

    if (form->image != ImageForm::Logical) {
        writeInMemory(run, options, force);
        return report.exitStatus();
    }
    // In block order, streamed: nothing of the volume is held whole.
    auto image = std::make_unique<NewImage>();
    if (const int error = beginWholeFile(options.out, force, image->whole)) {
        reportWriteFailure(report, options, force, error);
        return report.exitStatus();
    }
    if (form->container != Container::None) {
        int error = 0;
        image->packer = packerFor(form->container, NewImage::toFile, image.get(), error);
        if (image->packer == nullptr) {
            abandonWholeFile(image->whole);
            if (error == ENOSYS)
                writeInMemory(run, options, force);
            else
                report.trouble("cannot pack the image as %s: %s; nothing was written", containerName(form->container),
                               errorText(error));
            return report.exitStatus();
        }
    }
    if (!writeLogical(run, options, force, *form, *image)) {
        abandonWholeFile(image->whole);
        if (image->packError != 0)
            report.trouble("cannot pack the image as %s: %s; nothing was written", containerName(form->container),
                           errorText(image->packError));
        else if (image->fileError != 0)
            reportWriteFailure(report, options, force, image->fileError);
        return report.exitStatus();
    }
    if (const int error = finishWholeFile(image->whole))
        reportWriteFailure(report, options, force, error);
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
