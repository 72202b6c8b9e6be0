// SPDX-License-Identifier: MIT
// change.cpp - change_files IMAGE FILE PATTERN: puts the host file FILE on the volume under its
// own name and deletes the files that PATTERN matches, in one change, built on the installed
// rt11vol library alone. The image is read and written through a stdio stream; the journal is
// held in memory, which is enough for a program that cannot die half way.
#include <rt11vol/rt11vol.h>

#include <cstdio>
#include <cstring>
#include <memory>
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

    // The stores: the image through its stream, the journal in memory.
    rt11vol::MemoryJournal journal;
    rt11vol::VolumeStores stores{rt11vol::imageOfReader(readFile, image, std::uint64_t(std::ftell(image))),
                                 rt11vol::journalStoreOf(journal), rt11vol::ImageIdentity{false, 0, 0}, "journal"};
    stores.file.writer = writeFile;
    stores.file.flusher = flushFile;
    std::unique_ptr<rt11vol::Volume> volume;
    const rt11vol::OpenRequest request{rt11vol::AnyMedium, rt11vol::Access::Change, true};
    if (!rt11vol::Volume::open(stores, request, volume).ok())
        return 1;

    const char* base = std::strrchr(argv[2], '/') != nullptr ? std::strrchr(argv[2], '/') + 1 : argv[2];
    rt11vol::NewFile file{{0, 0}, 0, bytes.data(), bytes.size(), 0, false, false};
    if (!rt11vol::parseFileName(base, file.name, file.type))
        return 1;
    rt11vol::encodeVolumeDate(rt11vol::CalendarDate{1999, 12, 31}, file.date);
    rt11vol::Status status = volume->add(file, rt11vol::Refusing);
    for (const rt11vol::VolumeEntry& entry : volume->entries())
        if (status.ok() && entry.kind == rt11vol::EntryKind::Permanent && rt11vol::nameMatches(argv[3], entry))
            status = volume->remove(volume->idOf(entry), rt11vol::Refusing);
    if (status.ok())
        status = volume->commit();
    if (!status.ok())
        std::fprintf(stderr, "change_files: %s\n", rt11vol::describeStatus(status).c_str());
    volume.reset();
    std::fclose(image);
    return status.ok() ? 0 : 1;
}
