// SPDX-License-Identifier: MIT
// status.h - what came of a call into the library: a code, the errno or errnos behind it, and
// the names and numbers it is about; and the one table that words each code, so that every
// program says the same thing in the same words.
#ifndef RT11VOL_STATUS_H
#define RT11VOL_STATUS_H

#include <cstdint>
#include <string>

namespace rt11vol {

enum class StatusCode : std::uint16_t {
    Ok,

    // The image and its host. path: the image's.
    CannotOpen,            // error
    NotADiskImage,         // neither a regular file nor a block device
    InputIsOutput,         // standard output writes into the image
    InUseByWriter,         // a reader waited for a writer long enough
    CannotOpenForWriting,  // error
    NotARegularFile,       // a change needs a regular file
    InUse,                 // another writer holds the lock
    CannotLock,            // error

    // A journal beside the image. path: the journal's; text: why it is not used, in words.
    ReadAroundJournal,   // note: a change was cut short, and the volume is read as before it
    TornJournalLeft,     // note: a journal cut short before its change began
    JournalNotBelonging, // note, for a reader: a journal that is not the image's
    HalfChanged,         // a reader cannot trust what lies at the journal's path
    RolledBack,          // note: recovery rolled back a change that did not finish
    TornRemoved,         // note: recovery removed a journal whose change did not begin
    JournalRefused,      // recovery cannot use what lies at the journal's path
    RollBackFailed,      // error
    RemoveFailed,        // error
    TornNotRemoved,      // error
    MadeJournalLeft,     // note, for a reader: the journal of a change that is all on the image
    MadeJournalRemoved,  // note: recovery removed the journal of a change that is all on the image
    MadeNotRemoved,      // error

    // The medium. text: the container library's words, or the container's name.
    ReadFailed,
    DamagedContainer,     // name: the container; text: why
    BadImageDisk,         // text: why
    Unsupported,          // name: the container
    ImageDiskTooLarge,    // numbers[0]: the limit in MiB
    UnpacksTooLarge,      // name: the container; numbers[0]: the limit in GiB
    NoTemporaryFile,      // error
    MemberNeeded,         // numbers[0]: the members
    NoSuchMember,         // name: the member asked for
    NotAnArchive,         // name: the member asked for
    NoSuchPartition,      // numbers[0]: the one asked for; numbers[1]: how many there are
    EmptyPartition,       // numbers[0]: the one asked for
    NothingChecksOut,     // name: the order

    // The directory.
    FirstSegmentUnreadable,
    NoFirstSegment,
    BadSegmentsAllocated,  // numbers[0]: what segment 1 claims
    NotAnImage,            // as BadSegmentsAllocated, and block 1 is no RT-11 home block either
    InContainer,           // name: the container
    HasProblems,
    NotWhole,
    NoDirectoryFound,      // no segment of a directory can be found, nor segment 1's header words
    NoRoomForLost,         // a repair needs more entries than the directory can hold

    // A change. name: the file's name as a host shows it; text: a name or pattern as given.
    NotAName,          // text is not a name RT-11 can hold
    NoMatch,           // no file matches text
    ManyMatch,         // text matches numbers[0] files where one is renamed
    Exists,            // a file of the name is on the volume
    Protected,         // name is protected
    NoRoom,            // numbers[0]: the blocks needed; numbers[1]: the largest empty area;
                       //   numbers[2]: the blocks free in all
    DirectoryFull,     // numbers[0]: the segments allocated
    GivenTwice,        // name is given twice in one change
    TooLarge,          // more than a volume can hold
    NoSuchEntry,       // the id names no file of the volume
    NotWritable,       // the volume is open for reading only
    OtherChangesFirst, // squeeze and boot are changes of their own: commit the others first
    ChangedElsewhere,  // another program changed the directory since it was read
    BadData,           // a data write that goes where a file is, or was: refused
    NotDeleted,        // the id names no deleted file whose entry holds a name
    Reused,            // name's first blocks may have been taken by the file text, entered since
    DeletedPastEnd,    // name runs past the end of the image, which has numbers[0] blocks

    // Making a volume bootable. name: the monitor's or the handler's file.
    BadHandlerName,      // text is not a name RT-11 can hold
    BootFileMissing,     // name is not on the volume
    HandlerMissing,      // the handler name is not on the volume
    BootFileUnreadable,  // error
    MonitorTooShort,     // numbers[0]: its blocks; numbers[1]: the blocks its bootstrap needs
    HandlerBadWord,      // numbers[0]: the word's offset; numbers[1]: its value, 0 or odd
    HandlerWordOutside,  // numbers[0]: the word's offset; numbers[1]: its value
    BootstrapTooLong,    // numbers[1]: the bootstrap's bytes

    // A commit. error, and otherError: the rollback's.
    Unsound,            // text: what the plan would leave
    DataNotWritten,
    DataNotFlushed,
    MovesNotRead,
    JournalNotWritten,  // path: the journal's
    CommitRolledBack,
    NotRolledBack,      // path: the journal's
    Undone,             // path: the journal's
    JournalLeft,        // path: the journal's
};

// How much a status weighs: nothing, a note to say, something not as it should be, or a
// command that cannot run.
enum class Severity { None, Note, Trouble, Failure };

struct Status {
    StatusCode code = StatusCode::Ok;
    int error = 0;       // an errno, or a code of the library's (UnreadableSector)
    int otherError = 0;  // a second errno: a rollback's, an undo's
    std::uint64_t numbers[3] = {};
    std::string name;    // a file's or a container's name
    std::string text;    // a name or pattern as given, or a container library's words
    std::string path;    // the image's or the journal's path

    bool ok() const { return code == StatusCode::Ok; }
};

inline Status statusOf(StatusCode code, int error = 0)
{
    Status status;
    status.code = code;
    status.error = error;
    return status;
}

// The status's weight, by its code.
Severity severityOf(StatusCode code);

// The status in words, such as "no room for BIG.DAT: it needs 196 blocks, the largest empty
// area has 72". A front end adds what is its own: whose it is, and how to go on.
std::string describeStatus(const Status& status);

// Text for an errno, or for a code of the library's.
const char* errorWords(int error);

} // namespace rt11vol

#endif
