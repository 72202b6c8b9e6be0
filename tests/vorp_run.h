// SPDX-License-Identifier: MIT
// vorp_run.h - what vorp's end-to-end tests share: runs in a folder, the head of a listing, and
// the check of an extracted file's bytes and times.
#ifndef RT11VOL_TESTS_VORP_RUN_H
#define RT11VOL_TESTS_VORP_RUN_H

#include "harness.h"
#include "image_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

const std::string Vorp = VORP_BINARY;

inline std::string bursterTitle(const std::string& path)
{
    return "Directory of RT-11 disk image file '" + path + "'\n\n";
}

// The head of the listing for a volume made by volume(): one segment, data from block 14.
inline const std::string Head =
    "segs 1, next 0, high 1, filler 0, begin 14\n"
    "\n"
    "              Size  Block   Date\n";

inline ImageBuilder volume(std::size_t blocks)
{
    ImageBuilder image(blocks);
    image.header(1, 0, 1, 0, 14);
    return image;
}

// Runs vorp in the folder, in UTC unless the options say otherwise, and checks what every run
// must: nothing on standard error and status 0.
inline std::string vorpOutput(const std::string& folder, const std::vector<std::string>& args,
                              RunOptions options = RunOptions{})
{
    options.workingDirectory = folder;
    options.environment.insert(options.environment.begin(), "TZ=UTC0");
    const ToolRun run = runTool(Vorp, args, options);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    return run.out;
}

inline std::string vorpOutput(const TempDir& dir, const std::vector<std::string>& args,
                              RunOptions options = RunOptions{})
{
    return vorpOutput(dir.path(), args, options);
}

inline long long noonUtc(int year, int month, int day)
{
    return daysFromCivil(year, month, day) * 86400 + 12 * 3600;
}

struct ExtractedFile {
    const char* name;
    std::size_t firstBlock;
    std::size_t blocks;
    long long time;
};

// The file in the folder holds its blocks of the image exactly and is dated as it should be.
inline void expectExtracted(const std::string& folder, const ImageBuilder& image,
                            const ExtractedFile& file)
{
    SCOPED_TRACE(file.name);
    const std::string path = folder + "/" + file.name;
    // The times first: reading the file may move its access time.
    const FileTimes times = fileTimes(path);
    EXPECT_EQ(times.modification, file.time);
    EXPECT_EQ(times.access, file.time);
    EXPECT_TRUE(sameBytes(image.blocks(file.firstBlock, file.blocks), readFile(path)));
}

inline void expectExtracted(const TempDir& dir, const ImageBuilder& image, const ExtractedFile& file)
{
    expectExtracted(dir.path(), image, file);
}

#endif
