// SPDX-License-Identifier: MIT
// sample_test.cpp - the shipped sample image: made again byte for byte, listed as the README shows.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds the shipped sample image and the README to what the built programs really do. One test
// makes the image again in a temporary folder and compares the two files. The other two run a tool
// on the shipped image and search README.md for its output as one unbroken piece, so a changed
// space or line end fails them too.
const std::string SourceDir = SOURCE_DIR;

TEST(Sample, IsMadeAgainByteForByte)
{
    TempDir dir;
    const ToolRun run = runTool(MAKE_SAMPLE_BINARY, {dir.file("sample.dsk")});
    ASSERT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(sameBytes(readFile(SourceDir + "/examples/sample.dsk"), readFile(dir.file("sample.dsk"))));
}

TEST(Sample, ReadmeShowsItsListing)
{
    RunOptions options;
    options.workingDirectory = SourceDir;
    const ToolRun run = runTool(KELM_BINARY, {"examples/sample.dsk"}, options);
    ASSERT_EQ(run.exitStatus, 0);
    ASSERT_EQ(run.err, "");
    const Bytes readme = readFile(SourceDir + "/README.md");
    const std::string text(readme.begin(), readme.end());
    // The first character of the output is left out of the search; all that follows must stand in
    // the README exactly.
    EXPECT_NE(text.find(run.out.substr(1)), std::string::npos)
        << "README.md should show this listing:\n" << run.out;
}

TEST(Sample, ReadmeShowsWhatVorpPrintsForIt)
{
    TempDir dir;
    const std::string out = dir.file("out");
    ASSERT_TRUE(makeFolder(out));
    RunOptions options;
    options.workingDirectory = out;
    const ToolRun run = runTool(VORP_BINARY, {SourceDir + "/examples/sample.dsk", "-lower"}, options);
    ASSERT_EQ(run.exitStatus, 0);
    ASSERT_EQ(run.err, "");
    // folderNames sorts what it finds, so this list must stay in sorted order.
    EXPECT_EQ(folderNames(out), (std::vector<std::string>{"hello.mac", "letter.txt", "notes.txt",
                                                          "primes.bas", "readme.txt"}));
    // The README runs vorp from out/ with the path ../examples/sample.dsk.
    std::string shown = run.out;
    // Only the first occurrence of the source path is replaced.
    shown.replace(shown.find(SourceDir), SourceDir.size(), "..");
    const Bytes readme = readFile(SourceDir + "/README.md");
    const std::string text(readme.begin(), readme.end());
    EXPECT_NE(text.find(shown), std::string::npos) << "README.md should show this output:\n" << shown;
}

} // namespace
