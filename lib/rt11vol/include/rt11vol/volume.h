// SPDX-License-Identifier: MIT
// volume.h - a session on one RT-11 volume, for every program that holds an image: opened on
// the image's stores, looked at (the medium, the entries, what check finds, a file's bytes),
// changed (files added, removed, renamed, protected and dated, the volume squeezed or made
// bootable), and committed whole or not at all, as often as the caller likes, without being
// opened anew. The library allocates it; the caller holds a handle.
#ifndef RT11VOL_VOLUME_H
#define RT11VOL_VOLUME_H

#include <rt11vol/check.h>
#include <rt11vol/dates.h>
#include <rt11vol/directory.h>
#include <rt11vol/image.h>
#include <rt11vol/medium.h>
#include <rt11vol/names.h>
#include <rt11vol/status.h>
#include <rt11vol/stores.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rt11vol {

// What the session may do with the image.
enum class Access {
    Read,    // look only: a journal of a change that was cut short is read around, never used
    Plan,    // look, and plan changes that are never written (a dry run)
    Change,  // the caller holds the image's writer lock: recovery runs, and changes are written
    Repair,  // as Change, on a directory that check finds wrong or that cannot be read whole:
             //   only overwrites are planned, and they write the directory themselves
};

struct OpenRequest {
    MediumRequest medium;
    Access access;
    bool needsDirectory;  // a volume without an RT-11 directory is refused
};
constexpr OpenRequest ReadAnyVolume{AnyMedium, Access::Read, true};

// An entry, known across commits by an id that stays while the entry is there (a file that
// moves, is renamed or dated keeps it; a replaced file's new copy has a new one).
using EntryId = std::uint32_t;
constexpr EntryId NoEntry = 0;

// What a change may do to the files that are there.
struct ChangePolicy {
    bool replace;  // a file of the same name is replaced (add, rename)
    bool force;    // protected files are deleted and replaced all the same
    // The name is weighed against the other files' only by the commit, once every change of it
    // is made: files that swap names through one another (a mount's renames) pass, and two
    // files of one name are refused then.
    bool lateNameCheck = false;
};
constexpr ChangePolicy Refusing{false, false};

// A file to put on the volume: its name, its bytes (which stay the caller's, and must stay
// until the commit, unless text asks for them to be converted: then the session keeps its
// own copy), its date, its protection.
struct NewFile {
    Rad50Word name[2];
    Rad50Word type;
    const std::uint8_t* bytes;
    std::size_t size;
    DateWord date;        // 0: no date
    bool text;            // LF line ends become CR LF
    bool isProtected;
};

// The blocks and entries that are free, as the changes planned so far leave them.
struct Room {
    std::uint64_t volumeBlocks;
    std::uint32_t freeBlocks;    // the empty areas' together
    std::uint32_t largestArea;
    std::uint32_t freeEntries;   // more entries the directory takes
};

// A move of a file's data by squeeze.
struct BlockMove {
    std::uint32_t from;
    std::uint32_t to;
    std::uint32_t blocks;
};

// What the volume's entries add up to.
struct Totals {
    std::uint64_t files;
    std::uint64_t usedBlocks;
    std::uint64_t freeBlocks;  // a tentative entry that a write left counts as free, as RT-11 counts it
};

class Volume {
public:
    // Opens the volume in the stores' image: for a change, a journal that a crash left is
    // rolled back first. The session is made only when the status is Ok, or a refusal that
    // still leaves something to look at (a volume that check finds wrong, for a change). The
    // notes of opening (a journal rolled back or read around) are in notes().
    static Status open(const VolumeStores& stores, const OpenRequest& request, std::unique_ptr<Volume>& volume,
                       std::vector<Status>* notes = nullptr);
    ~Volume();

    // Makes the stores' image hold exactly bytes, whatever it held, all or nothing, through the
    // journal: a new volume made over an old one. The caller holds the writer lock. A journal
    // that a crash left is rolled back first; what that did goes to notes.
    static Status replaceImage(const VolumeStores& stores, const std::vector<std::uint8_t>& bytes,
                               std::vector<Status>& notes);

    // ---- Looking ----
    const Medium& medium() const;
    Access access() const;
    // What opening said on the way, each a note or a status that did not stop it.
    const std::vector<Status>& notes() const;
    const VolumeSummary& summary() const;
    EntryRange entries() const;  // every entry in chain order, as the directory is now
    std::size_t entryCount() const;
    const VolumeSegment* segments(int& count) const;
    const Problem* problems(int& count) const;
    // The entry of the id, or null.
    const VolumeEntry* entry(EntryId id) const;
    EntryId idOf(const VolumeEntry& entry) const;
    // The first permanent file of the name, in any letter case; NoEntry when there is none.
    EntryId find(const char* name) const;
    EntryId find(const Rad50Word (&name)[2], Rad50Word type) const;
    Totals totals() const;
    // Calls visit for each finding of check; returns how many are problems.
    int check(FindingVisitor visit, void* context) const;
    // Whether the volume has an RT-11 directory at all.
    bool holdsDirectory() const;
    // A file's bytes, whole blocks, or as text (CR LF as LF, trailing NULs and a ^Z gone).
    Status read(EntryId id, bool text, std::vector<std::uint8_t>& bytes) const;

    // ---- Changing: planned in memory; nothing reaches the image before commit ----
    // Adds the file into the smallest empty area that holds it. A file of its name is an
    // error (Exists) unless the policy replaces it: the new copy goes into free blocks, and the
    // old one is freed by the commit. made, when not null, gets the new entry's id.
    Status add(const NewFile& file, ChangePolicy policy, EntryId* made = nullptr);
    // Removes a file; its blocks are free once the change is committed.
    Status remove(EntryId id, ChangePolicy policy);
    // Renames a file; a protected file stays protected. A file of the new name is an error
    // unless the policy replaces it (and then never a protected one, unless forced).
    Status rename(EntryId id, const Rad50Word (&name)[2], Rad50Word type, ChangePolicy policy);
    Status protect(EntryId id, bool isProtected);
    // Brings back a deleted file: the empty area becomes the permanent file its name words
    // still name, over the blocks it covers. NotDeleted for an entry that is no deleted file;
    // Exists when a file on the volume has the name, GivenTwice when this change brings back
    // another of it.
    Status restore(EntryId id);
    Status setDate(EntryId id, DateWord date);
    // Moves every file down so that the free blocks are one area at the end; a change of its
    // own. The moves are what it planned.
    Status squeeze(std::vector<BlockMove>* moves = nullptr);
    // Writes count blocks from block on in place, journaled as the directory is (the boot
    // blocks); a change of its own. A repair may write several runs of blocks in one change.
    Status overwrite(std::uint32_t block, std::uint32_t count, const std::uint8_t* bytes);
    // Makes the volume bootable as RT-11's COPY/BOOT does: the handler's primary bootstrap into
    // block 0, the monitor's secondary one into blocks 2 to 5; a change of its own. The handler
    // is the file named, or null for the volume's device's (with X for a monitor whose name
    // ends in XM), as NAME.SYS when no type is given.
    Status boot(const char* monitor, const char* handler);
    // The room that the changes planned leave, and whether a file of blocks would fit it.
    Room room() const;
    Status roomFor(std::uint32_t blocks) const;
    // Whether files of these sizes in blocks, entered in turn after what is planned, would all
    // fit; the files of the ids freed too. False for the first that would not, whose index
    // goes to failed; after gets the room that they leave.
    bool wouldFit(const std::vector<std::uint16_t>& blocks, const std::vector<EntryId>& freed = {},
                  std::size_t* failed = nullptr, Room* after = nullptr) const;
    // Files still being written, whose room a mount weighs at each create and each write
    // that grows one: they are entered in turn after what is planned, as wouldFit enters
    // them, into a plan of their own that stays between calls, so that one more, or the last
    // at a new size, is weighed alone. A change planned, a commit or a discard starts them
    // over (pendingCount is then 0).
    std::size_t pendingCount() const;
    // Enters one more; false when it does not fit, and then no more will.
    bool enterPending(std::uint16_t blocks);
    // Whether one more of blocks would fit after those entered: as wouldFit of them all and it.
    bool fitsAfterPending(std::uint16_t blocks) const;
    void clearPending();
    bool hasChanges() const;
    // Where the changes planned put the entry's data: its first block; false for no such entry.
    bool plannedStart(EntryId id, std::uint32_t& start) const;
    // Forgets every change planned since the last commit.
    void discard();

    // ---- Committing ----
    // Writes what is planned, all or nothing: the data into blocks that are free before and
    // after (a write that is not is refused), the journal of every block overwritten, then
    // the directory. On success the session goes on with the directory as committed; on a
    // failure, with the directory as it was, the changes forgotten. ChangedElsewhere when
    // another program changed the directory since this session read or wrote it: nothing is
    // written, then or later.
    Status commit();
    // Whether the directory blocks are still what this session last read or wrote.
    bool unchangedElsewhere() const;

private:
    Volume();
    struct Session;
    std::unique_ptr<Session> session_;
    // A copy of the bytes that the session keeps until the commit or the discard.
    const std::uint8_t* keep(const std::uint8_t* bytes, std::size_t count);
};

// Converts text for RT-11: bare LF line ends as CR LF.
std::vector<std::uint8_t> asRt11Text(const std::uint8_t* bytes, std::size_t size);
// How many bytes asRt11Text adds to the bytes: their LFs without a CR before them, the byte
// before the first being before (a text's first byte has none: anything but a CR).
std::size_t bareLineFeedsIn(const std::uint8_t* bytes, std::size_t size, std::uint8_t before = 0);
// And back: CR LF as LF, the NULs that pad the last block and a ^Z at the end gone.
void fromRt11Text(std::vector<std::uint8_t>& bytes);

// The most bytes a file on a volume can have: 65,535 blocks.
constexpr std::uint64_t MostFileBytes = 65535ull * BlockSize;

} // namespace rt11vol

#endif
