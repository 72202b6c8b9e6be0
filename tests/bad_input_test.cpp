// SPDX-License-Identifier: MIT
// bad_input_test.cpp - both tools on images that no sane volume holds: whatever the image,
// status 0, nothing on standard error, the image untouched, and nothing written but regular
// files in the current folder.
#include "harness.h"
#include "hostile_images.h"
#include "json_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string Kelm = KELM_BINARY;
const std::string Vorp = VORP_BINARY;
const std::string Rt11vol = RT11VOL_BINARY;

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// vorp's output as kelm would print it: the extraction's reports left out, rows without the
// extra leading space, and the title after an empty line.
std::string asListerOutput(const std::string& burstOutput)
{
    const char* const reports[] = {"Read of block ", "Couldn't open file '", "Write to file '",
                                   "File '", "mktime failed", "_futime '"};
    const std::string columnHeader = "              Size  Block   Date";
    std::string listing = "\n";
    for (const std::string& line : linesOf(burstOutput)) {
        if (std::any_of(std::begin(reports), std::end(reports),
                        [&line](const char* report) { return startsWith(line, report); }))
            continue;
        const bool isRow = startsWith(line, "  ") && line != columnHeader;
        listing += isRow ? line.substr(1) : line;
        listing += '\n';
    }
    return listing;
}

// An image in a folder of its own beside the folder the tools run in, so that anything
// written outside the current folder shows.
class Scene {
public:
    explicit Scene(const std::vector<std::uint8_t>& image) : image_(image)
    {
        makeFolder(imageFolder());
        makeFolder(workFolder());
        EXPECT_TRUE(writeFile(imagePath(), image));
    }

    std::string imagePath() const { return imageFolder() + "/volume.dsk"; }

    ToolRun run(const std::string& tool, const std::vector<std::string>& extraArgs = {}) const
    {
        std::vector<std::string> args = {imagePath()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        RunOptions options;
        options.workingDirectory = workFolder();
        options.environment = {"TZ=UTC0"};
        const ToolRun result = runTool(tool, args, options);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
        return result;
    }

    // rt11vol with the command and options, the image's path last but for the names after it.
    // Whatever the image holds: a status of 0, 1 or 2, and every line on standard error a
    // report that names the tool and the image.
    ToolRun runRt11vol(const std::vector<std::string>& command, const std::vector<std::string>& names = {}) const
    {
        std::vector<std::string> args = command;
        args.push_back(imagePath());
        args.insert(args.end(), names.begin(), names.end());
        RunOptions options;
        options.workingDirectory = workFolder();
        options.environment = {"TZ=UTC0"};
        const ToolRun result = runTool(Rt11vol, args, options);
        EXPECT_TRUE(result.exitStatus >= 0 && result.exitStatus <= 2) << "status " << result.exitStatus;
        for (const std::string& line : linesOf(result.err))
            EXPECT_EQ(line.rfind("rt11vol: " + imagePath() + ": ", 0), 0u) << line;
        return result;
    }

    void clearWorkFolder() const
    {
        for (const std::string& name : folderNames(workFolder()))
            std::remove((workFolder() + "/" + name).c_str());
    }

    // What must hold after any run: the image as it was, nothing beside the two folders, and
    // in the current folder only regular files of whole blocks.
    void expectNothingHarmed() const
    {
        EXPECT_TRUE(sameBytes(image_, readFile(imagePath())));
        EXPECT_EQ(root_.names(), (std::vector<std::string>{"image", "work"}));
        EXPECT_EQ(folderNames(imageFolder()), std::vector<std::string>{"volume.dsk"});
        for (const std::string& name : folderNames(workFolder())) {
            EXPECT_EQ(fileKind(workFolder() + "/" + name), FileKind::Regular) << name << " is not a regular file";
            EXPECT_EQ(fileSize(workFolder() + "/" + name) % 512, 0) << name;
        }
    }

    std::vector<std::string> workFiles() const { return folderNames(workFolder()); }

private:
    std::string imageFolder() const { return root_.file("image"); }
    std::string workFolder() const { return root_.file("work"); }

    TempDir root_;
    std::vector<std::uint8_t> image_;
};

// Each image of the table is a test of its own, named after it, so that they run side by side.
class HostileImageTest : public ::testing::TestWithParam<std::string> {
protected:
    const HostileImage& hostile() const { return hostileImage(GetParam()); }
};

std::string testNameOf(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

TEST_P(HostileImageTest, KelmAndVorpListAndBurstItWithoutHarm)
{
    const HostileImage& hostile = this->hostile();
    const Scene scene(hostile.bytes);
    const std::string title = "Directory of RT-11 disk image file '" + scene.imagePath() + "'\n\n";

    const ToolRun listed = scene.run(Kelm);
    EXPECT_TRUE(startsWith(listed.out, "\n" + title));
    const ToolRun burst = scene.run(Vorp, {"-lower"});
    EXPECT_TRUE(startsWith(burst.out, title));
    EXPECT_EQ(asListerOutput(burst.out), listed.out);

    const std::vector<std::string> lines = linesOf(burst.out);
    for (const std::string& expected : hostile.burstLines)
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
            << "vorp did not print \"" << expected << "\"";
    scene.expectNothingHarmed();
}

TEST(BadInput, ImageCutAnywhereInTheSegmentFailsOnVolumeInfo)
{
    // Under a memory checker every run is slow, so only every 32nd length is tried there.
    const std::size_t step = toolWrapper().empty() ? 2 : 64;
    for (std::size_t length = 3073; length <= 4089; length += step) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> image = soundImage();
        image.resize(length);
        const Scene scene(image);
        const std::string title = "Directory of RT-11 disk image file '" + scene.imagePath() + "'\n\n";
        EXPECT_EQ(scene.run(Kelm).out, "\n" + title + "Failed on volume info.\n");
        EXPECT_EQ(scene.run(Vorp).out, title + "Failed on volume info.\n");
        EXPECT_TRUE(scene.workFiles().empty());
        scene.expectNothingHarmed();
    }
}

// What rt11vol check says of the image, as its golden file holds it: the exit status, then
// standard output, then standard error with the image's path as IMAGE. RT11VOL_UPDATE_GOLDEN=1
// writes the files anew from what the tool says now.
std::string checkReport(const ToolRun& run, const std::string& imagePath)
{
    std::string err = run.err;
    for (std::size_t at; (at = err.find(imagePath)) != std::string::npos;)
        err.replace(at, imagePath.size(), "IMAGE");
    return "status " + std::to_string(run.exitStatus) + "\n--- standard output\n" + run.out +
           "--- standard error\n" + err;
}

TEST_P(HostileImageTest, Rt11volCheckSaysWhatItsGoldenFileHolds)
{
    const Scene scene(hostile().bytes);
    // A build that unpacks gzip alone says other words of other containers: its own file.
    std::string golden = SOURCE_DIR "/tests/golden/hostile/" + GetParam() + ".check";
    const std::string ownGolden = SOURCE_DIR "/tests/golden/hostile/" + GetParam() + "." RT11VOL_UNPACKER ".check";
    if (fileExists(ownGolden))
        golden = ownGolden;
    const std::string actual = checkReport(scene.runRt11vol({"check"}), scene.imagePath());
    const char* update = std::getenv("RT11VOL_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(writeFile(golden, Bytes(actual.begin(), actual.end())));
    }
    const Bytes expected = readFile(golden);
    EXPECT_EQ(std::string(expected.begin(), expected.end()), actual) << "golden file " << golden;
    scene.expectNothingHarmed();
}

TEST_P(HostileImageTest, Rt11volListsAndExtractsItWithoutHarm)
{
    const HostileImage& hostile = this->hostile();
    const Scene scene(hostile.bytes);
    // Under a memory checker every run is slow: there one listing and one extraction suffice.
    const bool thin = !toolWrapper().empty();
    // The image holds its first segment whole and a segment count of 1 to 31, or every
    // command says it is no RT-11 directory.
    const unsigned segments = hostile.bytes.size() >= 3074 ? unsigned(hostile.bytes[3072] | hostile.bytes[3073] << 8) : 0;
    const bool readable = hostile.bytes.size() >= 4096 && segments >= 1 && segments <= 31;
    const ToolRun json = scene.runRt11vol({"list", "--json"});
    EXPECT_EQ(json.exitStatus == 2, !readable);
    std::size_t where = 0;
    if (readable) {
        EXPECT_TRUE(isValidJson(json.out, &where)) << "not JSON from byte " << where;
    }
    if (!thin) {
        for (const std::vector<std::string>& command : {std::vector<std::string>{"list"}, {"list", "--all"}})
            EXPECT_EQ(scene.runRt11vol(command).exitStatus == 2, !readable);
    }
    scene.runRt11vol({"extract", "--force", "--lower", "-v"});
    scene.expectNothingHarmed();
    if (thin)
        return;
    scene.clearWorkFolder();
    scene.runRt11vol({"extract"});
    scene.expectNothingHarmed();
    scene.clearWorkFolder();
    scene.runRt11vol({"extract"}, {"*.DAT", "?"});
    scene.runRt11vol({"cat"}, {"S01F00.DAT"});
    scene.expectNothingHarmed();
}

INSTANTIATE_TEST_SUITE_P(BadInput, HostileImageTest, ::testing::ValuesIn(hostileImageNames()), testNameOf);

} // namespace
