// SPDX-License-Identifier: MIT
// kelm_test.cpp - kelm run as a user runs it: its output, its silence on errors, its exit status.
#include "harness.h"
#include "image_builder.h"
#include "worked_example.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

const std::string Kelm = KELM_BINARY;

const std::string Usage =
    "Lists directories of RT-11 disk image files\n"
    "Usage: kelm imagefilename\n";

std::string listerTitle(const std::string& path)
{
    return "\nDirectory of RT-11 disk image file '" + path + "'\n\n";
}

// Runs kelm in the folder and checks what every run must: nothing on standard error, status 0.
std::string kelmOutput(const TempDir& dir, const std::vector<std::string>& args,
                       RunOptions options = RunOptions{})
{
    options.workingDirectory = dir.path();
    const ToolRun run = runTool(Kelm, args, options);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    return run.out;
}

TEST(Kelm, WithoutArgumentsPrintsTheUsage)
{
    TempDir dir;
    EXPECT_EQ(kelmOutput(dir, {}), Usage);
}

TEST(Kelm, WithTwoArgumentsPrintsTheUsageAndOpensNothing)
{
    TempDir dir;
    ASSERT_TRUE(workedExampleImage().writeTo(dir.file("disk.dsk")));
    EXPECT_EQ(kelmOutput(dir, {"disk.dsk", "disk.dsk"}), Usage);
    EXPECT_EQ(kelmOutput(dir, {"disk.dsk", "-lower"}), Usage);
}

TEST(Kelm, ListsTheWorkedExample)
{
    TempDir dir;
    ASSERT_TRUE(workedExampleImage().writeTo(dir.file("disk.dsk")));
    EXPECT_EQ(kelmOutput(dir, {"disk.dsk"}),
              std::string(WorkedExampleListerTitle) + WorkedExampleListerListing);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"disk.dsk"});
}

TEST(Kelm, MissingFileIsReportedAfterTheTitle)
{
    TempDir dir;
    EXPECT_EQ(kelmOutput(dir, {"nothing.dsk"}), listerTitle("nothing.dsk") + "Couldn't open file.\n");
}

TEST(Kelm, EmptyArgumentIsAPathThatCannotBeOpened)
{
    TempDir dir;
    EXPECT_EQ(kelmOutput(dir, {""}), listerTitle("") + "Couldn't open file.\n");
}

TEST(Kelm, ShortImageFailsOnVolumeInfo)
{
    TempDir dir;
    ASSERT_TRUE(workedExampleImage().resize(4089).writeTo(dir.file("short.dsk")));
    EXPECT_EQ(kelmOutput(dir, {"short.dsk"}), listerTitle("short.dsk") + "Failed on volume info.\n");
}

TEST(Kelm, ImageThatCannotBeSoughtFailsOnVolumeInfo)
{
    // From a pipe the directory's block cannot be reached; block 0 must not be listed instead.
    TempDir dir;
    ImageBuilder image = workedExampleImage();
    image.resize(8 * 512).word(3072, 0).word(0, 4);  // block 0 looks like a segment header
    RunOptions options;
    options.stdinIsPipe = true;
    const Bytes& bytes = image.bytes();
    options.stdinData.assign(bytes.begin(), bytes.end());
    EXPECT_EQ(kelmOutput(dir, {"/dev/stdin"}, options),
              listerTitle("/dev/stdin") + "Failed on volume info.\n");
}

TEST(Kelm, PathsOfAnyLengthAreUsedWhole)
{
    TempDir dir;
    // 127 characters and several hundred: both are printed and opened whole.
    for (const std::size_t length : {std::size_t(127), std::size_t(600)}) {
        std::string path;
        while (path.size() + 9 < length)
            path += std::string(std::min<std::size_t>(60, length - path.size() - 9), 'd') + "/";
        path.resize(length - 8, 'd');
        path += "disk.dsk";
        ASSERT_EQ(path.size(), length);
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            makeFolder(dir.file(path.substr(0, slash)));
        ASSERT_TRUE(workedExampleImage().writeTo(dir.file(path)));
        EXPECT_EQ(kelmOutput(dir, {path}), listerTitle(path) + WorkedExampleListerListing);
    }
}

} // namespace
