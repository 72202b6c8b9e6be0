// SPDX-License-Identifier: MIT
// transaction_test.cpp - the library's transaction on stores in memory: a change committed,
// a change whose write fails rolled back, a journal that a crash left played back by the next
// change; and the journal's format: a round trip, a torn journal, another image's journal.
#include "image_builder.h"
#include "detail/volume_directory.h"

#include "detail/transaction.h"

#include <rt11vol/rt11vol.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

using namespace rt11vol;

namespace {

// A volume of 40 blocks: A.DAT (2 blocks of 'a') and an empty rest.
std::vector<std::uint8_t> smallVolume()
{
    ImageBuilder image(40);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, dateWord(1, 2, 1980)).empty(30).endOfSegment();
    std::vector<std::uint8_t> bytes = image.bytes();
    std::fill(bytes.begin() + 8 * 512, bytes.begin() + 10 * 512, 'a');
    return bytes;
}

// The memory stores, with one write of the image failing when asked.
struct Stores {
    MemoryImage image;
    MemoryJournal journal;
    Image memory;
    int failWrite = -1;  // the image write that fails, from 0
    int writes = 0;
};
Stores* stores = nullptr;

Transfer readThrough(void*, std::uint64_t offset, void* buffer, std::size_t count)
{
    return readImageBytes(stores->memory, offset, buffer, count);
}
Transfer failingWrite(void*, std::uint64_t offset, const void* buffer, std::size_t count)
{
    if (stores->writes++ == stores->failWrite)
        return Transfer{0, ENOSPC};
    return writeImageBytes(stores->memory, offset, buffer, count);
}

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.image.bytes = smallVolume();
        stores = &s;
    }

    // On the stores in memory; writes, flushes and the journal through the functions given.
    BeginOutcome begin(ImageWriter writer = failingWrite, ImageFlusher flusher = nullptr, const JournalStore* journal = nullptr)
    {
        s.memory = imageOfMemory(s.image);
        s.writes = 0;
        change->file = imageOfReader(readThrough, nullptr, s.image.bytes.size());
        change->file.writer = writer;
        change->file.flusher = flusher;
        change->journal = journal != nullptr ? *journal : journalStoreOf(s.journal);
        change->identity = ImageIdentity{true, 7, 8};
        return beginChange(*change, AnyMedium).outcome;
    }

    // Plans B.DAT of 3 blocks of 'b' and the deletion of A.DAT.
    void planAddAndDelete()
    {
        const Rad50Name b = rad50Name("B.DAT");
        EntryPlace place{};
        ASSERT_EQ(planEnter(change->plan, newEntry(DirectoryEntry{Permanent, {b.name0, b.name1}, b.type, 3, 0, 0}), place),
                  PlanResult::Done);
        data.assign(3 * 512, 'b');
        change->data.push_back(DataWrite{startOf(change->plan, place), 3, data.data()});
        const Rad50Name a = rad50Name("A.DAT");
        ASSERT_TRUE(findReadFile(change->plan, {a.name0, a.name1}, a.type, place));
        planRemove(change->plan, place);
    }

    // The permanent files as "NAME@start:blocks".
    std::string files()
    {
        auto directory = std::make_unique<VolumeDirectory>();
        readVolumeDirectory(imageOfBytes(s.image.bytes.data(), s.image.bytes.size()), *directory);
        std::string text;
        for (const VolumeEntry& entry : entriesOf(*directory))
            if (entry.kind == EntryKind::Permanent) {
                FileName name;
                hostNameOf(entry, false, name);
                text += std::string(name) + "@" + std::to_string(entry.startBlock) + ":" + std::to_string(entry.length) + " ";
            }
        return text;
    }

    Stores s;
    std::unique_ptr<VolumeChange> change = std::make_unique<VolumeChange>();
    std::vector<std::uint8_t> data;
};

TEST_F(TransactionTest, ACommitPutsTheChangeOnTheVolumeAndRemovesItsJournal)
{
    ASSERT_EQ(begin(), BeginOutcome::Ready);
    EXPECT_EQ(change->recovery.outcome, Recovery::NoJournal);
    planAddAndDelete();
    EXPECT_EQ(commitChange(*change).outcome, CommitOutcome::Done);
    endChange(*change);
    EXPECT_EQ(files(), "B.DAT@10:3 ");
    EXPECT_EQ(s.image.bytes[10 * 512], 'b');
    EXPECT_FALSE(s.journal.exists);
}

TEST_F(TransactionTest, AFailedDirectoryWriteIsRolledBack)
{
    const std::vector<std::uint8_t> before = s.image.bytes;
    ASSERT_EQ(begin(), BeginOutcome::Ready);
    planAddAndDelete();
    s.failWrite = 1;  // the data go in; the directory's write fails
    const CommitResult result = commitChange(*change);
    endChange(*change);
    EXPECT_EQ(result.outcome, CommitOutcome::RolledBack);
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_EQ(files(), "A.DAT@8:2 ");
    EXPECT_FALSE(s.journal.exists);
    // Only the free blocks that the data went to differ.
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i < 10 * 512 || i >= 13 * 512) {
            ASSERT_EQ(s.image.bytes[i], before[i]) << "byte " << i;
        }
    }
}

// What a disk keeps of a commit's writes when the power goes: every write of the image stays
// in the cache until a flush puts what is there on the disk, and of what is in the cache then,
// any blocks may have reached the disk, or none; a journal is on the disk (its bytes and its
// name) once it is flushed, and gone once it is removed; one not yet flushed may be there as
// far as it was written, or not at all, and one forgotten (removed without a flush) may still
// be there. The commit's calls are logged in order, to be played up to any point.
struct Event {
    enum Kind { Write, Flush, JournalMake, JournalWrite, JournalFlush, JournalRemove, JournalForget } kind;
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
};
std::vector<Event>* events = nullptr;

Transfer loggedWrite(void*, std::uint64_t offset, const void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    events->push_back(Event{Event::Write, offset, std::vector<std::uint8_t>(bytes, bytes + count)});
    return writeImageBytes(stores->memory, offset, buffer, count);
}
int loggedFlush(void*)
{
    events->push_back(Event{Event::Flush, 0, {}});
    return 0;
}
JournalStore memoryJournal() { return journalStoreOf(stores->journal); }
int loggedMake(void*)
{
    events->push_back(Event{Event::JournalMake, 0, {}});
    return memoryJournal().make(memoryJournal().context);
}
int loggedJournalWrite(void*, const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    events->push_back(Event{Event::JournalWrite, 0, std::vector<std::uint8_t>(from, from + count)});
    return memoryJournal().write(memoryJournal().context, bytes, count);
}
int loggedJournalFlush(void*)
{
    events->push_back(Event{Event::JournalFlush, 0, {}});
    return 0;
}
int loggedJournalRead(void*, std::vector<std::uint8_t>& bytes, std::uint64_t most, bool& exists)
{
    return memoryJournal().read(memoryJournal().context, bytes, most, exists);
}
int loggedRemove(void*)
{
    events->push_back(Event{Event::JournalRemove, 0, {}});
    return memoryJournal().remove(memoryJournal().context);
}
int loggedForget(void*)
{
    events->push_back(Event{Event::JournalForget, 0, {}});
    return memoryJournal().remove(memoryJournal().context);
}

// The image and the journal on the disk when the power goes after the first count calls: of
// the blocks in the cache, those whose bit is set in kept; the journal as it was last made,
// written or removed, though that was not flushed, when journalAsLast.
struct OnDisk {
    std::vector<std::uint8_t> image;
    MemoryJournal journal;
    std::size_t cached = 0;  // the blocks in the cache
};
OnDisk powerCut(const std::vector<std::uint8_t>& image, const std::vector<Event>& log, std::size_t count, unsigned kept,
                bool journalAsLast)
{
    OnDisk disk{image, {}, 0};
    std::vector<std::pair<std::uint64_t, const std::uint8_t*>> cache;  // a block at a time
    MemoryJournal written;
    for (std::size_t i = 0; i < count; ++i) {
        const Event& event = log[i];
        switch (event.kind) {
        case Event::Write:
            for (std::size_t at = 0; at < event.bytes.size(); at += 512)
                cache.emplace_back(event.offset + at, event.bytes.data() + at);
            break;
        case Event::Flush:
            for (const auto& block : cache)
                std::copy(block.second, block.second + 512, disk.image.begin() + long(block.first));
            cache.clear();
            break;
        case Event::JournalMake:
            written = MemoryJournal{true, {}};
            break;
        case Event::JournalWrite:
            written.bytes.insert(written.bytes.end(), event.bytes.begin(), event.bytes.end());
            break;
        case Event::JournalFlush:
            disk.journal = written;
            break;
        case Event::JournalRemove:
            disk.journal = written = MemoryJournal{};
            break;
        case Event::JournalForget:
            written = MemoryJournal{};
            break;
        }
    }
    disk.cached = cache.size();
    for (std::size_t k = 0; k < cache.size(); ++k)
        if ((kept >> k & 1) != 0)
            std::copy(cache[k].second, cache[k].second + 512, disk.image.begin() + long(cache[k].first));
    if (journalAsLast)
        disk.journal = written;
    return disk;
}

// The commit's flushes keep it whole: the power cut after any of its calls, with any of what was
// not flushed on the disk or not, the next change finds the volume as it was before, or as it is
// after, with every byte of its files; and after the commit said it was done, as after.
TEST_F(TransactionTest, APowerCutAfterAnyCallLeavesTheVolumeAsBeforeOrAsAfter)
{
    const std::vector<std::uint8_t> start = s.image.bytes;
    std::vector<Event> log;
    events = &log;
    const JournalStore journal{nullptr,           loggedMake,   loggedJournalWrite, loggedJournalFlush,
                               loggedJournalRead, loggedRemove, loggedForget};
    ASSERT_EQ(begin(loggedWrite, loggedFlush, &journal), BeginOutcome::Ready);
    planAddAndDelete();
    ASSERT_EQ(commitChange(*change).outcome, CommitOutcome::Done);
    endChange(*change);
    const std::vector<std::uint8_t> done = s.image.bytes;
    for (std::size_t count = 0; count <= log.size(); ++count)
        for (const bool journalAsLast : {false, true})
            for (unsigned kept = 0; kept < 1u << powerCut(start, log, count, 0, false).cached; ++kept) {
                SCOPED_TRACE("after " + std::to_string(count) + " calls, cached blocks kept " + std::to_string(kept) +
                             (journalAsLast ? ", the journal as last made, written or removed" : ""));
                const OnDisk disk = powerCut(start, log, count, kept, journalAsLast);
                s.image.bytes = disk.image;
                s.journal = disk.journal;
                ASSERT_EQ(begin(), BeginOutcome::Ready);
                endChange(*change);
                EXPECT_FALSE(s.journal.exists);
                const std::string now = files();
                if (count == log.size() || now != "A.DAT@8:2 ") {
                    EXPECT_EQ(now, "B.DAT@10:3 ");
                    EXPECT_TRUE(std::equal(s.image.bytes.begin() + 10 * 512, s.image.bytes.begin() + 13 * 512,
                                           done.begin() + 10 * 512))
                        << "B.DAT's data are not on the disk";
                } else {
                    EXPECT_TRUE(std::equal(s.image.bytes.begin() + 8 * 512, s.image.bytes.begin() + 10 * 512,
                                           start.begin() + 8 * 512))
                        << "A.DAT's data are not as they were";
                }
            }
    events = nullptr;
}

// A journal's bytes, as a change writes them.
// The image was as long as it is, 40 blocks, unless sizeBefore says otherwise.
std::vector<std::uint8_t> journalOf(const std::vector<JournalPiece>& pieces, ImageIdentity identity = {true, 7, 8},
                                    std::uint64_t sizeBefore = 40 * 512)
{
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(encodeJournal(identity, sizeBefore, NeverWhole, pieces, {},
                            [](void* context, const std::uint8_t* from, std::size_t count) {
                                auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
                                out.insert(out.end(), from, from + count);
                                return 0;
                            },
                            &bytes),
              0);
    return bytes;
}

TEST_F(TransactionTest, AJournalThatACrashLeftIsRolledBackByTheNextChangeWhereverItsCopyLies)
{
    ASSERT_EQ(begin(), BeginOutcome::Ready);
    planAddAndDelete();
    EXPECT_EQ(commitChange(*change).outcome, CommitOutcome::Done);
    endChange(*change);
    // As if the process had died with the change on the disk but its journal still there: the
    // directory block as it was, and the sum of what the change wrote. It belongs by what the
    // image holds, not by which file it is: a copy, of another identity, recovers too.
    const std::vector<std::uint8_t> old = smallVolume();
    const std::uint64_t written = checksumOf(s.image.bytes.data() + 6 * 512, 512);
    s.journal.exists = true;
    s.journal.bytes = journalOf({JournalPiece{6 * 512, old.data() + 6 * 512, 512, written}}, {true, 99, 100});
    ASSERT_EQ(begin(), BeginOutcome::Ready);
    EXPECT_EQ(change->recovery.outcome, Recovery::RolledBack);
    endChange(*change);
    EXPECT_EQ(files(), "A.DAT@8:2 ");
    EXPECT_FALSE(s.journal.exists);
}

TEST_F(TransactionTest, AJournalIsPlayedOnlyWhenItIsWholeAndTheImageHoldsItsOldOrNewBytes)
{
    const std::vector<std::uint8_t> junk(512, 'x');
    const std::vector<std::uint8_t> image = s.image.bytes;
    const std::uint64_t nowThere = checksumOf(image.data() + 6 * 512, 512);
    std::vector<std::uint8_t> torn = journalOf({JournalPiece{6 * 512, junk.data(), 512, nowThere}});
    torn.resize(torn.size() - 100);
    std::vector<std::uint8_t> otherVersion = journalOf({JournalPiece{6 * 512, junk.data(), 512, nowThere}});
    otherVersion[8] = 1;
    // The version before, which had neither the length after the change nor the data in its
    // header: still played.
    std::vector<std::uint8_t> versionBefore = journalOf({JournalPiece{6 * 512, image.data() + 6 * 512, 512, 0}});
    versionBefore.erase(versionBefore.begin() + 40, versionBefore.begin() + 52);
    versionBefore[8] = 2;
    versionBefore.resize(versionBefore.size() - 8);
    const std::uint64_t sum = checksumOf(versionBefore.data(), versionBefore.size());
    for (int i = 0; i < 8; ++i)
        versionBefore.push_back(std::uint8_t(sum >> (8 * i)));
    const struct {
        const char* name;
        std::vector<std::uint8_t> journal;
        JournalState state;
        Recovery outcome;
        bool journalStays;
    } cases[] = {
        // Nothing of its change was overwritten yet: it goes.
        {"torn", torn, JournalState::Torn, Recovery::TornRemoved, false},
        // Forged with the image's identity and a right checksum, but what the image holds is
        // neither its old nor its new bytes.
        {"forged", journalOf({JournalPiece{6 * 512, junk.data(), 512, 12345}}), JournalState::NotBelonging,
         Recovery::Refused, true},
        {"a piece past the volume", journalOf({JournalPiece{1ull << 40, junk.data(), 512, 0}}),
         JournalState::PieceOutside, Recovery::Refused, true},
        {"another version", otherVersion, JournalState::OtherVersion, Recovery::Refused, true},
        // Not even the start of a journal: someone else's file, never removed as a torn one.
        {"not a journal", std::vector<std::uint8_t>(100, 'x'), JournalState::NotAJournal, Recovery::Refused, true},
        // The image holds what its pieces held: played, which changes nothing.
        {"whole", journalOf({JournalPiece{6 * 512, image.data() + 6 * 512, 512, 0}}), JournalState::Whole,
         Recovery::RolledBack, false},
        {"of the version before", versionBefore, JournalState::Whole, Recovery::RolledBack, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.image.bytes = image;
        s.journal.exists = true;
        s.journal.bytes = c.journal;
        JournalFound found;
        examineJournal(imageOfMemory(s.image), journalStoreOf(s.journal), found);
        EXPECT_EQ(found.state, c.state);
        begin();
        EXPECT_EQ(change->recovery.outcome, c.outcome);
        EXPECT_EQ(change->recovery.found, c.state);
        endChange(*change);
        EXPECT_EQ(s.journal.exists, c.journalStays);
        EXPECT_EQ(s.image.bytes, image) << "nothing written but what the image held";
    }
    // Larger than any journal of the image: not read at all.
    s.journal.exists = true;
    s.journal.bytes.assign(mostJournalBytes(s.image.bytes.size()) + 1, 0);
    JournalFound found;
    examineJournal(imageOfMemory(s.image), journalStoreOf(s.journal), found);
    EXPECT_EQ(found.state, JournalState::Unreadable);
    EXPECT_EQ(found.error, JournalTooLarge);
}

TEST_F(TransactionTest, AReaderSeesTheVolumeAsItWasBeforeAJournalsChange)
{
    ASSERT_EQ(begin(), BeginOutcome::Ready);
    planAddAndDelete();
    EXPECT_EQ(commitChange(*change).outcome, CommitOutcome::Done);
    endChange(*change);
    const std::vector<std::uint8_t> after = s.image.bytes;
    const std::vector<std::uint8_t> old = smallVolume();
    const std::vector<std::uint8_t> zeros(512, 0);
    s.journal.exists = true;
    // As if the change had cut the image's last block off, too.
    s.journal.bytes =
        journalOf({JournalPiece{6 * 512, old.data() + 6 * 512, 512, checksumOf(after.data() + 6 * 512, 512)},
                   JournalPiece{40 * 512, old.data() + 8 * 512, 512, checksumOf(zeros.data(), 512)}},
                  {true, 7, 8}, 41 * 512);
    JournalFound found;
    const Image file = imageOfMemory(s.image);
    examineJournal(file, journalStoreOf(s.journal), found);
    ASSERT_EQ(found.state, JournalState::Whole);
    const Image before = imageBeforeJournal(found);
    EXPECT_EQ(before.size, 41u * 512) << "as long as it was";
    std::vector<std::uint8_t> bytes(41 * 512);
    EXPECT_EQ(readImageBytes(before, 0, bytes.data(), bytes.size()).bytes, bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin() + 6 * 512, bytes.begin() + 7 * 512, old.begin() + 6 * 512));
    EXPECT_TRUE(std::equal(bytes.begin() + 10 * 512, bytes.begin() + 11 * 512, after.begin() + 10 * 512));
    EXPECT_TRUE(std::equal(bytes.begin() + 40 * 512, bytes.end(), old.begin() + 8 * 512));
    EXPECT_EQ(s.image.bytes, after) << "a reader writes nothing";
    EXPECT_TRUE(s.journal.exists);
}

TEST(Journal, ARoundTripKeepsEveryPieceAndAnyChangedByteTearsIt)
{
    const std::vector<std::uint8_t> one(512, 1);
    const std::vector<std::uint8_t> two(128, 2);
    const std::vector<std::uint8_t> bytes =
        journalOf({JournalPiece{3072, one.data(), 512, 77}, JournalPiece{1ull << 33, two.data(), 128, 78}}, {true, 11, 12});
    EXPECT_EQ(bytes.size(), JournalHeaderBytes + 2 * JournalPieceHeaderBytes + 640 + JournalChecksumBytes);
    Journal journal;
    ASSERT_EQ(decodeJournal(bytes, journal), JournalDecoding::Whole);
    EXPECT_EQ(journal.imageVolume, 11u);
    EXPECT_EQ(journal.imageFile, 12u);
    ASSERT_EQ(journal.pieces.size(), 2u);
    EXPECT_EQ(journal.pieces[1].offset, 1ull << 33);
    EXPECT_EQ(journal.pieces[1].newSum, 78u);
    EXPECT_EQ(std::vector<std::uint8_t>(journal.pieces[1].bytes, journal.pieces[1].bytes + 128), two);
    for (std::size_t at : {std::size_t(0), std::size_t(13), std::size_t(40), bytes.size() / 2, bytes.size() - 1}) {
        std::vector<std::uint8_t> torn = bytes;
        torn[at] ^= 0x10;
        EXPECT_NE(decodeJournal(torn, journal), JournalDecoding::Whole) << "byte " << at;
    }
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(8), bytes.size() - 40})
        EXPECT_EQ(decodeJournal(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + long(cut)), journal),
                  JournalDecoding::Torn);
}

TEST(Journal, TheChecksumDoesNotDependOnHowTheBytesAreCut)
{
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    JournalChecksum whole;
    whole.add(bytes.data(), bytes.size());
    JournalChecksum pieces;
    for (std::size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 13 + 1)
        pieces.add(bytes.data() + at, std::min(step, bytes.size() - at));
    EXPECT_EQ(whole.value(), pieces.value());
    // Two words that trade places show.
    std::swap_ranges(bytes.begin(), bytes.begin() + 8, bytes.begin() + 8);
    JournalChecksum swapped;
    swapped.add(bytes.data(), bytes.size());
    EXPECT_NE(swapped.value(), whole.value());
}

} // namespace
