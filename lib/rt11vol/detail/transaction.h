// SPDX-License-Identifier: MIT
// transaction.h - a change to a volume, all or nothing, for any program that holds an image:
// begun (a journal that a crash left rolled back, the volume found, its directory read, a
// volume with a problem refused), planned on the directory model, then committed in the one
// safe order. Data go only into blocks that are free before and after; the old bytes of every
// block that the change overwrites go into a journal, flushed, before the first of them is
// written; the journal goes once the change is on the disk. The host is reached through two
// small stores: the image (read, write, flush) and its journal.
#ifndef RT11VOL_DETAIL_TRANSACTION_H
#define RT11VOL_DETAIL_TRANSACTION_H

#include "detail/journal.h"
#include "detail/medium_access.h"
#include "detail/plan.h"
#include "detail/volume_directory.h"

#include <rt11vol/directory.h>
#include <rt11vol/image.h>
#include <rt11vol/medium.h>
#include <rt11vol/stores.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rt11vol {

// ---- The stores ----

// The most bytes that a journal of an image file of fileBytes can have.
std::uint64_t mostJournalBytes(std::uint64_t fileBytes);

// ---- A journal found beside the image ----

enum class JournalState {
    None,          // there is none
    Whole,         // a whole journal whose every piece holds its old bytes or its new ones
    Finished,      // whole, and all its change is on the image, new bytes and data, at the length
                   //   the change left: only the journal's removal was lost
    Torn,          // cut short while it was written: nothing of its change was overwritten yet
    Unreadable,    // it cannot be read, or is not to be trusted: error (an errno or a refusal)
    OtherVersion,  // of a version that this one does not read
    PieceOutside,  // a piece that lies outside any volume the image can hold
    NotBelonging,  // whole, but the image holds neither the old nor the new bytes of a piece
    NotAJournal,   // a file that does not begin as a journal: someone else's
};

// What lies at the journal's path, read and weighed against the image; the journal's bytes are
// kept in it, for a rollback or for reading the volume as it was.
struct JournalFound {
    JournalState state;
    int error;
    Image file;  // the image it was weighed against
    std::vector<std::uint8_t> bytes;
    Journal journal;
};
void examineJournal(const Image& file, const JournalStore& journal, JournalFound& found);

// Why a journal found at path is not used, in words.
std::string describeJournalRefusal(JournalState state, int error, const char* path);

// The image as it was before the journal's change: the bytes of the file that the journal was
// weighed against, with its old pieces laid over them, read only. What was found must stay
// while it is read.
Image imageBeforeJournal(const JournalFound& found);

// ---- Recovery ----

enum class Recovery {
    NoJournal,       // there is none: nothing to do
    RolledBack,      // a whole journal of this image: its old bytes written back, flushed, removed
    Finished,        // the journal of a change that is all on the image: removed, the change kept
    TornRemoved,     // a journal cut short while it was written: nothing was overwritten; removed
    Refused,         // what lies at the journal's path cannot be used: found says why; left alone
    RollBackFailed,  // the old bytes cannot be written back: error; the journal stays
    RemoveFailed,    // rolled back, but the journal cannot be removed: error
    TornNotRemoved,  // a torn journal that cannot be removed: error
    FinishedNotRemoved,  // the journal of a change that is all on the image cannot be removed: error
};
struct RecoveryResult {
    Recovery outcome;
    int error;
    JournalState found;  // what was found, for Refused
};

// Rolls back a change that did not finish, if the image has its journal. The caller holds the
// image's writer lock. The image's size follows what the rollback writes.
RecoveryResult recoverJournal(Image& file, const JournalStore& journal);

// Writes the pieces' old bytes back into the image, gives it back the length it had before the
// change (sizeBefore), and flushes it; 0 or an errno.
int rollBackPieces(Image& file, const std::vector<JournalPiece>& pieces, std::uint64_t sizeBefore);

// ---- A change ----

// A file's data, written to free blocks before the directory names them.
struct DataWrite {
    std::uint32_t block;
    std::uint32_t blocks;
    const std::uint8_t* bytes;
};

// A change and all it works on. Large (a whole directory twice): keep it off the stack.
struct VolumeChange {
    // The caller's: the image file, open for reading, writing and flushing, its writer lock
    // held; its journal; and which file it is, a hint kept in the journal.
    Image file;
    JournalStore journal;
    ImageIdentity identity;

    // beginChange's: what recovery did, the medium, the directory as it was read, and the
    // model of it on which the caller plans the change.
    RecoveryResult recovery;
    std::uint64_t sizeBefore;  // the image file's length
    Medium medium;
    VolumeDirectory directory;
    DirectoryPlan plan;
    SegmentBytesRead segmentBytes;  // the segments' places as they were read

    // The caller's plan besides the directory: data for new files, squeeze's moves, and blocks
    // overwritten in place outside the files and the directory (the boot blocks), which are
    // journaled as the directory is.
    std::vector<DataWrite> data;
    std::vector<BlockMove> moves;
    std::vector<DataWrite> overwrites;
    // False for a change that leaves the directory to its overwrites (a repair): the plan is
    // then neither checked nor written.
    bool writesDirectory = true;
    // The image file's bytes, to be what it holds from offset 0 on, and its length then: a new
    // volume made over an old one. Null for none.
    const std::vector<std::uint8_t>* wholeFile = nullptr;
};

enum class BeginOutcome {
    Ready,           // the plan holds the directory, and the change may be planned
    RecoveryFailed,  // recovery says why
    MediumFailed,    // medium says why; the medium's fields tell more
    NoDirectory,     // no RT-11 directory: the directory's summary tells why
    InContainer,     // the volume is inside a container, which cannot be changed in place
    HasProblems,     // check finds a problem on the volume: what a change would do is not known
    NotWhole,        // the directory cannot be read whole
};
struct BeginResult {
    BeginOutcome outcome;
    MediumFailure medium;
};

// Begins a change on the caller's image and journal: recovery, the medium as the request
// asks, the directory read and checked, the plan made of it.
BeginResult beginChange(VolumeChange& change, const MediumRequest& request);

// The same without recovery, on an image that is only read: what a change would do is then
// planned, and never committed (a dry run).
BeginResult planChange(VolumeChange& change, const MediumRequest& request);

// Whether the directory read is one: segment 1 read whole, with 1 to 31 segments allocated.
bool holdsDirectory(const VolumeDirectory& directory);

enum class CommitOutcome {
    Done,              // the change is on the disk
    NothingChanged,    // the plan leaves every block as it was: nothing was written
    Unsound,           // the plan would leave problem: nothing was written
    DataNotWritten,    // error; the volume is as it was
    MovesNotRead,      // the blocks to move or overwrite cannot be read: error; the volume is as it was
    JournalNotWritten, // error; the volume is as it was
    RolledBack,        // the change failed (error), and was rolled back: the volume is as it was
    NotRolledBack,     // the change failed (error), and so did its rollback (rollBackError): the
                       //   journal stays for the next change to roll back
    Undone,            // the change was on the disk, but its journal could not be removed (error):
                       //   so it was undone from what the volume and the change hold, and the
                       //   volume is as it was
    JournalLeft,       // the change is on the disk, its journal could not be removed (error), and
                       //   it could not be undone (rollBackError): the next change that finds the
                       //   journal rolls it back
};
struct CommitResult {
    CommitOutcome outcome;
    int error;
    int rollBackError;
    const char* problem;
};

// Commits the plan, the data, the moves, the overwrites and a whole file: the plan checked, the
// data written, the journal of every block overwritten that held something written and
// flushed, the moves, the overwrites, the directory (a run of blocks a write) and the whole
// file written and flushed with the data, the file cut to its new length and flushed, the
// journal removed. Any failure before the end is rolled back; a journal that cannot be
// removed, undone.
CommitResult commitChange(VolumeChange& change);

// Gives back what the change holds.
void endChange(VolumeChange& change);

} // namespace rt11vol

#endif
