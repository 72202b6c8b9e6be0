// SPDX-License-Identifier: MIT
// volume_directory.cpp - reads the whole directory of a volume, segment by segment along its
// chain, into a VolumeDirectory.
#include "detail/layout.h"
#include "detail/volume_directory.h"

namespace rt11vol {

namespace {

// Walks an RT-11 directory chain from segment 1 and collects segments, entries and problems in a
// VolumeDirectory. Walk::run checks segment 1's header, derives the entry size from it, then
// alternates between takeSegment, which decodes the buffer, and readSegment, which refills it with
// the next segment. Findings inside a segment are recorded and the walk goes on, while a broken
// link or unusable header ends it with the earlier results kept. directoryChecksOut judges the
// filled structure afterwards, using endsWalk to tell the two sorts of problem apart.
enum class SegmentRead { Whole, Short, Failed };

// Fills the buffer with the segment's 1024 bytes: Whole when the image holds them all, Short
// when it ends before, Failed when it gave an error.
SegmentRead readSegment(const Image& image, int segment, std::uint8_t (&bytes)[SegmentBytes])
{
    const Transfer read = readBlocks(image, std::uint32_t(segmentBlock(segment)), SegmentBlocks, bytes);
    if (read.bytes == sizeof bytes)
        return SegmentRead::Whole;
    return read.error != 0 ? SegmentRead::Failed : SegmentRead::Short;
}

// Holds the state of one walk. The entry size, entries per segment and directory end come from
// segment 1 and hold for the whole chain, so run() sets them before the first takeSegment().
class Walk {
public:
    explicit Walk(VolumeDirectory& directory) : directory_(directory) {}

    void run(const Image& image);

private:
    // Once MaxProblems are stored, further ones are dropped and the walk itself is unaffected. A
    // slot of -1 means the problem concerns the segment or its header.
    void report(ProblemKind kind, int segment, int slot, long value)
    {
        if (directory_.problemCount < MaxProblems)
            directory_.problems[directory_.problemCount++] = Problem{kind, segment, slot, value};
    }
    // Keeps the segment and its entries.
    void takeSegment(int number, const std::uint8_t (&bytes)[SegmentBytes]);

    VolumeDirectory& directory_;
    int entryBytes_ = EntryBytes;
    int entriesPerSegment_ = EntrySlots;
    long directoryEnd_ = 0;  // the block after the last segment allocated
};

void Walk::takeSegment(int number, const std::uint8_t (&bytes)[SegmentBytes])
{
    VolumeSegment& segment = directory_.segments[directory_.segmentCount++];
    segment.number = number;
    segment.header = decodeSegmentHeader(bytes);
    // Entries of all segments share one array; firstEntry and entryCount mark out this segment's
    // stretch of it.
    segment.firstEntry = directory_.entryCount;
    if (segment.header.begin < directoryEnd_)
        report(ProblemKind::DataOverDirectory, number, -1, segment.header.begin);

    // Entries store only lengths, so start blocks are a running sum: with begin 14 and lengths 10
    // and 5, the entries start at 14 and 24 and endBlock is 29.
    std::uint32_t startBlock = segment.header.begin;
    for (int slot = 0;; ++slot) {
        const std::uint8_t* at = bytes + FirstEntryAt + slot * entryBytes_;
        // Behind the last entry that fits there is room for the status word alone.
        const std::uint16_t status = wordAt(at + StatusAt);
        if ((status & EndOfSegment) != 0)
            break;
        // Tested after the end mark, since a full segment may still end properly. With 14-byte
        // entries behind a 12-byte header, 72 entries end at byte 1020 of 1024, so slot 72 has a
        // status word to read but no entry to decode.
        if (slot == entriesPerSegment_) {
            // The word behind the last entry that fits is not an end mark.
            report(ProblemKind::NoEndOfSegment, number, -1, status);
            break;
        }
        const DirectoryEntry words = decodeEntry(at);
        VolumeEntry& entry = directory_.entries[directory_.entryCount++];
        static_cast<DirectoryEntry&>(entry) = words;
        entry.segment = number;
        entry.slot = slot;
        entry.kind = kindOf(words.status);
        entry.startBlock = startBlock;
        entry.isProtected = (words.status & ProtectedBit) != 0;
        entry.isReadOnly = (words.status & ReadOnlyBit) != 0;
        entry.hasPrefixBlocks = (words.status & PrefixBlocksBit) != 0;
        if (entry.kind == EntryKind::Unknown)
            report(ProblemKind::UnknownStatus, number, slot, words.status);
        // Only files show their dates; an empty area may keep any word.
        const bool isFile = entry.kind == EntryKind::Permanent || entry.kind == EntryKind::Tentative;
        if (isFile && decodeVolumeDate(entry.date).state == DateState::Impossible)
            report(ProblemKind::ImpossibleDate, number, slot, entry.date);
        // An entry of any class, unknown ones too, takes its length of the data area.
        startBlock += entry.length;
    }
    segment.entryCount = directory_.entryCount - segment.firstEntry;
    segment.endBlock = startBlock;
}

void Walk::run(const Image& image)
{
    VolumeSummary& summary = directory_.summary;
    std::uint8_t bytes[SegmentBytes];
    const SegmentRead first = readSegment(image, 1, bytes);
    // A failure here is told through the summary and not as a problem: firstSegmentRead stays
    // false, and readFailed separates a read error from an image that is too short.
    if (first != SegmentRead::Whole) {
        summary.readFailed = first == SegmentRead::Failed;
        return;
    }
    const SegmentHeader header = decodeSegmentHeader(bytes);
    summary.firstSegmentRead = true;
    summary.segmentsAllocated = header.segs;
    summary.highestInUse = header.high;
    summary.extraBytes = header.filler;

    const int allocated = header.segs;
    // This bound also keeps the indexes into visited in range, because a next number above
    // allocated is refused below.
    if (allocated < 1 || allocated > MaxSegments) {
        report(ProblemKind::BadSegmentCount, 1, -1, allocated);
        return;
    }
    // The segment after the last one would start here: with 4 allocated that is block 6 + 2 * 4 =
    // 14, the lowest block where data may begin.
    directoryEnd_ = segmentBlock(allocated + 1);
    const int extra = header.filler;
    entryBytes_ = EntryBytes + extra;
    entriesPerSegment_ = entriesThatFit(entryBytes_);
    summary.segmentsRead = 1;
    summary.highestRead = 1;
    // Entries are made of 16-bit words, so an odd size would misplace every entry after the first.
    // Returning here leaves segmentCount at 0 although segmentsRead is 1.
    if (extra % 2 != 0 || entriesPerSegment_ < 1) {
        report(ProblemKind::BadExtraBytes, 1, -1, extra);
        return;
    }

    bool visited[MaxSegments + 1] = {};
    for (int segment = 1;;) {
        visited[segment] = true;
        takeSegment(segment, bytes);
        // The link has to be taken from the buffer before readSegment overwrites it with the next
        // segment.
        const int next = wordAt(bytes + NextSegmentAt);
        if (next == 0) {
            summary.complete = true;
            return;
        }
        if (next > allocated) {
            report(ProblemKind::NextOutOfRange, segment, -1, next);
            return;
        }
        // Without this check a chain such as 1, 3, 1 would never end, and its entries would be
        // added again on each round.
        if (visited[next]) {
            report(ProblemKind::SegmentRevisited, segment, -1, next);
            return;
        }
        const SegmentRead read = readSegment(image, next, bytes);
        if (read != SegmentRead::Whole) {
            // The problem names the segment that could not be read, whereas the two link problems
            // above name the segment holding the bad link.
            report(read == SegmentRead::Short ? ProblemKind::SegmentMissing : ProblemKind::SegmentUnreadable, next,
                   -1, next);
            return;
        }
        segment = next;
        ++summary.segmentsRead;
        // Chain order need not be numeric: 1, 4, 2 gives segmentsRead 3 and highestRead 4.
        if (segment > summary.highestRead)
            summary.highestRead = segment;
    }
}

} // namespace

void readVolumeDirectory(const Image& image, VolumeDirectory& directory)
{
    // Resetting the counts is enough to reuse a directory; array elements at or beyond them may be
    // left from an earlier walk and mean nothing.
    directory.summary = VolumeSummary{};
    directory.segmentCount = 0;
    directory.entryCount = 0;
    directory.problemCount = 0;
    Walk(directory).run(image);
}

// Decides whether the result of readVolumeDirectory looks like a real volume, so that function
// must have filled the directory first. It is stricter than the walk, which accepts any
// highestInUse and merely reports data that begin inside the directory.
bool directoryChecksOut(const VolumeDirectory& directory)
{
    const VolumeSummary& summary = directory.summary;
    // A header refused by the walk leaves no segments, and segments[0] is used further down.
    if (!summary.firstSegmentRead || directory.segmentCount == 0)
        return false;
    if (summary.segmentsAllocated < 1 || summary.segmentsAllocated > MaxSegments)
        return false;
    if (summary.highestInUse < 1 || summary.highestInUse > summary.segmentsAllocated)
        return false;
    if (summary.extraBytes % 2 != 0 || entriesThatFit(EntryBytes + summary.extraBytes) < 1)
        return false;
    if (directory.segments[0].header.begin < FirstSegmentBlock + SegmentBlocks * summary.segmentsAllocated)
        return false;
    // A chain that breaks off, or a class unknown in segment 1, is no sign of a volume.
    for (int i = 0; i < directory.problemCount; ++i) {
        const Problem& problem = directory.problems[i];
        // Impossible dates, a missing end mark and unknown classes in later segments are
        // tolerated.
        if (endsWalk(problem.kind) || (problem.kind == ProblemKind::UnknownStatus && problem.segment == 1))
            return false;
    }
    return true;
}

// True for exactly the kinds after which Walk::run returns early; the others come from
// takeSegment, which carries on. A new kind has to be placed in the right group, because
// directoryChecksOut rejects a volume on this answer.
bool endsWalk(ProblemKind kind)
{
    switch (kind) {
    case ProblemKind::NextOutOfRange:
    case ProblemKind::SegmentRevisited:
    case ProblemKind::SegmentMissing:
    case ProblemKind::SegmentUnreadable:
    case ProblemKind::BadExtraBytes:
    case ProblemKind::BadSegmentCount:
        return true;
    case ProblemKind::NoEndOfSegment:
    case ProblemKind::DataOverDirectory:
    case ProblemKind::UnknownStatus:
    case ProblemKind::ImpossibleDate:
        break;
    }
    return false;
}

} // namespace rt11vol
