// SPDX-License-Identifier: MIT
// info.cpp - rt11vol info: what the image is. Its size, the containers around the volume, an
// emulator's trailer, the sector order and why, the geometry, the volume's blocks, the
// partitions and the home block; as text for people or as one JSON object for programs.
#include "commands.h"

#include <cstdarg>
#include <cstdio>

using namespace rt11vol;

namespace {

// The short form of the reason, which writeInfoJson prints between quotes of its own, so a string
// here must hold nothing that JSON would need escaped. Programs read these words; reasonSentence
// has the ones for people.
const char* reasonText(OrderReason reason)
{
    // No default case, so that a compiler can warn when a reason is added and not handled.
    // NoneFits leaves the switch and gets the return below, as would a value outside the
    // enumeration.
    switch (reason) {
    case OrderReason::Forced:
        return "forced";
    case OrderReason::Geometry:
        return "geometry";
    case OrderReason::ChecksOut:
        return "checks out";
    case OrderReason::NoneFits:
        break;
    }
    return "guessed";
}

const char* reasonSentence(OrderReason reason)
{
    switch (reason) {
    case OrderReason::Forced:
        return "as --format asks";
    case OrderReason::Geometry:
        return "by the ImageDisk file's tracks";
    case OrderReason::ChecksOut:
        return "the directory checks out in this order";
    case OrderReason::NoneFits:
        break;
    }
    return "a guess: no order makes sense of the directory";
}

// The home block's text fields without the spaces behind them, bytes outside printable ASCII as '?'.
void homeText(const char (&field)[13], char (&text)[13])
{
    // One past the last character that is not a space, so 0 for a blank field. "DISK1" and seven
    // spaces gives 5, and the text ends there; a field of twelve zero bytes gives an empty string.
    int last = 0;
    // Twelve characters at most are taken, which leaves the thirteenth place of text for the
    // terminator even when no space is trimmed. A zero byte between two letters stays, as a space.
    for (int i = 0; i < 12; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        // Bytes of zero are what a tool that wrote no text there left.
        text[i] = c == 0 ? ' ' : c >= 0x20 && c < 0x7f ? char(c) : '?';
        if (text[i] != ' ')
            last = i + 1;
    }
    text[last] = '\0';
}

// Block 1 decoded, with its text fields made printable. The rest means something only when read is
// true; otherwise it is all zeros and empty strings.
struct HomeFacts {
    bool read;
    HomeBlock block;
    char version[4];
    char volumeId[13];
    char owner[13];
    char systemId[13];
};

HomeFacts homeFacts(const Image& volume)
{
    // Value-initialised, so that the early return below hands back empty strings and not stray
    // bytes.
    HomeFacts facts{};
    std::uint8_t bytes[BlockSize];
    facts.read = readBlocks(volume, 1, 1, bytes).bytes == sizeof bytes;
    if (!facts.read)
        return facts;
    facts.block = decodeHomeBlock(bytes);
    decodeRad50Word(facts.block.systemVersion, facts.version);
    // A Rad50 word holds three characters, padded with spaces: "V5 " becomes "V5". A blank word
    // trims down to length 0, which describeText shows as "none" and the JSON as an empty string.
    int length = 3;
    while (length > 0 && facts.version[length - 1] == ' ')
        --length;
    facts.version[length] = '\0';
    homeText(facts.block.volumeId, facts.volumeId);
    homeText(facts.block.owner, facts.owner);
    homeText(facts.block.systemId, facts.systemId);
    return facts;
}

// The files that the boot blocks name, when they say that the volume boots: "RT11SJ.SYS" and
// "DL". The monitor's type is not kept there; RT-11's monitors are .SYS files.
struct BootFacts {
    bool bootable;
    FileName monitor;
    FileName handler;
};

// Reads the boot blocks and turns the Rad50 names in them into text. If a read comes back short or
// bootFilesOf finds no names, bootable stays false and both names stay empty, so callers test
// bootable first.
BootFacts bootFacts(const Image& volume)
{
    BootFacts facts{};
    // Static, so the boot blocks take no room on the stack. Each call reads over what the last one
    // left, so two calls must not run at once.
    static Bootstrap blocks;
    BootFiles files{};
    if (readBlocks(volume, 0, 1, blocks.primary).bytes != sizeof blocks.primary ||
        readBlocks(volume, SecondaryBootBlock, SecondaryBootBlocks, blocks.secondary).bytes != sizeof blocks.secondary ||
        !bootFilesOf(blocks, files))
        return facts;
    // The monitor's type is supplied here, since hostNameOf takes a whole directory entry. The
    // handler's entry gets type 0, a blank type, and its single name word leaves the second one 0.
    Rad50Word sys = 0;
    encodeRad50Word("SYS", 3, sys);
    hostNameOf(DirectoryEntry{Permanent, {files.monitor[0], files.monitor[1]}, sys, 0, 0, 0}, false, facts.monitor);
    hostNameOf(DirectoryEntry{Permanent, {files.handler, 0}, 0, 0, 0, 0}, false, facts.handler);
    facts.bootable = true;
    return facts;
}

// Which emulators read the image as it is, and how to make one they read where they do not:
// SIMH's RX01 and RX02 drives read a floppy's sectors in physical order, its disks (RK, RL,
// and the RX50 on an RQ controller) the blocks in order.
const char* emulatorsOf(const Medium& medium, char* text, std::size_t size)
{
    // Tested before the order: whatever the sectors inside look like, the wrapping around them
    // already keeps an emulator from reading the image.
    if (medium.containerCount > 0)
        return "none read it as it is: rt11vol convert makes an image that they read";
    // Block order alone does not tell a floppy from a disk, so the number of blocks is used to
    // find which floppy it could be.
    const SectorOrder floppy = floppyOfBlocks(medium.volumeBlocks);
    const bool eightInch = floppy == SectorOrder::Rx01 || floppy == SectorOrder::Rx02;
    switch (medium.order) {
    case SectorOrder::Rx01:
    case SectorOrder::Rx02:
        return "SIMH's RX drives read it as it is (physical sector order)";
    case SectorOrder::Rx50:
        return "SIMH reads an RX50 in block order: rt11vol convert --to logical makes one that it reads";
    case SectorOrder::Logical:
        break;
    }
    // Only an exact match of the block count earns the advice to convert. A volume in block order
    // of another size falls through to the disk drives' answer. This is also the one case that
    // writes into text; the others return literals.
    if (eightInch && medium.volumeBlocks == volumeBlocksOf(floppy)) {
        std::snprintf(text, size,
                      "SIMH's RX drives read a floppy in physical sector order: rt11vol convert --to %s makes one that "
                      "they read",
                      orderName(floppy));
        return text;
    }
    return "SIMH's disk drives (RK, RL, RQ) read it as it is (blocks in order)";
}

// Formatted output on top of Output, called like printf. One call yields at most 1399 characters
// and the rest is cut, so text of unknown length, such as the image's path, goes to Output
// directly.
class Printer {
public:
    explicit Printer(Output& out) : out_(out) {}
    // The attribute counts the hidden this as argument 1, so the format is 2 and the values start
    // at 3. It lets the compiler check every call's arguments.
    void operator()(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        char text[1400];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        out_.text(text);
    }

private:
    Output& out_;
};

using ull = unsigned long long;

// Whether the image is some other file: no partition holds a directory that makes sense, and
// block 1 is no RT-11 home block. Its home block and boot blocks are then not shown.
bool isOtherFile(const Medium& medium)
{
    // One partition with a sensible directory is enough to make this an RT-11 image. With none,
    // the home block's own word still can, so a disk with a ruined directory is described in full.
    for (const Partition& partition : medium.partitions)
        if (partition.holdsVolume)
            return false;
    return !medium.homeBlockSaysRt11;
}

// Prints from the outside in: file, container, order, geometry, partitions, then what the volume's
// own blocks say. It returns early where the later lines would have nothing true to tell.
void describeText(Run& run)
{
    Output& out = run.out;
    Printer print(out);
    const Medium& medium = run.medium();
    char containers[64];
    describeContainers(medium, containers, sizeof containers);
    print("Image: ");
    out.text(run.report.imagePath());
    print("\nSize: %llu bytes", ull(medium.fileBytes));
    if (medium.containerCount > 0)
        print(", %llu inside the container", ull(medium.contentBytes));
    print("\nContainer: %s", containers);
    if (medium.member[0] != '\0')
        print(", member \"%s\"", medium.member);
    print("\n");
    // The last container in the list decides, and the count is tested first because an empty list
    // has no index count - 1.
    if (medium.containerCount > 0 && medium.containers[medium.containerCount - 1] == Container::ImageDisk) {
        print("ImageDisk comment: %s%s\n", medium.comment, medium.commentCut ? " ..." : "");
        print("Unreadable sectors: %llu\n", ull(medium.unreadableSectors));
    }
    print("Trailer: %s\n", medium.trailer ? "simh, 512 bytes at the end, kept as it is" : "none");
    print("Order: %s (%s)\n", orderName(medium.order), reasonSentence(medium.reason));
    // Must live until the print is done, as emulatorsOf may return a pointer into it.
    char emulators[200];
    if (!isOtherFile(medium))
        print("Emulators: %s\n", emulatorsOf(medium, emulators, sizeof emulators));
    const Geometry& geometry = medium.geometry;
    if (geometry.sectors != 0)
        print("Geometry: %u cylinders, %u %s, %u sectors of %u bytes\n", geometry.cylinders, geometry.heads,
              geometry.heads == 1 ? "head" : "heads", geometry.sectors, geometry.sectorBytes);
    else
        print("Geometry: none (blocks in order)\n");
    print("Volume: %llu blocks", ull(medium.volumeBlocks));
    // Shown only when the medium's full size in this order exceeds what the image holds; an image
    // of exactly that size, or longer, gets no remark.
    if (const std::uint64_t whole = physicalMediumBytes(medium.order); whole > medium.contentBytes)
        print("; the image is short: it holds %llu of the medium's %llu bytes, the rest reads as zeros",
              ull(medium.contentBytes), ull(whole));
    print("\nPartitions: %llu\n", ull(medium.partitions.size()));
    for (std::size_t i = 0; i < medium.partitions.size(); ++i) {
        const Partition& partition = medium.partitions[i];
        print("  %llu: ", ull(i));
        // An empty partition has no last block: start + blocks - 1 would lie before its start, and
        // for start 0 would wrap round. Otherwise start 65536 with 65536 blocks gives "blocks
        // 65536 to 131071".
        if (partition.blocks == 0)
            print("no blocks, ");
        else
            print("blocks %llu to %llu, %llu blocks, ", ull(partition.start), ull(partition.start + partition.blocks - 1),
                  ull(partition.blocks));
        print("%s%s\n", partition.holdsVolume ? "an RT-11 volume" : "no RT-11 volume",
              long(i) == medium.partition ? " (read)" : "");
    }
    if (isOtherFile(medium)) {
        print("RT-11 volume: none: no order of its blocks gives an RT-11 directory, and block 1 is no RT-11 home "
              "block\n");
        return;
    }
    if (const BootFacts boot = bootFacts(medium.volume); boot.bootable)
        print("Boot: %s through %s\n", boot.monitor, boot.handler);
    const HomeFacts home = homeFacts(medium.volume);
    // Both cases end the listing, but read must be tested first: after a failed read the block's
    // fields are only their initial zeros.
    if (!home.read || home.block.zeros) {
        print("Home block: %s\n", home.read ? "none (block 1 is zeros)" : "none (block 1 cannot be read)");
        return;
    }
    print("Home block: cluster size %u, directory at block %u, system version %s\n",
          unsigned(home.block.clusterSize), unsigned(home.block.directoryBlock),
          home.version[0] != '\0' ? home.version : "none");
    print("  volume ID \"%s\", owner \"%s\", system ID \"%s\"\n", home.volumeId, home.owner, home.systemId);
    print("  checksum 0x%04x, %s\n", unsigned(home.block.checksum),
          home.block.checksumRight ? "right" : "not the sum of the words before it");
}

} // namespace

// Writes one object piece by piece. Optional keys, imageDisk and boot, bring their own leading
// comma, so leaving one out keeps the JSON well formed; member, geometry and home are always there
// and become null instead.
void writeInfoJson(Output& out, const Volume& volume, const char* imageName)
{
    Printer print(out);
    const Medium& medium = volume.medium();
    char containers[64];
    describeContainers(medium, containers, sizeof containers);
    print("{\"image\": {\"path\": ");
    // The print calls add no quotes around what jsonString writes, here and below; free text goes
    // through it and not through a %s.
    out.jsonString(imageName);
    print(", \"bytes\": %llu, \"contentBytes\": %llu, \"short\": %s},\n \"container\": \"%s\",\n \"member\": ",
          ull(medium.fileBytes), ull(medium.contentBytes), physicalMediumBytes(medium.order) > medium.contentBytes ? "true" : "false",
          containers);
    if (medium.member[0] != '\0')
        out.jsonString(medium.member);
    else
        print("null");
    if (medium.containerCount > 0 && medium.containers[medium.containerCount - 1] == Container::ImageDisk) {
        print(",\n \"imageDisk\": {\"comment\": ");
        out.jsonString(medium.comment);
        print(", \"unreadableSectors\": %llu}", ull(medium.unreadableSectors));
    }
    print(",\n \"trailer\": %s,\n \"order\": {\"name\": \"%s\", \"reason\": \"%s\"},\n \"geometry\": ",
          medium.trailer ? "true" : "false", orderName(medium.order), reasonText(medium.reason));
    const Geometry& geometry = medium.geometry;
    if (geometry.sectors != 0)
        print("{\"cylinders\": %u, \"heads\": %u, \"sectors\": %u, \"sectorBytes\": %u}", geometry.cylinders,
              geometry.heads, geometry.sectors, geometry.sectorBytes);
    else
        print("null");
    print(",\n \"blocks\": %llu,\n \"partition\": %ld,\n \"partitions\": [", ull(medium.volumeBlocks),
          medium.partition);
    for (std::size_t i = 0; i < medium.partitions.size(); ++i) {
        const Partition& partition = medium.partitions[i];
        print("%s{\"number\": %llu, \"start\": %llu, \"blocks\": %llu, \"volume\": %s}", i == 0 ? "" : ", ", ull(i),
              ull(partition.start), ull(partition.blocks), partition.holdsVolume ? "true" : "false");
    }
    print("]");
    const bool otherFile = isOtherFile(medium);
    // The boot blocks are read even for some other file, but what they seem to name is then left
    // out, as the text form does.
    if (const BootFacts boot = bootFacts(medium.volume); boot.bootable && !otherFile)
        print(",\n \"boot\": {\"monitor\": \"%s\", \"handler\": \"%s\"}", boot.monitor, boot.handler);
    print(",\n \"home\": ");
    const HomeFacts home = homeFacts(medium.volume);
    if (otherFile || !home.read || home.block.zeros) {
        // The brace closes the outer object, since this return skips the last print, whose two
        // braces close home and then the whole.
        print("null}\n");
        return;
    }
    print("{\"clusterSize\": %u, \"directoryBlock\": %u, \"systemVersion\": ", unsigned(home.block.clusterSize),
          unsigned(home.block.directoryBlock));
    out.jsonString(home.version);
    print(", \"volumeId\": ");
    out.jsonString(home.volumeId);
    print(", \"owner\": ");
    out.jsonString(home.owner);
    print(", \"systemId\": ");
    out.jsonString(home.systemId);
    print(", \"checksum\": %u, \"checksumRight\": %s}}\n", unsigned(home.block.checksum),
          home.block.checksumRight ? "true" : "false");
}

// The description is printed in full even for a file that is no RT-11 image, and the trouble is
// reported after it. The flush comes before the exit status is asked for, so that output that
// could not be written is reported too.
int describeImage(Run& run, const ListOptions& options)
{
    if (options.json)
        writeInfoJson(run.out, run.volume(), run.report.imagePath());
    else
        describeText(run);
    if (isOtherFile(run.medium()))
        run.report.trouble("not an RT-11 image");
    if (!run.out.flush())
        run.report.trouble("cannot write to standard output");
    return run.report.exitStatus();
}
