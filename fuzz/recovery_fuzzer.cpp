// SPDX-License-Identifier: MIT
// recovery_fuzzer.cpp - the scan and the repair plan on mutated directories. The input's bytes
// are laid (exclusive or) over blocks 1 to 13 of a volume of four segments, the home block and
// the whole directory, and its first byte may cut the image short and ask for the lost blocks
// to be freed. The scan and the plan must read nothing outside the image; the scan's segments
// and lost runs must tile the volume's blocks, and each file must lie inside the image; a
// repair that is planned must leave a volume that check finds clean, whose scan reaches every
// segment along the chain and gives back the same files, and that needs no repair again.
#include "fuzz_check.h"
#include "recovery_volumes.h"

#include <rt11vol/rt11vol.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace rt11vol;

namespace {

// The image in memory, read through a function that holds the scan and the plan to its bytes.
struct Guard {
    MemoryImage* image = nullptr;
    bool strict = false;  // every read lies inside the image
};
Guard guard;
ImageReader memoryReader = nullptr;

Transfer readGuarded(void* context, std::uint64_t offset, void* buffer, std::size_t count)
{
    if (guard.strict)
        fuzzCheck(offset + count <= guard.image->bytes.size(), "no read outside the image");
    return memoryReader(context, offset, buffer, count);
}

struct Stores {
    MemoryImage image;
    MemoryJournal journal;
    VolumeStores stores;
};

std::unique_ptr<Volume> openOn(Stores& stores, Access access)
{
    stores.stores = memoryStores(stores.image, stores.journal);
    memoryReader = stores.stores.file.reader;
    stores.stores.file.reader = readGuarded;
    guard.image = &stores.image;
    std::unique_ptr<Volume> volume;
    Volume::open(stores.stores, OpenRequest{AnyMedium, access, false}, volume);
    return volume;
}

// What a scan gives back: each file's bytes by its first block, and the blocks of them all
// that are not zeros, in block order (a repair that has no room for every lost file enters a
// run as one, the zeros between them too).
struct Files {
    std::map<std::uint32_t, std::vector<std::uint8_t>> byStart;
    std::vector<std::uint8_t> data;
};
Files filesOf(const VolumeScan& scan, const Medium& medium, bool namedOnly)
{
    Files files;
    for (const RecoveredFile& file : scan.files) {
        if (file.blocks == 0 || (namedOnly && file.origin == FileOrigin::Lost))
            continue;
        std::vector<std::uint8_t> bytes(std::size_t(file.blocks) * BlockSize);
        readBlocks(medium.volume, file.start, file.blocks, bytes.data());
        for (std::size_t at = 0; at < bytes.size(); at += BlockSize)
            if (std::any_of(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + BlockSize),
                            [](std::uint8_t byte) { return byte != 0; }))
                files.data.insert(files.data.end(), bytes.begin() + std::ptrdiff_t(at),
                                  bytes.begin() + std::ptrdiff_t(at + BlockSize));
        if (file.origin != FileOrigin::Lost)
            files.byStart[file.start] = bytes;
    }
    return files;
}

void checkScan(const VolumeScan& scan)
{
    if (!scan.holdsDirectory)
        return;
    // The segments' entries and the lost runs lie one after another from the first data block.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;
    for (const ScannedSegment& segment : scan.segments)
        pieces.emplace_back(segment.begin, segment.end);
    for (const LostRun& run : scan.runs)
        pieces.emplace_back(run.start, run.start + run.blocks);
    std::sort(pieces.begin(), pieces.end());
    std::uint32_t at = scan.dataStart;
    for (const auto& piece : pieces) {
        fuzzCheck(piece.first == at, "the segments and the lost runs tile the volume");
        at = piece.second;
    }
    fuzzCheck(at == scan.end, "the volume ends where the last of them does");
    fuzzCheck(scan.end <= scan.mostBlocks, "nothing lies past the last block a volume can have");
    for (const RecoveredFile& file : scan.files)
        fuzzCheck(file.blocks == 0 || file.start + std::uint64_t(file.blocks) <= scan.imageBlocks,
                  "every file that is written lies inside the image");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static const std::vector<std::uint8_t> base = fourSegmentVolume().bytes();
    auto stores = std::make_unique<Stores>();
    stores->image.bytes = base;
    for (std::size_t i = 2; i < size && 512 + (i - 2) < 14 * 512; ++i)
        stores->image.bytes[512 + (i - 2)] ^= data[i];
    const bool freeLost = (data[0] & 1) != 0;
    if ((data[0] >> 1) < 16)
        stores->image.bytes.resize(std::min<std::size_t>(base.size(), (8 + std::size_t(data[1]) * 2) * 512));

    auto volume = openOn(*stores, Access::Read);
    if (volume == nullptr)
        return 0;
    auto scan = std::make_unique<VolumeScan>();
    RepairPlan plan;
    guard.strict = true;
    scanVolume(volume->medium(), *scan);
    checkScan(*scan);
    const Status planned = planRepair(volume->medium(), *scan, freeLost, plan);
    guard.strict = false;
    if (!planned.ok()) {
        fuzzCheck(planned.code == StatusCode::NoDirectoryFound || planned.code == StatusCode::NoRoomForLost,
                  "a repair is planned, or there is nothing to go by, or no room");
        return 0;
    }
    fuzzCheck(plan.problemsLeft == 0, "the repair leaves a volume that check finds clean");
    // Freed, the lost files are gone, and the named ones stay.
    const Files before = filesOf(*scan, volume->medium(), freeLost);
    volume.reset();

    // The repair written through a session, as the tool writes it.
    auto repairing = openOn(*stores, Access::Repair);
    fuzzCheck(repairing != nullptr, "a damaged volume opens for a repair");
    for (const BlockWrite& write : plan.writes)
        fuzzCheck(repairing->overwrite(write.block, std::uint32_t(write.bytes.size() / BlockSize), write.bytes.data()).ok(),
                  "the repair's blocks are planned");
    fuzzCheck(repairing->commit().ok(), "the repair is written");
    repairing.reset();
    auto repaired = openOn(*stores, Access::Read);
    fuzzCheck(repaired != nullptr, "the repaired volume opens");
    fuzzCheck(repaired->check(nullptr, nullptr) == 0, "check finds the repaired volume clean");
    auto again = std::make_unique<VolumeScan>();
    scanVolume(repaired->medium(), *again);
    fuzzCheck(again->chainEnd == ChainEnd::Whole && again->foundCount == 0, "the chain reaches every segment");
    const Files after = filesOf(*again, repaired->medium(), false);
    fuzzCheck(after.data == before.data, "the repaired volume gives back the same data");
    for (const auto& file : before.byStart) {
        const auto found = after.byStart.find(file.first);
        fuzzCheck(found != after.byStart.end() && found->second == file.second, "each named file comes back as it was");
    }
    RepairPlan second;
    fuzzCheck(planRepair(repaired->medium(), *again, freeLost, second).ok() && second.fixes.empty(),
              "a repaired volume needs no repair");
    return 0;
}
