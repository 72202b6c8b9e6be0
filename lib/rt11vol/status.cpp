// SPDX-License-Identifier: MIT
// status.cpp - the one table that words each status: its weight and its words, with the names,
// numbers and errnos of the status put in where its words say.
#include <rt11vol/medium.h>
#include <rt11vol/status.h>
#include <rt11vol/stores.h>

#include <cstring>

namespace rt11vol {

namespace {

// Words with places for what the status holds: %e its error in words, %f its other error, %n
// its name, %t its text, %p its path, %0 %1 %2 its numbers; %w and %v its first two numbers in
// octal, of three and six digits, as a word's place and value are said.
struct Wording {
    // The key that wordingOf compares. The search stops at the first match, so a second row with
    // the same code would have no effect.
    StatusCode code;
    // Handed out by severityOf alone; describeStatus leaves it out of the words it builds.
    Severity severity;
    // Read up to its terminating zero, so it must not be null; a status with nothing to say has an
    // empty string. There is no escape for a percent sign: a doubled one comes out as two.
    const char* words;
};

using C = StatusCode;
using S = Severity;

// The row for Ok must stay first, since wordingOf falls back on it; the order of the others
// carries no meaning. A new status code needs a row here, or it is worded as Ok is. The places in
// a row must agree with the way the status is filled: in NoRoom, numbers[0] is the blocks needed
// and numbers[1] the largest empty area.
constexpr Wording Table[] = {
    {C::Ok, S::None, ""},

    {C::CannotOpen, S::Failure, "cannot open: %e"},
    {C::NotADiskImage, S::Failure, "not a disk image: it is neither a regular file nor a block device"},
    {C::InputIsOutput, S::Failure, "input file is output file"},
    {C::InUseByWriter, S::Failure, "image is in use: another rt11vol is changing it"},
    {C::CannotOpenForWriting, S::Failure, "cannot open for writing: %e"},
    {C::NotARegularFile, S::Failure, "not a regular file: only an image file is changed in place"},
    {C::InUse, S::Failure, "image is in use: another rt11vol is working on it"},
    {C::CannotLock, S::Failure, "cannot lock the image: %e"},

    {C::ReadAroundJournal, S::Note, "a change was cut short; read as before it; the next change rolls it back"},
    {C::TornJournalLeft, S::Note,
     "the journal %p was cut short before its change began, so the volume is as it was; the next change removes it"},
    {C::JournalNotBelonging, S::Note, "%t"},
    {C::HalfChanged, S::Failure, "%t; the volume may be half changed, so it is not read"},
    {C::RolledBack, S::Note, "rolled back a change that did not finish; the volume is as it was before it"},
    {C::TornRemoved, S::Note, "removed the journal of a change that did not begin; the volume is as it was"},
    {C::JournalRefused, S::Failure, "%t"},
    {C::RollBackFailed, S::Failure, "cannot roll back the change that did not finish: %e; the journal %p is kept"},
    {C::RemoveFailed, S::Failure, "rolled back a change that did not finish, but cannot remove its journal %p: %e"},
    {C::TornNotRemoved, S::Failure, "cannot remove the torn journal %p: %e"},
    {C::MadeJournalLeft, S::Note,
     "the journal %p is of a change that was made, so the volume is as that change left it; the next change "
     "removes it"},
    {C::MadeJournalRemoved, S::Note, "removed the journal of a change that was made; the volume is as that change left it"},
    {C::MadeNotRemoved, S::Failure, "cannot remove the journal %p of a change that was made: %e"},

    {C::ReadFailed, S::Failure, "cannot read: %t"},
    {C::DamagedContainer, S::Failure, "a damaged %n container: %t"},
    {C::BadImageDisk, S::Failure, "a damaged ImageDisk file: %t"},
    {C::Unsupported, S::Failure, "this build of rt11vol cannot open the %n container: unpack it first"},
    {C::ImageDiskTooLarge, S::Failure, "the ImageDisk file holds more than %0 MiB of sectors: it is no floppy"},
    {C::UnpacksTooLarge, S::Failure, "the %n container unpacks to more than %0 GiB; unpack it first"},
    {C::NoTemporaryFile, S::Failure, "cannot keep the unpacked image in a temporary file: %e"},
    {C::MemberNeeded, S::Failure, "the zip archive holds %0 files; choose one"},
    {C::NoSuchMember, S::Failure, "the zip archive holds no file \"%t\"; it holds:"},
    {C::NotAnArchive, S::Failure, "the image is no zip archive"},
    {C::NoSuchPartition, S::Failure, "there is no partition %0: the image holds partitions 0 to %1"},
    {C::EmptyPartition, S::Failure, "partition %0 holds no RT-11 volume"},
    {C::NothingChecksOut, S::Failure, "no RT-11 volume in %n order: its directory makes no sense read so"},

    {C::FirstSegmentUnreadable, S::Failure, "cannot read the first directory segment (blocks 6 and 7)"},
    {C::NoFirstSegment, S::Failure,
     "no RT-11 directory: the image does not hold its first segment (blocks 6 and 7) whole"},
    {C::BadSegmentsAllocated, S::Failure, "no RT-11 directory: segment 1 claims %0 segments allocated, outside 1 to 31"},
    {C::NotAnImage, S::Failure,
     "not an RT-11 image: segment 1 claims %0 segments allocated, outside 1 to 31, and block 1 is no RT-11 home block"},
    {C::InContainer, S::Failure, "the image is in a %n container, which cannot be changed in place: unpack it first"},
    {C::HasProblems, S::Failure, "the directory has problems, so nothing is written"},
    {C::NotWhole, S::Failure, "the directory cannot be read whole, so nothing is written"},
    {C::NoDirectoryFound, S::Failure, "no RT-11 directory: no segment of one can be found"},
    {C::NoRoomForLost, S::Trouble, "the directory has no room for the entries that the repair needs"},

    {C::NotAName, S::Trouble, "\"%t\" is not an RT-11 name (1 to 6 of A-Z, 0-9 and $, then a type of up to 3)"},
    {C::NoMatch, S::Trouble, "no file matches \"%t\""},
    {C::ManyMatch, S::Trouble, "\"%t\" matches %0 files, and one file is renamed at a time"},
    {C::Exists, S::Trouble, "%n is on the volume already"},
    {C::Protected, S::Trouble, "%n is protected"},
    {C::NoRoom, S::Trouble, "no room for %n: it needs %0 blocks, the largest empty area has %1"},
    {C::DirectoryFull, S::Trouble, "the directory is full (all %0 segments are in use)"},
    {C::GivenTwice, S::Trouble, "%n is given twice"},
    {C::TooLarge, S::Trouble, "larger than a volume can hold"},
    {C::NoSuchEntry, S::Trouble, "no such file on the volume"},
    {C::NotWritable, S::Failure, "the volume is open for reading only"},
    {C::OtherChangesFirst, S::Trouble, "squeeze and boot are changes of their own: commit the others first"},
    {C::ChangedElsewhere, S::Trouble,
     "another program changed the image since it was read, so nothing is written to it any more"},
    {C::BadData, S::Trouble, "a file's data would go where the volume holds something, so nothing was written"},
    {C::NotDeleted, S::Trouble, "no deleted file of the volume"},
    {C::Reused, S::Trouble, "%n may have lost its first blocks to %t, entered after it was deleted"},
    {C::DeletedPastEnd, S::Trouble, "%n runs past the end of the image, which has %0 blocks"},

    {C::BadHandlerName, S::Trouble, "\"%t\" is not an RT-11 name"},
    {C::BootFileMissing, S::Trouble, "%n: no such file on the volume"},
    {C::HandlerMissing, S::Trouble, "%n: the handler is not on the volume"},
    {C::BootFileUnreadable, S::Trouble, "%n: cannot read it: %e"},
    {C::MonitorTooShort, S::Trouble, "%n: the monitor has %0 blocks, fewer than the %1 of its bootstrap"},
    {C::HandlerBadWord, S::Trouble, "%n: its word at %w is %v, which no handler's bootstrap has (0 or odd)"},
    {C::HandlerWordOutside, S::Trouble, "%n: its word at %w (%v) points outside the file"},
    {C::BootstrapTooLong, S::Trouble, "%n: its bootstrap is %1 bytes, longer than a block"},

    {C::Unsound, S::Trouble, "the change would leave %t, so nothing was written"},
    {C::DataNotWritten, S::Trouble, "cannot write the data: %e; the volume is as it was"},
    {C::DataNotFlushed, S::Trouble, "cannot flush the data to the disk: %e; the volume is as it was"},
    {C::MovesNotRead, S::Trouble, "cannot read the files to move: %e; the volume is as it was"},
    {C::JournalNotWritten, S::Trouble, "cannot write the journal %p: %e; the volume is as it was"},
    {C::CommitRolledBack, S::Trouble, "cannot write the change: %e; it was rolled back, and the volume is as it was"},
    {C::NotRolledBack, S::Trouble,
     "cannot write the change: %e, nor roll it back (%f); the next rt11vol that opens the image rolls it back from %p"},
    {C::Undone, S::Trouble,
     "the change was written, but its journal %p could not be removed (%e); so it was undone, and the volume is as it "
     "was"},
    {C::JournalLeft, S::Trouble,
     "the change is made, but its journal %p cannot be removed (%e), nor the change undone (%f): the volume is as after "
     "the change, and the next change that finds the journal rolls it back"},
};

// Searches the table from its start and returns a reference into it, which stays valid for the
// whole run as the table is a constant.
const Wording& wordingOf(StatusCode code)
{
    for (const Wording& wording : Table)
        if (wording.code == code)
            return wording;
    // A code with no row gets that of Ok: no severity and empty words, so the caller has a valid
    // row in any case.
    return Table[0];
}

// Takes the digits off from the lowest up, then appends zeros and the digits in reverse. The value
// 42 with three digits gives 2, then 5, then one zero of padding: "052". The width is a minimum,
// so a longer value is written in full and not cut.
void appendOctal(std::string& out, std::uint64_t value, int digits)
{
    // A 64-bit value has at most 22 octal digits, so 24 places hold any of them; no terminator is
    // stored, as count marks the end.
    char text[24];
    int count = 0;
    // The test comes after the first digit, so that zero still yields one: with a width of three
    // it becomes "000".
    do {
        text[count++] = char('0' + value % 8);
        value /= 8;
    } while (value != 0);
    // When the value has as many digits as the width or more, pad starts at zero or below and
    // nothing is added.
    for (int pad = digits - count; pad > 0; --pad)
        out += '0';
    while (count > 0)
        out += text[--count];
}

// The decimal twin of appendOctal, without padding: 507 is stored as 7, 0, 5 and appended
// backwards as "507".
void appendNumber(std::string& out, std::uint64_t value)
{
    // The largest 64-bit value has 20 decimal digits, so these 24 places are enough.
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        out += digits[--count];
}

} // namespace

// Uses the same row as describeStatus, so the weight and the words of a status cannot come from
// different places.
Severity severityOf(StatusCode code) { return wordingOf(code).severity; }

// An error is either an errno or one of the library's own numbers, both carried in the same int.
// The library's own must be caught here first, because strerror does not know their meaning. The
// words may lie in a buffer that the next strerror call overwrites, so copy them before asking
// again, as describeStatus does.
const char* errorWords(int error)
{
    switch (error) {
    case UnreadableSector:
        return "the image marks a sector of it unreadable";
    case JournalNotAFile:
        return "not a regular file";
    case JournalOtherOwner:
        return "owned by another user";
    case JournalWritableByOthers:
        return "writable by others";
    case JournalTooLarge:
        return "too large";
    default:
        return std::strerror(error);
    }
}

// Picks the words by code, swaps them for two cases that depend on the numbers, then fills the
// places in one pass. What is put in is not scanned again, so a percent sign in a path or name
// comes out as it stands. Ok gives an empty string.
std::string describeStatus(const Status& status)
{
    // The row's words are the default. For NoRoom with 100 blocks needed, 60 in the largest area
    // and 150 free in all, the longer words replace them, since 150 covers the 100 and exceeds the
    // 60; with 80 free in all they stay, as a squeeze would not make enough room.
    const char* words = wordingOf(status.code).words;
    // One partition is said as such.
    if (status.code == StatusCode::NoSuchPartition && status.numbers[1] <= 1)
        words = "there is no partition %0: the image holds one volume, partition 0";
    // Free blocks in several areas that together would hold the file: a squeeze joins them.
    if (status.code == StatusCode::NoRoom && status.numbers[2] >= status.numbers[0] && status.numbers[2] > status.numbers[1])
        words = "no room for %n: it needs %0 blocks, the largest empty area has %1; %2 blocks are free in all, which a "
                "squeeze makes one area";
    std::string out;
    for (const char* c = words; *c != '\0'; ++c) {
        // A percent sign that ends the words is copied like any other character. Without that test
        // the step to the next letter would land on the terminator, and the loop would then run on
        // past it.
        if (*c != '%' || c[1] == '\0') {
            out += *c;
            continue;
        }
        // Steps onto the letter after the percent sign; the loop's own increment then passes it,
        // so a place uses up two characters.
        switch (*++c) {
        case 'e':
            out += errorWords(status.error);
            break;
        case 'f':
            out += errorWords(status.otherError);
            break;
        case 'n':
            out += status.name;
            break;
        case 't':
            out += status.text;
            break;
        case 'p':
            out += status.path;
            break;
        // The same numbers as %0 and %1, in octal: 28 and 517 in HandlerWordOutside read "its word
        // at 034 (001005) points outside the file".
        case 'w':
            appendOctal(out, status.numbers[0], 3);
            break;
        case 'v':
            appendOctal(out, status.numbers[1], 6);
            break;
        // The digit itself is the index into the numbers. For NoSuchPartition the second number is
        // a count, so 5 and 4 read "there is no partition 5: the image holds partitions 0 to 3".
        case '0':
        case '1':
        case '2':
            // The partitions are said from the first to the last.
            appendNumber(out, status.code == StatusCode::NoSuchPartition && *c == '1' && status.numbers[1] > 0
                                  ? status.numbers[1] - 1
                                  : status.numbers[*c - '0']);
            break;
        // An unknown letter is kept together with its percent sign, so a mistyped place shows up
        // in the message instead of vanishing.
        default:
            out += '%';
            out += *c;
        }
    }
    return out;
}

} // namespace rt11vol
