// SPDX-License-Identifier: MIT
// windows_test.cpp - what holds on Windows only: names that Windows keeps for devices are never
// opened, listings end their lines with CR LF while file bytes stay as they are, the image is
// known through a hard link and through another letter case, and paths beyond ASCII work.
#include "harness.h"
#include "image_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string Kelm = KELM_BINARY;
const std::string Vorp = VORP_BINARY;
const std::string Rt11vol = RT11VOL_BINARY;
// Where wine-run.sh points COM1 and LPT1: a tool that opened them would write there.
const std::string Devices = WINE_DEVICES;

using Names = std::vector<std::string>;

ToolRun runIn(const std::string& folder, const std::string& tool, const std::vector<std::string>& args,
              bool raw = false)
{
    RunOptions options;
    options.workingDirectory = folder;
    options.environment = {"TZ=UTC0"};
    options.rawOutput = raw;
    return runTool(tool, args, options);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every device name that an RT-11 name can make, and one plain file after them.
ImageBuilder deviceNames()
{
    ImageBuilder image(40);
    image.header(1, 0, 1, 0, 14);
    const char* const names[] = {"NUL.TXT", "AUX.DAT", "COM1.SAV", "LPT1", "CON", "PRN.X", "CONIN$", "LPT9.LST"};
    for (const char* name : names)
        image.permanent(name, 1, dateWord(1, 2, 1983));
    image.permanent("GOOD.TXT", 1, dateWord(2, 2, 1983)).endOfSegment().patternBlocks(14, 9);
    return image;
}

TEST(Windows, NamesThatWindowsKeepsForDevicesAreNeverOpened)
{
    const ImageBuilder image = deviceNames();
    for (const char* lower : {"", "-lower"}) {
        SCOPED_TRACE(lower);
        TempDir dir;
        ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
        const ToolRun run = runIn(dir.path(), Vorp, {"disk.dsk", lower});
        EXPECT_EQ(run.exitStatus, 0);
        for (const char* name : {"NUL.TXT", "AUX.DAT", "COM1.SAV", "LPT1.", "CON.", "PRN.X", "CONIN$.", "LPT9.LST"}) {
            std::string host = name;
            if (*lower)
                for (char& c : host)
                    c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            EXPECT_TRUE(contains(run.out, "Couldn't open file '" + host + "' (skipped)\n")) << host;
        }
        EXPECT_EQ(dir.names(), (Names{*lower ? "disk.dsk" : "GOOD.TXT", *lower ? "good.txt" : "disk.dsk"}));
    }

    TempDir dir;
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    const ToolRun run = runIn(dir.path(), Rt11vol, {"extract", "disk.dsk"});
    EXPECT_EQ(run.exitStatus, 1);
    for (const char* name : {"NUL.TXT", "AUX.DAT", "COM1.SAV", "LPT1", "CON", "PRN.X", "CONIN$", "LPT9.LST"})
        EXPECT_TRUE(contains(run.err, std::string("rt11vol: disk.dsk: ") + name +
                                          ": a name that Windows reserves for a device; not written "
                                          "(rt11vol cat writes the file to standard output)\n"))
            << name;
    EXPECT_EQ(dir.names(), (Names{"GOOD.TXT", "disk.dsk"}));
    const ToolRun cat = runIn(dir.path(), Rt11vol, {"cat", "disk.dsk", "COM1.SAV"}, true);
    EXPECT_EQ(cat.exitStatus, 0);
    EXPECT_TRUE(sameBytes(image.blocks(16, 1), Bytes(cat.out.begin(), cat.out.end())));

    for (const char* device : {"com1", "lpt1"})
        EXPECT_EQ(fileSize(Devices + "/" + device), 0) << device << " was written to";
}

// The lines of a listing end with CR LF, and taken as text they are what Linux prints.
void expectCrLfText(const ToolRun& raw, const ToolRun& text)
{
    EXPECT_TRUE(contains(raw.out, "\r\n"));
    for (std::size_t at = raw.out.find('\n'); at != std::string::npos; at = raw.out.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && raw.out[at - 1] == '\r') << "a line break without CR at byte " << at;
    EXPECT_EQ(text.out.find('\r'), std::string::npos);
    std::string undone;
    for (char c : raw.out)
        if (c != '\r')
            undone += c;
    EXPECT_EQ(undone, text.out);
}

TEST(Windows, ListingsEndTheirLinesWithCrLfAndFileBytesStayAsTheyAre)
{
    TempDir dir;
    const ImageBuilder image = deviceNames();
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {Kelm, {"disk.dsk"}}, {Vorp, {"disk.dsk"}}, {Rt11vol, {"list", "disk.dsk"}},
        {Rt11vol, {"list", "--json", "disk.dsk"}}, {Rt11vol, {"--help"}},
    };
    for (const auto& tool : runs) {
        SCOPED_TRACE(tool.first + " " + tool.second[0]);
        expectCrLfText(runIn(dir.path(), tool.first, tool.second, true), runIn(dir.path(), tool.first, tool.second));
    }
    // RT-11 text already ends its lines with CR LF: cat must not add a second CR.
    ImageBuilder text(20);
    text.header(1, 0, 1, 0, 14).permanent("CRLF.TXT", 1, 0).endOfSegment().text(14, "one\r\ntwo\r\n\n");
    ASSERT_TRUE(text.writeTo(dir.file("text.dsk")));
    const ToolRun cat = runIn(dir.path(), Rt11vol, {"cat", "text.dsk", "CRLF.TXT"}, true);
    EXPECT_TRUE(sameBytes(text.blocks(14, 1), Bytes(cat.out.begin(), cat.out.end())));
}

TEST(Windows, TheImageIsKnownThroughAHardLinkAndAnotherLetterCase)
{
    TempDir dir;
    ImageBuilder image(24);
    image.header(1, 0, 1, 0, 14)
        .permanent("DISK.DSK", 2, 0)
        .permanent("HARD.LNK", 2, 0)
        .permanent("AFTER.TXT", 1, dateWord(1, 1, 1980))
        .endOfSegment()
        .patternBlocks(14, 5);
    // The image is disk.dsk in small letters; Windows takes DISK.DSK for the same name.
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    ASSERT_TRUE(makeHardLink(dir.file("disk.dsk"), dir.file("HARD.LNK")));

    const ToolRun burst = runIn(dir.path(), Vorp, {"disk.dsk"});
    EXPECT_TRUE(contains(burst.out, "File 'DISK.DSK' is the image itself (skipped)\n"));
    EXPECT_TRUE(contains(burst.out, "File 'HARD.LNK' is the image itself (skipped)\n"));
    EXPECT_TRUE(sameBytes(image.bytes(), readFile(dir.file("disk.dsk"))));
    EXPECT_TRUE(sameBytes(image.blocks(18, 1), readFile(dir.file("AFTER.TXT"))));

    const ToolRun extract = runIn(dir.path(), Rt11vol, {"extract", "--force", "disk.dsk"});
    EXPECT_TRUE(contains(extract.err, "rt11vol: disk.dsk: DISK.DSK: is the image itself; not written\n"));
    EXPECT_TRUE(contains(extract.err, "rt11vol: disk.dsk: HARD.LNK: is the image itself; not written\n"));
    EXPECT_EQ(extract.exitStatus, 1);
    EXPECT_TRUE(sameBytes(image.bytes(), readFile(dir.file("disk.dsk"))));
}

TEST(Windows, PathsBeyondAsciiAreTakenWhole)
{
    TempDir dir;
    const std::string folder = dir.file("\xC3\xBCn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9");  // "ünïcødé"
    ASSERT_TRUE(makeFolder(folder));
    ASSERT_TRUE(makeFolder(folder + "/\xC3\xB6ut"));  // "öut"
    const ImageBuilder image = deviceNames();
    const std::string imagePath = folder + "/s\xC3\xA4mple.dsk";  // "sämple.dsk"
    ASSERT_TRUE(image.writeTo(imagePath));

    const ToolRun listed = runIn(dir.path(), Kelm, {imagePath});
    EXPECT_TRUE(contains(listed.out, "Directory of RT-11 disk image file '" + imagePath + "'\n\nsegs 1"));
    const ToolRun extracted = runIn(dir.path(), Rt11vol, {"extract", "-C", folder + "/\xC3\xB6ut", imagePath, "GOOD.TXT"});
    EXPECT_EQ(extracted.exitStatus, 0) << extracted.err;
    EXPECT_TRUE(sameBytes(image.blocks(22, 1), readFile(folder + "/\xC3\xB6ut/GOOD.TXT")));
}

TEST(Windows, ABlankTypeLosesItsFullStop)
{
    // vorp's host name for FOO with a blank type is "FOO."; Windows drops the full stop.
    TempDir dir;
    ImageBuilder image(20);
    image.header(1, 0, 1, 0, 14).permanent("FOO", 1, 0).endOfSegment().patternBlocks(14, 1);
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    EXPECT_EQ(runIn(dir.path(), Vorp, {"disk.dsk"}).exitStatus, 0);
    EXPECT_EQ(dir.names(), (Names{"FOO", "disk.dsk"}));
}

} // namespace
