// SPDX-License-Identifier: MIT
// medium.h - what an image file holds and where a volume's blocks lie in it: the containers
// around it (compression, a zip archive, an ImageDisk file), an emulator's trailer, the order
// of the medium's sectors (floppies in physical order) and the partitions of a large disk.
// Opening a medium works all of that out and gives the volume as an image read by block.
#ifndef RT11VOL_MEDIUM_H
#define RT11VOL_MEDIUM_H

#include <rt11vol/home_block.h>
#include <rt11vol/image.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace rt11vol {

// What can be around the volume's bytes, told by the bytes themselves.
enum class Container { None, Gzip, Xz, Zstd, Bzip2, Zip, ImageDisk };

// How the medium's sectors are laid out in the image: the volume's blocks in order, or a
// floppy's sectors in track order, sector 1 first, track 0 included.
enum class SectorOrder { Logical, Rx01, Rx02, Rx50 };

// Why the order is the one it is.
enum class OrderReason {
    Forced,      // the caller asked for it
    Geometry,    // an ImageDisk file's tracks have the floppy's shape
    ChecksOut,   // the first order, logical first, under which the directory checks out
    NoneFits,    // no order made sense of the directory: logical, as a guess
};

// The bytes of one sector read with an error, and of one that the image does not hold, read
// as zeros and reported in a transfer's error as this: an ImageDisk sector that was not
// available, or that was read with a data error.
constexpr int UnreadableSector = -1;

// A disk of more than 65,535 blocks is split into partitions of 65,536 blocks; the last one is
// what remains, if at least 8 blocks.
constexpr std::uint64_t PartitionBlocks = 65536;
constexpr std::uint64_t SmallestPartition = 8;

// The tracks of a medium, where known (a floppy's, or an ImageDisk file's); zeros otherwise.
struct Geometry {
    unsigned cylinders;
    unsigned heads;
    unsigned sectors;      // per track
    unsigned sectorBytes;
};

// The medium's sizes in physical order, and the blocks its volume has.
Geometry geometryOf(SectorOrder order);
std::uint64_t volumeBlocksOf(SectorOrder order);
// The bytes of a whole floppy in physical order; 0 for blocks in order, which have no set size.
std::uint64_t physicalMediumBytes(SectorOrder order);
// "logical", "rx01", "rx02" or "rx50", and back; false for any other text.
const char* orderName(SectorOrder order);
bool orderNamed(const char* text, SectorOrder& order);
// "gzip", "xz", "zstd", "bzip2", "zip", "imd", or "none".
const char* containerName(Container container);

// Where logical sector number L of the floppy lies in physical order, 0 for the first byte of
// track 0: RX01 and RX02 sectors of 128 or 256 bytes, interleaved 2:1 with a skew of 6 per
// track from track 1 on; RX50 blocks interleaved 2:1, skewed 2 per track from track 1,
// track 0 last.
std::uint64_t physicalOffset(SectorOrder order, std::uint32_t logicalSector);

// How far containers may grow: in memory up to the first, in a temporary file beyond, never
// past the second.
struct UnpackLimits {
    std::uint64_t inMemory;
    std::uint64_t total;
};
constexpr UnpackLimits DefaultUnpackLimits{64ull << 20, 8ull << 30};

// What the caller asks for: an order (or Logical with orderForced false: work it out), a
// partition (-1: the first, 0), the zip member (null: the only one).
// directoryOnly says that nothing but the volume's directory will be read: a compressed image
// that records its unpacked size is then unpacked only as far as it is read, and not looked at
// for an emulator's trailer at its end.
struct MediumRequest {
    SectorOrder order;
    bool orderForced;
    long partition;
    const char* member;
    UnpackLimits limits;
    bool directoryOnly;
};
constexpr MediumRequest AnyMedium{SectorOrder::Logical, false, -1, nullptr, DefaultUnpackLimits, false};

// Why a medium cannot be opened.
enum class MediumFailure {
    None,
    ReadFailed,         // the image gave a read error; detail holds the errno text
    DamagedContainer,   // a container that cannot be read to its end; detail says why
    Unsupported,        // a container this build cannot open: "unpack it first"
    TooLarge,           // it would grow past the limit
    NoTemporaryFile,    // the unpacked bytes needed one, and none could be made
    MemberNeeded,       // a zip archive of several images, none chosen: members lists them
    NoSuchMember,       // the member asked for is not in the archive
    NotAnArchive,       // a member asked for, in an image that is no zip archive
    NoSuchPartition,    // the partition asked for is beyond the image
    EmptyPartition,     // the partition asked for holds no volume
    NothingChecksOut,   // the order asked for makes no sense of the directory
    BadImageDisk,       // an ImageDisk file that cannot be read; detail says why
};

// One partition of a large disk.
struct Partition {
    std::uint64_t start;   // its first block in the image
    std::uint64_t blocks;
    bool holdsVolume;      // its directory checks out
};

// The emulator's trailer: the last 512 bytes, "simh" first and their CRC-32 last.
constexpr long TrailerBytes = 512;

// The zip members that a failure names: the first ones.
constexpr std::size_t MaxListedMembers = 64;

// How the medium's bytes are held: the library's own.
struct MediumState;

// What the image holds. It cannot be copied: its volume reads through it.
struct Medium {
    Medium();
    ~Medium();
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;

    // What is around the volume, outermost first.
    Container containers[4] = {};
    int containerCount = 0;
    char member[256] = {};             // the zip member read, if any
    std::vector<std::string> members;  // a zip archive's images, when one must be chosen
    std::uint64_t memberCount = 0;     //   (the first MaxListedMembers), and how many
    char detail[256] = {};             // why it failed, in the container library's words
    char comment[2048] = {};           // an ImageDisk file's comment, its first bytes (room
                                       //   for a trailer that convert recorded in it)
    bool commentCut = false;

    std::uint64_t fileBytes = 0;     // the image file's size
    std::uint64_t contentBytes = 0;  // the bytes inside the containers, the trailer left out
    bool trailer = false;
    std::uint8_t trailerBytes[TrailerBytes] = {};

    SectorOrder order = SectorOrder::Logical;
    OrderReason reason = OrderReason::Forced;
    int ordersTried = 0;                  // the orders that the image's size allowed, or 1
    bool homeBlockSaysRt11 = false;       // block 1 holds the system ID DECRT11A
    Geometry geometry = {};               // the medium's, or an ImageDisk file's tracks
    std::uint64_t unreadableSectors = 0;  // ImageDisk sectors that are not available or bad

    std::vector<Partition> partitions;  // at least one: the whole volume
    long partition = 0;
    std::uint64_t volumeBlocks = 0;     // of the chosen partition, in the chosen order

    Image volume = {};  // the volume's blocks: through the sector order, in the partition, from
                        // the bytes inside the containers

    std::unique_ptr<MediumState> state;
};

// How one block of the volume read. Bytes past the end of the image read as zeros, as an
// emulator reads them: a floppy that it wrote only as far as the furthest sector written, a
// partial last block. error is that of the block's first sector that could not be read, 0
// when every one could.
struct BlockRead {
    bool pastEnd;  // some of its bytes lie past the image's end
    int error;
};
// Reads block of the volume into bytes (512 of them), zeros where the image holds none.
BlockRead readVolumeBlock(const Medium& medium, std::uint32_t block, std::uint8_t* bytes);

// The bytes of the medium that lie outside its volume, as the image holds them (zeros where
// it holds none): track 0 of an 8-inch floppy, at the medium's start. None for blocks in
// order and for the RX50, whose volume is the whole medium. 0, or the errno of a read.
int readOutsideVolume(const Medium& medium, std::vector<std::uint8_t>& bytes);

} // namespace rt11vol

#endif
