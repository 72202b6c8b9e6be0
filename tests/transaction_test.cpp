// SPDX-License-Identifier: MIT
// transaction_test.cpp - the library's transaction on stores in memory: a change committed,
// a change whose write fails rolled back, a change of every kind cut by a power cut after any
// call, a journal that a crash left played back by the next change; and the journal's format:
// a round trip, a torn journal, another image's journal.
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

// What a disk keeps of a change's calls when the power goes. Every write of the image stays in
// the cache until a flush puts what is there on the disk: of what is in the cache then, any
// sectors may have reached the disk, or none, and the length that the file was last given, by
// a write past its end or by a cut, may have reached it, or not (what lies past the length on
// the disk is gone). A journal is on the disk, its bytes and its name, once it is flushed, and
// gone once it is removed; one not yet flushed may be there as it was last made, written or
// forgotten (removed without a flush), or not at all, or cut at any sector, or at its whole
// length with every sector from one on lost (zeros), the sectors before it there. The calls
// are logged in order, to be played up to any point.
struct Event {
    enum Kind { Write, Flush, Resize, JournalMake, JournalWrite, JournalFlush, JournalRemove, JournalForget } kind;
    std::uint64_t offset;  // of a write; the length that a resize gives
    std::vector<std::uint8_t> bytes;
};
std::vector<Event>* events = nullptr;

Image memoryImageAt(void* context) { return imageOfMemory(*static_cast<MemoryImage*>(context)); }
JournalStore memoryJournalAt(void* context) { return journalStoreOf(*static_cast<MemoryJournal*>(context)); }

Transfer loggedWrite(void* context, std::uint64_t offset, const void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    events->push_back(Event{Event::Write, offset, std::vector<std::uint8_t>(bytes, bytes + count)});
    return memoryImageAt(context).writer(context, offset, buffer, count);
}
int loggedFlush(void*)
{
    events->push_back(Event{Event::Flush, 0, {}});
    return 0;
}
int loggedResize(void* context, std::uint64_t size)
{
    events->push_back(Event{Event::Resize, size, {}});
    return memoryImageAt(context).resizer(context, size);
}
int loggedMake(void* context)
{
    events->push_back(Event{Event::JournalMake, 0, {}});
    return memoryJournalAt(context).make(context);
}
int loggedJournalWrite(void* context, const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    events->push_back(Event{Event::JournalWrite, 0, std::vector<std::uint8_t>(from, from + count)});
    return memoryJournalAt(context).write(context, bytes, count);
}
int loggedJournalFlush(void*)
{
    events->push_back(Event{Event::JournalFlush, 0, {}});
    return 0;
}
int loggedJournalRead(void* context, std::vector<std::uint8_t>& bytes, std::uint64_t most, bool& exists)
{
    return memoryJournalAt(context).read(context, bytes, most, exists);
}
int loggedRemove(void* context)
{
    events->push_back(Event{Event::JournalRemove, 0, {}});
    return memoryJournalAt(context).remove(context);
}
int loggedForget(void* context)
{
    events->push_back(Event{Event::JournalForget, 0, {}});
    return memoryJournalAt(context).remove(context);
}

constexpr std::size_t Sector = 512;

// The disk and the cache after the first calls of a log.
struct Played {
    std::vector<std::uint8_t> image;  // on the disk, as long as the disk has it
    std::uint64_t lastSize = 0;       // the length the file was last given
    struct Cached {
        std::uint64_t offset;
        const std::uint8_t* bytes;
        std::size_t count;
    };
    std::vector<Cached> cache;  // a sector at a time, in the order written
    MemoryJournal journal;      // on the disk
    MemoryJournal lastJournal;  // as last made, written or removed
};
Played playCalls(const std::vector<std::uint8_t>& image, const std::vector<Event>& log, std::size_t count)
{
    Played played;
    played.image = image;
    played.lastSize = image.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Event& event = log[i];
        switch (event.kind) {
        case Event::Write:
            for (std::size_t at = 0; at < event.bytes.size(); at += Sector)
                played.cache.push_back(Played::Cached{event.offset + at, event.bytes.data() + at,
                                                      std::min(Sector, event.bytes.size() - at)});
            played.lastSize = std::max<std::uint64_t>(played.lastSize, event.offset + event.bytes.size());
            break;
        case Event::Flush:
            played.image.resize(std::size_t(played.lastSize), 0);
            for (const Played::Cached& sector : played.cache)
                std::copy(sector.bytes, sector.bytes + sector.count, played.image.begin() + long(sector.offset));
            played.cache.clear();
            break;
        case Event::Resize:
            played.lastSize = event.offset;
            // What lies past the new end is gone from the cache too.
            played.cache.erase(std::remove_if(played.cache.begin(), played.cache.end(),
                                              [&](const Played::Cached& sector) {
                                                  return sector.offset + sector.count > event.offset;
                                              }),
                               played.cache.end());
            break;
        case Event::JournalMake:
            played.lastJournal = MemoryJournal{true, {}};
            break;
        case Event::JournalWrite:
            played.lastJournal.bytes.insert(played.lastJournal.bytes.end(), event.bytes.begin(), event.bytes.end());
            break;
        case Event::JournalFlush:
            played.journal = played.lastJournal;
            break;
        case Event::JournalRemove:
            played.journal = played.lastJournal = MemoryJournal{};
            break;
        case Event::JournalForget:
            played.lastJournal = MemoryJournal{};
            break;
        }
    }
    return played;
}

// Which of the cached sectors reach the disk: every choice of a few; of more, none, all, each
// alone, all but each, and each run from the first or to the last.
std::vector<std::vector<bool>> sectorsKept(std::size_t cached)
{
    std::vector<std::vector<bool>> choices;
    if (cached <= 10) {
        for (unsigned set = 0; set < 1u << cached; ++set) {
            choices.emplace_back(cached);
            for (std::size_t k = 0; k < cached; ++k)
                choices.back()[k] = (set >> k & 1) != 0;
        }
        return choices;
    }
    choices.emplace_back(cached, false);
    choices.emplace_back(cached, true);
    for (std::size_t k = 0; k < cached; ++k) {
        choices.emplace_back(cached, false);
        choices.back()[k] = true;
        choices.emplace_back(cached, true);
        choices.back()[k] = false;
        choices.emplace_back(cached, false);
        std::fill(choices.back().begin(), choices.back().begin() + long(k), true);
        choices.emplace_back(cached, true);
        std::fill(choices.back().begin(), choices.back().begin() + long(k), false);
    }
    return choices;
}

// What the journal can be on the disk when the power goes, each with what it is.
std::vector<std::pair<std::string, MemoryJournal>> journalsKept(const Played& played)
{
    std::vector<std::pair<std::string, MemoryJournal>> choices{{"the journal as flushed", played.journal}};
    const MemoryJournal& last = played.lastJournal;
    if (last.exists == played.journal.exists && last.bytes == played.journal.bytes)
        return choices;
    choices.emplace_back("the journal as last made, written or removed", last);
    const std::size_t sectors = (last.bytes.size() + Sector - 1) / Sector;
    for (std::size_t k = 0; k < sectors && last.exists; ++k) {
        MemoryJournal cut{true, std::vector<std::uint8_t>(last.bytes.begin(), last.bytes.begin() + long(k * Sector))};
        choices.emplace_back("the journal cut at its sector " + std::to_string(k), cut);
        if (k == 0)
            continue;
        MemoryJournal lost = last;
        std::fill(lost.bytes.begin() + long(k * Sector), lost.bytes.end(), 0);
        choices.emplace_back("the journal whole in length, its sectors from " + std::to_string(k) + " lost", lost);
    }
    return choices;
}

// The image on the disk: the cached sectors kept over what the disk has, at the length on the
// disk or the one last given; what lies past the length is not there.
std::vector<std::uint8_t> imageKept(const Played& played, const std::vector<bool>& kept, bool lastSize)
{
    std::vector<std::uint8_t> image = played.image;
    const std::uint64_t size = lastSize ? played.lastSize : image.size();
    image.resize(std::size_t(size), 0);
    for (std::size_t k = 0; k < played.cache.size(); ++k) {
        const Played::Cached& sector = played.cache[k];
        if (kept[k] && sector.offset + sector.count <= size)
            std::copy(sector.bytes, sector.bytes + sector.count, image.begin() + long(sector.offset));
    }
    return image;
}

// Every entry in directory order, a file with its date and the checksum of its bytes.
std::string listing(const Volume& volume)
{
    std::string text;
    for (const VolumeEntry& entry : volume.entries()) {
        if (entry.kind != EntryKind::Permanent) {
            text += "(" + std::to_string(int(entry.kind)) + ")@" + std::to_string(entry.startBlock) + ":" +
                    std::to_string(entry.length) + " ";
            continue;
        }
        FileName name;
        hostNameOf(entry, false, name);
        std::vector<std::uint8_t> bytes;
        const Status read = volume.read(volume.idOf(entry), false, bytes);
        text += std::string(name) + "@" + std::to_string(entry.startBlock) + ":" + std::to_string(entry.length) + "/" +
                std::to_string(entry.date) + (read.ok() ? "#" + std::to_string(checksumOf(bytes.data(), bytes.size()))
                                                         : " unreadable") +
                " ";
    }
    return text;
}

// Blocks of a file's bytes, each naming its file and itself, so that a block that lands in
// the wrong place shows.
void fillBlocks(std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t count, const char* label)
{
    if (bytes.size() < (first + count) * Sector)
        bytes.resize((first + count) * Sector, 0);
    for (std::size_t block = first; block < first + count; ++block) {
        const std::string line = std::string(label) + " " + std::to_string(block) + "\n";
        for (std::size_t at = 0; at < Sector; ++at)
            bytes[block * Sector + at] = std::uint8_t(line[at % line.size()]);
    }
}

// A volume of 60 blocks: A.DAT (2 blocks) at 8, B.DAT (3) at 10, the rest free.
std::vector<std::uint8_t> twoFiles()
{
    ImageBuilder image(60);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, dateWord(1, 2, 1980)).permanent("B.DAT", 3, dateWord(2, 2, 1980));
    image.empty(47).endOfSegment();
    std::vector<std::uint8_t> bytes = image.bytes();
    fillBlocks(bytes, 8, 2, "A.DAT");
    fillBlocks(bytes, 10, 3, "B.DAT");
    return bytes;
}

// Its directory says 60 blocks, but the file ends after B.DAT.
std::vector<std::uint8_t> shortImage()
{
    std::vector<std::uint8_t> bytes = twoFiles();
    bytes.resize(13 * Sector);
    return bytes;
}

// Files with empty areas between them, for squeeze: A.DAT (2) at 8, 3 free, B.DAT (4) at 13,
// 1 free, C.DAT (5) at 18, the rest free. B.DAT and C.DAT move down over blocks that held
// files, C.DAT over B.DAT's and its own.
std::vector<std::uint8_t> filesWithGaps()
{
    ImageBuilder image(60);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, dateWord(1, 2, 1980)).empty(3);
    image.permanent("B.DAT", 4, dateWord(2, 2, 1980)).empty(1).permanent("C.DAT", 5, dateWord(3, 2, 1980));
    image.empty(37).endOfSegment();
    std::vector<std::uint8_t> bytes = image.bytes();
    fillBlocks(bytes, 8, 2, "A.DAT");
    fillBlocks(bytes, 13, 4, "B.DAT");
    fillBlocks(bytes, 18, 5, "C.DAT");
    return bytes;
}

// A file of 600 blocks one block above where squeeze puts it: its journal is larger than one
// of its writes.
std::vector<std::uint8_t> largeFileAboveAGap()
{
    ImageBuilder image(1300);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 1, dateWord(1, 2, 1980)).empty(1);
    image.permanent("B.DAT", 600, dateWord(2, 2, 1980)).empty(1300 - 610).endOfSegment();
    std::vector<std::uint8_t> bytes = image.bytes();
    fillBlocks(bytes, 8, 1, "A.DAT");
    fillBlocks(bytes, 10, 600, "B.DAT");
    return bytes;
}

// A new volume of blocks, X.DAT (5 blocks) at 8 and the rest free, as init makes it over the
// old one.
std::vector<std::uint8_t> newVolume(std::uint16_t blocks)
{
    ImageBuilder image(blocks);
    image.header(1, 0, 1, 0, 8).permanent("X.DAT", 5, dateWord(4, 5, 1990)).empty(std::uint16_t(blocks - 13));
    image.endOfSegment();
    std::vector<std::uint8_t> bytes = image.bytes();
    fillBlocks(bytes, 8, 5, "X.DAT");
    return bytes;
}

NewFile newFile(const char* name, const std::vector<std::uint8_t>& bytes)
{
    const Rad50Name words = rad50Name(name);
    return NewFile{{words.name0, words.name1}, words.type, bytes.data(), bytes.size(), dateWord(3, 4, 1985), false, false};
}

// A change of each kind that the library commits: a session's changes, or a whole new image.
struct PowerCutCase {
    const char* name;
    std::vector<std::uint8_t> (*image)();
    bool (*change)(Volume& volume);  // null for a whole new image
    std::vector<std::uint8_t> (*wholeImage)();
    int growth;            // how the image's length changes: -1 shorter, 0 as long, 1 longer
    bool journalInWrites;  // the journal goes in more than one write
};

const std::vector<std::uint8_t>& newBytes(std::size_t blocks)
{
    static std::vector<std::uint8_t> bytes[8];
    if (bytes[blocks].empty()) {
        fillBlocks(bytes[blocks], 0, blocks, "new");
        bytes[blocks].resize(blocks * Sector - 100);  // a last block in part
    }
    return bytes[blocks];
}
EntryId named(const Volume& volume, const char* name) { return volume.find(name); }

const PowerCutCase PowerCutCases[] = {
    {"add", twoFiles, [](Volume& v) { return v.add(newFile("C.DAT", newBytes(3)), Refusing).ok(); }, nullptr, 0, false},
    {"replace",
     twoFiles,
     [](Volume& v) { return v.add(newFile("A.DAT", newBytes(4)), ChangePolicy{true, false}).ok(); },
     nullptr, 0, false},
    {"delete", twoFiles, [](Volume& v) { return v.remove(named(v, "B.DAT"), Refusing).ok(); }, nullptr, 0, false},
    {"rename",
     twoFiles,
     [](Volume& v) {
         const Rad50Name d = rad50Name("D.DAT");
         return v.rename(named(v, "A.DAT"), {d.name0, d.name1}, d.type, Refusing).ok();
     },
     nullptr, 0, false},
    {"add_and_delete",
     twoFiles,
     [](Volume& v) {
         return v.add(newFile("C.DAT", newBytes(3)), Refusing).ok() && v.remove(named(v, "A.DAT"), Refusing).ok();
     },
     nullptr, 0, false},
    {"add_growing_a_short_image",
     shortImage,
     [](Volume& v) { return v.add(newFile("C.DAT", newBytes(3)), Refusing).ok(); },
     nullptr, 1, false},
    {"squeeze", filesWithGaps, [](Volume& v) { return v.squeeze(nullptr).ok(); }, nullptr, 0, false},
    {"squeeze_with_a_journal_of_several_writes",
     largeFileAboveAGap,
     [](Volume& v) { return v.squeeze(nullptr).ok(); },
     nullptr, 0, true},
    {"new_image_as_long", twoFiles, nullptr, [] { return newVolume(60); }, 0, false},
    {"new_image_shorter", twoFiles, nullptr, [] { return newVolume(40); }, -1, false},
    {"new_image_longer", twoFiles, nullptr, [] { return newVolume(90); }, 1, false},
};

class PowerCutTest : public ::testing::TestWithParam<PowerCutCase> {};

// The commit's flushes keep it whole: the power cut after any of its calls, with any of what was
// not flushed on the disk or not, the next session finds the volume listing as it did before,
// or as it does after, with every byte of its files, and check finds nothing; and after the
// commit said it was done, as after.
TEST_P(PowerCutTest, APowerCutAfterAnyCallLeavesTheVolumeAsBeforeOrAsAfter)
{
    const PowerCutCase& c = GetParam();
    MemoryImage memory{c.image()};
    MemoryJournal journal;
    const std::vector<std::uint8_t> start = memory.bytes;
    auto listingOf = [&](std::vector<std::uint8_t> image, int* problems) {
        MemoryImage disk{std::move(image)};
        MemoryJournal none;
        std::unique_ptr<Volume> volume;
        const Status status = Volume::open(memoryStores(disk, none), ReadAnyVolume, volume);
        EXPECT_TRUE(status.ok()) << describeStatus(status);
        if (problems != nullptr && volume != nullptr)
            *problems = volume->check(nullptr, nullptr);
        return volume != nullptr ? listing(*volume) : std::string();
    };
    const std::string before = listingOf(start, nullptr);

    std::vector<Event> log;
    events = &log;
    VolumeStores logged = memoryStores(memory, journal);
    logged.file.writer = loggedWrite;
    logged.file.flusher = loggedFlush;
    logged.file.resizer = loggedResize;
    logged.journal = JournalStore{&journal, loggedMake, loggedJournalWrite, loggedJournalFlush, loggedJournalRead,
                                  loggedRemove, loggedForget};
    if (c.change != nullptr) {
        std::unique_ptr<Volume> volume;
        ASSERT_TRUE(Volume::open(logged, OpenRequest{AnyMedium, Access::Change, true}, volume).ok());
        ASSERT_TRUE(c.change(*volume));
        const Status status = volume->commit();
        ASSERT_TRUE(status.ok()) << describeStatus(status);
    } else {
        std::vector<Status> notes;
        const Status status = Volume::replaceImage(logged, c.wholeImage(), notes);
        ASSERT_TRUE(status.ok()) << describeStatus(status);
    }
    events = nullptr;
    const std::string after = listingOf(memory.bytes, nullptr);
    EXPECT_EQ(memory.bytes.size() > start.size() ? 1 : memory.bytes.size() < start.size() ? -1 : 0, c.growth);
    const auto journalWrites =
        std::count_if(log.begin(), log.end(), [](const Event& event) { return event.kind == Event::JournalWrite; });
    EXPECT_EQ(journalWrites > 1, c.journalInWrites) << journalWrites << " writes of the journal";
    ASSERT_NE(after, before);
    if (c.wholeImage != nullptr) {
        ASSERT_EQ(memory.bytes, c.wholeImage());
    }

    std::size_t cuts = 0;
    for (std::size_t count = 0; count <= log.size(); ++count) {
        const Played played = playCalls(start, log, count);
        for (const std::vector<bool>& kept : sectorsKept(played.cache.size()))
            for (const bool lastSize : {false, true}) {
                if (lastSize && played.lastSize == played.image.size())
                    continue;
                for (const auto& journalKept : journalsKept(played)) {
                    std::size_t keptCount = 0;
                    for (const bool k : kept)
                        keptCount += k ? 1 : 0;
                    SCOPED_TRACE("after " + std::to_string(count) + " of " + std::to_string(log.size()) + " calls, " +
                                 std::to_string(keptCount) + " of " + std::to_string(kept.size()) +
                                 " cached sectors kept, " + (lastSize ? "the length last given, " : "") +
                                 journalKept.first);
                    ++cuts;
                    MemoryImage disk{imageKept(played, kept, lastSize)};
                    MemoryJournal diskJournal = journalKept.second;
                    std::unique_ptr<Volume> volume;
                    const Status status = Volume::open(memoryStores(disk, diskJournal),
                                                       OpenRequest{AnyMedium, Access::Change, true}, volume);
                    ASSERT_TRUE(status.ok()) << describeStatus(status);
                    EXPECT_FALSE(diskJournal.exists);
                    const std::string now = listing(*volume);
                    if (count == log.size() || now != before) {
                        ASSERT_EQ(now, after) << (count == log.size() ? "the commit was done" : "not as before either");
                    }
                    ASSERT_EQ(volume->check(nullptr, nullptr), 0);
                }
            }
    }
    RecordProperty("cuts", int(cuts));
}

INSTANTIATE_TEST_SUITE_P(EveryChange, PowerCutTest, ::testing::ValuesIn(PowerCutCases),
                         [](const ::testing::TestParamInfo<PowerCutCase>& param) { return std::string(param.param.name); });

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
