// SPDX-License-Identifier: MIT
// volume_directory.cpp - walks the whole directory of a volume, segment by segment along its chain.
#include <rt11vol/rt11vol.h>

#include <cstring>

namespace rt11vol {

namespace {

// Offsets within a segment: the five header words, then the entries.
constexpr int SegmentsAllocatedAt = 0;
constexpr int NextSegmentAt = 2;
constexpr int HighestInUseAt = 4;
constexpr int ExtraBytesAt = 6;
constexpr int FirstDataBlockAt = 8;
constexpr int FirstEntryAt = 10;

// Offsets within an entry.
constexpr int StatusAt = 0;
constexpr int NameAt = 2;
constexpr int TypeAt = 6;
constexpr int LengthAt = 8;
constexpr int JobChannelAt = 10;
constexpr int DateAt = 12;

constexpr int FirstYear = 1972;

long segmentOffset(int segment)
{
    return (FirstSegmentBlock + 2L * (segment - 1)) * BlockSize;
}

enum class SegmentRead { Whole, Short, Failed };

// Fills the buffer with the segment's 1024 bytes: Whole when the image holds them all, Short
// when it ends before, Failed when the stream gave an error.
SegmentRead readSegment(const VolumeImage& image, int segment, std::uint8_t (&bytes)[VolumeSegmentBytes])
{
    const long offset = segmentOffset(segment);
    if (image.stream == nullptr) {
        if (image.size < std::size_t(offset + VolumeSegmentBytes))
            return SegmentRead::Short;
        std::memcpy(bytes, image.bytes + offset, sizeof bytes);
        return SegmentRead::Whole;
    }
    std::clearerr(image.stream);
    if (std::fseek(image.stream, offset, SEEK_SET) != 0)
        return SegmentRead::Failed;
    if (std::fread(bytes, sizeof bytes, 1, image.stream) == 1)
        return SegmentRead::Whole;
    return std::ferror(image.stream) != 0 ? SegmentRead::Failed : SegmentRead::Short;
}

EntryKind kindOf(std::uint16_t status)
{
    switch (status & ClassBits) {
    case Tentative:
        return EntryKind::Tentative;
    case Empty:
        return EntryKind::Empty;
    case Permanent:
        return EntryKind::Permanent;
    default:
        return EntryKind::Unknown;
    }
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : Days[month - 1];
}

class Walk {
public:
    Walk(const VolumeImage& image, const VolumeVisitor& visitor) : image_(image), visitor_(visitor) {}

    VolumeSummary run();

private:
    void report(ProblemKind kind, int segment, int slot, long value) const
    {
        if (visitor_.onProblem != nullptr)
            visitor_.onProblem(visitor_.context, Problem{kind, segment, slot, value});
    }
    // Hands over the segment's entries; returns the block after the last.
    std::uint32_t walkEntries(int segment, const std::uint8_t (&bytes)[VolumeSegmentBytes]) const;

    const VolumeImage& image_;
    const VolumeVisitor& visitor_;
    int entryBytes_ = BaseEntryBytes;
    int entriesPerSegment_ = MaxSegmentEntries;
};

std::uint32_t Walk::walkEntries(int segment, const std::uint8_t (&bytes)[VolumeSegmentBytes]) const
{
    std::uint32_t startBlock = wordAt(bytes + FirstDataBlockAt);
    for (int slot = 0;; ++slot) {
        const std::uint8_t* at = bytes + FirstEntryAt + slot * entryBytes_;
        const std::uint16_t status = wordAt(at + StatusAt);
        if ((status & EndOfSegmentBit) != 0)
            return startBlock;
        if (slot == entriesPerSegment_) {
            // The word behind the last entry that fits is not an end mark.
            report(ProblemKind::NoEndOfSegment, segment, -1, status);
            return startBlock;
        }

        VolumeEntry entry{};
        entry.segment = segment;
        entry.slot = slot;
        entry.kind = kindOf(status);
        entry.status = status;
        entry.name[0] = wordAt(at + NameAt);
        entry.name[1] = wordAt(at + NameAt + 2);
        entry.type = wordAt(at + TypeAt);
        entry.length = wordAt(at + LengthAt);
        entry.jobChannel = wordAt(at + JobChannelAt);
        entry.date = wordAt(at + DateAt);
        entry.startBlock = startBlock;
        entry.isProtected = (status & ProtectedBit) != 0;
        entry.isReadOnly = (status & ReadOnlyBit) != 0;
        entry.hasPrefixBlocks = (status & PrefixBlocksBit) != 0;
        if (entry.kind == EntryKind::Unknown)
            report(ProblemKind::UnknownStatus, segment, slot, status);
        // Only files show their dates; an empty area may keep any word.
        const bool isFile = entry.kind == EntryKind::Permanent || entry.kind == EntryKind::Tentative;
        if (isFile && decodeVolumeDate(entry.date).state == DateState::Impossible)
            report(ProblemKind::ImpossibleDate, segment, slot, entry.date);
        if (visitor_.onEntry != nullptr)
            visitor_.onEntry(visitor_.context, entry);
        // An entry of any class, unknown ones too, takes its length of the data area.
        startBlock += entry.length;
    }
}

VolumeSummary Walk::run()
{
    VolumeSummary summary{};
    std::uint8_t bytes[VolumeSegmentBytes];
    const SegmentRead first = readSegment(image_, 1, bytes);
    if (first != SegmentRead::Whole) {
        summary.readFailed = first == SegmentRead::Failed;
        return summary;
    }
    summary.firstSegmentRead = true;
    summary.segmentsAllocated = wordAt(bytes + SegmentsAllocatedAt);
    summary.highestInUse = wordAt(bytes + HighestInUseAt);
    summary.extraBytes = wordAt(bytes + ExtraBytesAt);

    int allocated = summary.segmentsAllocated;
    if (allocated < 1 || allocated > MaxSegments) {
        report(ProblemKind::BadSegmentCount, 1, -1, allocated);
        allocated = MaxSegments;
    }
    const int extra = summary.extraBytes;
    entryBytes_ = BaseEntryBytes + extra;
    entriesPerSegment_ = int(VolumeSegmentBytes - 12) / entryBytes_;
    summary.segmentsRead = 1;
    summary.highestRead = 1;
    if (extra % 2 != 0 || entriesPerSegment_ < 1) {
        report(ProblemKind::BadExtraBytes, 1, -1, extra);
        return summary;
    }

    bool visited[MaxSegments + 1] = {};
    for (int segment = 1;;) {
        visited[segment] = true;
        const std::uint32_t endBlock = walkEntries(segment, bytes);
        if (visitor_.onSegment != nullptr)
            visitor_.onSegment(visitor_.context, segment, wordAt(bytes + FirstDataBlockAt), endBlock);

        const int next = wordAt(bytes + NextSegmentAt);
        if (next == 0) {
            summary.complete = true;
            return summary;
        }
        if (next > MaxSegments || next > allocated) {
            report(ProblemKind::NextOutOfRange, segment, -1, next);
            return summary;
        }
        if (visited[next]) {
            report(ProblemKind::SegmentRevisited, segment, -1, next);
            return summary;
        }
        const SegmentRead read = readSegment(image_, next, bytes);
        if (read != SegmentRead::Whole) {
            report(read == SegmentRead::Short ? ProblemKind::SegmentMissing : ProblemKind::SegmentUnreadable,
                   next, -1, next);
            return summary;
        }
        segment = next;
        ++summary.segmentsRead;
        if (segment > summary.highestRead)
            summary.highestRead = segment;
    }
}

} // namespace

VolumeDate decodeVolumeDate(std::uint16_t word)
{
    if (word == 0)
        return VolumeDate{DateState::None, CalendarDate{0, 0, 0}};
    const int age = word >> 14;
    const int month = word >> 10 & 15;
    const int day = word >> 5 & 31;
    const int year = FirstYear + (word & 31) + 32 * age;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return VolumeDate{DateState::Impossible, CalendarDate{0, 0, 0}};
    return VolumeDate{DateState::Valid, CalendarDate{year, month, day}};
}

VolumeImage volumeImageOf(std::FILE* stream) { return VolumeImage{stream, nullptr, 0}; }

VolumeImage volumeImageOf(const std::uint8_t* bytes, std::size_t size)
{
    return VolumeImage{nullptr, bytes, size};
}

VolumeSummary walkVolumeDirectory(const VolumeImage& image, const VolumeVisitor& visitor)
{
    return Walk(image, visitor).run();
}

} // namespace rt11vol
