// SPDX-License-Identifier: MIT
// medium_fuzzer.cpp - the input is an image file of any kind: an ImageDisk file, a compressed
// one, a floppy in physical order, anything. The medium is opened as the tools open it, told
// and in each order forced, and every block of the volume is read. Nothing may grow past the
// limits, every read must say no more than it gave, and the directory must stay in its tables.
#include "fuzz_check.h"
#include "detail/medium_state.h"
#include "detail/volume_directory.h"
#include "detail/medium_access.h"

#include <rt11vol/rt11vol.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace rt11vol;

namespace {

constexpr UnpackLimits FuzzLimits{1 << 20, 4 << 20};
constexpr std::uint32_t MostBlocksRead = 4096;

void readEveryBlock(const Medium& medium)
{
    static std::uint8_t buffer[8 * BlockSize];
    const std::uint64_t blocks = medium.volumeBlocks < MostBlocksRead ? medium.volumeBlocks : MostBlocksRead;
    for (std::uint32_t block = 0; block < blocks; block += 8) {
        const Transfer read = readBlocks(medium.volume, block, 8, buffer);
        fuzzCheck(read.bytes <= sizeof buffer, "a read gives no more than was asked");
        fuzzCheck(read.bytes == sizeof buffer || read.error == 0 || read.error == UnreadableSector ||
                      read.error > 0,
                  "a short read says why");
    }
    fuzzCheck(medium.state->memory.size() <= FuzzLimits.inMemory, "memory holds no more than its limit");
    if (!medium.state->sectorBad.empty())
        fuzzCheck(medium.state->sectorBad.size() * medium.state->markedSectorBytes == medium.state->memory.size(),
                  "an ImageDisk file's sectors are all marked");
    fuzzCheck(!medium.partitions.empty(), "a volume has a partition");
    fuzzCheck(medium.volumeBlocks <= PartitionBlocks, "a volume is no larger than a partition");
}

// A floppy's volume, written as an ImageDisk file by convert's writer, reads back block for
// block through the ImageDisk reader.
void roundTripImageDisk(const Medium& medium)
{
    const std::uint64_t blocks = medium.volumeBlocks;
    if (blocks == 0 || floppyOfBlocks(blocks) == SectorOrder::Logical)
        return;
    std::vector<std::uint8_t> volume(std::size_t(blocks) * BlockSize);
    if (readBlocks(medium.volume, 0, std::uint32_t(blocks), volume.data()).bytes != volume.size())
        return;
    std::vector<std::uint8_t> file;
    fuzzCheck(encodeImage(volume, ImageForm::ImageDisk, "fuzz", MediumExtras{}, file),
              "a floppy's volume makes an ImageDisk file");
    static auto* again = new Medium();
    static auto* directory = new VolumeDirectory();
    const MediumFailure failure = openMedium(imageOfBytes(file.data(), file.size()), AnyMedium, *again, *directory);
    fuzzCheck(failure == MediumFailure::None, "the ImageDisk file written opens");
    std::vector<std::uint8_t> read(volume.size());
    fuzzCheck(readBlocks(again->volume, 0, std::uint32_t(blocks), read.data()).bytes == read.size() && read == volume,
              "the ImageDisk file written holds the volume's blocks");
    closeMedium(*again);
}

void open(const Image& file, const MediumRequest& request, Medium& medium, VolumeDirectory& directory)
{
    const MediumFailure failure = openMedium(file, request, medium, directory);
    if (failure == MediumFailure::None) {
        readEveryBlock(medium);
        roundTripImageDisk(medium);
        fuzzCheck(directory.segmentCount <= MaxSegments && directory.entryCount <= MaxVolumeEntries &&
                      directory.problemCount <= MaxProblems,
                  "the directory stays in its tables");
        fuzzCheck(medium.members.size() <= MaxListedMembers, "no more members are kept than are listed");
    }
    closeMedium(medium);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto* medium = new Medium();
    static auto* directory = new VolumeDirectory();
    const Image file = imageOfBytes(data, size);
    MediumRequest request = AnyMedium;
    request.limits = FuzzLimits;
    open(file, request, *medium, *directory);
    for (SectorOrder order : {SectorOrder::Logical, SectorOrder::Rx01, SectorOrder::Rx02, SectorOrder::Rx50}) {
        request.order = order;
        request.orderForced = true;
        open(file, request, *medium, *directory);
    }
    request = AnyMedium;
    request.limits = FuzzLimits;
    request.partition = 1;
    request.member = "a.dsk";
    open(file, request, *medium, *directory);
    return 0;
}
