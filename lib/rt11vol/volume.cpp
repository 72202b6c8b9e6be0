// SPDX-License-Identifier: MIT
// volume.cpp - the session on one volume: opened once (a journal rolled back or read around,
// the medium found, the directory read and planned on), changed in memory, committed through
// the one transaction, and gone on with on the directory as committed.
#include "detail/layout.h"
#include "detail/medium_state.h"

#include <rt11vol/host_names.h>
#include "detail/plan.h"
#include "detail/transaction.h"
#include "detail/volume_directory.h"
#include "detail/medium_access.h"
#include "detail/checking.h"
#include <rt11vol/recovery.h>
#include <rt11vol/volume.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace rt11vol {

namespace {

std::uint16_t blocksOf(std::uint64_t bytes) { return static_cast<std::uint16_t>((bytes + BlockSize - 1) / BlockSize); }

bool isFile(const PlannedEntry& entry) { return kindOf(entry.status) == EntryKind::Permanent; }

bool sameName(const DirectoryEntry& entry, const Rad50Word (&name)[2], Rad50Word type)
{
    return entry.name[0] == name[0] && entry.name[1] == name[1] && entry.type == type;
}

void nameStatus(Status& status, const DirectoryEntry& entry)
{
    FileName name;
    hostNameOf(entry, false, name);
    status.name = name;
}

Status mediumStatus(MediumFailure failure, const Medium& medium, const MediumRequest& request)
{
    const char* container =
        medium.containerCount > 0 ? containerName(medium.containers[medium.containerCount - 1]) : "none";
    Status status;
    switch (failure) {
    case MediumFailure::None:
        return status;
    case MediumFailure::ReadFailed:
        status.code = StatusCode::ReadFailed;
        status.text = medium.detail[0] != '\0' ? medium.detail : "input/output error";
        return status;
    case MediumFailure::DamagedContainer:
        status.code = StatusCode::DamagedContainer;
        status.name = container;
        status.text = medium.detail;
        return status;
    case MediumFailure::BadImageDisk:
        status.code = StatusCode::BadImageDisk;
        status.text = medium.detail;
        return status;
    case MediumFailure::Unsupported:
        status.code = StatusCode::Unsupported;
        status.name = medium.detail;
        return status;
    case MediumFailure::TooLarge:
        if (std::strcmp(container, "imd") == 0) {
            status.code = StatusCode::ImageDiskTooLarge;
            status.numbers[0] = request.limits.inMemory >> 20;
        } else {
            status.code = StatusCode::UnpacksTooLarge;
            status.name = container;
            status.numbers[0] = request.limits.total >> 30;
        }
        return status;
    case MediumFailure::NoTemporaryFile:
        return statusOf(StatusCode::NoTemporaryFile, errno);
    case MediumFailure::MemberNeeded:
    case MediumFailure::NoSuchMember:
        status.code = failure == MediumFailure::MemberNeeded ? StatusCode::MemberNeeded : StatusCode::NoSuchMember;
        status.numbers[0] = medium.memberCount;
        status.numbers[1] = medium.members.size();
        if (failure == MediumFailure::NoSuchMember && request.member != nullptr)
            status.text = request.member;
        // The members listed, one to a line, for the caller to show.
        for (const std::string& member : medium.members)
            status.path += member + "\n";
        return status;
    case MediumFailure::NotAnArchive:
        status.code = StatusCode::NotAnArchive;
        status.text = request.member != nullptr ? request.member : "";
        return status;
    case MediumFailure::NoSuchPartition:
        status.code = StatusCode::NoSuchPartition;
        status.numbers[0] = std::uint64_t(request.partition);
        status.numbers[1] = medium.partitions.size();
        return status;
    case MediumFailure::EmptyPartition:
        status.code = StatusCode::EmptyPartition;
        status.numbers[0] = std::uint64_t(request.partition);
        return status;
    case MediumFailure::NothingChecksOut:
        status.code = StatusCode::NothingChecksOut;
        status.name = orderName(request.order);
        return status;
    }
    return status;
}

Status commitStatus(const CommitResult& result, const char* journalName)
{
    Status status;
    status.error = result.error;
    status.otherError = result.rollBackError;
    status.path = journalName;
    switch (result.outcome) {
    case CommitOutcome::Done:
    case CommitOutcome::NothingChanged:
        return Status{};
    case CommitOutcome::Unsound:
        status.code = StatusCode::Unsound;
        status.text = result.problem != nullptr ? result.problem : "";
        break;
    case CommitOutcome::DataNotWritten:
        status.code = StatusCode::DataNotWritten;
        break;
    case CommitOutcome::MovesNotRead:
        status.code = StatusCode::MovesNotRead;
        break;
    case CommitOutcome::JournalNotWritten:
        status.code = StatusCode::JournalNotWritten;
        break;
    case CommitOutcome::RolledBack:
        status.code = StatusCode::CommitRolledBack;
        break;
    case CommitOutcome::NotRolledBack:
        status.code = StatusCode::NotRolledBack;
        break;
    case CommitOutcome::Undone:
        status.code = StatusCode::Undone;
        break;
    case CommitOutcome::JournalLeft:
        status.code = StatusCode::JournalLeft;
        break;
    }
    return status;
}

// The directory's first segment, and the blocks that a floppy or a partition gives the volume.
std::uint64_t planBlocksOf(const Medium& medium, const VolumeDirectory& directory)
{
    std::uint64_t blocks = medium.volumeBlocks;
    if (medium.order == SectorOrder::Logical && directory.segmentCount > 0) {
        // A short image in block order: the volume is as large as its directory says.
        const VolumeSegment& last = directory.segments[directory.segmentCount - 1];
        if (last.endBlock > blocks)
            blocks = last.endBlock;
    }
    // Never past the last block that the volume can have, whatever its empty areas say.
    return std::min(blocks, mostVolumeBlocks(medium));
}

} // namespace

struct Volume::Session {
    VolumeStores stores;
    Access access = Access::Read;
    MediumRequest request = AnyMedium;
    std::vector<Status> notes;
    JournalFound found;  // a journal read around, which the image read must keep
    std::unique_ptr<VolumeChange> change = std::make_unique<VolumeChange>();
    bool planned = false;  // the plan holds the directory

    // Each directory entry's id, by its index; and each id with its index, in the order of the ids.
    std::vector<EntryId> ids;
    std::vector<std::pair<EntryId, int>> byId;
    EntryId nextId = 1;

    // The changes planned since the last commit.
    bool freesAny = false;  // a file of the plan is marked freedLater
    std::vector<std::vector<std::uint8_t>> kept;  // the session's own bytes: converted text, last blocks
    bool changed = false;
    bool alone = false;  // squeeze or overwrites: a change of their own
    bool overwrites = false;  // of them, overwrites, of which a change may hold several
    bool elsewhere = false;  // another program changed the image: nothing more is written
    std::uint64_t knownSize = 0;  // the image file's length as last read or written
    std::unique_ptr<DirectoryPlan> scratch;
    // Each change planned and each replan makes a new plan, and starts the pending files over.
    std::uint64_t planNumber = 0;
    struct Pending {
        std::unique_ptr<DirectoryPlan> plan;  // what is planned, and the files entered after it
        std::uint64_t planNumber = 0;         // of the plan that it was made from
        std::size_t count = 0;
        bool fits = true;
        bool canSplit = false;
        bool anyArea = false;
        std::uint32_t largestArea = 0;
    } pending;
    bool pendingCurrent() const
    {
        return pending.plan != nullptr && pending.planNumber == planNumber;
    }
    // The names that the plan's entries may have, every kind of entry's (an empty area is
    // brought back under its own), and more: a name not among them is no file's, so that a new
    // name needs no look through the plan. Learnt when first asked after the plan is made, and
    // added to as entries take names.
    std::unordered_set<std::uint64_t> names;
    bool namesKnown = false;
    // Where each id's entry is in the plan, in the order of the ids (an id is never on two
    // entries). A place is checked as it is looked up, since entering or removing an entry
    // moves those after it; while placesWhole, every entry of the plan is here, so that an id
    // not here is on none.
    mutable std::vector<std::pair<EntryId, EntryPlace>> places;
    mutable bool placesWhole = false;
    void planMoved() { placesWhole = false; }
    void learnPlaces() const;

    VolumeChange& c() { return *change; }
    const VolumeChange& c() const { return *change; }

    Status begin(const OpenRequest& request);
    void reread();
    int segmentPlaces() const;
    void readSegmentPlaces();
    void assignIds(bool fromPlan);
    void replan();
    bool placeOf(EntryId id, EntryPlace& place) const;
    void notePlace(EntryId id, EntryPlace place);
    void freeLater(PlannedEntry& entry)
    {
        entry.freedLater = true;
        freesAny = true;
    }
    EntryId fileNamed(const Rad50Word (&name)[2], Rad50Word type, EntryId except);
    void learnNames();
    void noteName(const Rad50Word (&name)[2], Rad50Word type)
    {
        if (namesKnown)
            names.insert(nameKeyOf(name[0], name[1], type));
    }
    Status refuseChange();
    void forget();
    bool dataGoesToFreeBlocks() const;
    const PlannedEntry* nameTakenTwice() const;
};

Volume::Volume() : session_(std::make_unique<Session>()) {}
Volume::~Volume() = default;

namespace {

// Rolls back a change that a crash cut short, as a writer opens the image: notes for what was
// done, a status for what could not be.
Status recoverStores(VolumeChange& change, const char* journalName, std::vector<Status>& notes)
{
    auto journalStatus = [&](StatusCode code, int error, std::string text = std::string()) {
        Status status = statusOf(code, error);
        status.path = journalName;
        status.text = std::move(text);
        return status;
    };
    change.recovery = recoverJournal(change.file, change.journal);
    const RecoveryResult& result = change.recovery;
    switch (result.outcome) {
    case Recovery::NoJournal:
        break;
    case Recovery::RolledBack:
        notes.push_back(journalStatus(StatusCode::RolledBack, 0));
        break;
    case Recovery::TornRemoved:
        notes.push_back(journalStatus(StatusCode::TornRemoved, 0));
        break;
    case Recovery::Finished:
        notes.push_back(journalStatus(StatusCode::MadeJournalRemoved, 0));
        break;
    case Recovery::Refused:
        return journalStatus(StatusCode::JournalRefused, result.error,
                             describeJournalRefusal(result.found, result.error, journalName));
    case Recovery::RollBackFailed:
        return journalStatus(StatusCode::RollBackFailed, result.error);
    case Recovery::RemoveFailed:
        return journalStatus(StatusCode::RemoveFailed, result.error);
    case Recovery::TornNotRemoved:
        return journalStatus(StatusCode::TornNotRemoved, result.error);
    case Recovery::FinishedNotRemoved:
        return journalStatus(StatusCode::MadeNotRemoved, result.error);
    }
    return Status{};
}

} // namespace

Status Volume::replaceImage(const VolumeStores& stores, const std::vector<std::uint8_t>& bytes, std::vector<Status>& notes)
{
    auto change = std::make_unique<VolumeChange>();
    change->file = stores.file;
    currentImageSize(change->file, change->file.size);
    change->journal = stores.journal;
    change->identity = stores.identity;
    const char* journalName = stores.journalName != nullptr ? stores.journalName : "";
    if (Status status = recoverStores(*change, journalName, notes); !status.ok())
        return status;
    currentImageSize(change->file, change->file.size);
    change->sizeBefore = change->file.size;
    change->writesDirectory = false;
    change->wholeFile = &bytes;
    return commitStatus(commitChange(*change), journalName);
}

Status Volume::open(const VolumeStores& stores, const OpenRequest& request, std::unique_ptr<Volume>& volume,
                    std::vector<Status>* notes)
{
    std::unique_ptr<Volume> made(new Volume());
    Session& session = *made->session_;
    session.stores = stores;
    session.access = request.access;
    session.request = request.medium;
    const Status status = session.begin(request);
    if (notes != nullptr)
        *notes = session.notes;
    if (status.ok())
        volume = std::move(made);
    return status;
}

// Recovery or the journal read around, the medium, the directory and, for a change, the plan.
Status Volume::Session::begin(const OpenRequest& open)
{
    VolumeChange& ch = c();
    // The image's length as it is now, where the store can tell.
    currentImageSize(stores.file, stores.file.size);
    ch.file = stores.file;
    ch.journal = stores.journal;
    ch.identity = stores.identity;
    const char* journalName = stores.journalName != nullptr ? stores.journalName : "";
    auto journalStatus = [&](StatusCode code, int error, std::string text = std::string()) {
        Status status = statusOf(code, error);
        status.path = journalName;
        status.text = std::move(text);
        return status;
    };
    if (access == Access::Change || access == Access::Repair) {
        if (Status status = recoverStores(ch, journalName, notes); !status.ok())
            return status;
    } else {
        // A change that a crash cut short is read around: its journal's old blocks laid over
        // the image in memory, so that the volume reads as it was before it. Nothing is
        // written, nothing removed; what cannot be told to belong is refused.
        examineJournal(ch.file, ch.journal, found);
        switch (found.state) {
        case JournalState::None:
            break;
        case JournalState::Whole:
            notes.push_back(journalStatus(StatusCode::ReadAroundJournal, 0));
            ch.file = imageBeforeJournal(found);
            break;
        case JournalState::Torn:
            notes.push_back(journalStatus(StatusCode::TornJournalLeft, 0));
            break;
        case JournalState::Finished:
            notes.push_back(journalStatus(StatusCode::MadeJournalLeft, 0));
            break;
        case JournalState::NotBelonging:
        case JournalState::NotAJournal:
            notes.push_back(journalStatus(StatusCode::JournalNotBelonging, found.error,
                                          describeJournalRefusal(found.state, found.error, journalName)));
            break;
        case JournalState::Unreadable:
        case JournalState::OtherVersion:
        case JournalState::PieceOutside:
            return journalStatus(StatusCode::HalfChanged, found.error,
                                 describeJournalRefusal(found.state, found.error, journalName));
        }
    }
    ch.sizeBefore = ch.file.size;
    ch.data.clear();
    ch.moves.clear();
    ch.overwrites.clear();
    const MediumFailure failure = openMedium(ch.file, request, ch.medium, ch.directory);
    if (failure != MediumFailure::None)
        return mediumStatus(failure, ch.medium, request);
    const VolumeSummary& summary = ch.directory.summary;
    const bool needsDirectory = open.needsDirectory || access == Access::Change || access == Access::Plan;
    if (needsDirectory && !rt11vol::holdsDirectory(ch.directory)) {
        if (!summary.firstSegmentRead)
            return statusOf(summary.readFailed ? StatusCode::FirstSegmentUnreadable : StatusCode::NoFirstSegment);
        // Neither a directory nor a home block of RT-11's: some other file.
        Status status = statusOf(ch.medium.homeBlockSaysRt11 ? StatusCode::BadSegmentsAllocated : StatusCode::NotAnImage);
        status.numbers[0] = summary.segmentsAllocated;
        return status;
    }
    if (access != Access::Read) {
        ch.writesDirectory = access != Access::Repair;
        if (!canWriteInPlace(ch.medium)) {
            Status status = statusOf(StatusCode::InContainer);
            status.name = containerName(ch.medium.containers[ch.medium.containerCount - 1]);
            return status;
        }
        if (access != Access::Repair && checkVolume(ch.medium, ch.directory, nullptr, nullptr) > 0)
            return statusOf(StatusCode::HasProblems);
    }
    planned = rt11vol::holdsDirectory(ch.directory) &&
              planOf(ch.directory, planBlocksOf(ch.medium, ch.directory), ch.plan);
    if ((access == Access::Change || access == Access::Plan) && !planned)
        return statusOf(StatusCode::NotWhole);
    readSegmentPlaces();
    currentImageSize(stores.file, knownSize);
    assignIds(false);
    replan();
    return Status{};
}

// Ids for the directory's entries: new ones after opening, those of the plan's entries after a
// commit, whose directory is the plan encoded, entry for entry.
void Volume::Session::assignIds(bool fromPlan)
{
    const VolumeDirectory& directory = c().directory;
    const DirectoryPlan& plan = c().plan;
    ids.assign(std::size_t(directory.entryCount), NoEntry);
    int at = 0;
    if (fromPlan)
        for (int k = 0; k < plan.segmentCount; ++k)
            for (int slot = 0; slot < plan.segments[k].count && at < directory.entryCount; ++slot)
                ids[std::size_t(at++)] = plan.segments[k].entries[slot].id;
    auto byIdOrder = [&] {
        byId.clear();
        byId.reserve(std::size_t(directory.entryCount));
        for (int i = 0; i < directory.entryCount; ++i)
            if (ids[std::size_t(i)] != NoEntry)
                byId.emplace_back(ids[std::size_t(i)], i);
        if (!std::is_sorted(byId.begin(), byId.end()))
            std::sort(byId.begin(), byId.end());
    };
    // Of entries that have the same id, the first keeps it.
    if (fromPlan) {
        byIdOrder();
        for (std::size_t k = 1; k < byId.size(); ++k)
            if (byId[k].first == byId[k - 1].first)
                ids[std::size_t(byId[k].second)] = NoEntry;
    }
    for (EntryId& id : ids)
        if (id == NoEntry)
            id = nextId++;
    byIdOrder();
}

// The plan made anew of the directory, each entry read known by its id.
void Volume::Session::replan()
{
    VolumeChange& ch = c();
    ++planNumber;
    planMoved();
    if (!planned)
        return;
    planned = planOf(ch.directory, planBlocksOf(ch.medium, ch.directory), ch.plan);
    namesKnown = false;
    std::vector<EntryPlace> read;
    placesOfReadEntries(ch.plan, ch.directory, read);
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i].chainIndex >= 0)
            entryAt(ch.plan, read[i]).id = ids[i];
}

// After a commit, whether or not it was made: the directory and the sizes read again from the
// image, the plan made of them, and nothing planned.
void Volume::Session::reread()
{
    VolumeChange& ch = c();
    std::uint64_t size = ch.file.size;
    currentImageSize(stores.file, size);
    ch.file.size = size;
    followFileSize(ch.medium, size);
    readVolumeDirectory(ch.medium.volume, ch.directory);
    ch.sizeBefore = size;
    knownSize = size;
    readSegmentPlaces();
}

// The places of the segments that a change may write: those allocated, or for a repair,
// wherever a segment can be. A reader needs none.
int Volume::Session::segmentPlaces() const
{
    if (access == Access::Read)
        return 0;
    if (access == Access::Repair)
        return MaxSegments;
    return std::min<int>(c().directory.summary.segmentsAllocated, MaxSegments);
}

void Volume::Session::readSegmentPlaces()
{
    VolumeChange& ch = c();
    std::memset(ch.segmentBytes, 0, sizeof ch.segmentBytes);
    for (int number = 1; number <= segmentPlaces(); ++number)
        readBlocks(ch.medium.volume, std::uint32_t(segmentBlock(number)), SegmentBlocks, ch.segmentBytes[number - 1]);
}

void Volume::Session::forget()
{
    VolumeChange& ch = c();
    ch.data.clear();
    ch.moves.clear();
    ch.overwrites.clear();
    freesAny = false;
    kept.clear();
    changed = false;
    alone = false;
    overwrites = false;
}

namespace {

bool idBefore(const std::pair<EntryId, EntryPlace>& a, const std::pair<EntryId, EntryPlace>& b) { return a.first < b.first; }

} // namespace

void Volume::Session::learnPlaces() const
{
    const DirectoryPlan& plan = c().plan;
    places.clear();
    for (int k = 0; k < plan.segmentCount; ++k)
        for (int slot = 0; slot < plan.segments[k].count; ++slot)
            if (plan.segments[k].entries[slot].id != NoEntry)
                places.emplace_back(plan.segments[k].entries[slot].id, EntryPlace{k, slot});
    // In chain order, which a stable sort keeps among equal ids: the first is the one looked up.
    if (!std::is_sorted(places.begin(), places.end(), idBefore))
        std::stable_sort(places.begin(), places.end(), idBefore);
    placesWhole = true;
}

// The place of an entry just entered, whose id is new.
void Volume::Session::notePlace(EntryId id, EntryPlace place)
{
    const std::pair<EntryId, EntryPlace> noted{id, place};
    if (places.empty() || places.back().first < id) {  // ids are handed out in order
        places.push_back(noted);
        return;
    }
    auto at = std::lower_bound(places.begin(), places.end(), noted, idBefore);
    if (at != places.end() && at->first == id)
        at->second = place;
    else
        places.insert(at, noted);
}

bool Volume::Session::placeOf(EntryId id, EntryPlace& place) const
{
    if (id == NoEntry)
        return false;
    const DirectoryPlan& plan = c().plan;
    auto holds = [&](EntryPlace at) {
        return at.chainIndex < plan.segmentCount && at.slot < plan.segments[at.chainIndex].count &&
               entryAt(plan, at).id == id;
    };
    auto look = [&] {
        const auto at = std::lower_bound(places.begin(), places.end(), std::make_pair(id, EntryPlace{-1, -1}), idBefore);
        return at != places.end() && at->first == id ? at : places.end();
    };
    // The entry entered last has the highest id, and is looked up most.
    if (!places.empty() && places.back().first == id && holds(places.back().second)) {
        place = places.back().second;
        return true;
    }
    auto known = look();
    if (known != places.end() && holds(known->second)) {
        place = known->second;
        return true;
    }
    if (placesWhole && known == places.end())
        return false;
    learnPlaces();
    known = look();
    if (known == places.end())
        return false;
    place = known->second;
    return true;
}

void Volume::Session::learnNames()
{
    const DirectoryPlan& plan = c().plan;
    names.clear();
    for (int k = 0; k < plan.segmentCount; ++k)
        for (int slot = 0; slot < plan.segments[k].count; ++slot) {
            const PlannedEntry& entry = plan.segments[k].entries[slot];
            names.insert(nameKeyOf(entry.name[0], entry.name[1], entry.type));
        }
    namesKnown = true;
}

// The file of the name as the plan has it, one that no change frees, but the one excepted.
EntryId Volume::Session::fileNamed(const Rad50Word (&name)[2], Rad50Word type, EntryId except)
{
    if (!namesKnown)
        learnNames();
    if (names.count(nameKeyOf(name[0], name[1], type)) == 0)
        return NoEntry;
    const DirectoryPlan& plan = c().plan;
    for (int k = 0; k < plan.segmentCount; ++k)
        for (int slot = 0; slot < plan.segments[k].count; ++slot) {
            const PlannedEntry& entry = plan.segments[k].entries[slot];
            if (isFile(entry) && sameName(entry, name, type) && entry.id != except && !entry.freedLater)
                return entry.id;
        }
    return NoEntry;
}

// Before each change planned: what it may change is weighed anew (the pending files too).
Status Volume::Session::refuseChange()
{
    ++planNumber;
    if (access == Access::Read || access == Access::Repair || !planned)
        return statusOf(StatusCode::NotWritable);
    if (elsewhere)
        return statusOf(StatusCode::ChangedElsewhere);
    if (alone)
        return statusOf(StatusCode::OtherChangesFirst);
    return Status{};
}

// Whether every data write lies in blocks that no entry but an empty or tentative one held,
// and fills exactly a file that the change enters: nothing that stays is written over.
bool Volume::Session::dataGoesToFreeBlocks() const
{
    const VolumeChange& ch = c();
    if (ch.data.empty())
        return true;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> free;  // start and end, merged
    for (const VolumeEntry& entry : entriesOf(ch.directory)) {
        if (entry.kind != EntryKind::Empty && entry.kind != EntryKind::Tentative)
            continue;
        const std::uint32_t end = entry.startBlock + entry.length;
        if (!free.empty() && free.back().second == entry.startBlock)
            free.back().second = end;
        else
            free.emplace_back(entry.startBlock, end);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entered;
    const DirectoryPlan& plan = ch.plan;
    for (int k = 0; k < plan.segmentCount; ++k)
        for (int slot = 0; slot < plan.segments[k].count; ++slot) {
            const PlannedEntry& entry = plan.segments[k].entries[slot];
            if (isFile(entry) && entry.fromSegment < 0) {
                const std::uint32_t start = startOf(plan, EntryPlace{k, slot});
                entered.emplace_back(start, start + entry.length);
            }
        }
    // Neither the free areas nor the files entered overlap: the one that can hold a write is
    // the last that starts at or before it.
    using Run = std::pair<std::uint32_t, std::uint32_t>;
    auto holds = [](const std::vector<Run>& runs, std::uint32_t start, std::uint32_t end) {
        auto after = std::upper_bound(runs.begin(), runs.end(), Run{start, ~std::uint32_t(0)});
        return after != runs.begin() && end <= std::prev(after)->second;
    };
    std::sort(free.begin(), free.end());
    std::sort(entered.begin(), entered.end());
    for (const DataWrite& write : ch.data)
        if (!holds(free, write.block, write.block + write.blocks) || !holds(entered, write.block, write.block + write.blocks))
            return false;
    return true;
}

// A file of the plan whose name an earlier file has too, or null: a change never leaves two,
// but for files over bad blocks, which RT-11 itself names FILE.BAD, each.
const PlannedEntry* Volume::Session::nameTakenTwice() const
{
    const DirectoryPlan& plan = c().plan;
    std::unordered_map<std::uint64_t, int> seen;
    for (int k = 0; k < plan.segmentCount; ++k)
        for (int slot = 0; slot < plan.segments[k].count; ++slot) {
            const PlannedEntry& entry = plan.segments[k].entries[slot];
            if (!isFile(entry) || entry.type == BadType)
                continue;
            if (!seen.emplace(nameKeyOf(entry.name[0], entry.name[1], entry.type), 0).second)
                return &entry;
        }
    return nullptr;
}

// ---- Looking ----

const Medium& Volume::medium() const { return session_->c().medium; }
Access Volume::access() const { return session_->access; }
const std::vector<Status>& Volume::notes() const { return session_->notes; }
const VolumeSummary& Volume::summary() const { return session_->c().directory.summary; }
EntryRange Volume::entries() const { return entriesOf(session_->c().directory); }
std::size_t Volume::entryCount() const { return std::size_t(session_->c().directory.entryCount); }
bool Volume::holdsDirectory() const { return rt11vol::holdsDirectory(session_->c().directory); }

const VolumeSegment* Volume::segments(int& count) const
{
    count = session_->c().directory.segmentCount;
    return session_->c().directory.segments;
}

const Problem* Volume::problems(int& count) const
{
    count = session_->c().directory.problemCount;
    return session_->c().directory.problems;
}

const VolumeEntry* Volume::entry(EntryId id) const
{
    const std::vector<std::pair<EntryId, int>>& byId = session_->byId;
    const auto found = std::lower_bound(byId.begin(), byId.end(), std::make_pair(id, -1));
    return found != byId.end() && found->first == id ? &session_->c().directory.entries[found->second] : nullptr;
}

EntryId Volume::idOf(const VolumeEntry& entry) const
{
    const VolumeDirectory& directory = session_->c().directory;
    const std::ptrdiff_t index = &entry - directory.entries;
    if (index < 0 || index >= directory.entryCount)
        return NoEntry;
    return session_->ids[std::size_t(index)];
}

EntryId Volume::find(const Rad50Word (&name)[2], Rad50Word type) const
{
    for (const VolumeEntry& entry : entries())
        if (entry.kind == EntryKind::Permanent && sameName(entry, name, type))
            return idOf(entry);
    return NoEntry;
}

EntryId Volume::find(const char* name) const
{
    Rad50Word words[2] = {0, 0};
    Rad50Word type = 0;
    return parseFileName(name, words, type) ? find(words, type) : NoEntry;
}

Totals Volume::totals() const
{
    Totals totals{0, 0, 0};
    for (const VolumeEntry& entry : entries()) {
        if (entry.kind == EntryKind::Permanent) {
            ++totals.files;
            totals.usedBlocks += entry.length;
        } else if (entry.kind == EntryKind::Empty || entry.kind == EntryKind::Tentative) {
            // A tentative file that a write left is free space, as RT-11 counts it.
            totals.freeBlocks += entry.length;
        }
    }
    return totals;
}

int Volume::check(FindingVisitor visit, void* context) const
{
    return checkVolume(session_->c().medium, session_->c().directory, visit, context);
}

Status Volume::read(EntryId id, bool text, std::vector<std::uint8_t>& bytes) const
{
    const VolumeEntry* found = entry(id);
    if (found == nullptr)
        return statusOf(StatusCode::NoSuchEntry);
    bytes.assign(std::size_t(found->length) * BlockSize, 0);
    Status status;
    // Block by block past one that cannot be read, which stays zeros.
    for (std::uint32_t block = 0; block < found->length;) {
        const Transfer read = readBlocks(medium().volume, found->startBlock + block, found->length - block,
                                         bytes.data() + std::size_t(block) * BlockSize);
        const auto whole = std::uint32_t(read.bytes / std::size_t(BlockSize));
        if (block + whole >= found->length)
            break;
        std::memset(bytes.data() + std::size_t(block + whole) * BlockSize, 0,
                    std::size_t(found->length - block - whole) * BlockSize);
        if (read.error != 0 && status.ok()) {
            status = statusOf(StatusCode::ReadFailed, read.error);
            status.text = errorWords(read.error);
            nameStatus(status, *found);
        }
        block += whole + 1;
    }
    if (text)
        fromRt11Text(bytes);
    return status;
}

// ---- Changing ----

Status Volume::add(const NewFile& file, ChangePolicy policy, EntryId* made)
{
    Session& session = *session_;
    if (Status refused = session.refuseChange(); !refused.ok())
        return refused;
    const DirectoryEntry words{Permanent, {file.name[0], file.name[1]}, file.type, 0, 0, file.date};
    const std::uint8_t* bytes = file.bytes;
    std::size_t size = file.size;
    if (file.text) {
        session.kept.push_back(asRt11Text(file.bytes, file.size));
        bytes = session.kept.back().data();
        size = session.kept.back().size();
    }
    if (size > MostFileBytes) {
        Status status = statusOf(StatusCode::TooLarge);
        nameStatus(status, words);
        return status;
    }
    DirectoryPlan& plan = session.c().plan;
    // A file that this change enters already is given twice; one on the volume is replaced.
    const EntryId existing = policy.lateNameCheck ? NoEntry : session.fileNamed(words.name, words.type, NoEntry);
    EntryPlace old{-1, -1};
    if (existing != NoEntry && session.placeOf(existing, old)) {
        Status status;
        nameStatus(status, words);
        if (entryAt(plan, old).fromSegment < 0) {
            status.code = StatusCode::GivenTwice;
            return status;
        }
        if (!policy.replace) {
            status.code = StatusCode::Exists;
            return status;
        }
        if ((entryAt(plan, old).status & ProtectedBit) != 0 && !policy.force) {
            status.code = StatusCode::Protected;
            return status;
        }
    }
    PlannedEntry entry = newEntry(words);
    entry.status = static_cast<std::uint16_t>(Permanent | (file.isProtected ? ProtectedBit : 0));
    entry.length = blocksOf(size);
    entry.id = session.nextId++;
    // The old copy is freed by the commit, after the new one is written: data go only to
    // blocks that are free before and after. Marked now, as entering moves the entries.
    const bool replaces = old.chainIndex >= 0;
    if (replaces)
        entryAt(plan, old).freedLater = true;
    EntryPlace place{-1, -1};
    const PlanResult entered = planEnter(plan, entry, place);
    if (entered != PlanResult::Done && replaces)
        entryAt(plan, old).freedLater = false;  // a plan that a file does not fit is as it was
    switch (entered) {
    case PlanResult::Done:
        break;
    case PlanResult::NoRoom: {
        Status status = statusOf(StatusCode::NoRoom);
        nameStatus(status, words);
        status.numbers[0] = entry.length;
        status.numbers[1] = largestEmpty(plan);
        status.numbers[2] = emptyBlocks(plan);
        return status;
    }
    case PlanResult::DirectoryFull: {
        Status status = statusOf(StatusCode::DirectoryFull);
        nameStatus(status, words);
        status.numbers[0] = plan.segmentsAllocated;
        return status;
    }
    }
    session.noteName(words.name, words.type);
    // It moved the entries after it in its segment, or split the segment.
    session.planMoved();
    session.notePlace(entry.id, place);
    // The data: whole blocks from the caller's bytes, the last part block from a copy padded
    // with zeros (NULs, for text).
    const std::uint32_t start = startOf(plan, place);
    const auto whole = std::uint32_t(size / std::size_t(BlockSize));
    if (whole > 0)
        session.c().data.push_back(DataWrite{start, whole, bytes});
    if (size % std::size_t(BlockSize) != 0) {
        std::vector<std::uint8_t> last(std::size_t(BlockSize), 0);
        std::memcpy(last.data(), bytes + std::size_t(whole) * BlockSize, size % std::size_t(BlockSize));
        session.kept.push_back(std::move(last));
        session.c().data.push_back(DataWrite{start + whole, 1, session.kept.back().data()});
    }
    if (replaces)
        session.freesAny = true;
    session.changed = true;
    if (made != nullptr)
        *made = entry.id;
    return Status{};
}

Status Volume::remove(EntryId id, ChangePolicy policy)
{
    Session& session = *session_;
    if (Status refused = session.refuseChange(); !refused.ok())
        return refused;
    EntryPlace place{-1, -1};
    if (!session.placeOf(id, place) || !isFile(entryAt(session.c().plan, place)) ||
        entryAt(session.c().plan, place).freedLater)
        return statusOf(StatusCode::NoSuchEntry);
    const PlannedEntry& entry = entryAt(session.c().plan, place);
    if ((entry.status & ProtectedBit) != 0 && !policy.force) {
        Status status = statusOf(StatusCode::Protected);
        nameStatus(status, entry);
        return status;
    }
    session.changed = true;
    if (entry.fromSegment >= 0) {
        session.freeLater(entryAt(session.c().plan, place));
        return Status{};
    }
    // A file that this change enters goes from the plan at once, and its data with it: none
    // of its blocks is written.
    const std::uint32_t start = startOf(session.c().plan, place);
    const std::uint32_t end = start + entry.length;
    std::vector<DataWrite>& data = session.c().data;
    data.erase(std::remove_if(data.begin(), data.end(),
                              [&](const DataWrite& write) { return write.block >= start && write.block < end; }),
               data.end());
    planRemove(session.c().plan, place);
    session.planMoved();
    return Status{};
}

Status Volume::rename(EntryId id, const Rad50Word (&name)[2], Rad50Word type, ChangePolicy policy)
{
    Session& session = *session_;
    if (Status refused = session.refuseChange(); !refused.ok())
        return refused;
    DirectoryPlan& plan = session.c().plan;
    EntryPlace place{-1, -1};
    if (!session.placeOf(id, place) || !isFile(entryAt(plan, place)) || entryAt(plan, place).freedLater)
        return statusOf(StatusCode::NoSuchEntry);
    const EntryId target = policy.lateNameCheck ? NoEntry : session.fileNamed(name, type, id);
    EntryPlace there{-1, -1};
    if (target != NoEntry && session.placeOf(target, there)) {
        Status status;
        nameStatus(status, DirectoryEntry{Permanent, {name[0], name[1]}, type, 0, 0, 0});
        if (!policy.replace) {
            status.code = StatusCode::Exists;
            return status;
        }
        if ((entryAt(plan, there).status & ProtectedBit) != 0 && !policy.force) {
            status.code = StatusCode::Protected;
            return status;
        }
        session.freeLater(entryAt(plan, there));
    }
    PlannedEntry& entry = entryAt(plan, place);
    entry.name[0] = name[0];
    entry.name[1] = name[1];
    entry.type = type;
    session.noteName(name, type);
    session.changed = true;
    return Status{};
}

Status Volume::protect(EntryId id, bool isProtected)
{
    Session& session = *session_;
    if (Status refused = session.refuseChange(); !refused.ok())
        return refused;
    EntryPlace place{-1, -1};
    if (!session.placeOf(id, place) || !isFile(entryAt(session.c().plan, place)))
        return statusOf(StatusCode::NoSuchEntry);
    PlannedEntry& entry = entryAt(session.c().plan, place);
    entry.status = static_cast<std::uint16_t>(isProtected ? entry.status | ProtectedBit : entry.status & ~ProtectedBit);
    session.changed = true;
    return Status{};
}

Status Volume::setDate(EntryId id, DateWord date)
{
    Session& session = *session_;
    if (Status refused = session.refuseChange(); !refused.ok())
        return refused;
    EntryPlace place{-1, -1};
    if (!session.placeOf(id, place) || !isFile(entryAt(session.c().plan, place)))
        return statusOf(StatusCode::NoSuchEntry);
    entryAt(session.c().plan, place).date = date;
    session.changed = true;
    return Status{};
}

Status Volume::restore(EntryId id)
{
    Session& session = *session_;
    if (Status refused = session.refuseChange(); !refused.ok())
        return refused;
    DirectoryPlan& plan = session.c().plan;
    EntryPlace place{-1, -1};
    const VolumeEntry* read = entry(id);
    if (read == nullptr || !isDeletedFile(*read) || !session.placeOf(id, place) ||
        kindOf(entryAt(plan, place).status) != EntryKind::Empty)
        return statusOf(StatusCode::NotDeleted);
    const PlannedEntry& deleted = entryAt(plan, place);
    // A file past the image's end would come back as zeros, and check would find it.
    const std::uint64_t imageBlocks = medium().volume.size / BlockSize;
    if (read->startBlock + std::uint64_t(read->length) > imageBlocks) {
        Status status = statusOf(StatusCode::DeletedPastEnd);
        nameStatus(status, deleted);
        status.numbers[0] = imageBlocks;
        return status;
    }
    const EntryId other = session.fileNamed(deleted.name, deleted.type, id);
    if (other != NoEntry) {
        Status status;
        nameStatus(status, deleted);
        // A file of the name that was an empty area when read is one this change brings back.
        const VolumeEntry* was = entry(other);
        status.code = was != nullptr && was->kind == EntryKind::Empty ? StatusCode::GivenTwice : StatusCode::Exists;
        return status;
    }
    planRestore(plan, place);
    session.changed = true;
    return Status{};
}

Status Volume::squeeze(std::vector<BlockMove>* moves)
{
    Session& session = *session_;
    if (Status refused = session.refuseChange(); !refused.ok())
        return refused;
    if (session.changed)
        return statusOf(StatusCode::OtherChangesFirst);
    planSqueeze(session.c().plan, session.c().moves);
    // It renames the BAD files, and moves every entry.
    session.namesKnown = false;
    session.planMoved();
    if (moves != nullptr)
        *moves = session.c().moves;
    session.changed = session.alone = true;
    return Status{};
}

Status Volume::overwrite(std::uint32_t block, std::uint32_t count, const std::uint8_t* bytes)
{
    Session& session = *session_;
    if (session.access == Access::Read || (!session.planned && session.access != Access::Repair))
        return statusOf(StatusCode::NotWritable);
    if (session.elsewhere)
        return statusOf(StatusCode::ChangedElsewhere);
    if (session.changed && !session.overwrites && session.access != Access::Repair)
        return statusOf(StatusCode::OtherChangesFirst);
    session.c().overwrites.push_back(DataWrite{block, count, bytes});
    session.changed = session.alone = session.overwrites = true;
    return Status{};
}

const std::uint8_t* Volume::keep(const std::uint8_t* bytes, std::size_t count)
{
    session_->kept.emplace_back(bytes, bytes + count);
    return session_->kept.back().data();
}

Room Volume::room() const
{
    const DirectoryPlan& plan = session_->c().plan;
    if (!session_->planned)
        return Room{medium().volumeBlocks, 0, 0, 0};
    return Room{plan.volumeBlocks, emptyBlocks(plan), largestEmpty(plan), roomForEntries(plan)};
}

bool Volume::wouldFit(const std::vector<std::uint16_t>& blocks, const std::vector<EntryId>& freed, std::size_t* failed,
                      Room* after) const
{
    Session& session = *session_;
    if (!session.planned)
        return false;
    if (session.scratch == nullptr)
        session.scratch = std::make_unique<DirectoryPlan>();
    DirectoryPlan& plan = *session.scratch;
    plan = session.c().plan;
    auto roomLeft = [&] {
        if (after != nullptr)
            *after = Room{plan.volumeBlocks, emptyBlocks(plan), largestEmpty(plan), roomForEntries(plan)};
    };
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EntryPlace place{-1, -1};
        PlannedEntry file = newEntry(DirectoryEntry{Permanent, {0, 0}, 0, blocks[i], 0, 0});
        if (planEnter(plan, file, place) != PlanResult::Done) {
            if (failed != nullptr)
                *failed = i;
            roomLeft();
            return false;
        }
    }
    // What is freed is freed after every file has its blocks.
    std::vector<EntryPlace> places;
    for (EntryId id : freed)
        for (int k = 0; k < plan.segmentCount; ++k)
            for (int slot = 0; slot < plan.segments[k].count; ++slot)
                if (plan.segments[k].entries[slot].id == id && id != NoEntry)
                    places.push_back(EntryPlace{k, slot});
    planRemoveAll(plan, places);
    roomLeft();
    return true;
}

std::size_t Volume::pendingCount() const { return session_->pendingCurrent() ? session_->pending.count : 0; }

void Volume::clearPending()
{
    Session::Pending& pending = session_->pending;
    pending.count = 0;
    pending.fits = true;
    if (pending.plan != nullptr)
        pending.planNumber = 0;
}

bool Volume::enterPending(std::uint16_t blocks)
{
    Session& session = *session_;
    Session::Pending& pending = session.pending;
    if (!session.planned)
        return false;
    if (!session.pendingCurrent()) {
        if (pending.plan == nullptr)
            pending.plan = std::make_unique<DirectoryPlan>();
        *pending.plan = session.c().plan;
        pending.planNumber = session.planNumber;
        pending.count = 0;
        pending.fits = true;
    }
    ++pending.count;
    if (pending.fits) {
        EntryPlace place{-1, -1};
        const PlannedEntry file = newEntry(DirectoryEntry{Permanent, {0, 0}, 0, blocks, 0, 0});
        pending.fits = planEnter(*pending.plan, file, place) == PlanResult::Done;
        pending.canSplit = segmentCanSplit(*pending.plan);
        pending.anyArea = largestFreeArea(*pending.plan, pending.largestArea);
    }
    return pending.fits;
}

bool Volume::fitsAfterPending(std::uint16_t blocks) const
{
    const Session& session = *session_;
    const Session::Pending& pending = session.pending;
    if (!session.planned)
        return false;
    if (!session.pendingCurrent() || pending.count == 0)
        return planWouldEnter(session.c().plan, blocks) == PlanResult::Done;
    if (!pending.fits)
        return false;
    // Where a full segment can split, the file fits as soon as a free area holds it.
    if (pending.canSplit)
        return pending.anyArea && blocks <= pending.largestArea;
    return planWouldEnter(*pending.plan, blocks) == PlanResult::Done;
}

Status Volume::roomFor(std::uint32_t blocks) const
{
    if (blocks > 65535)
        return statusOf(StatusCode::TooLarge);
    if (wouldFit({std::uint16_t(blocks)}))
        return Status{};
    const DirectoryPlan& plan = session_->c().plan;
    Status status;
    // A full directory is told by the area that would have held the file.
    const bool areaFits = largestEmpty(plan) >= blocks;
    status.code = areaFits ? StatusCode::DirectoryFull : StatusCode::NoRoom;
    status.numbers[0] = areaFits ? plan.segmentsAllocated : blocks;
    status.numbers[1] = largestEmpty(plan);
    status.numbers[2] = emptyBlocks(plan);
    return status;
}

bool Volume::hasChanges() const { return session_->changed; }

bool Volume::plannedStart(EntryId id, std::uint32_t& start) const
{
    EntryPlace place{-1, -1};
    if (!session_->planned || !session_->placeOf(id, place))
        return false;
    start = startOf(session_->c().plan, place);
    return true;
}

void Volume::discard()
{
    Session& session = *session_;
    session.forget();
    session.replan();
}

// ---- Committing ----

bool Volume::unchangedElsewhere() const
{
    const Session& session = *session_;
    const VolumeChange& ch = session.c();
    if (session.elsewhere)
        return false;
    std::uint64_t size = 0;
    if (currentImageSize(session.stores.file, size) == 0 && size != session.knownSize)
        return false;
    std::uint8_t now[SegmentBytes];
    for (int number = 1; number <= session.segmentPlaces(); ++number) {
        std::memset(now, 0, sizeof now);
        readBlocks(ch.medium.volume, std::uint32_t(segmentBlock(number)), SegmentBlocks, now);
        if (std::memcmp(now, ch.segmentBytes[number - 1], sizeof now) != 0)
            return false;
    }
    return true;
}

Status Volume::commit()
{
    Session& session = *session_;
    const bool repairs = session.access == Access::Repair;
    if (session.access != Access::Change && !repairs)
        return statusOf(session.access == Access::Plan ? StatusCode::Ok : StatusCode::NotWritable);
    if (!session.planned && !repairs)
        return statusOf(StatusCode::NotWritable);
    if (session.elsewhere)
        return statusOf(StatusCode::ChangedElsewhere);
    if (!session.changed)
        return Status{};
    if (!unchangedElsewhere()) {
        session.elsewhere = true;
        return statusOf(StatusCode::ChangedElsewhere);
    }
    VolumeChange& ch = session.c();
    // The files replaced, deleted or renamed over are freed last, once every new copy has its
    // blocks: no data go where a file still is until the change is on the disk.
    std::vector<EntryPlace> places;
    for (int k = 0; k < ch.plan.segmentCount && session.freesAny; ++k)
        for (int slot = 0; slot < ch.plan.segments[k].count; ++slot) {
            PlannedEntry& entry = ch.plan.segments[k].entries[slot];
            if (entry.freedLater) {
                // What is left is an empty area, no longer the file.
                entry.id = NoEntry;
                entry.freedLater = false;
                places.push_back(EntryPlace{k, slot});
            }
        }
    planRemoveAll(ch.plan, places);
    session.planMoved();
    Status status;
    // Overwrites bring their own directory blocks, which the repair that made them has checked;
    // the plan is still the directory they mend, with whatever names it held twice.
    const PlannedEntry* twice = session.overwrites ? nullptr : session.nameTakenTwice();
    if (twice != nullptr) {
        status = statusOf(StatusCode::Exists);
        nameStatus(status, *twice);
    } else if (!session.dataGoesToFreeBlocks()) {
        status = statusOf(StatusCode::BadData);
    } else {
        const char* journalName = session.stores.journalName != nullptr ? session.stores.journalName : "";
        status = commitStatus(commitChange(ch), journalName);
    }
    // The session goes on with the directory as the image now has it: the plan's own when the
    // change was made, the one before it when it was not.
    const bool made = status.ok();
    session.forget();
    session.reread();
    session.assignIds(made);
    session.replan();
    return status;
}

// ---- Text ----

// An LF that ends a line without a CR, which RT-11's text gives one.
static bool isBareLineFeed(std::uint8_t before, std::uint8_t byte) { return byte == '\n' && before != '\r'; }

std::vector<std::uint8_t> asRt11Text(const std::uint8_t* bytes, std::size_t size)
{
    std::vector<std::uint8_t> text;
    text.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
        if (isBareLineFeed(i == 0 ? 0 : bytes[i - 1], bytes[i]))
            text.push_back('\r');
        text.push_back(bytes[i]);
    }
    return text;
}

std::size_t bareLineFeedsIn(const std::uint8_t* bytes, std::size_t size, std::uint8_t before)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        count += isBareLineFeed(before, bytes[i]) ? 1 : 0;
        before = bytes[i];
    }
    return count;
}

void fromRt11Text(std::vector<std::uint8_t>& bytes)
{
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0)
        --end;
    if (end > 0 && bytes[end - 1] == 0x1a)
        --end;
    std::size_t out = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (bytes[i] == '\r' && i + 1 < end && bytes[i + 1] == '\n')
            continue;
        bytes[out++] = bytes[i];
    }
    bytes.resize(out);
}

} // namespace rt11vol
