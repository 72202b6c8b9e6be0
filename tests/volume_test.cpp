// SPDX-License-Identifier: MIT
// volume_test.cpp - the session on a volume in memory: changes planned and committed again and
// again without opening it anew, ids that stay across commits, a replaced file's blocks freed
// only by the commit, refusals in the status table's words, a failed commit that leaves the
// volume and the session as they were, and a directory changed by another program.
#include "image_builder.h"

#include <rt11vol/rt11vol.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

using namespace rt11vol;

namespace {

// A volume of 60 blocks: A.DAT (2 blocks of 'a'), B.DAT (3 of 'b', protected), the rest free.
std::vector<std::uint8_t> smallVolume()
{
    // The layout adds up to the volume's size: data begin at block 8, and 8 + 2 + 3 + 47 = 60.
    // A.DAT therefore has blocks 8 and 9, B.DAT 10 to 12, and the free area starts at block 13,
    // where the tests below expect the first new file.
    ImageBuilder image(60);
    image.header(1, 0, 1, 0, 8)
        .permanent("A.DAT", 2, dateWord(1, 2, 1980))
        .permanent("B.DAT", 3, dateWord(2, 2, 1980), ProtectedFile)
        .empty(47)
        .endOfSegment();
    std::vector<std::uint8_t> bytes = image.bytes();
    // The builder's directory says where the files lie; their contents are put in here by hand.
    // These ranges must follow the start blocks above if the layout is changed.
    std::fill(bytes.begin() + 8 * 512, bytes.begin() + 10 * 512, 'a');
    std::fill(bytes.begin() + 10 * 512, bytes.begin() + 13 * 512, 'b');
    return bytes;
}

// The result holds a pointer into bytes and no copy of it, so the caller's vector has to outlive
// every use of the NewFile. The tests keep theirs in a local variable that is still there at the
// commit.
NewFile fileNamed(const char* name, const std::vector<std::uint8_t>& bytes, bool text = false)
{
    const Rad50Name words = rad50Name(name);
    return NewFile{{words.name0, words.name1}, words.type, bytes.data(), bytes.size(), dateWord(3, 4, 1985), text, false};
}

// Each test gets its own image, journal and stores. A test may call openFor more than once: the
// sessions then share the same stores, which is how one session's commit is seen by another.
class VolumeTest : public ::testing::Test {
protected:
    void SetUp() override { memory.bytes = smallVolume(); }

    std::unique_ptr<Volume> openFor(Access access)
    {
        // A failed opening is recorded with EXPECT, as a function that returns a value cannot use
        // ASSERT. The caller gets whatever open left in the pointer, so a test that must not go on
        // without a volume checks it for null.
        std::unique_ptr<Volume> volume;
        const OpenRequest request{AnyMedium, access, true};
        const Status status = Volume::open(stores, request, volume);
        EXPECT_TRUE(status.ok()) << describeStatus(status);
        return volume;
    }

    // The permanent files as "NAME@start:blocks", in directory order.
    static std::string files(const Volume& volume)
    {
        // Each file adds a space after itself, the last one too, so the expected strings end in a
        // space. Empty areas are left out and show up as jumps between start blocks.
        std::string text;
        for (const VolumeEntry& entry : volume.entries())
            if (entry.kind == EntryKind::Permanent) {
                FileName name;
                hostNameOf(entry, false, name);
                text += std::string(name) + "@" + std::to_string(entry.startBlock) + ":" + std::to_string(entry.length) + " ";
            }
        return text;
    }

    // The image and the journal must stay declared before stores: members are initialised in the
    // order of their declaration, and the initialiser of stores uses both.
    MemoryImage memory;
    MemoryJournal journal;
    VolumeStores stores = memoryStores(memory, journal);
};

TEST_F(VolumeTest, ChangesAreCommittedOneAfterAnotherWithoutOpeningAgainAndIdsStay)
{
    auto volume = openFor(Access::Change);
    ASSERT_NE(volume, nullptr);
    // The lower-case name must find A.DAT; the same id is expected further down for the upper-case
    // spelling.
    const EntryId a = volume->find("a.dat");
    ASSERT_NE(a, NoEntry);
    // 700 bytes need two blocks, 1024 bytes, so the file's end falls inside its second block and
    // the last 324 bytes must read back as zeros.
    const std::vector<std::uint8_t> c(700, 'c');
    EntryId made = NoEntry;
    // The id is handed out while the file is still only planned. It is kept to show that the
    // commit enters the file under this same id.
    ASSERT_TRUE(volume->add(fileNamed("C.DAT", c), Refusing, &made).ok());
    // Nothing reaches the image before the commit.
    EXPECT_EQ(memory.bytes, smallVolume());
    // The entries show the directory as last committed, so the planned C.DAT is not among them
    // yet.
    EXPECT_EQ(files(*volume), "A.DAT@8:2 B.DAT@10:3 ");
    ASSERT_TRUE(volume->commit().ok());
    // C.DAT starts at block 13, the first after B.DAT (10 + 3).
    EXPECT_EQ(files(*volume), "A.DAT@8:2 B.DAT@10:3 C.DAT@13:2 ");
    EXPECT_EQ(volume->find("A.DAT"), a);
    EXPECT_EQ(volume->find("C.DAT"), made);
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(volume->read(made, false, read).ok());
    ASSERT_EQ(read.size(), 1024u);
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + 700), c);
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin() + 700, read.end()), std::vector<std::uint8_t>(324, 0));

    // A second change on the directory as committed: the id follows the renamed file.
    const Rad50Name d = rad50Name("D.DAT");
    ASSERT_TRUE(volume->rename(a, {d.name0, d.name1}, d.type, Refusing).ok());
    // The rename and the removal go into one commit. The rename leaves the data at block 8, while
    // the removed file's id must find no entry afterwards.
    ASSERT_TRUE(volume->remove(made, Refusing).ok());
    ASSERT_TRUE(volume->commit().ok());
    EXPECT_EQ(files(*volume), "D.DAT@8:2 B.DAT@10:3 ");
    EXPECT_EQ(volume->find("D.DAT"), a);
    EXPECT_EQ(volume->entry(made), nullptr);
    // A journal still there after a successful commit would mark the change as unfinished, so its
    // absence is part of the result.
    EXPECT_FALSE(journal.exists);

    // What another session reads is what this one committed.
    auto again = openFor(Access::Read);
    EXPECT_EQ(files(*again), "D.DAT@8:2 B.DAT@10:3 ");
}

TEST_F(VolumeTest, AReplacedFileKeepsItsBlocksUntilTheCommit)
{
    auto volume = openFor(Access::Change);
    // 47 blocks are exactly the free area, 13 to 59, so the new copy fits only if it takes every
    // free block.
    const std::vector<std::uint8_t> bytes(47 * 512, 'x');
    // The new copy must go into blocks that are free now: the old copy's are not yet.
    Status status = volume->add(fileNamed("A.DAT", bytes), ChangePolicy{true, false});
    ASSERT_TRUE(status.ok()) << describeStatus(status);
    // One block would fit into old A.DAT's two if they counted as free already. The refusal, with
    // a largest empty area of 0, shows that they do not.
    const std::vector<std::uint8_t> more(512, 'y');
    status = volume->add(fileNamed("E.DAT", more), Refusing);
    EXPECT_EQ(status.code, StatusCode::NoRoom);
    EXPECT_EQ(describeStatus(status), "no room for E.DAT: it needs 1 blocks, the largest empty area has 0");
    ASSERT_TRUE(volume->commit().ok());
    // A.DAT now comes after B.DAT, since the listing is in directory order and the new copy lies
    // behind it. The old blocks 8 and 9 are the 2 free blocks, and E.DAT, refused before, now
    // fits.
    EXPECT_EQ(files(*volume), "B.DAT@10:3 A.DAT@13:47 ");
    EXPECT_EQ(volume->room().freeBlocks, 2u);
    EXPECT_TRUE(volume->add(fileNamed("E.DAT", more), Refusing).ok());
}

// One refused call: what names it in a failure message, code is what the call returned, and words
// is the sentence that the status table must give for it.
struct Refusal {
    const char* what;
    StatusCode code;
    const char* words;
};

TEST_F(VolumeTest, RefusalsAreSaidInTheTablesWords)
{
    auto volume = openFor(Access::Change);
    const std::vector<std::uint8_t> one(1, 'z');
    const EntryId a = volume->find("A.DAT");
    const EntryId b = volume->find("B.DAT");
    const Rad50Name bName = rad50Name("B.DAT");
    const Rad50Name aName = rad50Name("A.DAT");
    // The calls run while the array is being initialised, from top to bottom on the same session.
    // Each must be refused without leaving anything planned, or it would disturb the ones after
    // it; hasChanges is checked for that below.
    const Refusal cases[] = {
        {"an existing name", volume->add(fileNamed("A.DAT", one), Refusing).code, "A.DAT is on the volume already"},
        {"a protected file replaced", volume->add(fileNamed("B.DAT", one), ChangePolicy{true, false}).code,
         "B.DAT is protected"},
        {"a protected file removed", volume->remove(b, Refusing).code, "B.DAT is protected"},
        {"a rename onto a name there", volume->rename(a, {bName.name0, bName.name1}, bName.type, Refusing).code,
         "B.DAT is on the volume already"},
        {"a rename over a protected file", volume->rename(a, {bName.name0, bName.name1}, bName.type, ChangePolicy{true, false}).code,
         "B.DAT is protected"},
    };
    // The expected codes stand apart from the cases and are matched to them by position, so a case
    // added or moved above needs the same done here.
    const StatusCode expected[] = {StatusCode::Exists, StatusCode::Protected, StatusCode::Protected, StatusCode::Exists,
                                   StatusCode::Protected};
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(cases[i].code, expected[i]) << cases[i].what;
        // The status is built anew from the code, with the name filled in by hand, so this checks
        // the table's words and not what the calls put into their own statuses. The first case
        // alone is about A.DAT.
        Status status = statusOf(cases[i].code);
        status.name = i == 0 ? "A.DAT" : "B.DAT";
        EXPECT_EQ(describeStatus(status), cases[i].words) << cases[i].what;
    }
    EXPECT_FALSE(volume->hasChanges());
    // A protected file is renamed, and stays protected.
    ASSERT_TRUE(volume->rename(b, {aName.name0, aName.name1}, aName.type, ChangePolicy{true, false}).ok());
    ASSERT_TRUE(volume->commit().ok());
    // The renamed file has taken the name A.DAT but keeps its blocks at 10. The former A.DAT at
    // block 8 was replaced and is gone, and the id b still leads to the renamed entry.
    EXPECT_EQ(files(*volume), "A.DAT@10:3 ");
    EXPECT_TRUE(volume->entry(b)->isProtected);
    // Squeeze is a change of its own.
    ASSERT_TRUE(volume->add(fileNamed("C.DAT", one), Refusing).ok());
    // The uncommitted C.DAT is what makes squeeze refuse.
    EXPECT_EQ(volume->squeeze().code, StatusCode::OtherChangesFirst);
}

TEST_F(VolumeTest, AFileAddedAndRemovedInOneChangeIsNeitherWrittenNorEntered)
{
    auto volume = openFor(Access::Change);
    const std::vector<std::uint8_t> c(700, 'c');
    const std::vector<std::uint8_t> d(512, 'd');
    EntryId madeC = NoEntry;
    EntryId madeD = NoEntry;
    // The plan at this point is C.DAT in blocks 13 and 14 and D.DAT in block 15. Removing C.DAT
    // opens a hole of two blocks in front of D.DAT.
    ASSERT_TRUE(volume->add(fileNamed("C.DAT", c), Refusing, &madeC).ok());
    ASSERT_TRUE(volume->add(fileNamed("D.DAT", d), Refusing, &madeD).ok());
    ASSERT_TRUE(volume->remove(madeC, Refusing).ok());
    // Its name is free again within the change.
    EXPECT_TRUE(volume->add(fileNamed("C.DAT", d), Refusing).ok());
    ASSERT_TRUE(volume->remove(volume->find("A.DAT"), Refusing).ok());
    const Status status = volume->commit();
    ASSERT_TRUE(status.ok()) << describeStatus(status);
    // The second C.DAT, one block long, takes block 13 of the hole. D.DAT keeps block 15, so a
    // place given in the plan does not move when an earlier file is dropped.
    EXPECT_EQ(files(*volume), "B.DAT@10:3 C.DAT@13:1 D.DAT@15:1 ");
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(volume->read(volume->find("C.DAT"), false, read).ok());
    // Both planned files were called C.DAT; the bytes show that the second one's data were written
    // and not the 700 bytes of the first.
    EXPECT_EQ(read, d);
    // Block 14, the first C.DAT's second, which no file takes now, was never written.
    EXPECT_EQ(std::vector<std::uint8_t>(memory.bytes.begin() + 14 * 512, memory.bytes.begin() + 15 * 512),
              std::vector<std::uint8_t>(512, 0));
}

TEST_F(VolumeTest, AReaderChangesNothing)
{
    auto volume = openFor(Access::Read);
    const std::vector<std::uint8_t> one(1, 'z');
    EXPECT_EQ(volume->add(fileNamed("C.DAT", one), Refusing).code, StatusCode::NotWritable);
    // The commit is refused for the lack of write access even though nothing is planned.
    EXPECT_EQ(volume->commit().code, StatusCode::NotWritable);
    EXPECT_EQ(memory.bytes, smallVolume());
}

TEST_F(VolumeTest, TextIsWrittenAsRt11TextAndReadBackAsTheHostsText)
{
    auto volume = openFor(Access::Change);
    // The line ends are mixed on purpose: a bare LF must gain a CR, and the CR LF after "two" must
    // not gain a second one.
    const std::string text = "one\ntwo\r\nthree\n";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EntryId made = NoEntry;
    ASSERT_TRUE(volume->add(fileNamed("T.TXT", bytes, true), Refusing, &made).ok());
    ASSERT_TRUE(volume->commit().ok());
    std::vector<std::uint8_t> raw;
    ASSERT_TRUE(volume->read(made, false, raw).ok());
    // The three lines take 5 + 5 + 7 = 17 bytes with their CR LF, and the 18th byte is the first
    // of the zeros that fill the block. The length is passed to the string because the literal
    // contains a zero byte.
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 18), std::string("one\r\ntwo\r\nthree\r\n\0", 18));
    std::vector<std::uint8_t> host;
    ASSERT_TRUE(volume->read(made, true, host).ok());
    // The text does not come back byte for byte: "two" had CR LF when it was added and has a bare
    // LF now. The zeros after the text must be gone as well.
    EXPECT_EQ(std::string(host.begin(), host.end()), "one\ntwo\nthree\n");
}

// The memory image, with one write failing when asked.
struct FailingImage {
    MemoryImage* memory;
    // The number, counted from 0, of the one write that fails; writes counts the calls made so
    // far, the failed one included.
    int failWrite;
    int writes;
};
// The replaced writer ignores its first argument and finds its state here. It points to a local
// variable of the test, so it must be set before the first write and not be used after that test.
FailingImage* failing = nullptr;

Transfer writeFailing(void*, std::uint64_t offset, const void* buffer, std::size_t count)
{
    // The count goes up on every call, so exactly one write fails. The writes after it reach the
    // memory image, which lets the rollback and a later commit succeed.
    if (failing->writes++ == failing->failWrite)
        return Transfer{0, ENOSPC};
    return writeImageBytes(imageOfMemory(*failing->memory), offset, buffer, count);
}

TEST_F(VolumeTest, AFailedCommitLeavesTheVolumeAndTheSessionAsTheyWere)
{
    FailingImage fault{&memory, 1, 0};  // the data go in; the directory's write fails
    failing = &fault;
    // The writer is exchanged before the session is opened, since openFor hands the stores to
    // Volume::open.
    stores.file.writer = writeFailing;
    auto volume = openFor(Access::Change);
    const std::vector<std::uint8_t> c(512, 'c');
    ASSERT_TRUE(volume->add(fileNamed("C.DAT", c), Refusing).ok());
    const Status status = volume->commit();
    EXPECT_EQ(status.code, StatusCode::CommitRolledBack);
    EXPECT_EQ(describeStatus(status),
              "cannot write the change: No space left on device; it was rolled back, and the volume is as it was");
    EXPECT_EQ(files(*volume), "A.DAT@8:2 B.DAT@10:3 ");
    // The failed commit drops the plan, so C.DAT has to be added again before the next attempt.
    EXPECT_FALSE(volume->hasChanges());
    EXPECT_FALSE(journal.exists);
    // The session goes on: the next commit works.
    ASSERT_TRUE(volume->add(fileNamed("C.DAT", c), Refusing).ok());
    // The counter is past the failing write by now, so this commit goes through. C.DAT gets block
    // 13, the first free one, as if the failed attempt had not been made.
    EXPECT_TRUE(volume->commit().ok());
    EXPECT_EQ(files(*volume), "A.DAT@8:2 B.DAT@10:3 C.DAT@13:1 ");
}

TEST_F(VolumeTest, ADirectoryChangedByAnotherProgramIsNeverWrittenOver)
{
    auto volume = openFor(Access::Change);
    // Another program enters F.DAT into the free area, as an emulator would.
    ImageBuilder other(60);
    other.header(1, 0, 1, 0, 8)
        .permanent("A.DAT", 2, dateWord(1, 2, 1980))
        .permanent("B.DAT", 3, dateWord(2, 2, 1980), ProtectedFile)
        .permanent("F.DAT", 1, dateWord(5, 5, 1985))
        .empty(46)
        .endOfSegment();
    // Blocks 6 and 7 are the volume's one directory segment. Copying just these changes the
    // directory under the open session and leaves the file data alone.
    std::copy(other.bytes().begin() + 6 * 512, other.bytes().begin() + 8 * 512, memory.bytes.begin() + 6 * 512);
    const std::vector<std::uint8_t> afterOther = memory.bytes;
    const std::vector<std::uint8_t> c(512, 'c');
    // The session can see the change when asked, yet the add below is still accepted. It is the
    // commit that refuses, and from then on an add is refused too.
    EXPECT_FALSE(volume->unchangedElsewhere());
    ASSERT_TRUE(volume->add(fileNamed("C.DAT", c), Refusing).ok());
    EXPECT_EQ(volume->commit().code, StatusCode::ChangedElsewhere);
    // The comparison is with the image as the other program left it, so it covers the directory
    // with F.DAT and the data blocks alike.
    EXPECT_EQ(memory.bytes, afterOther);
    EXPECT_EQ(volume->add(fileNamed("C.DAT", c), Refusing).code, StatusCode::ChangedElsewhere);
}

// The files that a mount is writing, entered once into the session's pending plan and kept
// there, weigh as wouldFit weighs them entered all anew, one more at each step (sizes of 0 to
// 12 blocks): where a full segment can split, where the only segment is full, among holes and
// tentative entries, where no free area is left, and where the last segment allocated is taken
// by a split. A change planned, a discard or a commit starts them over.
TEST(PendingFiles, WeighAsWouldFitWeighsThemAllAnew)
{
    std::vector<std::pair<const char*, ImageBuilder>> layouts;
    ImageBuilder holes(300);
    // The data begin after four segments of two blocks, 6 + 4 * 2 = 14. The entries before the
    // last take 3 + 5 + 2 + 4 + 1 + 2 + 9 = 26 blocks, which leaves an empty area of 260 at the
    // end.
    holes.header(4, 0, 1, 0, 14).permanent("A.DAT", 3, 0).empty(5).permanent("B.DAT", 2, 0).tentative(4)
        .permanent("C.DAT", 1, 0).empty(2).permanent("D.DAT", 9, 0).empty(300 - 14 - 26).endOfSegment();
    layouts.emplace_back("holes and tentative entries, segments to split", holes);
    ImageBuilder full(200);
    // There is one segment, so no split can make room for more entries. It holds 67 entries over
    // 68 + 124 blocks, and 8 + 192 = 200.
    full.header(1, 0, 1, 0, 8);
    for (int i = 0; i < 64; ++i)
        full.permanent("F" + std::to_string(i) + ".DAT", 1, 0);
    full.empty(3).permanent("G.DAT", 1, 0).empty(200 - 8 - 68).endOfSegment();
    layouts.emplace_back("the only segment nearly full", full);
    ImageBuilder taken(60);
    // The file reaches from block 8 to the end, 8 + 52 = 60, so the directory has no empty entry
    // at all.
    taken.header(1, 0, 1, 0, 8).permanent("ALL.DAT", 52, 0).endOfSegment();
    layouts.emplace_back("no free area", taken);
    ImageBuilder lastSplit(400);
    // Two segments with the first in use leave one split. The 33 pairs of a file and a one-block
    // hole take 99 blocks, and the last empty area has the other 291.
    lastSplit.header(2, 0, 1, 0, 10);
    for (int i = 0; i < 33; ++i)
        lastSplit.permanent("F" + std::to_string(i) + ".DAT", 2, 0).empty(1);
    lastSplit.empty(400 - 10 - 99).endOfSegment();
    layouts.emplace_back("one split left", lastSplit);

    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.first);
        MemoryImage memory;
        memory.bytes = layout.second.bytes();
        MemoryJournal journal;
        std::unique_ptr<Volume> volume;
        ASSERT_TRUE(Volume::open(memoryStores(memory, journal), OpenRequest{AnyMedium, Access::Change, true}, volume)
                        .ok());
        std::vector<std::uint16_t> entered;
        // The fixed start value gives the same sizes on every run, so a failing step can be
        // repeated. The multiplication wraps modulo 2 to the 32nd, as unsigned arithmetic does.
        std::uint32_t random = 12345;
        int fitted = 0;
        for (int step = 0; step < 150; ++step) {
            random = random * 1103515245u + 12345u;
            // The upper half is used because the low bits of such a generator repeat after short
            // periods. The first step gives 3554416254, whose upper half is 54236 = 13 * 4172, so
            // the first file has 0 blocks.
            const auto blocks = static_cast<std::uint16_t>((random >> 16) % 13);
            std::vector<std::uint16_t> all = entered;
            all.push_back(blocks);
            const bool fits = volume->wouldFit(all);
            // This question must come before enterPending, which adds the file to the plan; asked
            // afterwards, it would weigh the same file twice.
            ASSERT_EQ(volume->fitsAfterPending(blocks), fits) << "step " << step << ", " << blocks << " blocks";
            ASSERT_EQ(volume->enterPending(blocks), fits) << "step " << step;
            // A size is recorded even when it did not fit, and the session's own count must
            // include it too.
            entered.push_back(blocks);
            ASSERT_EQ(volume->pendingCount(), entered.size());
            fitted += fits ? 1 : 0;
        }
        // Every layout lets some files in and refuses the rest, but the one with no free area.
        EXPECT_LT(fitted, 150);
        // The layout is recognised by its title, so a changed title must be changed here as well.
        if (std::string(layout.first) != "no free area") {
            EXPECT_GT(fitted, 0);
        }
    }

    MemoryImage memory;
    memory.bytes = holes.bytes();
    MemoryJournal journal;
    std::unique_ptr<Volume> volume;
    ASSERT_TRUE(
        Volume::open(memoryStores(memory, journal), OpenRequest{AnyMedium, Access::Change, true}, volume).ok());
    // Only the area of 260 can take 200 blocks, and 60 are left there: a further file of 60 fits
    // and one of 61 does not.
    ASSERT_TRUE(volume->enterPending(200));
    EXPECT_TRUE(volume->fitsAfterPending(60));
    EXPECT_FALSE(volume->fitsAfterPending(61));
    const std::vector<std::uint8_t> bytes(100 * 512, 'x');
    ASSERT_TRUE(volume->add(fileNamed("NEW.DAT", bytes), Refusing).ok());
    EXPECT_EQ(volume->pendingCount(), 0u);
    // The planned NEW.DAT has 100 of the 260 blocks and this entry another 100, so 60 remain and
    // 75 are too many.
    EXPECT_TRUE(volume->enterPending(100));
    EXPECT_FALSE(volume->fitsAfterPending(75));
    volume->discard();
    EXPECT_EQ(volume->pendingCount(), 0u);
    EXPECT_TRUE(volume->fitsAfterPending(260));
    ASSERT_TRUE(volume->enterPending(200));
    // Pending files hold no room back from a real change: 200 pending and 100 added exceed the 260
    // free blocks, and the add must still succeed.
    ASSERT_TRUE(volume->add(fileNamed("NEW.DAT", bytes), Refusing).ok());
    ASSERT_TRUE(volume->commit().ok());
    EXPECT_EQ(volume->pendingCount(), 0u);
    EXPECT_TRUE(volume->fitsAfterPending(160));
    EXPECT_FALSE(volume->fitsAfterPending(161));
}

TEST(StatusWords, NumbersNamesAndErrorsGoWhereTheWordsSay)
{
    Status partition = statusOf(StatusCode::NoSuchPartition);
    partition.numbers[0] = 3;
    partition.numbers[1] = 2;
    EXPECT_EQ(describeStatus(partition), "there is no partition 3: the image holds partitions 0 to 1");
    // The second number is a count of partitions, so 2 reads as "0 to 1". A count of 1 has wording
    // of its own.
    partition.numbers[1] = 1;
    EXPECT_EQ(describeStatus(partition), "there is no partition 3: the image holds one volume, partition 0");
    Status left = statusOf(StatusCode::JournalLeft, ENOSPC);
    // Two errors go into one sentence: the status's own error explains why the journal stays, and
    // otherError why the change could not be undone.
    left.otherError = EIO;
    left.path = "d.dsk.rt11vol-journal";
    EXPECT_EQ(describeStatus(left),
              "the change is made, but its journal d.dsk.rt11vol-journal cannot be removed (No space left on device), "
              "nor the change undone (Input/output error): the volume is as after the change, and the next change "
              "that finds the journal rolls it back");
    EXPECT_EQ(severityOf(StatusCode::RolledBack), Severity::Note);
    EXPECT_EQ(severityOf(StatusCode::InUse), Severity::Failure);
    EXPECT_EQ(severityOf(StatusCode::NoRoom), Severity::Trouble);
}

} // namespace
