// SPDX-License-Identifier: MIT
// recover.cpp - rt11vol recover: every file that a damaged volume still holds, written into a
// folder as extract names and dates them: the files the chain reaches, those of the segments
// it no longer reaches, the damaged entries taken as far as they can be trusted, and the
// blocks whose entries are lost as files LOST0001.DAT on; one line for each, saying where it
// came from and how sure that is. The image is only read.
#include "commands.h"
#include "platform.h"
#include "session.h"

#include <rt11vol/recovery.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace rt11vol;

namespace {

// The header and the rows share this width, so their columns stay lined up.
constexpr int NameWidth = 14;
// The header writes the word Blocks, six letters, and two spaces as one literal, and say puts two
// spaces after the number; a new width here needs that literal changed too.
constexpr int BlocksWidth = 6;

// Whole alone leaves the exit status as it is; the other three make run raise ExitTrouble, even
// for a file that is written. Missing means that no host file is attempted, only a line that tells
// of the entry.
enum class Sureness { Whole, Uncertain, Lost, Missing };

// How sure a file is, and why, in words.
struct Account {
    // Whole may still carry a reason in why, as when only the date is wrong, so test why by itself
    // rather than infer it from this.
    Sureness sureness;
    std::string why;
};

// Both ends are inclusive, so callers pass start + blocks - 1: three blocks from 40 give "blocks
// 40 to 42", one block gives "block 40".
std::string blocksText(std::uint64_t first, std::uint64_t last)
{
    return first == last ? "block " + std::to_string(first) : "blocks " + std::to_string(first) + " to " + std::to_string(last);
}

std::string hex(std::uint16_t word)
{
    // Two characters of prefix, four digits at most for a 16-bit word, and the ending zero make 7,
    // which fits in 8.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", unsigned(word));
    return text;
}

// Each phrase continues "their entries were in segment N, " in accountOf, so it must read as a
// clause about the segment. The switch has no default: the states that break share the last
// sentence.
const char* placeWords(PlaceState state)
{
    switch (state) {
    case PlaceState::Zeros:
        return "which is all zeros";
    case PlaceState::Unreadable:
        return "which cannot be read";
    case PlaceState::Missing:
        return "which lies past the end of the image";
    case PlaceState::Segment:
        return "which is damaged after the last entry taken";
    case PlaceState::Data:
    case PlaceState::Garbled:
        break;
    }
    return "which makes no sense as a directory segment";
}

// A piece of lost data is judged by the run it belongs to, any other file by the damage noted on
// its entry. The verdicts Lost and Missing return at once; the others go on to the tests for a
// changed name and a bad date, which add to the reason.
Account accountOf(const VolumeScan& scan, const RecoveredFile& file)
{
    if (file.piece >= 0) {
        const LostRun& run = scan.runs[std::size_t(scan.pieces[std::size_t(file.piece)].run)];
        // Segments are numbered from 1, so 0 is free to mean that no segment is known to have held
        // the entries.
        if (run.heldBy != 0)
            return Account{Sureness::Lost, "their entries were in segment " + std::to_string(run.heldBy) + ", " +
                                               placeWords(run.heldState)};
        return Account{Sureness::Lost, "no entry that can be read names them"};
    }
    const ScannedEntry& entry = scan.entries[std::size_t(file.entry)];
    std::string why;
    // Uncertain is the starting value, so a damage case that only sets why and breaks ends as
    // uncertain; only an undamaged entry is raised to Whole.
    Sureness sureness = Sureness::Uncertain;
    switch (entry.damage) {
    case EntryDamage::None:
        sureness = Sureness::Whole;
        break;
    case EntryDamage::BadStatus:
        why = "its status word " + hex(entry.read.status) + " has no known class";
        break;
    case EntryDamage::NoName:
        return Account{Sureness::Lost, "its entry's status word " + hex(entry.read.status) + " has no known class, and it has no name"};
    case EntryDamage::BadName:
        return Account{Sureness::Lost, "its entry's name words hold codes RT-11 never writes"};
    // An entry is kept twice: read holds the words as they were on the volume, words holds those
    // the recovery goes by. Here read.length is the size that was disbelieved and words.length the
    // one taken in its place.
    case EntryDamage::SizeFromNeighbours:
        why = "its size word said " + std::to_string(entry.read.length) + " blocks, " + std::to_string(entry.words.length) +
              " are what the files after it leave";
        break;
    case EntryDamage::CutAtNext:
        why = "it ran into the next segment's files, and is cut where they begin";
        break;
    case EntryDamage::CutAtLastBlock:
        why = "its segment's entries ran past the last block a volume can have; cut where the image ends";
        break;
    case EntryDamage::CutAtImageEnd:
        // words.length is already the shortened size, so the full one is the sum: with 3 blocks
        // left and 5 cut off, it says that the image ends 3 blocks into it, of 8.
        why = "the image ends " + std::to_string(entry.words.length) + " blocks into it, of " +
              std::to_string(entry.words.length + entry.cutBlocks);
        break;
    case EntryDamage::PastImageEnd:
        return Account{Sureness::Missing, "it lies past the end of the image"};
    case EntryDamage::BeyondNext:
        return Account{Sureness::Missing, "it lies where the next segment's files are"};
    }
    // The name comes from read, not words, since the clash was over the name as the volume has it;
    // words has the new one. A changed name takes even an undamaged entry down to Uncertain.
    if (entry.renamed) {
        FileName name;
        hostNameOf(entry.read, false, name);
        why += std::string(why.empty() ? "" : "; ") + "a file before it is " + name + " too";
        sureness = Sureness::Uncertain;
    }
    // A bad date adds a reason but leaves the sureness alone, as the file's bytes are not in
    // doubt.
    if (entry.impossibleDate)
        why += std::string(why.empty() ? "" : "; ") + "its date word " + hex(entry.read.date) + " cannot be: no date";
    return Account{sureness, why};
}

// Where a file came from, in words.
std::string originOf(const VolumeScan& scan, const RecoveredFile& file)
{
    // Lost data is placed by its block numbers, as there may be no entry to point to; where there
    // is one, its segment and slot come first. Slots count from 0 in the scan and from 1 in all
    // that is printed.
    if (file.entry < 0 || file.origin == FileOrigin::Lost) {
        if (file.entry >= 0) {
            const ScannedEntry& entry = scan.entries[std::size_t(file.entry)];
            return "segment " + std::to_string(entry.segment) + ", slot " + std::to_string(entry.slot + 1) + ", " +
                   blocksText(file.start, file.start + file.blocks - 1);
        }
        return blocksText(file.start, file.start + file.blocks - 1);
    }
    const ScannedEntry& entry = scan.entries[std::size_t(file.entry)];
    return "segment " + std::to_string(entry.segment) + ", slot " + std::to_string(entry.slot + 1) +
           (file.origin == FileOrigin::Found ? ", found off the chain" : "");
}

const char* surenessWord(Sureness sureness)
{
    switch (sureness) {
    case Sureness::Whole:
        return "whole";
    case Sureness::Uncertain:
        return "uncertain";
    case Sureness::Lost:
        return "lost";
    case Sureness::Missing:
        break;
    }
    return "missing";
}

// YYYY-MM-DD, or nothing.
std::string dateText(DateWord word)
{
    const VolumeDate date = decodeVolumeDate(word);
    if (date.state != DateState::Valid)
        return "";
    // The remainders hold the fields to 4, 2 and 2 digits, so the text is exactly 10 characters:
    // it fits here and fills the Date column, which is 10 wide.
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(date.date.year) % 10000u, unsigned(date.date.month) % 100u,
                  unsigned(date.date.day) % 100u);
    return text;
}

// One recovery, used once: run scans the volume, opens the folder, then takes each file found
// through accountOf for a verdict, nameOf for a host name, write for the bytes and say for its
// line. A file that cannot be written is reported and the loop goes on, so one failure does not
// cost the files after it.
class Recoverer {
public:
    Recoverer(Run& session, const CommandLine& line) : session_(session), line_(line) {}
    int run();

private:
    bool prepareFolder();
    bool nameOf(const RecoveredFile& file, FileName& name);
    bool write(const char* name, const RecoveredFile& file, DateWord date);
    void refuseExisting(const char* name, const HostFile& file);
    void say(const RecoveredFile& file, const char* name, const Account& account, bool written);

    Run& session_;
    const CommandLine& line_;
    // run fills this before anything else uses it; nameOf and say index its entries by the file's
    // entry number, which is valid only when it is not negative.
    std::unique_ptr<VolumeScan> scan_ = std::make_unique<VolumeScan>();
    // A dry run never opens it, so it is still in this state when run closes it.
    HostFolder folder_{nullptr, -1};
    std::unique_ptr<NameTable> names_ = std::make_unique<NameTable>();
    // The one buffer serves all files, a megabyte at a time: 2048 blocks of 512 bytes.
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(std::size_t(1) << 20);
    // True until say has written a JSON object. It decides whether a comma goes before the next
    // one, and at the end whether the array closes as an empty one.
    bool first_ = true;
};

bool Recoverer::prepareFolder()
{
    const char* path = line_.change.operands[0];
    // A dry run must leave the disk untouched, so the folder is neither made nor looked at.
    if (line_.change.dryRun)
        return true;
    int error = makeHostFolders(path);
    if (error == 0)
        error = openHostFolder(path, folder_);
    if (error != 0) {
        session_.report.failure("%s: cannot make or open the folder: %s", path, errorText(error));
        return false;
    }
    return true;
}

bool Recoverer::nameOf(const RecoveredFile& file, FileName& name)
{
    Reporter& report = session_.report;
    // Lost data has no name to decode, so one is made from its number. The lower-case option has
    // to be applied by hand here, whereas hostNameOf takes it as an argument.
    if (file.lostNumber > 0) {
        char lost[16];
        lostFileName(file.lostNumber, lost);
        std::snprintf(name, sizeof(FileName), "%s", lost);
        if (line_.extract.lowerCase)
            for (char* c = name; *c != '\0'; ++c)
                *c = char(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
        return true;
    }
    const ScannedEntry& entry = scan_->entries[std::size_t(file.entry)];
    hostNameOf(entry.words, line_.extract.lowerCase, name);
    // A damaged entry may decode to nothing or to dots, and those would name the folder itself or
    // its parent rather than a file in it.
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || hostAltersName(name)) {
        report.trouble("segment %d, slot %d: the name \"%s\" cannot be a file's name; skipped", entry.segment, entry.slot + 1,
                       name);
        return false;
    }
    if (hostReservesName(name)) {
        report.trouble("%s: a name that Windows reserves for a device; not written", name);
        return false;
    }
    return true;
}

void Recoverer::refuseExisting(const char* name, const HostFile& file)
{
    Reporter& report = session_.report;
    switch (file.replaced) {
    case NameHolds::Folder:
        report.trouble("%s: a folder of that name is in the way; not written", name);
        return;
    case NameHolds::RegularFile:
    case NameHolds::Link:
        // With --force, createHostFile was already allowed to replace the file; coming back here
        // all the same means that it declined, so the message gives that reason instead of
        // suggesting the option again.
        if (!line_.change.force)
            report.trouble("%s: exists; not replaced (--force replaces it)", name);
        else
            report.trouble("%s: exists, and might lead to the image, so it is not replaced", name);
        return;
    case NameHolds::Unknown:
        report.trouble("%s: something is in the way that cannot be looked up (%s); not written", name,
                       errorText(file.errorNumber));
        return;
    case NameHolds::Other:
    case NameHolds::Nothing:
        break;
    }
    report.trouble("%s: something that is not a regular file is in the way; not written", name);
}

// Writes the file's blocks into a new host file, dated: what the image holds exactly, a block
// it cannot read as zeros, reported. False after saying why it is not there whole.
bool Recoverer::write(const char* name, const RecoveredFile& file, DateWord date)
{
    Reporter& report = session_.report;
    HostFile out;
    // The image's identity goes along so that an output name that leads to the image is recognised
    // and comes back as IsImage, even under --force: the source must not be overwritten by its own
    // recovery.
    switch (createHostFile(folder_, name, line_.change.force ? Replacing::ByNewFile : Replacing::Never,
                           session_.session.host.image.identity, out)) {
    case Creation::Created:
        break;
    case Creation::Exists:
        refuseExisting(name, out);
        return false;
    case Creation::IsImage:
        report.trouble("%s: is the image itself; not written", name);
        return false;
    case Creation::Failed:
        report.trouble("%s: cannot create: %s", name, errorText(out.errorNumber));
        return false;
    }
    const Image& volume = session_.session.volume->medium().volume;
    const auto chunk = std::uint32_t(buffer_.size() / std::size_t(BlockSize));
    int error = 0;
    long long firstBad = -1;
    long long lastBad = -1;
    // Each pass moves on by at least one block, read or zeroed, so the loop ends however many
    // blocks are bad.
    for (std::uint32_t at = 0; at < file.blocks && error == 0;) {
        const std::uint32_t count = std::min(chunk, file.blocks - at);
        const Transfer read = readBlocks(volume, file.start + at, count, buffer_.data());
        // The division drops a block that was read only in part. If 8 blocks are asked for and 3
        // and a bit arrive, whole is 3, the fourth is zeroed, 4 are written, and the next read
        // starts at the fifth.
        std::uint32_t whole = std::uint32_t(read.bytes / std::size_t(BlockSize));
        if (whole < count) {
            // The block that fails is zeros; the next is read from its own place.
            std::memset(buffer_.data() + std::size_t(whole) * BlockSize, 0, std::size_t(BlockSize));
            if (firstBad < 0)
                firstBad = file.start + at + whole;
            lastBad = file.start + at + whole;
            ++whole;
        }
        error = writeHostFile(out, buffer_.data(), std::size_t(whole) * BlockSize);
        at += whole;
    }
    const VolumeDate dated = decodeVolumeDate(date);
    // The time is set after the last write, which would otherwise replace it with the present, and
    // before the close, while the file is still open. Failing to set it is reported but does not
    // make the file a failure.
    if (error == 0 && dated.state == DateState::Valid) {
        const std::time_t noon = localNoon(dated.date.year, dated.date.month, dated.date.day);
        const int timeError = noon == static_cast<std::time_t>(-1) ? EOVERFLOW : setHostFileTime(out, noon);
        if (timeError != 0)
            report.trouble("%s: cannot set its time: %s", name, errorText(timeError));
    }
    // The close comes even after a failed write, to give back the handle. Its own error counts
    // only if there was none before, since some systems report a failed write only at the close.
    const int closeError = closeHostFile(out);
    if (error == 0)
        error = closeError;
    if (error != 0) {
        if (const int removeError = removeHostFile(folder_, name))
            report.trouble("%s: could not be written whole (%s), and could not be removed (%s)", name, errorText(error),
                           errorText(removeError));
        else
            report.trouble("%s: cannot write: %s; removed", name, errorText(error));
        return false;
    }
    // The file stays in the folder, zeros and all, but the false keeps it out of the totals and
    // marks it as not written in the listing.
    if (firstBad >= 0) {
        report.trouble("%s: blocks %lld to %lld of the volume could not be read; written as zeros", name, firstBad, lastBad);
        return false;
    }
    return true;
}

void Recoverer::say(const RecoveredFile& file, const char* name, const Account& account, bool written)
{
    Output& out = session_.out;
    // Lost data is undated even where an entry is known, as that entry is not trusted; run applies
    // the same rule to the date it hands to write.
    const DateWord date = file.entry >= 0 && file.origin != FileOrigin::Lost ? scan_->entries[std::size_t(file.entry)].words.date : 0;
    // Missing is only ever decided from an entry, so the index is valid here; the size shown is
    // what the entry claims, as no blocks are there to recover.
    const std::uint32_t blocks =
        account.sureness == Sureness::Missing ? scan_->entries[std::size_t(file.entry)].words.length : file.blocks;
    const std::string origin = originOf(*scan_, file);
    if (line_.list.json) {
        out.text(first_ ? "\n  " : ",\n  ");
        first_ = false;
        out.text("{\"name\": ");
        out.jsonString(name);
        out.text(", \"blocks\": ");
        out.number(blocks);
        out.text(", \"start\": ");
        out.number(file.start);
        const std::string day = dateText(date);
        out.text(", \"date\": ");
        if (day.empty())
            out.text("null");
        else
            out.jsonString(day.c_str());
        out.text(", \"from\": \"");
        out.text(file.origin == FileOrigin::Chain ? "chain" : file.origin == FileOrigin::Found ? "found" : "lost");
        out.text("\", \"segment\": ");
        // Data without an entry has neither segment nor slot, and null says so; a 0 would look
        // like a number.
        if (file.entry >= 0)
            out.number(unsigned(scan_->entries[std::size_t(file.entry)].segment));
        else
            out.text("null");
        out.text(", \"slot\": ");
        if (file.entry >= 0)
            out.number(unsigned(scan_->entries[std::size_t(file.entry)].slot + 1));
        else
            out.text("null");
        out.text(", \"sure\": \"");
        out.text(surenessWord(account.sureness));
        out.text("\", \"why\": ");
        if (account.why.empty())
            out.text("null");
        else
            out.jsonString(account.why.c_str());
        out.text(written ? ", \"written\": true}" : ", \"written\": false}");
        return;
    }
    Line row(out);
    // The date's temporary string lives until the end of this statement, and left copies it into
    // the row at once, so the pointer is not kept.
    row.left(name, NameWidth).number(blocks, BlocksWidth).text("  ").left(dateText(date).c_str(), 10).text("  ");
    row.text(origin.c_str(), origin.size());
    // A whole file with nothing to remark on ends at its origin; one with a bad date still gets
    // "whole" and the reason.
    if (account.sureness != Sureness::Whole || !account.why.empty()) {
        row.text(", ").text(surenessWord(account.sureness), std::strlen(surenessWord(account.sureness)));
        if (!account.why.empty())
            row.text(": ").text(account.why.c_str(), account.why.size());
    }
    row.character('\n').send();
}

int Recoverer::run()
{
    Reporter& report = session_.report;
    noteGuessedOrder(session_);
    scanVolume(session_.session.volume->medium(), *scan_);
    if (!scan_->holdsDirectory) {
        reportStatus(session_.report, statusOf(StatusCode::NoDirectoryFound));
        return report.exitStatus();
    }
    for (int number = 1; number <= MaxSegments; ++number)
        if (scan_->places[number - 1].stale)
            report.note("segment %d is off the chain, and its entries lie where other files are, or beyond the highest "
                        "segment in use: an old copy, left out",
                        number);
    // This comes before any output, so a folder that cannot be made leaves no half-begun JSON
    // object behind.
    if (!prepareFolder())
        return report.exitStatus();
    Output& out = session_.out;
    if (line_.list.json) {
        out.text("{\"image\": ");
        out.jsonString(report.imagePath());
        out.text(",\n \"folder\": ");
        out.jsonString(line_.change.operands[0]);
        out.text(line_.change.dryRun ? ",\n \"dryRun\": true,\n \"files\": [" : ",\n \"dryRun\": false,\n \"files\": [");
    } else {
        Line(out).left("Name", NameWidth).text("Blocks  ").left("Date", 10).text("  From\n").send();
    }
    names_->clear();
    std::uint64_t files = 0, named = 0, lost = 0, blocks = 0, inUse = 0;
    for (const RecoveredFile& file : scan_->files) {
        const Account account = accountOf(*scan_, file);
        if (account.sureness == Sureness::Missing) {
            const ScannedEntry& entry = scan_->entries[std::size_t(file.entry)];
            // A dropped entry's blocks are another's; one past the image's end without a name is no file.
            const bool names = kindOf(entry.words.status) == EntryKind::Permanent && isRt11Rad50Word(entry.words.name[0]) &&
                               isRt11Rad50Word(entry.words.name[1]) && isRt11Rad50Word(entry.words.type);
            if (!names)
                continue;
            // Blocks past the image's end count as in use though they cannot be recovered, so the
            // summary shows the shortfall. Those of a BeyondNext entry belong to other files and
            // would be counted twice.
            if (entry.damage != EntryDamage::BeyondNext)
                inUse += entry.words.length;
        } else {
            inUse += file.blocks;
        }
        if (account.sureness != Sureness::Whole)
            report.raise(ExitTrouble);
        FileName name = "";
        bool written = false;
        if (account.sureness != Sureness::Missing && nameOf(file, name)) {
            // Zero or more means that an earlier file of this run has the name. The disk alone
            // would not tell: under --force the second file would replace the first, and a dry run
            // creates nothing to collide with.
            if (names_->take(name, int(files)) >= 0) {
                report.trouble("%s: a file of that name is written already; not written", name);
            } else {
                const DateWord date = file.origin == FileOrigin::Lost ? 0 : scan_->entries[std::size_t(file.entry)].words.date;
                // A dry run counts as written here so that the totals show what would be
                // recovered; the call of say below takes that back, and the listing says false.
                written = line_.change.dryRun || write(name, file, date);
            }
        } else if (account.sureness == Sureness::Missing) {
            // nameOf was not called for a missing file, as its refusals concern only files to be
            // written; the name is wanted just for the line.
            hostNameOf(scan_->entries[std::size_t(file.entry)].words, line_.extract.lowerCase, name);
        }
        say(file, name, account, written && !line_.change.dryRun);
        if (!written)
            continue;
        ++files;
        blocks += file.blocks;
        (file.origin == FileOrigin::Lost ? lost : named) += 1;
    }
    closeHostFolder(folder_);
    if (line_.list.json) {
        // With no object written the bracket closes on the same line as it opened, giving an empty
        // array.
        out.text(first_ ? "],\n" : "\n ],\n");
        out.text(" \"recovered\": {\"files\": ");
        out.number(files);
        out.text(", \"byName\": ");
        out.number(named);
        out.text(", \"lost\": ");
        out.number(lost);
        out.text(", \"blocks\": ");
        out.number(blocks);
        out.text("},\n \"blocksInUse\": ");
        out.number(inUse);
        out.text("}\n");
    } else {
        // Two files by name and one of lost data, 40 blocks out of 45, give "recovered 3 files (2
        // by name, 1 of lost data), 40 blocks of the 45 in use".
        const std::string summary = std::string("\n") + (line_.change.dryRun ? "would recover " : "recovered ") +
                                    std::to_string(files) + (files == 1 ? " file (" : " files (") + std::to_string(named) +
                                    " by name, " + std::to_string(lost) + " of lost data), " + std::to_string(blocks) +
                                    (blocks == 1 ? " block of the " : " blocks of the ") + std::to_string(inUse) +
                                    (line_.change.dryRun ? " in use; nothing was written\n" : " in use\n");
        out.text(summary.c_str());
    }
    return finishSession(session_);
}

} // namespace

int recoverFiles(Run& run, const CommandLine& line) { return Recoverer(run, line).run(); }
