// SPDX-License-Identifier: MIT
// probe_test.cpp - what a fault probe found, tried as an attacker would: a FIFO for the image,
// a removal that fails after a failed write, a link whose target cannot be looked up, standard
// output that is the image (of a reader or a writer), and help that cannot be written. Each
// tool must refuse or say so.
#include "faults.h"
#include "harness.h"
#include "image_builder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

const std::string Kelm = KELM_BINARY;
const std::string Vorp = VORP_BINARY;
const std::string Rt11vol = RT11VOL_BINARY;

ImageBuilder smallVolume()
{
    ImageBuilder image(20);
    image.header(1, 0, 1, 0, 14).permanent("ONE.DAT", 2, dateWord(1, 2, 1990)).endOfSegment().patternBlocks(14, 6);
    return image;
}

RunOptions in(const TempDir& dir, std::vector<std::string> environment = {})
{
    RunOptions options;
    options.workingDirectory = dir.path();
    options.environment = std::move(environment);
    options.environment.push_back("TZ=UTC0");
    options.timeoutSeconds = 20;
    return options;
}

// A shell line run in the folder, for redirections that the harness does not make.
ToolRun shell(const TempDir& dir, const std::string& line) { return runTool("/bin/sh", {"-c", line}, in(dir)); }

TEST(Probe, AFifoForTheImageIsRefusedAtOnceByEveryTool)
{
    const TempDir dir;
    if (!makeFifo(dir.file("fifo.dsk")))
        GTEST_SKIP() << "no FIFOs here";
    const std::string title = "Directory of RT-11 disk image file 'fifo.dsk'\n\n";
    const ToolRun kelm = runTool(Kelm, {"fifo.dsk"}, in(dir));
    EXPECT_EQ(kelm.signal, 0) << "kelm waited for a writer";
    EXPECT_EQ(kelm.out, "\n" + title + "Failed on volume info.\n");
    const ToolRun vorp = runTool(Vorp, {"fifo.dsk"}, in(dir));
    EXPECT_EQ(vorp.out, title + "Failed on volume info.\n");
    EXPECT_EQ(vorp.exitStatus, 0);
    for (const char* command : {"list", "check", "extract"}) {
        SCOPED_TRACE(command);
        const ToolRun run = runTool(Rt11vol, {command, "fifo.dsk"}, in(dir));
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, "rt11vol: fifo.dsk: not a disk image: it is neither a regular file nor a block device\n");
    }
    const ToolRun zero = runTool(Rt11vol, {"list", "/dev/zero"}, in(dir));
    EXPECT_EQ(zero.exitStatus, 2) << "a device of endless zeros is no image";
    EXPECT_EQ(zero.out, "");
}

TEST(Probe, AFileThatCouldNotBeWrittenOrRemovedIsNotCalledRemoved)
{
    const TempDir dir;
    ASSERT_TRUE(smallVolume().writeTo(dir.file("volume.dsk")));
    ASSERT_TRUE(makeFolder(dir.file("out")));
    if (!fileSizeLimitsWork())
        GTEST_SKIP() << "no file-size limits here";
    // Only one block may be written, and the removal fails as in an append-only folder.
    RunOptions options = in(dir, faultEnvironment(Fault{"unlinkat", 1, true, EPERM, false}));
    options.fileSizeLimit = 512;
    const ToolRun run = runTool(Rt11vol, {"extract", "-C", "out", "volume.dsk"}, options);
    EXPECT_EQ(run.err, "rt11vol: volume.dsk: ONE.DAT: could not be written whole (File too large), and could not be "
                       "removed (Operation not permitted)\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(folderNames(dir.file("out")), std::vector<std::string>{"ONE.DAT"}) << "it is there, as said";
}

TEST(Probe, ForceLeavesALinkAloneWhoseTargetCannotBeLookedUp)
{
    const TempDir dir;
    ASSERT_TRUE(smallVolume().writeTo(dir.file("volume.dsk")));
    ASSERT_TRUE(makeFolder(dir.file("out")));
    if (!makeSymbolicLink("../volume.dsk", dir.file("out/ONE.DAT")))
        GTEST_SKIP() << "no symbolic links here";
    // The first look finds the link; the second, through it, fails as on an unreadable folder.
    const ToolRun run = runTool(Rt11vol, {"extract", "--force", "-C", "out", "volume.dsk"},
                                in(dir, faultEnvironment(Fault{"fstatat", 2, false, EACCES, false})));
    EXPECT_EQ(run.err, "rt11vol: volume.dsk: ONE.DAT: a link whose target cannot be looked up (Permission denied) "
                       "might lead to the image, so it is not replaced\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(fileKind(dir.file("out/ONE.DAT")), FileKind::Link);
    EXPECT_TRUE(sameBytes(smallVolume().bytes(), readFile(dir.file("volume.dsk"))));
}

TEST(Probe, StandardOutputThatIsTheImageIsRefusedByEveryTool)
{
    const TempDir dir;
    const Bytes image = smallVolume().bytes();
    ASSERT_TRUE(writeFile(dir.file("volume.dsk"), image));
    const struct {
        std::string line;
        std::string err;
        int status;
    } cases[] = {
        {"exec '" + Rt11vol + "' cat volume.dsk ONE.DAT >>volume.dsk", "rt11vol: volume.dsk: input file is output file\n", 2},
        {"exec '" + Rt11vol + "' list volume.dsk 1<>volume.dsk", "rt11vol: volume.dsk: input file is output file\n", 2},
        // A writer's report would land in the image past its journal.
        {"exec '" + Rt11vol + "' delete -v volume.dsk ONE.DAT >>volume.dsk", "rt11vol: volume.dsk: input file is output file\n", 2},
        {"exec '" + Rt11vol + "' squeeze volume.dsk 1<>volume.dsk", "rt11vol: volume.dsk: input file is output file\n", 2},
        {"exec '" + Rt11vol + "' init --force --blocks 20 volume.dsk 1<>volume.dsk",
         "rt11vol: volume.dsk: input file is output file\n", 2},
        {"exec '" + Kelm + "' volume.dsk >>volume.dsk", "kelm: volume.dsk: input file is output file\n", 1},
        {"exec '" + Vorp + "' volume.dsk 1<>volume.dsk", "vorp: volume.dsk: input file is output file\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ToolRun run = shell(dir, c.line);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_TRUE(sameBytes(image, readFile(dir.file("volume.dsk"))));
    }
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"volume.dsk"}) << "vorp extracted nothing";
}

TEST(Probe, HelpThatCannotBeWrittenSaysWhy)
{
    const TempDir dir;
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const ToolRun run = shell(dir, "exec '" + Rt11vol + "' " + option + " >/dev/full");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "rt11vol: cannot write to standard output: No space left on device\n");
    }
}

} // namespace
