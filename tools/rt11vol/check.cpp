// SPDX-License-Identifier: MIT
// check.cpp - rt11vol check: every problem of the whole directory, one line each, in the order
// of the chain: what the walk found, and what only a look at all of it shows.
#include "commands.h"
#include "file_names.h"
#include "text_output.h"

#include <cstdarg>
#include <cstdio>

using namespace rt11vol;

namespace {

constexpr unsigned Rad50Codes = 40;
constexpr unsigned FirstWordBeyondRad50 = 64000;
// The second space of RADIX-50, which RT-11 never writes.
constexpr unsigned UnusedRad50Code = 29;

class Checker {
public:
    explicit Checker(const Volume& volume) : volume_(volume) {}

    int findings() const { return findings_; }
    void run();

private:
    void finding(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void walkProblems(bool (*belongs)(const Problem&, int segment, int slot), int segment, int slot);
    void checkEntry(int index);

    const Volume& volume_;
    int findings_ = 0;
};

void Checker::finding(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    outText(text);
    outChar('\n');
    ++findings_;
}

void Checker::walkProblems(bool (*belongs)(const Problem&, int segment, int slot), int segment, int slot)
{
    for (int i = 0; i < volume_.problemCount; ++i) {
        const Problem& problem = volume_.problems[i];
        if (!belongs(problem, segment, slot))
            continue;
        char text[160];
        describeProblem(problem, text, sizeof text);
        finding("%s", text);
    }
}

bool isHeaderProblem(const Problem& problem, int, int)
{
    return problem.kind == ProblemKind::BadSegmentCount || problem.kind == ProblemKind::BadExtraBytes;
}

bool isEntryProblem(const Problem& problem, int segment, int slot)
{
    return problem.slot >= 0 && problem.segment == segment && problem.slot == slot;
}

bool isSegmentProblem(const Problem& problem, int segment, int)
{
    return problem.slot < 0 && problem.segment == segment && !isHeaderProblem(problem, 0, 0) &&
           problem.kind != ProblemKind::SegmentMissing && problem.kind != ProblemKind::SegmentUnreadable;
}

bool isMissingSegment(const Problem& problem, int, int)
{
    return problem.kind == ProblemKind::SegmentMissing || problem.kind == ProblemKind::SegmentUnreadable;
}

bool holdsUnusedRad50(const VolumeEntry& entry)
{
    const unsigned words[3] = {entry.name[0], entry.name[1], entry.type};
    for (const unsigned word : words) {
        if (word >= FirstWordBeyondRad50)
            return true;
        if (word / (Rad50Codes * Rad50Codes) == UnusedRad50Code || word / Rad50Codes % Rad50Codes == UnusedRad50Code ||
            word % Rad50Codes == UnusedRad50Code)
            return true;
    }
    return false;
}

bool sameName(const VolumeEntry& a, const VolumeEntry& b)
{
    return a.name[0] == b.name[0] && a.name[1] == b.name[1] && a.type == b.type;
}

void Checker::checkEntry(int index)
{
    const VolumeEntry& entry = volume_.entries[index];
    walkProblems(isEntryProblem, entry.segment, entry.slot);
    if (entry.kind != EntryKind::Permanent && entry.kind != EntryKind::Tentative)
        return;

    char place[48];
    describePlace(entry, place, sizeof place);
    FileName name;
    hostNameOf(entry, false, name);
    if (entry.kind == EntryKind::Tentative)
        finding("%s: a tentative file%s%s of %u blocks, left by a write that did not finish", place,
                name[0] != '\0' ? " " : "", name, unsigned(entry.length));
    if (holdsUnusedRad50(entry))
        finding("%s: the name words %u, %u and %u hold RADIX-50 codes that RT-11 never writes", place,
                unsigned(entry.name[0]), unsigned(entry.name[1]), unsigned(entry.type));
    if (entry.kind != EntryKind::Permanent)
        return;

    const unsigned long long imageBlocks = static_cast<unsigned long long>(volume_.image.size) / BlockSize;
    const unsigned long long end = entry.startBlock + static_cast<unsigned long long>(entry.length);
    if (entry.length > 0 && end > imageBlocks)
        finding("%s: %s runs past the end of the image: it takes blocks %u to %llu, the image has %llu",
                place, name, unsigned(entry.startBlock), end - 1, imageBlocks);
    for (int before = 0; before < index; ++before) {
        const VolumeEntry& earlier = volume_.entries[before];
        if (earlier.kind == EntryKind::Permanent && sameName(earlier, entry)) {
            char earlierPlace[48];
            describePlace(earlier, earlierPlace, sizeof earlierPlace);
            finding("%s: %s has the same name as the file at %s", place, name, earlierPlace);
            break;
        }
    }
}

void Checker::run()
{
    walkProblems(isHeaderProblem, 0, 0);
    int entry = 0;
    for (int k = 0; k < volume_.segmentCount; ++k) {
        const SegmentSpan& span = volume_.segments[k];
        if (k > 0 && span.firstBlock != volume_.segments[k - 1].endBlock)
            finding("segment %d: its data start at block %u, but segment %d's end at block %u", span.segment,
                    unsigned(span.firstBlock), volume_.segments[k - 1].segment,
                    unsigned(volume_.segments[k - 1].endBlock));
        for (; entry < volume_.entryCount && volume_.entries[entry].segment == span.segment; ++entry)
            checkEntry(entry);
        walkProblems(isSegmentProblem, span.segment, -1);
    }
    walkProblems(isMissingSegment, 0, 0);
    const VolumeSummary& summary = volume_.summary;
    if (summary.complete && summary.highestInUse != summary.highestRead)
        finding("segment 1: the highest segment in use is %u, but the chain reaches segment %d",
                unsigned(summary.highestInUse), summary.highestRead);
}

} // namespace

int checkVolume(Volume& volume)
{
    Checker checker(volume);
    checker.run();
    if (!flushOutput())
        reportTrouble(volume, "cannot write to standard output");
    if (checker.findings() > 0 && volume.exitStatus < ExitTrouble)
        volume.exitStatus = ExitTrouble;
    return volume.exitStatus;
}
