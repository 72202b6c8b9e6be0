// SPDX-License-Identifier: MIT
// media_test.cpp - rt11vol on every kind of image a user keeps: floppies in physical sector
// order, ImageDisk files, compressed files and zip archives, an emulator's trailer, a disk
// of partitions. Each is made from a volume in block order by an encoder of the test's own,
// and must list and extract exactly as that volume does; info says what it is.
#include "media.h"
#include "rt11vol_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>

#include <functional>
#include <string>
#include <vector>

namespace {

// A volume of the floppy's size, as RT-11 makes one: a home block that says DECRT11A, one
// segment, files of text, of a pattern that names each block, a protected one, an empty area.
//   FIRST.TXT   3 blocks at 8
//   DATA.BIN   40 blocks at 11
//   SAFE.SAV    5 blocks at 51, protected
//   <empty>         the rest
//   LAST.DAT    6 blocks at the end of the volume
ImageBuilder floppyVolume(int blocks)
{
    ImageBuilder image{std::size_t(blocks)};
    image.header(1, 0, 1, 0, 8)
        .permanent("FIRST.TXT", 3, dateWord(24, 12, 1985))
        .permanent("DATA.BIN", 40, dateWord(1, 2, 1990))
        .permanent("SAFE.SAV", 5, dateWord(3, 4, 1979), ProtectedFile)
        .empty(std::uint16_t(blocks - 56 - 6))
        .permanent("LAST.DAT", 6, dateWord(31, 12, 2099))
        .endOfSegment()
        .text(8, "RT-11 on a floppy. ")
        .patternBlocks(11, 45)
        .patternBlocks(std::size_t(blocks - 6), 6);
    // The home block: first directory block 6, system ID DECRT11A.
    image.word(512 + 0724, 6);
    const std::string systemId = "DECRT11A    ";
    for (std::size_t i = 0; i < systemId.size(); ++i)
        image.byte(512 + 0760 + i, std::uint8_t(systemId[i]));
    return image;
}

const std::vector<std::string> FileNames = {"FIRST.TXT", "DATA.BIN", "SAFE.SAV", "LAST.DAT"};

// The image file that a case gives, and what info must say of it.
struct MediaCase {
    std::string name;
    std::function<Bytes()> image;
    int volumeBlocks;
    std::string container;
    std::string order;
};

Bytes logical(int blocks) { return floppyVolume(blocks).bytes(); }

Bytes packed(const std::string& tool, const Bytes& bytes)
{
    Bytes out = tool == "gzip" ? gzipped(bytes) : compressedBy(tool, bytes);
    EXPECT_FALSE(out.empty()) << tool << " is not at hand";
    return out;
}

// A build without libarchive reads gzip alone; the other containers are for the user to unpack.
bool unpacks(const std::string& container)
{
    return RT11VOL_UNPACKS_ALL || container == "none" || container == "imd" || container == "gzip";
}

std::vector<MediaCase> mediaCases()
{
    const int rx01 = floppyBlocks(Floppy::Rx01);
    const int rx02 = floppyBlocks(Floppy::Rx02);
    const int rx50 = floppyBlocks(Floppy::Rx50);
    return {
        {"logical", [=] { return logical(rx01); }, rx01, "none", "logical"},
        {"logical_rx50_size", [=] { return logical(rx50); }, rx50, "none", "logical"},
        {"rx01_physical", [=] { return physicalFloppy(logical(rx01), Floppy::Rx01); }, rx01, "none", "rx01"},
        {"rx01_physical_trailer", [=] { return withTrailer(physicalFloppy(logical(rx01), Floppy::Rx01)); }, rx01,
         "none", "rx01"},
        {"rx02_physical", [=] { return physicalFloppy(logical(rx02), Floppy::Rx02); }, rx02, "none", "rx02"},
        {"rx50_physical", [=] { return physicalFloppy(logical(rx50), Floppy::Rx50); }, rx50, "none", "rx50"},
        {"imd_rx01",
         [=] { return imageDiskFile(physicalFloppy(logical(rx01), Floppy::Rx01), shapeOf(Floppy::Rx01), "RX01"); },
         rx01, "imd", "rx01"},
        {"imd_rx02",
         [=] { return imageDiskFile(physicalFloppy(logical(rx02), Floppy::Rx02), shapeOf(Floppy::Rx02), "RX02"); },
         rx02, "imd", "rx02"},
        {"imd_rx50",
         [=] { return imageDiskFile(physicalFloppy(logical(rx50), Floppy::Rx50), shapeOf(Floppy::Rx50), "RX50"); },
         rx50, "imd", "rx50"},
        {"gzip", [=] { return packed("gzip", logical(rx01)); }, rx01, "gzip", "logical"},
        {"xz", [=] { return packed("xz", logical(rx01)); }, rx01, "xz", "logical"},
        {"zstd", [=] { return packed("zstd", physicalFloppy(logical(rx01), Floppy::Rx01)); }, rx01, "zstd", "rx01"},
        {"bzip2", [=] { return packed("bzip2", logical(rx02)); }, rx02, "bzip2", "logical"},
        {"zip", [=] { return zipArchive({{"disk.dsk", withTrailer(logical(rx01))}}); }, rx01, "zip", "logical"},
        {"imd_in_zip",
         [=] {
             return zipArchive({{"disk.imd", imageDiskFile(physicalFloppy(logical(rx01), Floppy::Rx01),
                                                          shapeOf(Floppy::Rx01), "in a zip")}});
         },
         rx01, "zip+imd", "rx01"},
        {"gzip_of_rx50_physical", [=] { return packed("gzip", physicalFloppy(logical(rx50), Floppy::Rx50)); }, rx50,
         "gzip", "rx50"},
    };
}

// Each run in a folder of its own, the image always named volume.dsk so that listings compare.
struct MediaScene {
    explicit MediaScene(const Bytes& bytes)
    {
        EXPECT_TRUE(makeFolder(root.file("out")));
        EXPECT_TRUE(writeFile(root.file("volume.dsk"), bytes));
    }
    ToolRun run(std::vector<std::string> args) const
    {
        args.push_back("volume.dsk");
        return rt11volRun(root.path(), args);
    }
    ToolRun run(std::vector<std::string> args, const std::vector<std::string>& after) const
    {
        args.push_back("volume.dsk");
        args.insert(args.end(), after.begin(), after.end());
        return rt11volRun(root.path(), args);
    }
    std::string report() const { return "rt11vol: volume.dsk: "; }
    TempDir root;
};

class MediaTest : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaTest, ListsAndExtractsAsTheVolumeInBlockOrderDoes)
{
    const MediaCase& c = GetParam();
    if (!unpacks(c.container.substr(0, c.container.find('+'))))
        GTEST_SKIP() << "this build does not unpack " << c.container;
    const MediaScene reference(logical(c.volumeBlocks));
    const MediaScene scene(c.image());

    const ToolRun expectedList = reference.run({"list", "--all"});
    const ToolRun list = scene.run({"list", "--all"});
    EXPECT_EQ(list.out, expectedList.out);
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.exitStatus, 0);

    const ToolRun extract = scene.run({"extract", "-C", "out"});
    EXPECT_EQ(extract.err, "");
    EXPECT_EQ(extract.exitStatus, 0);
    EXPECT_EQ(reference.run({"extract", "-C", "out"}).exitStatus, 0);
    for (const std::string& name : FileNames)
        EXPECT_TRUE(sameBytes(readFile(reference.root.file("out/" + name)), readFile(scene.root.file("out/" + name))))
            << name;

    const ToolRun check = scene.run({"check"});
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.exitStatus, 0);

    const ToolRun info = scene.run({"info", "--json"});
    EXPECT_EQ(info.exitStatus, 0);
    EXPECT_NE(info.out.find("\"container\": \"" + c.container + "\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"order\": {\"name\": \"" + c.order + "\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"blocks\": " + std::to_string(c.volumeBlocks) + ",\n"), std::string::npos) << info.out;

    const ToolRun json = scene.run({"list", "--json"});
    EXPECT_NE(json.out.find(" \"layout\": {\"container\": \"" + c.container + "\", \"order\": \"" + c.order +
                            "\", \"partition\": 0, \"blocks\": " + std::to_string(c.volumeBlocks) + "},\n"),
              std::string::npos)
        << json.out;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, MediaTest, ::testing::ValuesIn(mediaCases()),
                         [](const ::testing::TestParamInfo<MediaCase>& param) { return param.param.name; });

// A file that is no image, such as a photo: what it is, without a home block or a boot that
// its bytes would seem to hold, and status 1.
TEST(Media, InfoSaysThatAnotherFileIsNoRt11Image)
{
    Bytes photo(20 * 512);
    std::uint32_t seed = 12345;
    for (std::uint8_t& byte : photo)
        byte = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    const MediaScene scene(photo);
    const ToolRun info = scene.run({"info"});
    EXPECT_EQ(info.out, "Image: volume.dsk\n"
                        "Size: 10240 bytes\n"
                        "Container: none\n"
                        "Trailer: none\n"
                        "Order: logical (a guess: no order makes sense of the directory)\n"
                        "Geometry: none (blocks in order)\n"
                        "Volume: 20 blocks\n"
                        "Partitions: 1\n"
                        "  0: blocks 0 to 19, 20 blocks, no RT-11 volume (read)\n"
                        "RT-11 volume: none: no order of its blocks gives an RT-11 directory, and block 1 is no RT-11 "
                        "home block\n");
    EXPECT_EQ(info.err, scene.report() + "not an RT-11 image\n");
    EXPECT_EQ(info.exitStatus, 1);
    const ToolRun json = scene.run({"info", "--json"});
    EXPECT_NE(json.out.find(",\n \"home\": null}\n"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\"boot\""), std::string::npos) << json.out;
    EXPECT_EQ(json.exitStatus, 1);
}

TEST(Media, InfoSaysWhatTheImageIs)
{
    const MediaScene scene(withTrailer(physicalFloppy(logical(494), Floppy::Rx01)));
    const ToolRun info = scene.run({"info"});
    EXPECT_EQ(info.out, "Image: volume.dsk\n"
                        "Size: 256768 bytes\n"
                        "Container: none\n"
                        "Trailer: simh, 512 bytes at the end, kept as it is\n"
                        "Order: rx01 (the directory checks out in this order)\n"
                        "Emulators: SIMH's RX drives read it as it is (physical sector order)\n"
                        "Geometry: 77 cylinders, 1 head, 26 sectors of 128 bytes\n"
                        "Volume: 494 blocks\n"
                        "Partitions: 1\n"
                        "  0: blocks 0 to 493, 494 blocks, an RT-11 volume (read)\n"
                        "Home block: cluster size 0, directory at block 6, system version none\n"
                        "  volume ID \"\", owner \"\", system ID \"DECRT11A\"\n"
                        "  checksum 0x0000, not the sum of the words before it\n");
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(info.exitStatus, 0);

    const ToolRun json = scene.run({"info", "--json"});
    EXPECT_EQ(json.out,
              "{\"image\": {\"path\": \"volume.dsk\", \"bytes\": 256768, \"contentBytes\": 256256, \"short\": false},\n"
              " \"container\": \"none\",\n"
              " \"member\": null,\n"
              " \"trailer\": true,\n"
              " \"order\": {\"name\": \"rx01\", \"reason\": \"checks out\"},\n"
              " \"geometry\": {\"cylinders\": 77, \"heads\": 1, \"sectors\": 26, \"sectorBytes\": 128},\n"
              " \"blocks\": 494,\n"
              " \"partition\": 0,\n"
              " \"partitions\": [{\"number\": 0, \"start\": 0, \"blocks\": 494, \"volume\": true}],\n"
              " \"home\": {\"clusterSize\": 0, \"directoryBlock\": 6, \"systemVersion\": \"\", \"volumeId\": \"\", "
              "\"owner\": \"\", \"systemId\": \"DECRT11A\", \"checksum\": 0, \"checksumRight\": false}}\n");
}

// An empty file is a volume of no blocks, and says so: no block numbers that do not exist.
TEST(Media, AnEmptyFileHasNoBlocks)
{
    const MediaScene scene(Bytes{});
    const ToolRun info = scene.run({"info"});
    EXPECT_EQ(info.out, "Image: volume.dsk\n"
                        "Size: 0 bytes\n"
                        "Container: none\n"
                        "Trailer: none\n"
                        "Order: logical (a guess: no order makes sense of the directory)\n"
                        "Geometry: none (blocks in order)\n"
                        "Volume: 0 blocks\n"
                        "Partitions: 1\n"
                        "  0: no blocks, no RT-11 volume (read)\n"
                        "RT-11 volume: none: no order of its blocks gives an RT-11 directory, and block 1 is no RT-11 "
                        "home block\n");
    EXPECT_EQ(info.exitStatus, 1);
    const ToolRun dump = scene.run({"dump", "--block", "0"});
    EXPECT_EQ(dump.err, scene.report() + "--block 0: the volume has no blocks\n");
    EXPECT_EQ(dump.out, "");
    EXPECT_EQ(dump.exitStatus, 2);
}

// An emulator writes a floppy's file only as far as the furthest sector written: the rest
// reads as zeros, which check notes and extract reports where a file's data lie there.
TEST(Media, AShortFloppyImageReadsAsZerosPastItsEnd)
{
    const Bytes whole = physicalFloppy(logical(494), Floppy::Rx01);
    const MediaScene scene(Bytes(whole.begin(), whole.begin() + 69760));
    const MediaScene reference(logical(494));
    EXPECT_EQ(scene.run({"list"}).out, reference.run({"list"}).out);

    const ToolRun check = scene.run({"check"});
    EXPECT_EQ(check.out, "note: the image ends at byte 69760 of the rx01 floppy's 256256; the rest reads as zeros, as "
                         "an emulator reads it\n");
    EXPECT_EQ(check.exitStatus, 0);

    // Track 10 is the last one held whole: blocks up to 62 are there. LAST.DAT lies at the end.
    const ToolRun extract = scene.run({"extract", "-C", "out"});
    EXPECT_EQ(extract.err, scene.report() + "LAST.DAT: blocks 0 to 5 of its 6 lie beyond the end of the image; "
                                            "written as zeros\n");
    EXPECT_EQ(extract.exitStatus, 1);
    EXPECT_TRUE(sameBytes(Bytes(6 * 512, 0), readFile(scene.root.file("out/LAST.DAT"))));
    EXPECT_EQ(readFile(scene.root.file("out/DATA.BIN")), floppyVolume(494).blocks(11, 40));
}

// Sectors that the ImageDisk file holds as not available, or read with an error, are blocks
// that cannot be read: zeros in the file, reported, and found by check.
TEST(Media, UnreadableImageDiskSectorsAreReportedWhereTheyAre)
{
    const Bytes physical = physicalFloppy(logical(494), Floppy::Rx01);
    // Physical track 4, sector 21 is logical sector 79 (t = 3, s = 1: (2 + 18) mod 26 + 1), the
    // last quarter of block 19, DATA.BIN's block 8; track 5, sector 25 is logical sector 104
    // (t = 4, s = 0: 24 + 1), the first quarter of block 26, DATA.BIN's block 15.
    const MediaScene scene(imageDiskFile(physical, shapeOf(Floppy::Rx01), "worn", {{4, 21}}, {{5, 25}}));
    const ToolRun extract = scene.run({"extract", "-C", "out"}, {"DATA.BIN"});
    EXPECT_EQ(extract.err,
              scene.report() + "DATA.BIN: blocks 8 to 8 could not be read (the image marks a sector of it unreadable); "
                               "written as zeros\n" +
                  scene.report() + "DATA.BIN: blocks 15 to 15 could not be read (the image marks a sector of it "
                                   "unreadable); written as zeros\n");
    EXPECT_EQ(extract.exitStatus, 1);
    Bytes expected = floppyVolume(494).blocks(11, 40);
    for (std::size_t i = 8 * 512 + 384; i < 9 * 512; ++i)
        expected[i] = 0;
    for (std::size_t i = 15 * 512; i < 15 * 512 + 128; ++i)
        expected[i] = 0;
    EXPECT_TRUE(sameBytes(expected, readFile(scene.root.file("out/DATA.BIN"))));

    const ToolRun check = scene.run({"check"});
    EXPECT_EQ(check.out, "blocks 19 to 19: the image marks sectors of them unreadable\n"
                         "blocks 26 to 26: the image marks sectors of them unreadable\n");
    EXPECT_EQ(check.exitStatus, 1);
    const ToolRun info = scene.run({"info"});
    EXPECT_NE(info.out.find("ImageDisk comment: worn\nUnreadable sectors: 2\n"), std::string::npos) << info.out;
}

// What a volume is, as a user meets it: its entries (list --json from its entries on, without
// the image's name and layout), what check says, and each file's bytes.
std::string volumeAsSeen(const MediaScene& scene, const std::string& image)
{
    const ToolRun list = rt11volRun(scene.root.path(), {"list", "--json", image});
    const ToolRun check = rt11volRun(scene.root.path(), {"check", image});
    TempDir out;
    rt11volRun(scene.root.path(), {"extract", "-C", out.path(), image});
    std::string files;
    for (const std::string& name : out.names()) {
        const Bytes bytes = readFile(out.file(name));
        files += name + ":" + std::string(bytes.begin(), bytes.end()) + "\n";
    }
    const std::size_t entries = list.out.find("\"entries\"");
    return (entries == std::string::npos ? list.out : list.out.substr(entries)) + "--- check\n" + check.out +
           std::to_string(check.exitStatus) + "\n--- files\n" + files;
}

// The forms that convert writes, each with what it is asked: its name, and --trailer.
std::vector<std::vector<std::string>> convertForms()
{
    std::vector<std::vector<std::string>> forms = {{"logical"}, {"rx01"}, {"imd"}, {"gz"}, {"rx01", "--trailer"},
                                                   {"logical", "--trailer"}};
    if (RT11VOL_UNPACKS_ALL)
        for (const char* packed : {"xz", "zst", "bz2"})
            forms.push_back({packed});
    return forms;
}

std::string formName(const std::vector<std::string>& form) { return form[0] + (form.size() > 1 ? "_trailer" : ""); }

// convert from each form to each other: the result lists, checks and extracts as the source, and
// back in block order it is the source's bytes, where the form keeps the floppy's size. One
// test for each first form, so that they run side by side.
class ConvertTest : public ::testing::TestWithParam<int> {};

TEST_P(ConvertTest, EveryFormToEveryOtherListsChecksAndExtractsAsTheSource)
{
    const auto forms = convertForms();
    if (std::size_t(GetParam()) >= forms.size())
        GTEST_SKIP() << "this build writes no such container";
    const std::vector<std::string>& first = forms[std::size_t(GetParam())];
    const Bytes source = logical(494);
    const MediaScene scene(source);
    const std::string seen = volumeAsSeen(scene, "volume.dsk");
    std::vector<std::string> toFirst = {"convert", "--to", first[0]};
    toFirst.insert(toFirst.end(), first.begin() + 1, first.end());
    toFirst.push_back("volume.dsk");
    toFirst.push_back("a");
    const ToolRun toA = rt11volRun(scene.root.path(), toFirst);
    ASSERT_EQ(toA.exitStatus, 0) << toA.err;
    for (const auto& second : forms) {
        SCOPED_TRACE(formName(first) + " to " + formName(second));
        std::vector<std::string> toSecond = {"convert", "--force", "--to", second[0]};
        toSecond.insert(toSecond.end(), second.begin() + 1, second.end());
        toSecond.push_back("a");
        toSecond.push_back("b");
        const ToolRun toB = rt11volRun(scene.root.path(), toSecond);
        EXPECT_EQ(toB.err, "");
        EXPECT_EQ(toB.exitStatus, 0);
        EXPECT_EQ(volumeAsSeen(scene, "b"), seen);
    }
    const ToolRun back = rt11volRun(scene.root.path(), {"convert", "--force", "a", "back.dsk"});
    EXPECT_EQ(back.exitStatus, 0);
    EXPECT_TRUE(sameBytes(source, readFile(scene.root.file("back.dsk"))));
}

INSTANTIATE_TEST_SUITE_P(FirstForm, ConvertTest, ::testing::Range(0, 9));

// The other floppies, from volumes of their size, and back.
TEST(Convert, AnRx02AndAnRx50GoToPhysicalOrderAndBack)
{
    for (const auto& floppy : {std::make_pair("rx02", 988), std::make_pair("rx50", 800)}) {
        SCOPED_TRACE(floppy.first);
        const MediaScene other(logical(floppy.second));
        ASSERT_EQ(other.run({"convert", "--to", floppy.first}, {"f"}).exitStatus, 0);
        EXPECT_EQ(volumeAsSeen(other, "f"), volumeAsSeen(other, "volume.dsk"));
        EXPECT_NE(rt11volRun(other.root.path(), {"info", "f"}).out.find(std::string("Order: ") + floppy.first), std::string::npos);
        ASSERT_EQ(rt11volRun(other.root.path(), {"convert", "f", "back.dsk"}).exitStatus, 0);
        EXPECT_TRUE(sameBytes(logical(floppy.second), readFile(other.root.file("back.dsk"))));
    }
}

// convert never writes over anything without --force, never over the image, and a block that
// cannot be read is written as zeros, said, with exit status 1; a name of any length is taken.
TEST(Convert, WhatItRefusesAndWhatItCannotRead)
{
    const Bytes source = logical(494);
    const MediaScene scene(source);
    ASSERT_TRUE(writeFile(scene.root.file("taken.dsk"), Bytes{'k', 'e', 'e', 'p'}));
    const ToolRun taken = scene.run({"convert"}, {"taken.dsk"});
    EXPECT_EQ(taken.err, scene.report() + "taken.dsk is there already; nothing was written (--force replaces it)\n");
    EXPECT_EQ(taken.exitStatus, 1);
    EXPECT_EQ(readFile(scene.root.file("taken.dsk")), (Bytes{'k', 'e', 'e', 'p'}));
    const ToolRun self = scene.run({"convert", "--force"}, {"volume.dsk"});
    EXPECT_EQ(self.err, scene.report() + "volume.dsk is the image itself: give the new image another name\n");
    EXPECT_EQ(self.exitStatus, 2);
    EXPECT_EQ(readFile(scene.root.file("volume.dsk")), source);
    const ToolRun form = scene.run({"convert", "--to", "tar"}, {"x.tar"});
    EXPECT_EQ(form.err, scene.report() + "--to tar: logical, rx01, rx02, rx50, imd, gz, xz, zst or bz2\n");
    EXPECT_EQ(form.exitStatus, 2);
    EXPECT_EQ(scene.run({"convert", "--to", "rx01"}, {"big.dsk"}).exitStatus, 0);
    // A name as long as a folder takes: the temporary file beside it is cut to fit.
    const std::string longest = std::string(251, 'n') + ".dsk";
    EXPECT_EQ(scene.run({"convert"}, {longest}).err, "");
    EXPECT_TRUE(sameBytes(source, readFile(scene.root.file(longest))));
    const MediaScene disk(logical(2000));
    const ToolRun tooBig = disk.run({"convert", "--to", "rx01"}, {"small.dsk"});
    EXPECT_EQ(tooBig.err, disk.report() + "the volume has 2000 blocks, more than a floppy holds: it cannot be rx01; "
                                          "nothing was written\n");
    EXPECT_FALSE(fileExists(disk.root.file("small.dsk")));

    // Physical track 4, sector 21 is the last quarter of block 19.
    const MediaScene worn(imageDiskFile(physicalFloppy(source, Floppy::Rx01), shapeOf(Floppy::Rx01), "worn", {{4, 21}}));
    const ToolRun read = worn.run({"convert"}, {"plain.dsk"});
    EXPECT_EQ(read.err, worn.report() + "blocks 19 to 19 could not be read (the image marks a sector of it "
                                        "unreadable); written as zeros\n");
    EXPECT_EQ(read.exitStatus, 1);
    Bytes expected = source;
    std::fill(expected.begin() + 19 * 512, expected.begin() + 20 * 512, 0);
    EXPECT_TRUE(sameBytes(expected, readFile(worn.root.file("plain.dsk"))));
    EXPECT_EQ(worn.root.names(), (std::vector<std::string>{"out", "plain.dsk", "volume.dsk"})) << "a temporary file is left";
}

// --force replaces a regular file, and only that: a link (to a file or to nowhere), a folder
// or a FIFO at OUT stays as it is, and the message says what --force replaces.
TEST(Convert, ForceReplacesOnlyARegularFile)
{
    const Bytes source = logical(494);
    const struct {
        const char* what;
        std::function<bool(const MediaScene&)> make;
        FileKind kind;
    } cases[] = {
        {"a link to a file",
         [](const MediaScene& s) {
             return writeFile(s.root.file("kept.dsk"), Bytes{'k'}) && makeSymbolicLink("kept.dsk", s.root.file("out.dsk"));
         },
         FileKind::Link},
        {"a link to nowhere", [](const MediaScene& s) { return makeSymbolicLink("nowhere", s.root.file("out.dsk")); },
         FileKind::Link},
        {"a folder", [](const MediaScene& s) { return makeFolder(s.root.file("out.dsk")); }, FileKind::Folder},
        {"a FIFO", [](const MediaScene& s) { return makeFifo(s.root.file("out.dsk")); }, FileKind::Fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MediaScene scene(source);
        if (!c.make(scene)) {
            std::printf("not tried here: %s\n", c.what);
            continue;
        }
        const std::vector<std::string> before = scene.root.names();
        const ToolRun run = scene.run({"convert", "--force"}, {"out.dsk"});
        EXPECT_EQ(run.err, scene.report() + "out.dsk is not a regular file; nothing was written (--force replaces only "
                                            "a regular file)\n");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(fileKind(scene.root.file("out.dsk")), c.kind);
        EXPECT_EQ(scene.root.names(), before) << "a temporary file is left";
    }
    const MediaScene scene(source);
    ASSERT_TRUE(writeFile(scene.root.file("out.dsk"), Bytes{'o', 'l', 'd'}));
    const ToolRun replaced = scene.run({"convert", "--force"}, {"out.dsk"});
    EXPECT_EQ(replaced.err, "");
    EXPECT_EQ(replaced.exitStatus, 0);
    EXPECT_TRUE(sameBytes(source, readFile(scene.root.file("out.dsk"))));
}

// A volume whose files all lie at its front, as on a floppy that RT-11 has written little of.
//   FIRST.TXT   3 blocks at 8
//   DATA.BIN   40 blocks at 11
//   <empty>         the rest
Bytes frontVolume()
{
    ImageBuilder image{494};
    image.header(1, 0, 1, 0, 8)
        .permanent("FIRST.TXT", 3, dateWord(24, 12, 1985))
        .permanent("DATA.BIN", 40, dateWord(1, 2, 1990))
        .empty(494 - 51)
        .endOfSegment()
        .text(8, "RT-11 on a floppy. ")
        .patternBlocks(11, 40);
    return image.bytes();
}

// A floppy that an emulator wrote only as far as the furthest sector written converts whole:
// the rest reads as zeros, as a note says, and the exit status is 0. So does an image whose
// last block is partial, and dump shows that block with zeros past the end.
TEST(Convert, AShortImageConvertsWholeWithTheRestAsZeros)
{
    const Bytes volume = frontVolume();
    const Bytes physical = physicalFloppy(volume, Floppy::Rx01);
    std::size_t written = physical.size();
    while (written > 0 && physical[written - 1] == 0)
        --written;
    written = (written + 127) / 128 * 128;
    ASSERT_EQ(written, 29952u) << "the furthest sector written is on track 8";
    const MediaScene scene(Bytes(physical.begin(), physical.begin() + long(written)));
    const std::string note =
        scene.report() + "the image ends at byte 29952 of the rx01 floppy's 256256; the rest reads as zeros\n";
    for (const auto& form : {std::make_pair("logical", volume), std::make_pair("rx01", physical)}) {
        SCOPED_TRACE(form.first);
        const ToolRun run = scene.run({"convert", "--to", form.first}, {form.first});
        EXPECT_EQ(run.err, note);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_TRUE(sameBytes(form.second, readFile(scene.root.file(form.first))));
    }

    Bytes partial = logical(494);
    partial.resize(partial.size() - 100);
    const MediaScene cut(partial);
    const ToolRun run = cut.run({"convert"}, {"whole.dsk"});
    EXPECT_EQ(run.err,
              cut.report() + "the image ends at byte 252828 of the volume's 252928; the rest reads as zeros\n");
    EXPECT_EQ(run.exitStatus, 0);
    partial.resize(partial.size() + 100, 0);
    EXPECT_TRUE(sameBytes(partial, readFile(cut.root.file("whole.dsk"))));
}

// Track 0 of an 8-inch floppy lies outside its volume, and the emulator's trailer after the
// medium: between floppies of one kind both stay as the source has them, through an ImageDisk
// file too, whose comment records the trailer. A form with no place for track 0 says so.
TEST(Convert, TrackZeroAndTheTrailerStayBetweenFloppies)
{
    const Bytes volume = logical(494);
    Bytes medium = physicalFloppy(volume, Floppy::Rx01);
    const std::string label = "Track 0: outside the volume, where a floppy may hold a label or another system's boot.";
    std::copy(label.begin(), label.end(), medium.begin() + 100);
    Bytes fields(56, 0);
    const std::string emulator = "PDP-11";
    const std::string drive = "RX01";
    std::copy(emulator.begin(), emulator.end(), fields.begin());
    std::copy(drive.begin(), drive.end(), fields.begin() + 48);
    fields[32] = 0x01;
    fields[33] = 0xee;
    const Bytes source = withTrailer(medium, fields);
    const MediaScene scene(source);

    ASSERT_EQ(scene.run({"convert", "--to", "imd"}, {"a.imd"}).exitStatus, 0);
    const ToolRun info = rt11volRun(scene.root.path(), {"info", "a.imd"});
    EXPECT_NE(info.out.find("\nsimh trailer: 5044502d3131" + std::string(52, '0') + "01ee" + std::string(28, '0') +
                            "52583031\nUnreadable sectors: 0\n"),
              std::string::npos)
        << info.out;
    const ToolRun back = rt11volRun(scene.root.path(), {"convert", "--to", "rx01", "--trailer", "a.imd", "b.dsk"});
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(back.exitStatus, 0);
    EXPECT_TRUE(sameBytes(source, readFile(scene.root.file("b.dsk"))));
    ASSERT_EQ(scene.run({"convert", "--to", "rx01", "--trailer"}, {"c.dsk"}).exitStatus, 0);
    EXPECT_TRUE(sameBytes(source, readFile(scene.root.file("c.dsk"))));

    // An ImageDisk file of a real floppy holds its track 0 too.
    const MediaScene real(imageDiskFile(medium, shapeOf(Floppy::Rx01), "real"));
    ASSERT_EQ(real.run({"convert", "--to", "rx01"}, {"d.dsk"}).exitStatus, 0);
    EXPECT_TRUE(sameBytes(medium, readFile(real.root.file("d.dsk"))));

    for (const char* form : {"logical", "gz", "rx02"}) {
        SCOPED_TRACE(form);
        const ToolRun run = scene.run({"convert", "--to", form}, {"e"});
        EXPECT_EQ(run.err, scene.report() + "track 0 of the rx01 floppy holds 86 bytes other than zero, outside the "
                                            "volume; the new image (" + form + ") has no place for them, so they "
                                            "are left out\n");
        EXPECT_EQ(run.exitStatus, 0);
        std::remove(scene.root.file("e").c_str());
    }
    ASSERT_EQ(scene.run({"convert"}, {"f.dsk"}).exitStatus, 0);
    EXPECT_TRUE(sameBytes(volume, readFile(scene.root.file("f.dsk"))));
}

// A partition taken out, changed, and put back in place, as a change through the disk's
// journal: the other partition keeps every byte. A partition of another size is refused.
TEST(Convert, APartitionComesOutAndGoesBackIntoPlace)
{
    const Bytes disk = partitionedDisk({logical(494), logical(494)}, 494);
    const MediaScene scene(disk);
    ASSERT_EQ(scene.run({"convert", "--partition", "1"}, {"p1.dsk"}).exitStatus, 0);
    ASSERT_EQ(readFile(scene.root.file("p1.dsk")).size(), 494u * 512);
    ASSERT_TRUE(writeFile(scene.root.file("NEW.DAT"), Bytes(700, 7)));
    ASSERT_EQ(rt11volRun(scene.root.path(), {"add", "p1.dsk", "NEW.DAT"}).exitStatus, 0);

    const ToolRun wrongSize = rt11volRun(scene.root.path(), {"convert", "p1.dsk", "volume.dsk", "--into-partition", "0"});
    EXPECT_EQ(wrongSize.err, "rt11vol: volume.dsk: partition 0 has 65536 blocks, the volume 494; nothing was written\n");
    EXPECT_EQ(wrongSize.exitStatus, 1);
    EXPECT_TRUE(readFile(scene.root.file("volume.dsk")) == disk);

    const ToolRun back = rt11volRun(scene.root.path(), {"convert", "p1.dsk", "volume.dsk", "--into-partition", "1"});
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(back.exitStatus, 0);
    EXPECT_FALSE(fileExists(scene.root.file("volume.dsk.rt11vol-journal")));
    const Bytes now = readFile(scene.root.file("volume.dsk"));
    EXPECT_TRUE(std::equal(disk.begin(), disk.begin() + 65536 * 512, now.begin())) << "partition 0 changed";
    ASSERT_EQ(scene.run({"convert", "--partition", "1"}, {"again.dsk"}).exitStatus, 0);
    EXPECT_TRUE(sameBytes(readFile(scene.root.file("p1.dsk")), readFile(scene.root.file("again.dsk"))));
    EXPECT_EQ(scene.run({"check", "--partition", "1"}).out, "");
}

// Only a volume that a change would take goes into a partition: bytes that hold no RT-11
// directory, or a directory with problems, are refused as a writer refuses them in place,
// and the disk keeps every byte.
TEST(Convert, IntoAPartitionGoesOnlyASoundVolume)
{
    Bytes noise(494 * 512);
    std::uint32_t seed = 12345;
    for (std::uint8_t& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = std::uint8_t(seed >> 24);
    }
    ImageBuilder unknown(494);
    unknown.header(1, 0, 1, 0, 8).entryWords(0x8000, rad50("BAD"), 0, rad50("DAT"), 3, 0).empty(483).endOfSegment();
    const struct {
        const char* what;
        Bytes source;
        std::string err;
    } cases[] = {
        {"zeros", Bytes(494 * 512, 0),
         "not an RT-11 image: segment 1 claims 0 segments allocated, outside 1 to 31, and block 1 is no RT-11 home "
         "block\n"},
        {"noise", noise,
         "not an RT-11 image: segment 1 claims 18990 segments allocated, outside 1 to 31, and block 1 is no RT-11 home "
         "block\n"},
        {"an entry of unknown status", unknown.bytes(),
         "the directory has problems, so nothing is written (run rt11vol check)\n"},
    };
    const Bytes disk = partitionedDisk({logical(494), logical(494)}, 494);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MediaScene scene(disk);
        ASSERT_TRUE(writeFile(scene.root.file("p1.dsk"), c.source));
        ASSERT_TRUE(writeFile(scene.root.file("NEW.DAT"), Bytes(700, 7)));
        const ToolRun add = rt11volRun(scene.root.path(), {"add", "p1.dsk", "NEW.DAT"});
        EXPECT_EQ(add.err, "rt11vol: p1.dsk: " + c.err);
        const ToolRun run = rt11volRun(scene.root.path(), {"convert", "p1.dsk", "volume.dsk", "--into-partition", "1"});
        EXPECT_EQ(run.err, add.err);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_TRUE(readFile(scene.root.file("volume.dsk")) == disk) << "the disk changed";
        EXPECT_FALSE(fileExists(scene.root.file("volume.dsk.rt11vol-journal")));
    }
}

// dump, as its golden files (tests/golden/dump) hold it: the exit status, standard output and
// standard error. A physical floppy dumps in volume order, as its logical image does; an
// unreadable sector says so in its block's place; a partial last block shows zeros past the
// image's end, and a note says where it ends. RT11VOL_UPDATE_GOLDEN=1 writes them anew.
TEST(Dump, PrintsWhatItsGoldenFilesHold)
{
    const Bytes volume = logical(494);
    const Bytes worn = imageDiskFile(physicalFloppy(volume, Floppy::Rx01), shapeOf(Floppy::Rx01), "worn", {{4, 21}});
    const Bytes partial(volume.begin(), volume.end() - 100);
    const struct {
        const char* golden;
        const Bytes& image;
        std::vector<std::string> args;
        std::vector<std::string> after;
    } cases[] = {
        {"file_words", volume, {"dump"}, {"FIRST.TXT"}},
        {"blocks_bytes", volume, {"dump", "--bytes", "--block", "6-7"}, {}},
        {"file_hex", volume, {"dump", "--hex"}, {"first.txt", "SAFE.SAV"}},
        {"file_words", physicalFloppy(volume, Floppy::Rx01), {"dump"}, {"FIRST.TXT"}},
        {"unreadable_sector", worn, {"dump", "--hex", "--block", "18-20"}, {}},
        {"no_match", volume, {"dump"}, {"NOSUCH.*"}},
        {"past_the_end", volume, {"dump", "--block", "490-494"}, {}},
        {"partial_last_block", partial, {"dump", "--hex", "--block", "493"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        const ToolRun run = MediaScene(c.image).run(c.args, c.after);
        const std::string actual = "status " + std::to_string(run.exitStatus) + "\n--- standard output\n" + run.out +
                                   "--- standard error\n" + run.err;
        const std::string golden = SOURCE_DIR "/tests/golden/dump/" + std::string(c.golden) + ".txt";
        const char* update = std::getenv("RT11VOL_UPDATE_GOLDEN");
        if (update != nullptr && std::string(update) == "1") {
            ASSERT_TRUE(writeFile(golden, Bytes(actual.begin(), actual.end())));
        }
        const Bytes expected = readFile(golden);
        EXPECT_EQ(std::string(expected.begin(), expected.end()), actual) << "golden file " << golden;
    }
}

// --hex prints a file as hexdump -C prints the file that extract writes.
TEST(Dump, HexIsWhatHexdumpPrints)
{
    if (std::system("command -v hexdump >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no hexdump (Debian: bsdextrautils)";
    const MediaScene scene(logical(494));
    ASSERT_EQ(scene.run({"extract", "-C", "out"}, {"DATA.BIN"}).exitStatus, 0);
    const ToolRun hexdump = runTool("/bin/sh", {"-c", "hexdump -C '" + scene.root.file("out/DATA.BIN") + "'"});
    const ToolRun dump = scene.run({"dump", "--hex"}, {"DATA.BIN"});
    EXPECT_EQ(dump.out, "DATA.BIN: blocks 11 to 50\n" + hexdump.out);
}

TEST(Media, ContainersThisBuildCannotOpenAreForTheUserToUnpack)
{
    if (RT11VOL_UNPACKS_ALL)
        GTEST_SKIP() << "this build unpacks every container";
    // The xz magic bytes are enough to tell the container.
    const MediaScene scene(Bytes{0xfd, '7', 'z', 'X', 'Z', 0, 1, 2, 3});
    const ToolRun run = scene.run({"list"});
    EXPECT_EQ(run.err, scene.report() + "this build of rt11vol cannot open the xz container: unpack it first\n");
    EXPECT_EQ(run.exitStatus, 2);
}

// A disk's plain listing reads its directory alone: a container that records its unpacked size
// is unpacked only so far, and lists as the image does, even when it is damaged further on;
// every other command unpacks it whole, and says so.
TEST(Media, ADisksListingUnpacksOnlyTheStartOfItsContainer)
{
    const Bytes disk = logical(10240);
    const std::string plain = MediaScene(disk).run({"list"}).out;
    for (const std::string tool : {"gzip", "zstd", "xz"}) {
        if (!unpacks(tool))
            continue;
        SCOPED_TRACE(tool);
        Bytes packedDisk = packed(tool, disk);
        EXPECT_EQ(MediaScene(packedDisk).run({"list"}).out, plain);
        // zstd unpacks 128 KiB a block: this image's first block holds nearly all of it.
        if (tool == "zstd")
            continue;
        // Garbled two thirds of the way in, its recorded size kept.
        for (std::size_t i = packedDisk.size() * 2 / 3; i < packedDisk.size() * 2 / 3 + 64; ++i)
            packedDisk[i] ^= 0x5a;
        const MediaScene damaged(packedDisk);
        const ToolRun list = damaged.run({"list"});
        EXPECT_EQ(list.out, plain);
        EXPECT_EQ(list.exitStatus, 0) << list.err;
        const ToolRun check = damaged.run({"check"});
        EXPECT_EQ(check.exitStatus, 2);
        EXPECT_NE(check.err.find("a damaged " + std::string(tool == "gzip" ? "gzip" : tool == "zstd" ? "zstd" : "xz") +
                                 " container"),
                  std::string::npos)
            << check.err;
    }
}

// Containers come off one at a time: info names each, and more than four deep is refused.
TEST(Media, ContainersInsideContainersAreNamedInTurnAndFourDeepAtMost)
{
    Bytes gzips = logical(494);
    for (int i = 0; i < 4; ++i)
        gzips = gzipped(gzips);
    const MediaScene four(gzips);
    EXPECT_NE(four.run({"info"}).out.find("Container: gzip+gzip+gzip+gzip\n"), std::string::npos);
    EXPECT_EQ(four.run({"list"}).out, MediaScene(logical(494)).run({"list"}).out);
    const MediaScene five(gzipped(gzips));
    const ToolRun deep = five.run({"list"});
    EXPECT_EQ(deep.err, five.report() + "a damaged gzip container: containers nest more than 4 deep\n");
    EXPECT_EQ(deep.exitStatus, 2);
    if (!RT11VOL_UNPACKS_ALL)
        return;
    const MediaScene mixed(packed("bzip2", packed("zstd", gzipped(packed("xz", logical(494))))));
    EXPECT_NE(mixed.run({"info"}).out.find("Container: bzip2+zstd+gzip+xz\n"), std::string::npos)
        << mixed.run({"info"}).out;
}

TEST(Media, AZipOfSeveralImagesNeedsAMember)
{
    if (!unpacks("zip"))
        GTEST_SKIP() << "this build does not unpack zip";
    const MediaScene scene(zipArchive({{"a.dsk", logical(494)}, {"b.dsk", physicalFloppy(logical(494), Floppy::Rx01)}}));
    const ToolRun none = scene.run({"list"});
    EXPECT_EQ(none.err, scene.report() + "the zip archive holds 2 files; choose one with --member NAME:\n  a.dsk\n  b.dsk\n");
    EXPECT_EQ(none.exitStatus, 2);
    EXPECT_EQ(none.out, "");

    const ToolRun chosen = scene.run({"info", "--json", "--member", "b.dsk"});
    EXPECT_NE(chosen.out.find("\"member\": \"b.dsk\""), std::string::npos) << chosen.out;
    EXPECT_NE(chosen.out.find("\"name\": \"rx01\""), std::string::npos) << chosen.out;
    EXPECT_EQ(scene.run({"list", "--member=a.dsk"}).exitStatus, 0);

    const ToolRun missing = scene.run({"list", "--member", "c.dsk"});
    EXPECT_EQ(missing.err, scene.report() + "the zip archive holds no file \"c.dsk\"; it holds:\n  a.dsk\n  b.dsk\n");
    EXPECT_EQ(missing.exitStatus, 2);
}

TEST(Media, APartitionedDiskHoldsAVolumeInEachPartition)
{
    ImageBuilder second(100);
    second.header(1, 0, 1, 0, 8).permanent("SECOND.DAT", 2, dateWord(1, 1, 1990)).empty(90).endOfSegment();
    second.text(8, "partition one ");
    const MediaScene scene(partitionedDisk({floppyVolume(494).bytes(), second.bytes(), Bytes{}}, 200));

    const ToolRun info = scene.run({"info"});
    EXPECT_NE(info.out.find("Partitions: 3\n"
                            "  0: blocks 0 to 65535, 65536 blocks, an RT-11 volume (read)\n"
                            "  1: blocks 65536 to 131071, 65536 blocks, an RT-11 volume\n"
                            "  2: blocks 131072 to 131271, 200 blocks, no RT-11 volume\n"),
              std::string::npos)
        << info.out;
    EXPECT_EQ(scene.run({"list"}).out, MediaScene(logical(494)).run({"list"}).out);

    const ToolRun one = scene.run({"cat", "--partition", "1"}, {"SECOND.DAT"});
    const Bytes secondData = second.blocks(8, 2);
    EXPECT_EQ(one.out, std::string(secondData.begin(), secondData.end()));
    EXPECT_EQ(one.exitStatus, 0);
    EXPECT_NE(scene.run({"list", "--json", "--partition", "1"}).out.find("\"partition\": 1, \"blocks\": 65536}"),
              std::string::npos);

    const ToolRun empty = scene.run({"list", "--partition", "2"});
    EXPECT_EQ(empty.err, scene.report() + "partition 2 holds no RT-11 volume\n");
    EXPECT_EQ(empty.exitStatus, 2);
    const ToolRun beyond = scene.run({"list", "--partition", "3"});
    EXPECT_EQ(beyond.err, scene.report() + "there is no partition 3: the image holds partitions 0 to 2\n");
    EXPECT_EQ(beyond.exitStatus, 2);
}

// What cannot be read is said, with the image's name, and exit status 2.
TEST(Media, ImagesThatCannotBeReadAsAskedFailClearly)
{
    const Bytes gz = gzipped(logical(494));
    ASSERT_FALSE(gz.empty());
    const struct {
        const char* what;
        Bytes image;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"a forced order that makes no sense", logical(494), {"list", "--format", "rx01"},
         "no RT-11 volume in rx01 order: its directory makes no sense read so\n"},
        {"a partition beyond a small image", logical(494), {"list", "--partition", "1"},
         "there is no partition 1: the image holds one volume, partition 0\n"},
        {"a member of what is no archive", logical(494), {"list", "--member", "a.dsk"},
         "--member a.dsk: the image is no zip archive\n"},
        {"a cut gzip file", Bytes(gz.begin(), gz.begin() + long(gz.size() / 2)), {"list"},
         "a damaged gzip container: truncated gzip input\n"},
        {"an ImageDisk header without its end", Bytes{'I', 'M', 'D', ' ', '1', '.', '1', '8'}, {"info"},
         "a damaged ImageDisk file: the header has no end (the byte 0x1a)\n"},
        {"an ImageDisk track of an unknown mode", Bytes{'I', 'M', 'D', ' ', '\n', 0x1a, 9, 0, 0, 1, 0}, {"list"},
         "a damaged ImageDisk file: a track has the unknown mode 9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MediaScene scene(c.image);
        const ToolRun run = scene.run(c.args);
        EXPECT_EQ(run.err, scene.report() + c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 2);
    }
}

// zstd and xz take frames and streams one after another (xz with its padding between them), and
// say what is wrong with one cut short, garbled, or followed by something else, in the words of
// the library that unpacks them.
TEST(Media, ZstdAndXzSayWhatIsWrongInTheirLibrarysWords)
{
    if (!RT11VOL_UNPACKS_ALL)
        GTEST_SKIP() << "this build does not unpack zstd and xz";
    const Bytes disk = logical(494);
    const Bytes firstHalf(disk.begin(), disk.begin() + 247 * 512);
    const Bytes secondHalf(disk.begin() + 247 * 512, disk.end());
    auto joined = [](std::vector<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    auto cut = [](const Bytes& bytes) { return Bytes(bytes.begin(), bytes.begin() + long(bytes.size() / 2)); };
    auto flipped = [](Bytes bytes, std::size_t at) {
        bytes[at] ^= 0x5a;
        return bytes;
    };
    const Bytes zst = packed("zstd", disk);
    const Bytes xz = packed("xz", disk);
    const std::string text = "something else";
    const Bytes after(text.begin(), text.end());
    const struct {
        const char* what;
        Bytes image;
        std::string err;  // empty: it lists as the disk does
    } cases[] = {
        {"two zstd frames", joined({packed("zstd", firstHalf), packed("zstd", secondHalf)}), ""},
        {"two xz streams with padding", joined({packed("xz", firstHalf), Bytes(8, 0), packed("xz", secondHalf)}), ""},
        {"a cut zstd file", cut(zst), "a damaged zstd container: Truncated zstd input\n"},
        {"a zstd file whose checksum is wrong", flipped(zst, zst.size() - 1),
         "a damaged zstd container: Zstd decompression failed: Restored data doesn't match checksum\n"},
        {"a zstd file and something else", joined({zst, after}),
         "a damaged zstd container: Zstd decompression failed: Unknown frame descriptor\n"},
        {"a cut xz file", cut(xz), "a damaged xz container: Lzma library error:  No progress is possible\n"},
        {"a garbled xz file", flipped(xz, xz.size() / 2), "a damaged xz container: Lzma library error: Corrupted input data\n"},
        {"an xz file and something else", joined({xz, after}),
         "a damaged xz container: Lzma library error: Corrupted input data\n"},
    };
    const std::string plain = MediaScene(disk).run({"list"}).out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MediaScene scene(c.image);
        const ToolRun run = scene.run({"list"});
        EXPECT_EQ(run.err, c.err.empty() ? "" : scene.report() + c.err);
        EXPECT_EQ(run.out, c.err.empty() ? plain : "");
        EXPECT_EQ(run.exitStatus, c.err.empty() ? 0 : 2);
    }
}

TEST(Media, AForcedOrderReadsTheImageSo)
{
    // A logical image of the RX50's size can be read as either order; --format chooses.
    const MediaScene scene(physicalFloppy(logical(800), Floppy::Rx50));
    const ToolRun forced = scene.run({"info", "--json", "--format", "rx50"});
    EXPECT_NE(forced.out.find("\"order\": {\"name\": \"rx50\", \"reason\": \"forced\"}"), std::string::npos)
        << forced.out;
    EXPECT_EQ(scene.run({"list", "--format", "logical"}).exitStatus, 2);
    const ToolRun bad = scene.run({"list", "--format", "rx03"});
    EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')), "rt11vol: unknown sector order \"rx03\": logical, rx01, rx02 or rx50");
    EXPECT_EQ(bad.exitStatus, 2);
}

} // namespace
