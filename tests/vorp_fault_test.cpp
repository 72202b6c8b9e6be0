// SPDX-License-Identifier: MIT
// vorp_fault_test.cpp - vorp with one C library call failing, at every call of a clean run in
// turn: whatever fails, every host file is exact or its failure is reported, the image is
// never harmed, and nothing that a message calls skipped is left behind.
#include "faults.h"
#include "harness.h"
#include "image_builder.h"
#include "vorp_run.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t Block = 512;
// The name serves twice: as the image given to vorp and as an entry inside it, so extracting that
// entry would write over the image being read.
const char* const ImageName = "VOLUME.DSK";

// One file of the image and what a run must make of it. The same table drives the reading of the
// listing, the check of each host file and the list of names allowed in the folder.
struct HostFile {
    const char* name;
    // The listing's line for the file, compared as a whole, spaces included.
    const char* row;
    std::size_t firstBlock;
    std::size_t blocks;
    long long time;
    bool existsBefore;  // a file of that name is in the folder before the run
};

// TEXT.TXT is copied whole; OLD.TXT replaces a file that is there already; VOLUME.DSK names
// the image, which lies in the current folder; EMPTY.DAT has no blocks; PART.DAT runs past
// the end of the image, half-way into its second block.
const HostFile Files[] = {
    {"TEXT.TXT", "  TEXT  .TXT     3    14  12-Mar-85", 14, 3, noonUtc(1985, 3, 12), false},
    {"OLD.TXT", "  OLD   .TXT     2    17  01-Jan-99", 17, 2, noonUtc(1999, 1, 1), true},
    {"VOLUME.DSK", "  VOLUME.DSK     2    19  02-Feb-82", 19, 2, noonUtc(1982, 2, 2), true},
    {"EMPTY.DAT", "  EMPTY .DAT     0    21  04-Jul-76", 21, 0, noonUtc(1976, 7, 4), false},
    {"PART.DAT", "  PART  .DAT     4    24  05-Jun-100", 24, 4, noonUtc(2000, 6, 5), false},
};
// The empty area has a row but no file, so it is not in Files. It is listed between EMPTY.DAT and
// PART.DAT.
const char* const EmptyRow = "  <empty>        3    21";

ImageBuilder sweepImage()
{
    // The directory describes more than there is: 14 + 3 + 2 + 2 + 0 + 3 + 4 = 28 blocks. The
    // image is cut to 25 and a half, so of PART.DAT's blocks 24 to 27 the first is whole, the
    // second half there and the last two missing.
    ImageBuilder image(26);
    image.header(1, 0, 1, 0, 14)
        .permanent("TEXT.TXT", 3, dateWord(12, 3, 1985))
        .permanent("OLD.TXT", 2, dateWord(1, 1, 1999))
        .permanent("VOLUME.DSK", 2, dateWord(2, 2, 1982))
        .permanent("EMPTY.DAT", 0, dateWord(4, 7, 1976))
        .empty(3)
        .permanent("PART.DAT", 4, dateWord(5, 6, 2000))
        .endOfSegment()
        .patternBlocks(14, 12)
        .resize(25 * Block + 256);
    return image;
}

// The old file is longer than the 1024 bytes that replace it, so a run that wrote over it without
// shortening it would show in the size.
const Bytes OldContents(1500, 'x');

// N of "Read of block N failed", or -1 for any other line.
int blockIndexOf(const std::string& line)
{
    const std::string prefix = "Read of block ";
    const std::string suffix = " failed";
    // The length is tested first, so that at least one character lies between prefix and suffix
    // and the subtraction below cannot go under zero.
    if (line.size() <= prefix.size() + suffix.size() || line.rfind(prefix, 0) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    // Five digits at most keep stoi within the range of int, and a sign or space makes the line an
    // unknown one. "Read of block 12 failed" gives 12.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

// What vorp printed after a file's row, sorted by what it says.
struct Reports {
    // Kept in the order printed, repeats included, because expectHostFile checks both.
    std::vector<int> failedBlocks;
    bool skipped = false;
    bool writeFailed = false;
    bool dateFailed = false;
    // Lines that fit no known message. One is enough to fail the run, so a new message of vorp has
    // to be added to readReports.
    std::vector<std::string> unknown;
};

// Both reasons for skipping a file set the same flag, since the file must be left alone in either
// case. The message about the date is matched by its beginning, as the error number in it depends
// on the fault.
Reports readReports(const HostFile& file, const std::vector<std::string>& lines)
{
    const std::string name = file.name;
    Reports reports;
    for (const std::string& line : lines) {
        const int block = blockIndexOf(line);
        if (block >= 0)
            reports.failedBlocks.push_back(block);
        else if (line == "Couldn't open file '" + name + "' (skipped)" ||
                 line == "File '" + name + "' is the image itself (skipped)")
            reports.skipped = true;
        else if (line == "Write to file '" + name + "' failed")
            reports.writeFailed = true;
        else if (line == "mktime failed" || line.rfind("_futime '" + name + "' failed, errno ", 0) == 0)
            reports.dateFailed = true;
        else
            reports.unknown.push_back(line);
    }
    return reports;
}

// A block that was reported holds only bytes of the image's own block and zeros; one that was
// not must be the image's block exactly.
void expectBlocks(const HostFile& file, const Reports& reports, const ImageBuilder& image,
                  const Bytes& written)
{
    const Bytes expected = image.blocks(file.firstBlock, file.blocks);
    // The sizes must agree before the loop, which indexes both buffers by the file's block count.
    ASSERT_EQ(written.size(), expected.size()) << "a file whose write failure is not reported";
    for (std::size_t block = 0; block < file.blocks; ++block) {
        const bool reported = std::find(reports.failedBlocks.begin(), reports.failedBlocks.end(),
                                        int(block)) != reports.failedBlocks.end();
        for (std::size_t at = block * Block; at < (block + 1) * Block; ++at) {
            // The test goes byte by byte because a read may come up short: a reported block can
            // hold 256 bytes of the image followed by 256 zeros.
            const bool good = written[at] == expected[at] || (reported && written[at] == 0);
            if (!good) {
                // One difference is enough for a file; returning here keeps a bad block from
                // producing hundreds of failures.
                ADD_FAILURE() << "block " << block << (reported ? " (reported)" : " (not reported)")
                              << " differs from the image at byte " << at;
                return;
            }
        }
    }
}

void expectHostFile(const std::string& work, const HostFile& file, const Reports& reports,
                    const ImageBuilder& image)
{
    SCOPED_TRACE(file.name);
    EXPECT_EQ(reports.unknown, std::vector<std::string>{});
    const std::string path = work + "/" + file.name;
    // This entry must be refused whatever call fails. Its path is the image itself, whose bytes
    // expectSound compares.
    if (std::strcmp(file.name, ImageName) == 0) {
        EXPECT_TRUE(reports.skipped) << "the entry that names the image is not refused";
        return;
    }
    // A skipped file must have no trace of work on it: no block reports, the old contents
    // untouched if it was there before, and no file at all if it was not.
    if (reports.skipped) {
        EXPECT_EQ(reports.failedBlocks, std::vector<int>{}) << "blocks of a skipped file";
        if (file.existsBefore)
            EXPECT_TRUE(sameBytes(OldContents, readFile(path))) << "a skipped file was changed";
        else
            EXPECT_FALSE(fileExists(path)) << "a file that a message calls skipped is left behind";
        return;
    }
    ASSERT_TRUE(fileExists(path)) << "neither written nor reported";
    const FileTimes times = fileTimes(path);
    if (!reports.dateFailed) {
        EXPECT_EQ(times.modification, file.time) << "a file whose dating failure is not reported";
        EXPECT_EQ(times.access, file.time);
    }
    // The order is checked first because adjacent_find sees only neighbours: in a sorted list,
    // equal block numbers stand next to each other.
    EXPECT_TRUE(std::is_sorted(reports.failedBlocks.begin(), reports.failedBlocks.end()));
    EXPECT_EQ(std::adjacent_find(reports.failedBlocks.begin(), reports.failedBlocks.end()),
              reports.failedBlocks.end())
        << "a block reported twice";
    // After a reported write failure the contents may be incomplete and are not compared. The date
    // and the block reports were still checked above.
    if (!reports.writeFailed)
        expectBlocks(file, reports, image, readFile(path));
}

// A scratch folder with the work folder in it; the image and OLD.TXT lie in the work folder.
class Scene {
public:
    explicit Scene(const ImageBuilder& image) : image_(image)
    {
        // The work folder must exist before the two files are written into it. EXPECT is used
        // because ASSERT cannot be used in a constructor.
        EXPECT_EQ(mkdir(work().c_str(), 0777), 0);
        EXPECT_TRUE(image.writeTo(work() + "/" + ImageName));
        EXPECT_TRUE(writeFile(work() + "/OLD.TXT", OldContents));
    }

    // The folder lies one level below the scratch folder, so that a file written outside it turns
    // up beside "work" and is noticed.
    std::string work() const { return root_.file("work"); }

    RunOptions options(const std::vector<std::string>& environment) const
    {
        RunOptions options;
        options.workingDirectory = work();
        // With the time zone at UTC, local times that vorp makes from the directory's dates agree
        // with the noonUtc values in Files.
        options.environment = {"TZ=UTC0"};
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
        return options;
    }

    // Checks first what holds for every run, whatever failed, and then reads the listing line by
    // line against Files. The exit status must be 0 with a fault as well, so failures are looked
    // for in the output.
    void expectSound(const ToolRun& run) const
    {
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(sameBytes(image_.bytes(), readFile(work() + "/" + ImageName))) << "the image changed";
        EXPECT_EQ(root_.names(), std::vector<std::string>{"work"}) << "written outside the folder";
        for (const std::string& name : folderNames(work())) {
            struct stat info;
            // lstat does not follow a symbolic link, so a link left in the folder is reported even
            // if it leads to a regular file.
            EXPECT_TRUE(lstat((work() + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
                << name << " is not a regular file";
            EXPECT_TRUE(std::any_of(std::begin(Files), std::end(Files),
                                    [&name](const HostFile& file) { return name == file.name; }))
                << name << " should not be there";
        }

        const std::string title = std::string("Directory of RT-11 disk image file '") + ImageName + "'\n\n";
        // If the image cannot be opened or its volume data read, the output ends here. The run
        // must then have created nothing and left OLD.TXT as it was.
        if (run.out == title + "Couldn't open file.\n" || run.out == title + "Failed on volume info.\n") {
            EXPECT_EQ(folderNames(work()), (std::vector<std::string>{"OLD.TXT", ImageName}));
            EXPECT_TRUE(sameBytes(OldContents, readFile(work() + "/OLD.TXT")));
            return;
        }
        const std::string head = title +
                                 "segs 1, next 0, high 1, filler 0, begin 14\n\n"
                                 "              Size  Block   Date\n";
        ASSERT_EQ(run.out.compare(0, head.size(), head), 0) << run.out;
        const std::vector<std::string> lines = linesOf(run.out.substr(head.size()));

        // Each file's row, then its reports up to the next row.
        std::size_t at = 0;
        for (const HostFile& file : Files) {
            if (std::strcmp(file.name, "PART.DAT") == 0) {
                ASSERT_LT(at, lines.size());
                EXPECT_EQ(lines[at++], EmptyRow);
            }
            ASSERT_LT(at, lines.size()) << "the listing ends before " << file.name;
            ASSERT_EQ(lines[at++], file.row);
            std::vector<std::string> reports;
            // Rows begin with two spaces and messages do not, so the reports of a file end at the
            // next row. A row out of place ends them too and then fails the comparison with the
            // expected one.
            while (at < lines.size() && lines[at].rfind("  ", 0) != 0)
                reports.push_back(lines[at++]);
            expectHostFile(work(), file, readReports(file, reports), image_);
        }
        // PART.DAT is the last entry, and its reports were taken by the loop, so nothing may be
        // left over.
        EXPECT_EQ(at, lines.size()) << "lines after the last file";
    }

private:
    TempDir root_;
    // A copy of the image as it was written, against which the one on disk is compared after the
    // run.
    ImageBuilder image_;
};

// One test of the sweep: the C library function it is named after and the ways in which that
// function is made to fail.
struct SweepCase {
    const char* name;
    std::vector<FaultKind> kinds;
};

class VorpFaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(VorpFaultSweep, EveryFailureIsReportedAndNothingIsHarmed)
{
    const ImageBuilder image = sweepImage();
    const Scene clean(image);
    // The counts of a run without faults tell sweepFaults how many calls of each function there
    // are to fail, one run for each.
    const std::map<std::string, unsigned long> counts =
        countCalls(Vorp, {ImageName}, clean.options({}));
    clean.expectSound(runTool(Vorp, {ImageName}, clean.options({})));

    const std::vector<Fault> faults = sweepFaults(GetParam().kinds, counts);
    // Without this check, a function that vorp does not call would give an empty sweep that passes
    // without having tested anything.
    EXPECT_FALSE(faults.empty()) << "the clean run makes no such call";
    int failingRuns = 0;
    for (const Fault& fault : faults) {
        // Each run's failures are gathered, so that all runs are counted and the first few shown.
        ::testing::TestPartResultArray failures;
        {
            // While this object lives, failures on this thread go into the array. Its scope must
            // close before the ADD_FAILURE below, which would otherwise be gathered as well and
            // not be shown.
            const ::testing::ScopedFakeTestPartResultReporter gather(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            // Every fault gets a new folder, since a run leaves files behind that would hide a
            // missing one in the next. It is made inside the scope so that failures in setting it
            // up are gathered too.
            const Scene scene(image);
            scene.expectSound(runTool(Vorp, {ImageName}, scene.options(faultEnvironment(fault))));
        }
        if (failures.size() == 0)
            continue;
        // The count goes up for every failing run, while the messages are printed for the first
        // five.
        if (++failingRuns <= 5)
            for (int i = 0; i < failures.size(); ++i)
                ADD_FAILURE() << describe(fault) << ": " << failures.GetTestPartResult(i).message();
    }
    std::printf("%zu runs with a fault, %d of them failing\n", faults.size(), failingRuns);
    EXPECT_EQ(failingRuns, 0);
}

// GoogleTest finds this function by its argument's namespace and prints the case by name; without
// it the parameter would be shown as raw bytes.
void PrintTo(const SweepCase& sweep, std::ostream* out) { *out << sweep.name; }

// The file functions that vorp calls, each failed once and, where that means something
// different, from then on; reads and writes also come up short.
const SweepCase SweepCases[] = {
    {"fread", {{"fread", false, EIO, false}, {"fread", false, EIO, true}, {"fread", true, EIO, false}}},
    {"fseek", {{"fseek", false, EIO, false}, {"fseek", true, EIO, false}}},
    {"fwrite", {{"fwrite", false, ENOSPC, false}, {"fwrite", false, ENOSPC, true}, {"fwrite", true, ENOSPC, false}}},
    {"fclose", {{"fclose", false, EIO, false}, {"fclose", true, EIO, false}}},
    {"fdopen", {{"fdopen", false, ENOMEM, false}}},
    {"open", {{"open", false, EACCES, false}, {"open", true, EMFILE, false}}},
    {"fstat", {{"fstat", false, EIO, false}, {"fstat", true, EIO, false}}},
    {"stat", {{"stat", false, EIO, false}}},
    {"openat", {{"openat", false, EACCES, false}, {"openat", true, EMFILE, false}}},
    {"fstatat", {{"fstatat", false, EIO, false}, {"fstatat", true, EIO, false}}},
    {"fcntl", {{"fcntl", false, EBADF, false}}},
    {"ftruncate", {{"ftruncate", false, EIO, false}}},
    {"utime", {{"utime", false, EPERM, false}}},
    {"mktime", {{"mktime", false, EOVERFLOW, false}}},
};

INSTANTIATE_TEST_SUITE_P(Calls, VorpFaultSweep, ::testing::ValuesIn(SweepCases),
                         [](const ::testing::TestParamInfo<SweepCase>& sweep) {
                             // The name becomes the end of the test's name, so it must be unique
                             // in the table and have only letters, digits and underscores. The
                             // function names meet that.
                             return std::string(sweep.param.name);
                         });

} // namespace
