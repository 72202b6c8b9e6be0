// SPDX-License-Identifier: MIT
// volume_directory_fuzzer.cpp - the input is an image: its whole directory is walked from the
// bytes, every entry is checked against the segment it came from, and rt11vol list --json and
// check run on it, the JSON held to the standard.
#include "commands.h"
#include "fuzz_check.h"
#include "json_check.h"

#include <rt11vol/rt11vol.h>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace rt11vol;

namespace {

struct Expected {
    const std::uint8_t* data;
    std::size_t size;
    bool segmentSeen[MaxSegments + 1];
    int segments;
    int currentSegment;
    int nextSlot;
    std::uint32_t nextStart;
    bool stopped;  // a problem that ends the walk was handed over
};

long segmentAt(int segment) { return (FirstSegmentBlock + 2L * (segment - 1)) * BlockSize; }

void checkEntry(void* context, const VolumeEntry& entry)
{
    Expected& expected = *static_cast<Expected*>(context);
    fuzzCheck(!expected.stopped, "no entry after the walk stopped");
    fuzzCheck(entry.segment >= 1 && entry.segment <= MaxSegments, "the entry's segment is 1 to 31");
    fuzzCheck(!expected.segmentSeen[entry.segment], "a segment is walked once");
    const long at = segmentAt(entry.segment);
    fuzzCheck(std::size_t(at + VolumeSegmentBytes) <= expected.size, "the entry's segment lies in the image");
    if (entry.segment != expected.currentSegment) {
        fuzzCheck(entry.slot == 0, "a segment's entries begin at slot 0");
        expected.currentSegment = entry.segment;
        expected.nextStart = wordAt(expected.data + at + 8);
    }
    fuzzCheck(entry.slot == expected.nextSlot || entry.slot == 0, "slots follow one another");
    fuzzCheck(entry.slot < MaxSegmentEntries, "at most 72 entries in a segment");
    fuzzCheck(entry.startBlock == expected.nextStart, "the start block follows the last entry");
    expected.nextSlot = entry.slot + 1;
    expected.nextStart = entry.startBlock + entry.length;

    const unsigned extra = wordAt(expected.data + segmentAt(1) + 6);
    const std::uint8_t* bytes = expected.data + at + 10 + std::size_t(entry.slot) * (14 + extra);
    fuzzCheck(entry.status == wordAt(bytes) && entry.length == wordAt(bytes + 8) && entry.date == wordAt(bytes + 12),
              "the entry's words are the image's");
    fuzzCheck((entry.status & EndOfSegmentBit) == 0, "no end-of-segment entry is handed over");
    const unsigned classes = entry.status & ClassBits;
    const bool single = classes == 0x100 || classes == 0x200 || classes == 0x400;
    fuzzCheck((entry.kind == EntryKind::Unknown) == !single, "unknown exactly when not one class bit");
    fuzzCheck(entry.isProtected == ((entry.status & ProtectedBit) != 0), "the protected flag");
    const VolumeDate date = decodeVolumeDate(entry.date);
    fuzzCheck(date.state != DateState::Valid ||
                  (date.date.year >= 1972 && date.date.year <= 2099 && date.date.month >= 1 &&
                   date.date.month <= 12 && date.date.day >= 1 && date.date.day <= 31),
              "a valid date is a calendar date");
}

void checkSegment(void* context, int segment, std::uint32_t, std::uint32_t)
{
    Expected& expected = *static_cast<Expected*>(context);
    fuzzCheck(!expected.segmentSeen[segment], "each segment at most once");
    expected.segmentSeen[segment] = true;
    ++expected.segments;
    expected.currentSegment = 0;
    expected.nextSlot = 0;
}

void checkProblem(void* context, const Problem& problem)
{
    Expected& expected = *static_cast<Expected*>(context);
    fuzzCheck(!expected.stopped, "nothing after the problem that ends the walk");
    switch (problem.kind) {
    case ProblemKind::NextOutOfRange:
    case ProblemKind::SegmentRevisited:
    case ProblemKind::SegmentMissing:
    case ProblemKind::SegmentUnreadable:
    case ProblemKind::BadExtraBytes:
        expected.stopped = true;
        break;
    case ProblemKind::BadSegmentCount:
    case ProblemKind::NoEndOfSegment:
    case ProblemKind::UnknownStatus:
    case ProblemKind::ImpossibleDate:
        break;
    }
}

char imagePath[PATH_MAX];
int capture = -1;
int quiet = -1;

// The tool's reports go nowhere while it runs, so that the fuzzer's log holds only findings.
class QuietStandardError {
public:
    QuietStandardError() : saved_(dup(STDERR_FILENO)) { dup2(quiet, STDERR_FILENO); }
    ~QuietStandardError()
    {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_;
};

std::string capturedOutput()
{
    std::string text;
    char chunk[65536];
    ssize_t got;
    lseek(capture, 0, SEEK_SET);
    while ((got = read(capture, chunk, sizeof chunk)) > 0)
        text.append(chunk, std::size_t(got));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = std::getenv("TMPDIR");
    std::snprintf(imagePath, sizeof imagePath, "%s/rt11vol-fuzz-XXXXXX", base != nullptr && *base != '\0' ? base : "/tmp");
    const int fd = mkstemp(imagePath);
    fuzzCheck(fd >= 0, "a scratch image");
    close(fd);
    // Standard output goes to a scratch file, where each run's JSON is read back.
    char outputPath[PATH_MAX];
    std::snprintf(outputPath, sizeof outputPath, "%s.out", imagePath);
    capture = open(outputPath, O_RDWR | O_CREAT | O_TRUNC, 0600);
    fuzzCheck(capture >= 0 && dup2(capture, STDOUT_FILENO) >= 0, "standard output to a scratch file");
    unlink(outputPath);
    quiet = open("/dev/null", O_WRONLY);
    fuzzCheck(quiet >= 0, "/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Expected expected{};
    expected.data = data;
    expected.size = size;
    const VolumeVisitor visitor{checkSegment, checkEntry, checkProblem, &expected};
    const VolumeSummary summary = walkVolumeDirectory(volumeImageOf(data, size), visitor);
    fuzzCheck(summary.firstSegmentRead == (size >= std::size_t(segmentAt(1) + VolumeSegmentBytes)),
              "segment 1 is read exactly when the image holds it");
    fuzzCheck(summary.segmentsRead <= MaxSegments, "at most 31 segments");
    fuzzCheck(!summary.complete || !expected.stopped, "a complete walk had no stop");
    if (!summary.firstSegmentRead)
        return 0;
    fuzzCheck(summary.segmentsRead == expected.segments || expected.stopped, "every segment read is walked");

    // The tool on the same bytes, from a file: list --json must be valid JSON, check must end.
    std::FILE* image = std::fopen(imagePath, "wb");
    fuzzCheck(image != nullptr && std::fwrite(data, 1, size, image) == size && std::fclose(image) == 0,
              "the image is written");
    fuzzCheck(ftruncate(capture, 0) == 0 && lseek(capture, 0, SEEK_SET) == 0, "the output is emptied");
    Volume volume;
    int opened;
    int status;
    {
        const QuietStandardError quietly;
        opened = openVolume(imagePath, volume);
        if (opened == ExitSuccess) {
            listVolume(volume, ListOptions{false, true});
            closeVolume(volume);
            opened = openVolume(imagePath, volume);
        }
        status = opened == ExitSuccess ? checkVolume(volume) : opened;
        closeVolume(volume);
    }
    fuzzCheck(opened == ExitSuccess, "the tool reads what the walk read");
    fuzzCheck(status == ExitSuccess || status == ExitTrouble, "check ends with 0 or 1");
    // What check printed follows the JSON; the JSON ends with its first "]}" line.
    const std::string output = capturedOutput();
    const std::size_t end = output.find("]}\n");
    fuzzCheck(end != std::string::npos, "list --json ends its object");
    std::size_t where = 0;
    fuzzCheck(isValidJson(output.substr(0, end + 3), &where), "list --json is valid JSON");
    return 0;
}
