// SPDX-License-Identifier: MIT
// change_fuzzer.cpp - model-based: the input is a sequence of changes (add, delete, squeeze),
// each made through the library's volume session and committed by it into an image and a
// journal in memory, through stores that fail a chosen write or flush.
// After each, what a crash would leave is recovered, and the volume read back: its directory
// must check out and be sound, and its files must be the model's as it was before the change,
// or, when the commit said it was done, after it: their lengths, every byte of their data, and
// the free blocks what is left.
#include "fuzz_check.h"

#include <rt11vol/rt11vol.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

using namespace rt11vol;

namespace {

struct ModelFile {
    std::uint16_t length;
    std::uint8_t fill;  // every byte of its data
};
using Model = std::map<std::uint32_t, ModelFile>;  // by the name's three words, packed

// Stores that pass every call to the memory stores but the one chosen, which fails.
struct Faults {
    MemoryImage image;
    MemoryJournal journal;
    Image memoryImage;
    JournalStore memoryJournal;
    int calls = 0;
    int failAt = -1;  // the call that fails, counted from 0; -1: none

    bool fails() { return calls++ == failAt; }
};
Faults* faults = nullptr;

Transfer readImage(void*, std::uint64_t offset, void* buffer, std::size_t count)
{
    return readImageBytes(faults->memoryImage, offset, buffer, count);
}
Transfer writeImage(void*, std::uint64_t offset, const void* buffer, std::size_t count)
{
    if (faults->fails())
        return Transfer{0, EIO};
    return writeImageBytes(faults->memoryImage, offset, buffer, count);
}
int flushImage(void*) { return faults->fails() ? EIO : 0; }

int makeJournal(void*) { return faults->fails() ? ENOSPC : faults->memoryJournal.make(faults->memoryJournal.context); }
int writeJournal(void*, const void* bytes, std::size_t count)
{
    return faults->fails() ? ENOSPC : faults->memoryJournal.write(faults->memoryJournal.context, bytes, count);
}
int flushJournal(void*) { return faults->fails() ? EIO : 0; }
int readJournal(void*, std::vector<std::uint8_t>& bytes, std::uint64_t most, bool& exists)
{
    return faults->memoryJournal.read(faults->memoryJournal.context, bytes, most, exists);
}
int removeJournal(void*) { return faults->fails() ? EIO : faults->memoryJournal.remove(faults->memoryJournal.context); }

std::uint32_t keyOf(const DirectoryEntry& entry)
{
    return std::uint32_t(entry.name[0]) * 40 * 40 * 40 + std::uint32_t(entry.name[1]) % 64000 + entry.type;
}

// The stores, failing at the call asked for (-1: none).
VolumeStores storesFailingAt(int failAt)
{
    faults->memoryImage = imageOfMemory(faults->image);
    faults->memoryJournal = journalStoreOf(faults->journal);
    faults->calls = 0;
    faults->failAt = failAt;
    Image file = imageOfReader(readImage, nullptr, faults->image.bytes.size());
    file.writer = writeImage;
    file.flusher = flushImage;
    const JournalStore journal{nullptr, makeJournal, writeJournal, flushJournal, readJournal, removeJournal};
    return VolumeStores{file, journal, ImageIdentity{true, 1, 2}, "journal"};
}

// A session for a change on the stores, failing at the call asked for (-1: none).
std::unique_ptr<Volume> begin(const VolumeStores& stores)
{
    std::unique_ptr<Volume> volume;
    const Status status = Volume::open(stores, OpenRequest{AnyMedium, Access::Change, true}, volume);
    fuzzCheck(status.ok(), "a change begins on the volume");
    return volume;
}

// What a crash right now leaves, recovered and read back, against the model.
void compareWithModel(const Model& model, std::uint32_t blocks)
{
    static VolumeStores stores;
    stores = storesFailingAt(-1);
    std::unique_ptr<Volume> volume = begin(stores);
    fuzzCheck(!faults->journal.exists, "recovery leaves no journal");
    fuzzCheck(faults->image.bytes.size() == std::size_t(blocks) * 512, "the image keeps its size");
    int problems = 0;
    volume->problems(problems);
    fuzzCheck(problems == 0, "the directory has no problems");
    fuzzCheck(volume->check(nullptr, nullptr) == 0, "the directory read back is sound");
    Model seen;
    std::uint32_t used = 0;
    std::uint32_t free = 0;
    for (const VolumeEntry& entry : volume->entries()) {
        if (entry.kind == EntryKind::Empty) {
            free += entry.length;
            continue;
        }
        fuzzCheck(entry.kind == EntryKind::Permanent, "only files and empty areas");
        const auto it = model.find(keyOf(entry));
        fuzzCheck(it != model.end(), "every file on the volume is in the model");
        fuzzCheck(it->second.length == entry.length, "a file keeps its length");
        for (std::uint32_t b = 0; b < entry.length * 512u; ++b)
            fuzzCheck(faults->image.bytes[entry.startBlock * 512u + b] == it->second.fill, "a file keeps its bytes");
        fuzzCheck(seen.count(keyOf(entry)) == 0, "no name twice");
        seen[keyOf(entry)] = it->second;
        used += entry.length;
    }
    int segmentCount = 0;
    const VolumeSegment* segments = volume->segments(segmentCount);
    fuzzCheck(seen.size() == model.size(), "every file of the model is on the volume");
    fuzzCheck(used + free == blocks - segments[0].header.begin, "the files and the free blocks make up the volume");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static Faults stores;
    faults = &stores;
    const std::uint32_t blocks = 64 + data[0] % 200u;
    const std::uint16_t segments = std::uint16_t(1 + data[1] % 4);
    stores.image.bytes.assign(std::size_t(blocks) * 512, 0);
    stores.journal = MemoryJournal{};
    std::uint8_t first[1024];
    firstSegment(blocks, segments, std::uint16_t((data[1] >> 4) % 4 * 2), 0, first);
    std::memcpy(stores.image.bytes.data() + 6 * 512, first, sizeof first);
    Model model;
    compareWithModel(model, blocks);

    std::uint8_t fill = 1;
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 2; at + 3 <= size; at += 3) {
        const std::uint8_t op = data[at] % 3;
        const std::uint8_t arg = data[at + 1];
        // A byte of 0 to 191 fails that call of the commit; the rest fail none.
        const int failAt = data[at + 2] < 192 ? data[at + 2] : -1;
        static VolumeStores changing;
        changing = storesFailingAt(-1);
        std::unique_ptr<Volume> volume = begin(changing);
        stores.failAt = failAt >= 0 ? stores.calls + failAt : -1;
        Model after = model;
        if (op == 0) {
            // add: a name of its own, or one of the model's to replace
            const NewFile file{{Rad50Word(1 + arg % 26), 0}, Rad50Word(arg / 26), nullptr,
                               std::size_t(arg % 9) * 512, 0, false, false};
            bytes.assign(file.size, fill);
            NewFile withBytes = file;
            withBytes.bytes = bytes.data();
            if (!volume->add(withBytes, ChangePolicy{true, true}).ok())
                continue;
            after[keyOf(DirectoryEntry{Permanent, {file.name[0], file.name[1]}, file.type, 0, 0, 0})] =
                ModelFile{std::uint16_t(arg % 9), fill};
            fill = std::uint8_t(fill % 250 + 1);
        } else if (op == 1 && !model.empty()) {
            // delete the arg-th file of the volume
            int n = arg % int(model.size());
            for (const VolumeEntry& entry : volume->entries())
                if (entry.kind == EntryKind::Permanent && n-- == 0) {
                    after.erase(keyOf(entry));
                    fuzzCheck(volume->remove(volume->idOf(entry), ChangePolicy{false, true}).ok(), "a file is removed");
                }
        } else if (op == 2) {
            std::vector<BlockMove> moves;
            fuzzCheck(volume->squeeze(&moves).ok(), "squeeze is planned");
            for (std::size_t i = 1; i < moves.size(); ++i)
                fuzzCheck(moves[i].to >= moves[i - 1].to + moves[i - 1].blocks, "moves go in the order of their places");
            for (const BlockMove& move : moves)
                fuzzCheck(move.to < move.from, "squeeze moves files down");
        } else {
            continue;
        }
        const Status result = volume->commit();
        volume.reset();
        fuzzCheck(result.code != StatusCode::Unsound && result.code != StatusCode::BadData,
                  "the commit finds the plan sound");
        // A journal that stays is rolled back by the next change: then the volume is as before.
        if (result.ok())
            model = after;
        else
            fuzzCheck(result.code == StatusCode::JournalLeft || stores.failAt >= 0, "only a fault fails a commit");
        if (result.code == StatusCode::JournalLeft)
            fuzzCheck(stores.journal.exists, "a journal left is there");
        compareWithModel(model, blocks);
    }
    return 0;
}
