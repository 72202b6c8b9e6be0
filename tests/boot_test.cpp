// SPDX-License-Identifier: MIT
// boot_test.cpp - rt11vol boot writes exactly what COPY/BOOT writes: block 0 from the handler's
// bytes at its word 062 for its word 064, blocks 2 to 5 from the monitor's blocks 1 to 4 with the
// handler's name, the monitor's name and the handler's word 066 set, and nothing else. The
// handler is the device's, by the volume's size, with X for an XM monitor, or --handler's; each
// refusal leaves the image byte for byte as it was; info says what boot wrote.
#include "media.h"
#include "write_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::size_t Block = 512;

void putWord(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value & 0xff);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The words of a handler file, at 062, 064 and 066.
struct HandlerWords {
    std::uint16_t place = 02766;
    std::uint16_t length = 01000;
    std::uint16_t readRoutine = 0316;
};

// A volume of the blocks with, from block 8 on, the monitor file (its blocks numbered bytes
// that name them), the handler file with its words, and the rest empty. Blocks 0 to 5 hold a
// mark of their own, which boot must overwrite only where it writes.
struct BootVolume {
    Bytes bytes;
    std::size_t monitorStart = 8;
    std::size_t handlerStart;
};

BootVolume bootVolume(std::size_t blocks, const std::string& monitor, std::uint16_t monitorBlocks,
                      const std::string& handler, std::uint16_t handlerBlocks, const HandlerWords& words = {})
{
    BootVolume volume;
    volume.handlerStart = volume.monitorStart + monitorBlocks;
    ImageBuilder image(blocks);
    image.header(1, 0, 1, 0, 8)
        .permanent(monitor, monitorBlocks, dateWord(1, 1, 1991))
        .permanent(handler, handlerBlocks, dateWord(1, 1, 1991))
        .empty(static_cast<std::uint16_t>(blocks - 8 - monitorBlocks - handlerBlocks))
        .endOfSegment()
        .patternBlocks(8, monitorBlocks + handlerBlocks);
    volume.bytes = image.bytes();
    for (std::size_t i = 0; i < 6 * Block; ++i)
        if (i < Block || i >= 2 * Block)
            volume.bytes[i] = static_cast<std::uint8_t>(0xa5 ^ (i % 7));
    const std::size_t at = volume.handlerStart * Block;
    putWord(volume.bytes, at + 062, words.place);
    putWord(volume.bytes, at + 064, words.length);
    putWord(volume.bytes, at + 066, words.readRoutine);
    return volume;
}

// What boot must leave: the volume with its blocks 0 and 2 to 5 as the description says.
Bytes booted(const BootVolume& volume, const std::string& handler, const std::string& monitor,
             const HandlerWords& words = {})
{
    Bytes expected = volume.bytes;
    std::fill(expected.begin(), expected.begin() + Block, 0);
    std::copy_n(volume.bytes.begin() + std::ptrdiff_t(volume.handlerStart * Block + words.place), words.length,
                expected.begin());
    std::copy_n(volume.bytes.begin() + std::ptrdiff_t((volume.monitorStart + 1) * Block), 4 * Block,
                expected.begin() + 2 * Block);
    const Rad50Name name = rad50Name(monitor);
    putWord(expected, 2 * Block + 03716, rad50(handler));
    putWord(expected, 2 * Block + 03724, name.name0);
    putWord(expected, 2 * Block + 03726, name.name1);
    putWord(expected, 2 * Block + 03730, words.readRoutine);
    return expected;
}

struct Case {
    const char* name;
    std::size_t blocks;
    bool physicalRx01;
    const char* monitor;
    const char* handlerFile;  // on the volume
    std::vector<std::string> options;
    const char* handlerName;  // what boot names in the bootstrap
};

const Case Cases[] = {
    {"rl02_sj", 20480, false, "RT11SJ.SYS", "DL.SYS", {}, "DL"},
    {"rl02_fb", 20480, false, "RT11FB.SYS", "DL.SYS", {}, "DL"},
    {"rl02_xm", 20480, false, "RT11XM.SYS", "DLX.SYS", {}, "DLX"},
    {"rl01", 10240, false, "RT11SJ.SYS", "DL.SYS", {}, "DL"},
    {"rk05", 4800, false, "RT11SJ.SYS", "RK.SYS", {}, "RK"},
    {"rx02", 988, false, "RT11SJ.SYS", "DY.SYS", {}, "DY"},
    {"other_disk", 3000, false, "RT11SJ.SYS", "DU.SYS", {}, "DU"},
    {"rx01_physical", 494, true, "RT11SJ.SYS", "DX.SYS", {}, "DX"},
    {"handler_option", 20480, false, "MYMON.SYS", "XY.SYS", {"--handler", "XY"}, "XY"},
    {"handler_option_file", 20480, false, "RT11SJ.SYS", "DL.SYS", {"--handler", "dl.sys"}, "DL"},
};

class BootTest : public ::testing::TestWithParam<Case> {};

TEST_P(BootTest, WritesTheBootstrapAndNothingElse)
{
    const Case& c = GetParam();
    const BootVolume volume = bootVolume(c.blocks, c.monitor, 6, c.handlerFile, 5);
    const Bytes expected = booted(volume, c.handlerName, c.monitor);
    Volume image(c.physicalRx01 ? physicalFloppy(volume.bytes, Floppy::Rx01) : volume.bytes);
    std::vector<std::string> args = {"boot"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = image.run(args, {c.monitor});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(sameBytes(c.physicalRx01 ? physicalFloppy(expected, Floppy::Rx01) : expected, image.bytes()));
    EXPECT_FALSE(fileExists(image.file("volume.dsk.rt11vol-journal")));
    const std::string info = image.run({"info"}).out;
    EXPECT_NE(info.find(std::string("\nBoot: ") + c.monitor + " through " + c.handlerName + "\n"), std::string::npos)
        << info;
    EXPECT_EQ(image.run({"check"}).out, "");
}

INSTANTIATE_TEST_SUITE_P(Devices, BootTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Each refusal names the file, exits 1 and writes nothing.
TEST(Boot, EachRefusalLeavesTheImageAsItWas)
{
    const struct {
        const char* why;
        std::uint16_t monitorBlocks;
        HandlerWords words;
        std::vector<std::string> args;  // after the image
        std::string err;
    } refusals[] = {
        {"no monitor", 6, {}, {"RT11FB.SYS"}, "RT11FB.SYS: no such file on the volume; nothing was written"},
        {"no handler", 6, {}, {"RT11SJ.SYS", "--handler", "DLX"},
         "DLX.SYS: the handler is not on the volume (--handler names another); nothing was written"},
        {"short monitor", 4, {}, {"RT11SJ.SYS"},
         "RT11SJ.SYS: the monitor has 4 blocks, fewer than the 5 of its bootstrap; nothing was written"},
        {"place 0", 6, {0, 01000, 0316}, {"RT11SJ.SYS"},
         "DL.SYS: its word at 062 is 000000, which no handler's bootstrap has (0 or odd); nothing was written"},
        {"length odd", 6, {02766, 0777, 0316}, {"RT11SJ.SYS"},
         "DL.SYS: its word at 064 is 000777, which no handler's bootstrap has (0 or odd); nothing was written"},
        {"read routine 0", 6, {02766, 01000, 0}, {"RT11SJ.SYS"},
         "DL.SYS: its word at 066 is 000000, which no handler's bootstrap has (0 or odd); nothing was written"},
        {"bootstrap outside", 6, {04766, 01000, 0316}, {"RT11SJ.SYS"},
         "DL.SYS: its word at 064 (001000) points outside the file; nothing was written"},
        {"bootstrap too long", 6, {0100, 01002, 0316}, {"RT11SJ.SYS"},
         "DL.SYS: its bootstrap is 514 bytes, longer than a block; nothing was written"},
        {"read routine outside", 6, {02766, 01000, 05000}, {"RT11SJ.SYS"},
         "DL.SYS: its word at 066 (005000) points outside the file; nothing was written"},
        {"monitor name", 6, {}, {"RT11_SJ.SYS"},
         "\"RT11_SJ.SYS\" is not an RT-11 name (1 to 6 of A-Z, 0-9 and $, then a type of up to 3); nothing was "
         "written"},
        {"handler name", 6, {}, {"RT11SJ.SYS", "--handler", "D_L"},
         "--handler D_L: \"D_L.SYS\" is not an RT-11 name; nothing was written"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.why);
        const BootVolume volume = bootVolume(20480, "RT11SJ.SYS", refusal.monitorBlocks, "DL.SYS", 5, refusal.words);
        Volume image(volume.bytes);
        const ToolRun run = image.run({"boot"}, refusal.args);
        EXPECT_EQ(run.err, image.report() + refusal.err + "\n");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_TRUE(sameBytes(volume.bytes, image.bytes()));
        EXPECT_FALSE(fileExists(image.file("volume.dsk.rt11vol-journal")));
    }
}

// A volume that INIT made says no boot; one that boot made says what it boots, also as JSON.
TEST(Boot, InfoShowsWhatBootWroteAndNothingForANewVolume)
{
    Volume image;
    ASSERT_EQ(image.run({"init", "--device", "rl02", "--date", "2026-12-25"}).exitStatus, 0);
    EXPECT_EQ(image.run({"info"}).out.find("Boot:"), std::string::npos);
    EXPECT_EQ(image.run({"info", "--json"}).out.find("\"boot\""), std::string::npos);

    const BootVolume volume = bootVolume(20480, "RT11SJ.SYS", 6, "DL.SYS", 5);
    Volume bootable(volume.bytes);
    ASSERT_EQ(bootable.run({"boot"}, {"RT11SJ.SYS"}).exitStatus, 0);
    EXPECT_NE(bootable.run({"info", "--json"}).out.find(",\n \"boot\": {\"monitor\": \"RT11SJ.SYS\", \"handler\": \"DL\"},\n"),
              std::string::npos);
    // Booting again writes nothing new.
    const Bytes once = bootable.bytes();
    EXPECT_EQ(bootable.run({"boot"}, {"RT11SJ.SYS"}).exitStatus, 0);
    EXPECT_EQ(bootable.bytes(), once);
}

} // namespace
