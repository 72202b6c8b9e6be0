// sample_test.cpp - the shipped sample image: made again byte for byte, listed as the README shows.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    EXPECT_NE(text.find(run.out.substr(1)), std::string::npos)
        << "README.md should show this listing:\n" << run.out;
}

} // namespace
