// SPDX-License-Identifier: MIT
// volume_directory_fuzzer.cpp - the input is an image: its whole directory is read from the
// bytes, every entry is checked against the segment it came from, and rt11vol list --json and
// check run on it, the JSON held to the standard.
#include "commands.h"
#include "fuzz_check.h"
#include "json_check.h"

#include "detail/layout.h"
#include "detail/volume_directory.h"
#include "detail/checking.h"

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

long segmentAt(int segment) { return segmentBlock(segment) * BlockSize; }

// Every entry of the directory is the image's own words at its place, in slot order, each
// starting where the one before it ended; each segment is read once and lies in the image.
void checkDirectory(const VolumeDirectory& directory, const std::uint8_t* data, std::size_t size)
{
    bool seen[MaxSegments + 1] = {};
    const unsigned extra = wordAt(data + segmentAt(1) + ExtraBytesAt);
    fuzzCheck(directory.segmentCount <= MaxSegments, "at most 31 segments");
    int expectedFirst = 0;
    for (int k = 0; k < directory.segmentCount; ++k) {
        const VolumeSegment& segment = directory.segments[k];
        fuzzCheck(segment.number >= 1 && segment.number <= MaxSegments, "the segment is 1 to 31");
        fuzzCheck(!seen[segment.number], "a segment is read once");
        seen[segment.number] = true;
        const long at = segmentAt(segment.number);
        fuzzCheck(std::size_t(at + SegmentBytes) <= size, "the segment lies in the image");
        fuzzCheck(segment.firstEntry == expectedFirst, "segments' entries follow one another");
        expectedFirst += segment.entryCount;
        std::uint32_t start = wordAt(data + at + FirstDataBlockAt);
        int slot = 0;
        for (const VolumeEntry& entry : entriesOf(directory, segment)) {
            fuzzCheck(entry.segment == segment.number && entry.slot == slot++, "slots follow one another");
            fuzzCheck(entry.slot < EntrySlots, "at most 72 entries in a segment");
            fuzzCheck(entry.startBlock == start, "the start block follows the last entry");
            start = entry.startBlock + entry.length;
            const std::uint8_t* bytes = data + at + FirstEntryAt + std::size_t(entry.slot) * (EntryBytes + extra);
            fuzzCheck(entry.status == wordAt(bytes) && entry.length == wordAt(bytes + LengthAt) &&
                          entry.date == wordAt(bytes + DateAt),
                      "the entry's words are the image's");
            fuzzCheck((entry.status & EndOfSegment) == 0, "no end-of-segment entry is kept");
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
        fuzzCheck(segment.endBlock == start, "the segment ends after its last entry");
    }
    fuzzCheck(expectedFirst == directory.entryCount, "every entry belongs to a segment");
    int stops = 0;
    for (int i = 0; i < directory.problemCount; ++i)
        stops += endsWalk(directory.problems[i].kind) ? 1 : 0;
    fuzzCheck(stops <= 1, "at most one problem ends the walk");
    fuzzCheck(stops == 0 || endsWalk(directory.problems[directory.problemCount - 1].kind),
              "nothing after the problem that ends the walk");
    fuzzCheck(!directory.summary.complete || stops == 0, "a complete walk had no stop");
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

// Whether the library reads the bytes as blocks in order, in no container.
static bool mediumIsPlain(const std::uint8_t* data, std::size_t size)
{
    MemoryImage image;
    image.bytes.assign(data, data + size);
    MemoryJournal journal;
    std::unique_ptr<Volume> volume;
    const OpenRequest request{AnyMedium, Access::Read, false};
    if (!Volume::open(memoryStores(image, journal), request, volume).ok())
        return false;
    return volume->medium().containerCount == 0 && volume->medium().order == SectorOrder::Logical;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static VolumeDirectory directory;
    readVolumeDirectory(imageOfBytes(data, size), directory);
    const VolumeSummary& summary = directory.summary;
    fuzzCheck(summary.firstSegmentRead == (size >= std::size_t(segmentAt(1) + SegmentBytes)),
              "segment 1 is read exactly when the image holds it");
    if (!summary.firstSegmentRead)
        return 0;
    checkDirectory(directory, data, size);
    // Extra bytes that cannot be stop the walk after segment 1's header, before its entries.
    const bool badExtraBytes = directory.problemCount > 0 && directory.problems[0].kind == ProblemKind::BadExtraBytes;
    fuzzCheck(summary.segmentsRead == directory.segmentCount + (badExtraBytes ? 1 : 0), "every segment read is kept");

    // The tool on the same bytes, from a file: list --json must be valid JSON, check must end.
    std::FILE* image = std::fopen(imagePath, "wb");
    fuzzCheck(image != nullptr && std::fwrite(data, 1, size, image) == size && std::fclose(image) == 0,
              "the image is written");
    fuzzCheck(ftruncate(capture, 0) == 0 && lseek(capture, 0, SEEK_SET) == 0, "the output is emptied");
    const bool isDirectory = summary.segmentsAllocated >= 1 && summary.segmentsAllocated <= MaxSegments;
    int opened;
    int status;
    bool plain;
    {
        const QuietStandardError quietly;
        // Two runs, as two invocations of the tool would have; each input starts them afresh.
        static Run* listing = new Run(imagePath);
        static Run* checking = new Run(imagePath);
        listing->report = Reporter(imagePath);
        checking->report = Reporter(imagePath);
        const VolumeOptions told{SectorOrder::Logical, false, -1, nullptr, false};
        opened = openVolume(*listing, told);
        // Bytes that look like a container or a floppy in physical order are read as such.
        plain = mediumIsPlain(data, size);
        if (opened == ExitSuccess)
            listVolume(*listing, ListOptions{false, true, false});
        closeVolume(*listing);
        status = openVolume(*checking, told);
        if (status == ExitSuccess)
            status = checkVolume(*checking, false);
        closeVolume(*checking);
    }
    if (!plain)
        return 0;
    fuzzCheck((opened == ExitSuccess) == isDirectory, "the tool reads what the library read");
    if (!isDirectory)
        return 0;
    fuzzCheck(status == ExitSuccess || status == ExitTrouble, "check ends with 0 or 1");
    // What check printed follows the JSON; the JSON ends with its first "]}" line.
    const std::string output = capturedOutput();
    const std::size_t end = output.find("]}\n");
    fuzzCheck(end != std::string::npos, "list --json ends its object");
    std::size_t where = 0;
    fuzzCheck(isValidJson(output.substr(0, end + 3), &where), "list --json is valid JSON");
    return 0;
}
