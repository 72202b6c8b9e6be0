// SPDX-License-Identifier: MIT
// run.cpp - opens the image, reads its directory, and says what is wrong with it.
#include "run.h"

#include "change.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace rt11vol;

void reportMediumFailure(Run& run, const VolumeOptions& options, MediumFailure failure)
{
    Reporter& report = run.report;
    const Medium& medium = run.medium;
    const char* container =
        medium.containerCount > 0 ? containerName(medium.containers[medium.containerCount - 1]) : "none";
    switch (failure) {
    case MediumFailure::None:
        return;
    case MediumFailure::ReadFailed:
        report.failure("cannot read: %s", medium.detail[0] != '\0' ? medium.detail : "input/output error");
        return;
    case MediumFailure::DamagedContainer:
        report.failure("a damaged %s container: %s", container, medium.detail);
        return;
    case MediumFailure::BadImageDisk:
        report.failure("a damaged ImageDisk file: %s", medium.detail);
        return;
    case MediumFailure::Unsupported:
        report.failure("this build of rt11vol cannot open the %s container: unpack it first", medium.detail);
        return;
    case MediumFailure::TooLarge:
        if (std::strcmp(container, "imd") == 0)
            report.failure("the ImageDisk file holds more than %llu MiB of sectors: it is no floppy",
                           static_cast<unsigned long long>(DefaultUnpackLimits.inMemory >> 20));
        else
            report.failure("the %s container unpacks to more than %llu GiB; unpack it first", container,
                           static_cast<unsigned long long>(DefaultUnpackLimits.total >> 30));
        return;
    case MediumFailure::NoTemporaryFile:
        report.failure("cannot keep the unpacked image in a temporary file: %s", errorText(errno));
        return;
    case MediumFailure::MemberNeeded:
    case MediumFailure::NoSuchMember:
        if (failure == MediumFailure::MemberNeeded)
            report.failure("the zip archive holds %llu files; choose one with --member NAME:",
                           static_cast<unsigned long long>(medium.memberCount));
        else
            report.failure("the zip archive holds no file \"%s\"; it holds:", options.member);
        for (const std::string& name : medium.members)
            std::fprintf(stderr, "  %s\n", name.c_str());
        if (medium.memberCount > medium.members.size())
            std::fprintf(stderr, "  and %llu more\n",
                         static_cast<unsigned long long>(medium.memberCount - medium.members.size()));
        return;
    case MediumFailure::NotAnArchive:
        report.failure("--member %s: the image is no zip archive", options.member);
        return;
    case MediumFailure::NoSuchPartition:
        if (medium.partitions.size() == 1)
            report.failure("there is no partition %ld: the image holds one volume, partition 0", options.partition);
        else
            report.failure("there is no partition %ld: the image holds partitions 0 to %llu", options.partition,
                           static_cast<unsigned long long>(medium.partitions.size() - 1));
        return;
    case MediumFailure::EmptyPartition:
        report.failure("partition %ld holds no RT-11 volume", options.partition);
        return;
    case MediumFailure::NothingChecksOut:
        report.failure("no RT-11 volume in %s order: its directory makes no sense read so", orderName(options.order));
        return;
    }
}

void reportNoDirectory(Run& run)
{
    Reporter& report = run.report;
    const VolumeSummary& summary = run.directory.summary;
    if (!summary.firstSegmentRead) {
        if (summary.readFailed)
            report.failure("cannot read the first directory segment (blocks 6 and 7)");
        else
            report.failure("no RT-11 directory: the image does not hold its first segment (blocks 6 and 7) whole");
        return;
    }
    report.failure("no RT-11 directory: segment 1 claims %u segments allocated, outside 1 to %d",
                   unsigned(summary.segmentsAllocated), MaxSegments);
}

const char* readErrorText(int error)
{
    if (error == UnreadableSector)
        return "the image marks a sector of it unreadable";
    return errorText(error);
}

void noteImageEnd(const Run& run)
{
    const Medium& medium = run.medium;
    const auto ull = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    if (const std::uint64_t whole = physicalMediumBytes(medium.order); whole > 0) {
        run.report.note("the image ends at byte %llu of the %s floppy's %llu; the rest reads as zeros",
                        ull(medium.contentBytes), orderName(medium.order), ull(whole));
        return;
    }
    const std::uint64_t end = (medium.partitions[std::size_t(medium.partition)].start + medium.volumeBlocks) *
                              std::uint64_t(BlockSize);
    run.report.note("the image ends at byte %llu of the volume's %llu; the rest reads as zeros",
                    ull(medium.contentBytes), ull(end));
}

void describeContainers(const Medium& medium, char* text, std::size_t size)
{
    std::snprintf(text, size, "%s", medium.containerCount == 0 ? "none" : "");
    for (int i = 0; i < medium.containerCount; ++i) {
        const std::size_t used = std::strlen(text);
        std::snprintf(text + used, size - used, "%s%s", i > 0 ? "+" : "", containerName(medium.containers[i]));
    }
}

namespace {

// A reader waits this long for a writer to finish before it says the image is in use.
constexpr unsigned ReaderWait = 10000;

// A change that a crash cut short is read around: its journal's old blocks laid over the image
// in memory, so that the volume reads as it was before the change. Nothing is written, and
// nothing removed; the next change rolls it back. What cannot be used, or told to belong, is
// refused: a half-changed volume is never read as if it were whole.
int readAroundJournal(Run& run)
{
    const JournalStore journal = journalStoreOfHostImage(run.report.imagePath(), run.host, run.journal);
    examineJournal(run.file, journal, run.found);
    char text[JournalPathBytes + 200];
    switch (run.found.state) {
    case JournalState::None:
        return ExitSuccess;
    case JournalState::Whole:
        run.report.note("a change was cut short; read as before it; the next change rolls it back");
        run.file = imageBeforeJournal(run.found);
        return ExitSuccess;
    case JournalState::Torn:
        run.report.note("the journal %s was cut short before its change began, so the volume is as it was; the "
                        "next change removes it",
                        run.journal.path);
        return ExitSuccess;
    case JournalState::NotBelonging:
        describeJournalRefusal(run, run.found.state, run.found.error, text, sizeof text);
        run.report.note("%s", text);
        return ExitSuccess;
    case JournalState::Unreadable:
    case JournalState::OtherVersion:
    case JournalState::PieceOutside:
        describeJournalRefusal(run, run.found.state, run.found.error, text, sizeof text);
        run.report.failure("%s; the volume may be half changed, so it is not read", text);
        return run.report.exitStatus();
    }
    return ExitSuccess;
}

int openMediumOfRun(Run& run, const VolumeOptions& options, bool needsDirectory)
{
    Reporter& report = run.report;
    const MediumFailure failure = openMedium(run.file, mediumRequestOf(options), run.medium, run.directory);
    if (failure != MediumFailure::None) {
        reportMediumFailure(run, options, failure);
        return report.exitStatus();
    }
    run.image = run.medium.volume;
    if (!needsDirectory)
        return ExitSuccess;
    if (!holdsDirectory(run.directory)) {
        reportNoDirectory(run);
        return report.exitStatus();
    }
    // An impossible date is only shown as no date; anything else wrong is trouble.
    for (int i = 0; i < run.directory.problemCount; ++i)
        if (run.directory.problems[i].kind != ProblemKind::ImpossibleDate)
            report.raise(ExitTrouble);
    run.names.clear();
    return ExitSuccess;
}

} // namespace

int openImageForReading(Run& run)
{
    Reporter& report = run.report;
    int error = 0;
    switch (openHostImage(report.imagePath(), run.host, error)) {
    case ImageOpening::Opened:
        break;
    case ImageOpening::Failed:
        report.failure("cannot open: %s", errorText(error));
        return report.exitStatus();
    case ImageOpening::NotAFile:
        report.failure("not a disk image: it is neither a regular file nor a block device");
        return report.exitStatus();
    }
    // Whatever the command writes to standard output would go into the image.
    if (isSameFile(identityOfStandardOutput(), run.host.identity)) {
        report.failure("input file is output file");
        return report.exitStatus();
    }
    // A change in progress is waited for, so that no half-written directory is read.
    switch (lockHostImage(run.host, false, ReaderWait, error)) {
    case Locking::Locked:
    case Locking::Failed:  // a file system without locks is read as it is
        break;
    case Locking::InUse:
        report.failure("image is in use: another rt11vol is changing it");
        return report.exitStatus();
    }
    run.file = imageOfHostFile(run.host);
    return readAroundJournal(run);
}

int openVolume(Run& run, const VolumeOptions& options, bool needsDirectory)
{
    if (const int status = openImageForReading(run))
        return status;
    return openMediumOfRun(run, options, needsDirectory);
}

void closeVolume(Run& run)
{
    closeMedium(run.medium);
    closeHostImage(run.host);
}

void describePlace(const VolumeEntry& entry, char* text, std::size_t size)
{
    std::snprintf(text, size, "segment %d, slot %d", entry.segment, entry.slot + 1);
}

void describeProblem(const Run& run, const Problem& problem, char* text, std::size_t size)
{
    const int segment = problem.segment;
    const int slot = problem.slot + 1;
    const long value = problem.value;
    switch (problem.kind) {
    case ProblemKind::NextOutOfRange:
        if (value > MaxSegments)
            std::snprintf(text, size, "segment %d: its next segment, %ld, is outside 1 to %d", segment, value,
                          MaxSegments);
        else
            std::snprintf(text, size, "segment %d: its next segment, %ld, is beyond the segments allocated",
                          segment, value);
        return;
    case ProblemKind::SegmentRevisited:
        std::snprintf(text, size, "segment %d: its next segment, %ld, was read already: the chain loops", segment,
                      value);
        return;
    case ProblemKind::SegmentMissing:
        std::snprintf(text, size, "segment %d: the image ends before the whole segment", segment);
        return;
    case ProblemKind::SegmentUnreadable:
        std::snprintf(text, size, "segment %d: cannot be read: the image gave a read error", segment);
        return;
    case ProblemKind::BadExtraBytes:
        std::snprintf(text, size, "segment 1: the extra bytes per entry, %ld, %s", value,
                      value % 2 != 0 ? "are an odd number" : "leave no room for an entry");
        return;
    case ProblemKind::BadSegmentCount:
        std::snprintf(text, size, "segment 1: %ld segments allocated is outside 1 to %d", value, MaxSegments);
        return;
    case ProblemKind::NoEndOfSegment:
        std::snprintf(text, size, "segment %d: no end-of-segment mark behind its last entry", segment);
        return;
    case ProblemKind::DataOverDirectory:
        std::snprintf(text, size, "segment %d: its data start at block %ld, inside the directory (blocks 6 to %d)",
                      segment, value, int(FirstSegmentBlock) + 2 * run.directory.summary.segmentsAllocated - 1);
        return;
    case ProblemKind::UnknownStatus:
        std::snprintf(text, size, "segment %d, slot %d: unknown status 0x%04lx", segment, slot, value);
        return;
    case ProblemKind::ImpossibleDate:
        std::snprintf(text, size, "segment %d, slot %d: impossible date word 0x%04lx, shown as no date", segment,
                      slot, value);
        return;
    }
    std::snprintf(text, size, "segment %d: a problem", segment);
}

void reportProblems(const Run& run)
{
    for (int i = 0; i < run.directory.problemCount; ++i) {
        char text[160];
        describeProblem(run, run.directory.problems[i], text, sizeof text);
        run.report.note("%s", text);
    }
}

void reportUnmatchedNames(Run& run, const rt11vol::FileChoice& choice, char* const* names, int count)
{
    for (int n = 0; n < count; ++n)
        if (choice.matchesOf(n) == 0)
            run.report.trouble("no file matches \"%s\"", names[n]);
}
