// SPDX-License-Identifier: MIT
// rt11vol_fault_test.cpp - rt11vol extract with one C library call failing, at every call of a
// clean run in turn: every failure is reported on standard error with a non-zero exit status,
// every file left behind is exact but for the blocks reported as zeros, and the image and
// what lies outside the folder are never harmed.
#include "faults.h"
#include "harness.h"
#include "image_builder.h"
#include "rt11vol_run.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t Block = 512;
// The image lies in the folder that is extracted into and is given by its bare name. That lets an
// entry of the same name aim at the image itself, and it fixes how the reports begin.
const char* const ImageName = "VOLUME.DSK";
// 1500 is no multiple of 512, so the old OLD.TXT cannot be confused with an extracted file, whose
// length is a whole number of blocks.
const Bytes OldContents(1500, 'x');

struct ExpectedFile {
    const char* name;
    // When segment 2 cannot be read, the files that carry a 2 here are not looked for.
    int segment;
    std::size_t firstBlock;
    std::size_t blocks;
    long long time;
    bool existsBefore;  // OLD.TXT is in the folder, and --force replaces it
};

// Segment 1: TEXT.TXT, OLD.TXT; segment 2: EMPTY.DAT (no blocks) and BIG.DAT, large enough
// to be copied by the kernel where small files are not. When asked, the
// image's own name is a third file of segment 1, and the image ends 100 bytes into BIG.DAT's
// sixth block.
const ExpectedFile Files[] = {
    {"TEXT.TXT", 1, 14, 3, utcNoon(1985, 3, 12), false},
    {"OLD.TXT", 1, 17, 2, utcNoon(1999, 1, 1), true},
    {"VOLUME.DSK", 1, 19, 2, utcNoon(1982, 2, 2), false},
    {"EMPTY.DAT", 2, 21, 0, utcNoon(1976, 7, 4), false},
    {"BIG.DAT", 2, 21, 200, utcNoon(2010, 6, 5), false},
};

// The 221 blocks are 14 before the files, then 3 + 2 + 2 + 200 of files. Both forms of the image
// have the same layout, so one Files table serves both.
ImageBuilder sweepImage(bool namingItself)
{
    ImageBuilder image(221);
    image.header(2, 2, 2, 0, 14)
        .permanent("TEXT.TXT", 3, dateWord(12, 3, 1985))
        .permanent("OLD.TXT", 2, dateWord(1, 1, 1999));
    // Blocks 19 and 20 hold either the file with the image's name or an empty entry of the same
    // length. Otherwise segment 1 would not end where segment 2 begins, at block 21.
    if (namingItself)
        image.permanent("VOLUME.DSK", 2, dateWord(2, 2, 1982));
    else
        image.empty(2);
    image.endOfSegment();
    // EMPTY.DAT takes no blocks, so BIG.DAT starts at 21 as well.
    image.segment(2).header(2, 0, 0, 0, 21).permanent("EMPTY.DAT", 0, dateWord(4, 7, 1976))
        .permanent("BIG.DAT", 200, dateWord(5, 6, 2010)).endOfSegment();
    image.patternBlocks(14, 207);
    // BIG.DAT begins at block 21, so block 26 of the image is its block 5. With the cut, blocks 5
    // to 199 of the file are missing.
    if (namingItself)
        image.resize(26 * Block + 100);
    return image;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of standard error about one file, and what they say.
struct FileReports {
    std::vector<std::string> lines;
    // Each pair is the first and last block, both included, counted from 0 within the file.
    std::vector<std::pair<long long, long long>> zeroRuns;  // blocks written as zeros
    bool timeFailed = false;
};

FileReports reportsAbout(const std::string& err, const std::string& name)
{
    FileReports reports;
    // The colon after the name makes the whole name count, so a longer name that starts alike does
    // not match.
    const std::string prefix = std::string("rt11vol: ") + ImageName + ": " + name + ": ";
    for (const std::string& line : linesOf(err)) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a test for a prefix.
        if (line.rfind(prefix, 0) != 0)
            continue;
        reports.lines.push_back(line);
        long long first = 0;
        long long last = 0;
        // The result is 2 only when both numbers were read, so reports of another kind add no run.
        // "blocks 5 to 199" gives the pair (5, 199).
        if (std::sscanf(line.c_str() + prefix.size(), "blocks %lld to %lld", &first, &last) == 2)
            reports.zeroRuns.emplace_back(first, last);
        reports.timeFailed = reports.timeFailed || contains(line, "cannot set its time");
    }
    return reports;
}

bool inZeroRuns(const FileReports& reports, std::size_t block)
{
    return std::any_of(reports.zeroRuns.begin(), reports.zeroRuns.end(),
                       [block](const std::pair<long long, long long>& run) {
                           // The cast keeps the comparison between signed numbers. For the pair
                           // (5, 199), blocks 5 and 199 are inside and 4 is not.
                           return (long long)block >= run.first && (long long)block <= run.second;
                       });
}

class Scene {
public:
    // OLD.TXT is put in place so that --force has something to replace and a failure has something
    // to lose.
    explicit Scene(const ImageBuilder& image) : image_(image)
    {
        EXPECT_EQ(mkdir(out().c_str(), 0777), 0);
        EXPECT_TRUE(image.writeTo(out() + "/" + ImageName));
        EXPECT_TRUE(writeFile(out() + "/OLD.TXT", OldContents));
    }

    std::string out() const { return root_.file("out"); }

    // A scene is good for one run: expectSound compares the folder with the state that the
    // constructor left.
    ToolRun run(const std::vector<std::string>& environment) const
    {
        RunOptions options;
        options.environment = environment;
        return rt11volRun(out(), {"extract", "--force", ImageName}, options);
    }

    // The checks go from what must hold after any run to the single files. Two kinds of failure
    // end it early, because no file can be expected after them.
    void expectSound(const ToolRun& run, bool namingItself) const
    {
        EXPECT_TRUE(run.exitStatus >= 0 && run.exitStatus <= 2) << "status " << run.exitStatus;
        // A line without the tool's name in front would come from something other than its own
        // reporting.
        for (const std::string& line : linesOf(run.err))
            EXPECT_EQ(line.rfind("rt11vol: ", 0), 0u) << line;
        if (!run.err.empty()) {
            EXPECT_NE(run.exitStatus, 0) << "reports, but status 0:\n" << run.err;
        }
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(sameBytes(image_.bytes(), readFile(out() + "/" + ImageName))) << "the image changed";
        // The temporary folder held only out/, so another name in it was written in the wrong
        // place.
        EXPECT_EQ(root_.names(), std::vector<std::string>{"out"}) << "written outside the folder";
        for (const std::string& name : folderNames(out())) {
            // lstat does not follow links, so a link left in the folder fails here even if it
            // leads to a regular file.
            struct stat info;
            EXPECT_TRUE(lstat((out() + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
                << name << " is not a regular file";
            // This catches temporary or half-made files under other names. The image's name is in
            // the table, so the image itself passes.
            EXPECT_TRUE(std::any_of(std::begin(Files), std::end(Files),
                                    [&name](const ExpectedFile& file) { return name == file.name; }))
                << name << " should not be there";
        }
        // Status 2 means that nothing was extracted: the folder must be as the constructor left
        // it, old contents included.
        if (run.exitStatus == 2) {
            EXPECT_EQ(folderNames(out()), (std::vector<std::string>{"OLD.TXT", ImageName}));
            EXPECT_TRUE(sameBytes(OldContents, readFile(out() + "/OLD.TXT")));
            return;
        }
        // A folder that could not be opened, or a segment that could not be read, takes its
        // files along, but says so.
        if (contains(run.err, "cannot open the folder")) {
            EXPECT_EQ(folderNames(out()), (std::vector<std::string>{"OLD.TXT", ImageName}));
            return;
        }
        // Either report excuses EMPTY.DAT and BIG.DAT; the files of segment 1 are still checked in
        // full.
        const bool secondSegmentLost = contains(run.err, "segment 2: cannot be read") ||
                                       contains(run.err, "segment 2: the image ends");
        for (const ExpectedFile& file : Files) {
            // This entry names the image, whose bytes were compared above, so it is not checked as
            // an extracted file. It only has to be refused when the directory really has it.
            if (std::strcmp(file.name, ImageName) == 0) {
                if (namingItself) {
                    EXPECT_FALSE(reportsAbout(run.err, file.name).lines.empty()) << "the image's own name is not refused";
                }
                continue;
            }
            if (!(file.segment == 2 && secondSegmentLost))
                expectFile(run, file);
        }
    }

private:
    // A file may be missing, old or new. The first two are accepted only with a report about that
    // file, the last only with the right contents and time.
    void expectFile(const ToolRun& run, const ExpectedFile& file) const
    {
        SCOPED_TRACE(file.name);
        const FileReports reports = reportsAbout(run.err, file.name);
        const std::string path = out() + "/" + file.name;
        if (!fileExists(path)) {
            EXPECT_FALSE(reports.lines.empty()) << "neither written nor reported";
            return;
        }
        const Bytes written = readFile(path);
        // A failed replacement must leave the old file whole; a mixture of old and new falls
        // through to the checks below and fails there.
        if (file.existsBefore && written == OldContents) {
            EXPECT_FALSE(reports.lines.empty()) << "not replaced, and not reported";
            return;
        }
        const Bytes expected = image_.blocks(file.firstBlock, file.blocks);
        // ASSERT leaves the function here, which also keeps the loop below from reading past the
        // end of a short file.
        ASSERT_EQ(written.size(), expected.size()) << "an incomplete file is left behind";
        for (std::size_t block = 0; block < file.blocks; ++block) {
            const bool zeroed = inZeroRuns(reports, block);
            for (std::size_t at = block * Block; at < (block + 1) * Block; ++at)
                if (written[at] != expected[at] && !(zeroed && written[at] == 0)) {
                    ADD_FAILURE() << "block " << block << (zeroed ? " (reported)" : " (not reported)")
                                  << " differs at byte " << at;
                    // One differing byte is enough; going on could add a failure for each further
                    // byte of BIG.DAT.
                    return;
                }
        }
        // A wrong time is excused only by a report that it could not be set.
        if (!reports.timeFailed) {
            EXPECT_EQ(fileTimes(path).modification, file.time) << "a wrong time, not reported";
        }
    }

    TempDir root_;
    ImageBuilder image_;
};

struct SweepCase {
    const char* name;
    std::vector<FaultKind> kinds;
    const char* absent;  // a function the system is made to lack in every run, or null
};

// GoogleTest finds this function by the type of its argument and uses it to show the parameter by
// name rather than as raw bytes.
void PrintTo(const SweepCase& sweep, std::ostream* out) { *out << sweep.name; }

class Rt11volFaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(Rt11volFaultSweep, EveryFailureIsReportedAndNothingIsLost)
{
    std::vector<std::string> environment;
    // The setting goes into the counting run, the clean run and the faulty runs alike. Otherwise
    // the counted calls would not be those that the faulty runs make.
    if (GetParam().absent != nullptr)
        environment.push_back(std::string("RT11VOL_FAULT_ABSENT=") + GetParam().absent);
    int runs = 0;
    int failingRuns = 0;
    for (const bool namingItself : {false, true}) {
        const ImageBuilder image = sweepImage(namingItself);
        // This scene is used up by counting, since the tool really extracts into it. The clean run
        // that is checked gets a scene of its own.
        const Scene clean(image);
        RunOptions countOptions;
        countOptions.workingDirectory = clean.out();
        countOptions.environment = environment;
        // The counting run does not go through Scene::run, so its time zone is given here.
        countOptions.environment.push_back("TZ=UTC0");
        const auto counts = countCalls(Rt11vol, {"extract", "--force", ImageName}, countOptions);
        const Scene cleanRun(image);
        const ToolRun cleanResult = cleanRun.run(environment);
        // An image that holds its own name cannot give status 0: that file is refused, and BIG.DAT
        // is cut short.
        EXPECT_EQ(cleanResult.exitStatus, namingItself ? 1 : 0) << cleanResult.err;
        cleanRun.expectSound(cleanResult, namingItself);

        // The counts from the clean run tell how many calls there are to fail, and each fault gets
        // a fresh scene and one run.
        for (const Fault& fault : sweepFaults(GetParam().kinds, counts)) {
            ::testing::TestPartResultArray failures;
            {
                // While this object lives, failures on this thread are collected in the array
                // instead of failing the test. The inner block ends its life before ADD_FAILURE
                // below, which would otherwise be swallowed too.
                const ::testing::ScopedFakeTestPartResultReporter gather(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
                // The scene is made while failures are being collected, so trouble in setting it
                // up is counted against this run.
                const Scene scene(image);
                std::vector<std::string> settings = environment;
                const std::vector<std::string> faultSettings = faultEnvironment(fault);
                settings.insert(settings.end(), faultSettings.begin(), faultSettings.end());
                scene.expectSound(scene.run(settings), namingItself);
            }
            ++runs;
            if (failures.size() == 0)
                continue;
            // Every failing run is counted, but only the first five are printed, each message with
            // its fault, so that one defect does not flood the log.
            if (++failingRuns <= 5)
                for (int i = 0; i < failures.size(); ++i)
                    ADD_FAILURE() << describe(fault) << (namingItself ? " (naming itself): " : ": ")
                                  << failures.GetTestPartResult(i).message();
        }
    }
    // Without this a case whose function is never called would pass without having tested
    // anything.
    EXPECT_GT(runs, 0) << "the clean runs make no such call";
    std::printf("%d runs with a fault, %d of them failing\n", runs, failingRuns);
    EXPECT_EQ(failingRuns, 0);
}

// The pread and write cases take copy_file_range away, so that BIG.DAT too is copied by plain
// reads and writes and those calls can be made to fail.
const SweepCase SweepCases[] = {
    {"fstat", {{"fstat", false, EIO, false}, {"fstat", true, EIO, false}}, nullptr},
    {"fcntl", {{"fcntl", false, EBADF, false}}, nullptr},
    {"open", {{"open", false, EACCES, false}, {"open", true, EMFILE, false}}, nullptr},
    {"openat", {{"openat", false, EACCES, false}, {"openat", true, EMFILE, false}}, nullptr},
    {"fstatat", {{"fstatat", false, EIO, false}}, nullptr},
    {"unlinkat", {{"unlinkat", false, EPERM, false}}, nullptr},
    {"copy_file_range",
     {{"copy_file_range", false, EIO, false}, {"copy_file_range", false, ENOSPC, false},
      {"copy_file_range", false, EIO, true}, {"copy_file_range", true, EIO, false}},
     nullptr},
    {"pread", {{"pread", false, EIO, false}, {"pread", false, EIO, true}, {"pread", true, EIO, false}},
     "copy_file_range"},
    {"write", {{"write", false, ENOSPC, false}, {"write", false, ENOSPC, true}, {"write", true, EFBIG, false}},
     "copy_file_range"},
    {"ftruncate", {{"ftruncate", false, ENOSPC, false}}, nullptr},
    {"futimens", {{"futimens", false, EPERM, false}}, nullptr},
    {"close", {{"close", false, EIO, false}}, nullptr},
    {"mktime", {{"mktime", false, EOVERFLOW, false}}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Calls, Rt11volFaultSweep, ::testing::ValuesIn(SweepCases),
                         [](const ::testing::TestParamInfo<SweepCase>& sweep) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once, which binds the names in SweepCases.
                             return std::string(sweep.param.name);
                         });

} // namespace
