// SPDX-License-Identifier: MIT
// change_fuzzer.cpp - model-based: the input is a sequence of changes (add, delete, rename,
// squeeze) made with the library's planner on a volume in memory, and on a plain model of the
// files alone. After each, the volume is read back: its directory must check out and be sound,
// its files must be the model's with their lengths, each file's blocks must hold its own bytes,
// and the free blocks must be what is left.
#include "fuzz_check.h"

#include "layout.h"

#include <rt11vol/rt11vol.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace rt11vol;

namespace {

struct ModelFile {
    std::uint16_t length;
    std::uint8_t fill;  // every byte of its data
};

struct Fixture {
    std::vector<std::uint8_t> image;
    std::unique_ptr<VolumeDirectory> directory = std::make_unique<VolumeDirectory>();
    std::unique_ptr<DirectoryPlan> plan = std::make_unique<DirectoryPlan>();
    struct Segments {
        SegmentBytesRead bytes;
    };
    std::unique_ptr<Segments> read = std::make_unique<Segments>();
    std::map<std::uint32_t, ModelFile> model;  // by the name's three words, packed
    std::uint32_t blocks = 0;
};

std::uint32_t keyOf(const PlannedEntry& entry)
{
    return std::uint32_t(entry.name[0]) * 40 * 40 * 40 + std::uint32_t(entry.name[1]) % 64000 + entry.type;
}

void readBack(Fixture& f)
{
    readVolumeDirectory(imageOfBytes(f.image.data(), f.image.size()), *f.directory);
    fuzzCheck(directoryChecksOut(*f.directory), "the directory checks out after a change");
    fuzzCheck(f.directory->problemCount == 0, "the directory has no problems");
    fuzzCheck(planOf(*f.directory, f.blocks, *f.plan), "the directory is read whole");
    fuzzCheck(planProblem(*f.plan) == nullptr, "the directory read back is sound");
    std::memset(f.read->bytes, 0, sizeof(SegmentBytesRead));
    for (int n = 1; n <= f.plan->segmentsAllocated; ++n)
        std::memcpy(f.read->bytes[n - 1], f.image.data() + (6 + 2 * (n - 1)) * 512, 1024);
}

// The plan written into the image as the tool writes it: data, moves, then the segments.
void applyPlan(Fixture& f, const std::vector<BlockMove>& moves)
{
    for (const BlockMove& move : moves)
        std::memmove(f.image.data() + std::size_t(move.to) * 512, f.image.data() + std::size_t(move.from) * 512,
                     std::size_t(move.blocks) * 512);
    for (int k = 0; k < f.plan->segmentCount; ++k) {
        const int number = f.plan->segments[k].number;
        std::uint8_t bytes[1024];
        std::memcpy(bytes, f.read->bytes[number - 1], sizeof bytes);
        encodeSegment(*f.plan, k, f.read->bytes, bytes);
        std::memcpy(f.image.data() + (6 + 2 * (number - 1)) * 512, bytes, sizeof bytes);
    }
}

void compareWithModel(Fixture& f)
{
    std::map<std::uint32_t, ModelFile> seen;
    std::uint32_t used = 0;
    std::uint32_t free = 0;
    for (const VolumeEntry& entry : entriesOf(*f.directory)) {
        if (entry.kind == EntryKind::Empty) {
            free += entry.length;
            continue;
        }
        fuzzCheck(entry.kind == EntryKind::Permanent, "only files and empty areas");
        const PlannedEntry planned{entry.status, {entry.name[0], entry.name[1]}, entry.type, entry.length, 0, 0, -1, -1};
        const auto it = f.model.find(keyOf(planned));
        fuzzCheck(it != f.model.end(), "every file on the volume is in the model");
        fuzzCheck(it->second.length == entry.length, "a file keeps its length");
        for (std::uint32_t b = 0; b < entry.length * 512u; ++b)
            fuzzCheck(f.image[entry.startBlock * 512u + b] == it->second.fill, "a file keeps its bytes");
        fuzzCheck(seen.count(keyOf(planned)) == 0, "no name twice");
        seen[keyOf(planned)] = it->second;
        used += entry.length;
    }
    fuzzCheck(seen.size() == f.model.size(), "every file of the model is on the volume");
    const std::uint32_t data = f.blocks - f.directory->segments[0].header.begin;
    fuzzCheck(used + free == data, "the files and the free blocks make up the volume");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    Fixture f;
    f.blocks = 64 + data[0] % 200u;
    const std::uint16_t segments = std::uint16_t(1 + data[1] % 4);
    f.image.assign(std::size_t(f.blocks) * 512, 0);
    std::uint8_t first[1024];
    firstSegment(f.blocks, segments, std::uint16_t((data[1] >> 4) % 4 * 2), 0, first);
    std::memcpy(f.image.data() + 6 * 512, first, sizeof first);
    readBack(f);

    std::uint8_t fill = 1;
    for (std::size_t at = 2; at + 2 <= size; at += 2) {
        const std::uint8_t op = data[at] % 4;
        const std::uint8_t arg = data[at + 1];
        std::vector<BlockMove> moves;
        if (op == 0 || op == 3) {
            // add: a name of its own, or one of the model's to replace
            PlannedEntry file{Permanent, {Rad50Word(1 + arg % 26), 0}, Rad50Word(arg / 26), std::uint16_t(arg % 9), 0,
                              0, -1, -1};
            const std::uint32_t key = keyOf(file);
            EntryPlace place{-1, -1};
            const PlanResult result = planEnter(*f.plan, file, place);
            if (result != PlanResult::Done)
                continue;
            const std::uint32_t start = startOf(*f.plan, place);
            // A name already there: the old copy is freed in the same change.
            if (f.model.count(key) != 0)
                for (int k = 0; k < f.plan->segmentCount; ++k)
                    for (int s = 0; s < f.plan->segments[k].count; ++s) {
                        PlannedEntry& e = f.plan->segments[k].entries[s];
                        if ((e.status & ClassBits) == Permanent && e.fromSegment >= 0 && keyOf(e) == key) {
                            planRemove(*f.plan, EntryPlace{k, s});
                            k = f.plan->segmentCount;
                            break;
                        }
                    }
            fuzzCheck(planProblem(*f.plan) == nullptr, "an add plans a sound directory");
            std::memset(f.image.data() + std::size_t(start) * 512, fill, std::size_t(file.length) * 512);
            f.model[key] = ModelFile{file.length, fill};
            fill = std::uint8_t(fill % 250 + 1);
        } else if (op == 1 && !f.model.empty()) {
            // delete the arg-th file of the volume
            int n = arg % int(f.model.size());
            for (int k = 0; k < f.plan->segmentCount && n >= 0; ++k)
                for (int s = 0; s < f.plan->segments[k].count && n >= 0; ++s)
                    if ((f.plan->segments[k].entries[s].status & ClassBits) == Permanent && n-- == 0) {
                        f.model.erase(keyOf(f.plan->segments[k].entries[s]));
                        planRemove(*f.plan, EntryPlace{k, s});
                    }
        } else if (op == 2) {
            planSqueeze(*f.plan, moves);
            for (std::size_t i = 1; i < moves.size(); ++i)
                fuzzCheck(moves[i].to >= moves[i - 1].to + moves[i - 1].blocks, "moves go in the order of their places");
            for (const BlockMove& move : moves)
                fuzzCheck(move.to < move.from, "squeeze moves files down");
        } else {
            continue;
        }
        fuzzCheck(planProblem(*f.plan) == nullptr, "a change plans a sound directory");
        applyPlan(f, moves);
        readBack(f);
        compareWithModel(f);
    }
    return 0;
}
