// SPDX-License-Identifier: MIT
// change.cpp - change_files IMAGE FILE PATTERN: puts the host file FILE on the volume under its
// own name and deletes the files that PATTERN matches, in one change, built on the installed
// rt11vol library alone. The image is read and written through a stdio stream; the journal is
// held in memory, which is enough for a program that cannot die half way.
#include <rt11vol/rt11vol.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

rt11vol::Transfer readFile(void* context, std::uint64_t offset, void* buffer, std::size_t count)
{
    std::FILE* file = static_cast<std::FILE*>(context);
    if (std::fseek(file, long(offset), SEEK_SET) != 0)
        return rt11vol::Transfer{0, 5};
    return rt11vol::Transfer{std::fread(buffer, 1, count, file), 0};
}

rt11vol::Transfer writeFile(void* context, std::uint64_t offset, const void* buffer, std::size_t count)
{
    std::FILE* file = static_cast<std::FILE*>(context);
    if (std::fseek(file, long(offset), SEEK_SET) != 0)
        return rt11vol::Transfer{0, 5};
    return rt11vol::Transfer{std::fwrite(buffer, 1, count, file), 0};
}

int flushFile(void* context) { return std::fflush(static_cast<std::FILE*>(context)) == 0 ? 0 : 5; }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    std::FILE* image = std::fopen(argv[1], "r+b");
    std::FILE* host = std::fopen(argv[2], "rb");
    if (image == nullptr || host == nullptr)
        return 1;
    std::vector<std::uint8_t> bytes;
    for (int c; (c = std::fgetc(host)) != EOF;)
        bytes.push_back(std::uint8_t(c));
    std::fclose(host);
    std::fseek(image, 0, SEEK_END);

    // The change is as large as two directories: kept off the stack.
    static rt11vol::VolumeChange change;
    static rt11vol::MemoryJournal journal;
    change.file = rt11vol::imageOfReader(readFile, image, std::uint64_t(std::ftell(image)));
    change.file.writer = writeFile;
    change.file.flusher = flushFile;
    change.journal = rt11vol::journalStoreOf(journal);
    change.identity = rt11vol::ImageIdentity{true, 0, 0};
    if (rt11vol::beginChange(change, rt11vol::AnyMedium).outcome != rt11vol::BeginOutcome::Ready)
        return 1;

    const char* base = std::strrchr(argv[2], '/') != nullptr ? std::strrchr(argv[2], '/') + 1 : argv[2];
    rt11vol::Rad50Word name[2];
    rt11vol::Rad50Word type;
    if (!rt11vol::parseFileName(base, name, type))
        return 1;
    const auto blocks = static_cast<std::uint16_t>((bytes.size() + 511) / 512);
    bytes.resize(std::size_t(blocks) * 512, 0);
    rt11vol::DateWord date = 0;
    rt11vol::encodeVolumeDate(rt11vol::CalendarDate{1999, 12, 31}, date);
    rt11vol::EntryPlace place{};
    const rt11vol::PlannedEntry file =
        rt11vol::newEntry(rt11vol::DirectoryEntry{rt11vol::Permanent, {name[0], name[1]}, type, blocks, 0, date});
    if (rt11vol::planEnter(change.plan, file, place) != rt11vol::PlanResult::Done)
        return 1;
    change.data.push_back(rt11vol::DataWrite{rt11vol::startOf(change.plan, place), blocks, bytes.data()});

    for (const rt11vol::VolumeEntry& entry : rt11vol::entriesOf(change.directory))
        if (entry.kind == rt11vol::EntryKind::Permanent && rt11vol::nameMatches(argv[3], entry) &&
            rt11vol::findReadEntry(change.plan, entry.segment, entry.slot, place))
            rt11vol::planRemove(change.plan, place);

    const rt11vol::CommitResult result = rt11vol::commitChange(change);
    rt11vol::endChange(change);
    std::fclose(image);
    return result.outcome == rt11vol::CommitOutcome::Done ? 0 : 1;
}
