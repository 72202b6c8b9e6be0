// SPDX-License-Identifier: MIT
// page_images.cpp - writes the images that the page's tests open, each made by the image
// builder and its encoders, into the folder named: the page must read each as rt11vol does.
#include "image_builder.h"
#include "media.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t Block = 512;

// Text in each block of the file, as RT-11 keeps it: lines that end in CR LF.
void textFile(ImageBuilder& image, std::size_t first, std::size_t blocks, const std::string& line)
{
    std::string text;
    while (text.size() < blocks * Block)
        text += line + "\r\n";
    image.text(first, text.substr(0, blocks * Block));
}

// Three segments: files in each, a protected one, an empty area, and one with no date.
ImageBuilder threeSegments()
{
    ImageBuilder image(300);
    image.header(3, 2, 3, 0, 12)
        .permanent("README.TXT", 2, dateWord(2, 9, 1985))
        .permanent("PROG.MAC", 3, dateWord(14, 3, 1983))
        .permanent("KEEP.DAT", 1, dateWord(1, 1, 2026), ProtectedFile)
        .empty(4)
        .endOfSegment();
    image.segment(2).header(3, 3, 3, 0, 22)
        .permanent("LETTER.TXT", 2, dateWord(3, 9, 1985))
        .permanent("BIG.DAT", 20, 0)
        .endOfSegment();
    image.segment(3).header(3, 0, 3, 0, 44).permanent("NOTES", 1, dateWord(29, 2, 1984)).empty(255).endOfSegment();
    textFile(image, 12, 2, "This volume has three directory segments.");
    textFile(image, 14, 3, "        MOV     #1,R0");
    image.patternBlocks(17, 1);
    textFile(image, 22, 2, "Dear reader,");
    image.patternBlocks(24, 20);
    textFile(image, 44, 1, "A file without a type.");
    return image;
}

// A floppy's worth: 494 blocks, as an RX01 holds them.
ImageBuilder floppyVolume()
{
    ImageBuilder image(494);
    image.header(1, 0, 1, 0, 8)
        .permanent("SWAP.SYS", 25, dateWord(1, 1, 1980))
        .permanent("HELLO.TXT", 1, dateWord(25, 12, 2026))
        .empty(460)
        .endOfSegment();
    image.patternBlocks(8, 25);
    textFile(image, 33, 1, "Hello from a floppy.");
    return image;
}

// A chain that loops: the listing shows what it read, and nothing may be changed.
ImageBuilder damagedDirectory()
{
    ImageBuilder image(16);
    image.header(2, 2, 2, 0, 14).permanent("A.DAT", 1, dateWord(1, 2, 1980)).endOfSegment()
        .segment(2).header(2, 1, 0, 0, 15).permanent("B.DAT", 1, 0).endOfSegment();
    image.patternBlocks(14, 2);
    return image;
}

// A volume to make bootable: two monitors, whose blocks are numbered bytes, the handlers of an
// RX01 and an RL02 (their bootstrap at 02766, 01000 bytes long, its read routine at 0316), the
// terminal's, and a text file.
ImageBuilder systemVolume()
{
    ImageBuilder image(494);
    image.header(1, 0, 1, 0, 8)
        .permanent("RT11SJ.SYS", 6, dateWord(1, 1, 1991))
        .permanent("RT11XM.SYS", 6, dateWord(1, 1, 1991))
        .permanent("DX.SYS", 5, dateWord(1, 1, 1991))
        .permanent("DL.SYS", 5, dateWord(1, 1, 1991))
        .permanent("TT.SYS", 2, dateWord(1, 1, 1991))
        .permanent("README.TXT", 1, dateWord(25, 12, 2026))
        .empty(494 - 8 - 25)
        .endOfSegment()
        .patternBlocks(8, 24);
    for (const std::size_t handler : {std::size_t(20), std::size_t(25)})
        image.word(handler * Block + 062, 02766).word(handler * Block + 064, 01000).word(handler * Block + 066, 0316);
    textFile(image, 32, 1, "Boot me.");
    return image;
}

// A gzip file of two members, one after the other, as concatenated gzip files are: the
// first 100 blocks, then the rest.
Bytes twoMembers(const Bytes& image)
{
    const auto half = static_cast<std::ptrdiff_t>(100 * Block);
    Bytes packed = gzipped(Bytes(image.begin(), image.begin() + half));
    const Bytes rest = gzipped(Bytes(image.begin() + half, image.end()));
    packed.insert(packed.end(), rest.begin(), rest.end());
    return packed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_images DIR\n");
        return 2;
    }
    const std::string folder = argv[1];
    const Bytes segments = threeSegments().bytes();
    const Bytes floppy = floppyVolume().bytes();
    const Bytes packedSegments = gzipped(segments);
    const Bytes zip = zipArchive({{"segments.dsk", segments}, {"floppy.dsk", floppy}});
    if (zip.empty()) {
        std::fprintf(stderr, "page_images: zip is not installed\n");
        return 1;
    }
    const Bytes zeros = gzippedZeros(1024);
    Bytes lying = zeros;
    const std::uint32_t claimed = 300 * Block;
    for (int k = 0; k < 4; ++k)
        lying[lying.size() - 4 + std::size_t(k)] = std::uint8_t(claimed >> (8 * k));
    const std::vector<std::pair<std::string, Bytes>> images = {
        {"segments.dsk", segments},
        {"rx01.dsk", physicalFloppy(floppy, Floppy::Rx01)},
        {"floppy.imd", imageDiskFile(physicalFloppy(floppy, Floppy::Rx01), shapeOf(Floppy::Rx01), "a test floppy")},
        {"segments.dsk.gz", packedSegments},
        {"members.dsk.gz", twoMembers(segments)},
        {"cut.dsk.gz", Bytes(packedSegments.begin(), packedSegments.end() - 5)},
        {"two.zip", zip},
        {"trailer.dsk", withTrailer(floppy)},
        {"partitioned.dsk", partitionedDisk({segments, floppy}, 494)},
        {"damaged.dsk", damagedDirectory().bytes()},
        {"system.dsk", systemVolume().bytes()},
        {"notes.txt", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '\n'}},
        // More than the page holds, once unpacked: 1 GiB in about 1 MB, that inside another
        // gzip file, and one whose recorded length (its last four bytes) says 150 KB.
        {"zeros.dsk.gz", zeros},
        {"nested.dsk.gz", gzipped(zeros)},
        {"lying.dsk.gz", lying},
    };
    for (const auto& [name, bytes] : images)
        if (!writeFileBytes(folder + "/" + name, bytes)) {
            std::fprintf(stderr, "page_images: cannot write %s/%s\n", folder.c_str(), name.c_str());
            return 1;
        }
    return 0;
}
