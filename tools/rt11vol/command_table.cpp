// SPDX-License-Identifier: MIT
// command_table.cpp - the table of rt11vol's commands and options, and the usage, the help and
// the bash completion made from it.
#include "command_table.h"

#include "commands.h"

#include <algorithm>
#include <cstring>
#include <string>

using O = OptionName;

// Two constant tables drive the tool: this one holds what is true of an option whichever command
// takes it, and CommandList holds each command's operands, options and handler. The lookups search
// the rows from the front, and a row's handler passes the parts of the parsed command line that
// its command uses to the function that does the work. The printers walk the same rows, so a
// changed row changes the usage, the help and the completion together. The tables are const and
// the functions keep no state between calls, so they may be called in any order.
const OptionRule OptionTable[] = {
    {O::All, "--all", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::Json, "--json", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::Folder, "-C", nullptr, OptionKind::Folder, 0, "a folder", "DIR", nullptr},
    {O::Lower, "--lower", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::Text, "--text", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::Force, "--force", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::Verbose, "--verbose", "-v", OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::Format, "--format", nullptr, OptionKind::Order, 0, "an order: logical, rx01, rx02 or rx50", "ORDER",
     "logical rx01 rx02 rx50"},
    {O::Partition, "--partition", nullptr, OptionKind::Number, 0x7fffffffL, "a number", "N", nullptr},
    {O::Member, "--member", nullptr, OptionKind::Text, 0, "the name of a file in the archive", "NAME", nullptr},
    {O::Device, "--device", nullptr, OptionKind::Text, 0, "a value", "DEVICE", "rx01 rx02 rx50 rk05 rl01 rl02"},
    {O::Blocks, "--blocks", nullptr, OptionKind::Number, 65535, "a value", "N", nullptr},
    {O::Segments, "--segments", nullptr, OptionKind::Number, 31, "a value", "N", nullptr},
    {O::ExtraBytes, "--extra-bytes", nullptr, OptionKind::Number, 998, "a value", "N", nullptr},
    {O::VolumeId, "--volume-id", nullptr, OptionKind::Text, 0, "a value", "TEXT", nullptr},
    {O::Owner, "--owner", nullptr, OptionKind::Text, 0, "a value", "TEXT", nullptr},
    {O::Date, "--date", nullptr, OptionKind::Text, 0, "a value", "DATE", "today file none"},
    {O::Name, "--name", nullptr, OptionKind::Text, 0, "a value", "NAME", nullptr},
    {O::Replace, "--replace", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::DryRun, "--dry-run", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::MountOption, "-o", nullptr, OptionKind::Text, 0, "ro, rw, commit=SECONDS or text[=TYPES]", "OPTION",
     "ro rw commit= text text="},
    {O::Foreground, "-f", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::Handler, "--handler", nullptr, OptionKind::Text, 0, "a handler's name", "NAME", nullptr},
    {O::Shorten, "--shorten", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::Hex, "--hex", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::Bytes, "--bytes", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::Block, "--block", nullptr, OptionKind::Text, 0, "a block or blocks, N or N-M", "N[-M]", nullptr},
    {O::To, "--to", nullptr, OptionKind::Text, 0, "a form: logical, rx01, rx02, rx50, imd, gz, xz, zst or bz2", "FORM",
     "logical rx01 rx02 rx50 imd gz xz zst bz2"},
    {O::Trailer, "--trailer", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::IntoPartition, "--into-partition", nullptr, OptionKind::Number, 0x7fffffffL, "a number", "N", nullptr},
    {O::Deleted, "--deleted", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::Yes, "--yes", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
    {O::FreeLost, "--free-lost", nullptr, OptionKind::Flag, 0, nullptr, nullptr, nullptr},
};
// The count has to be taken here, where the array's size is known: the header declares the array
// without a bound, so sizeof does not work on it elsewhere. The header's extern declaration also
// gives this const its external linkage.
const std::size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

namespace {

// What VOLUME stands for, and what each of its options does.
const CommandOption VolumeOptionHelp[] = {
    {O::Format, "logical|rx01|rx02|rx50", "read the sectors in this order (else the image's bytes tell)", false},
    {O::Partition, nullptr, "the partition of a disk of more than 65,536 blocks (0 first)", false},
    {O::Member, nullptr, "the image in a zip archive that holds several", false},
};

// The run functions all have the CommandHandler signature, so that one table column can hold them.
// Each picks from the parsed line the group of settings that its command reads, and returns the
// worker's result unchanged.
int runList(Run& run, const CommandLine& line) { return listVolume(run, line.list); }
int runExtract(Run& run, const CommandLine& line) { return extractFiles(run, line.extract); }
// cat has no settings group of its own: its --text is read from the extract group, so whatever
// stores that option must store it there for both commands.
int runCat(Run& run, const CommandLine& line) { return catFile(run, line.catName, line.extract.text); }
// Only the verbose flag matters to check, and it is read from the change group although check
// changes nothing.
int runCheck(Run& run, const CommandLine& line) { return checkVolume(run, line.change.verbose); }
// info shares the list group with runList, so its --json is found in the same place as list's.
int runInfo(Run& run, const CommandLine& line) { return describeImage(run, line.list); }
// init opens its image itself, so it is given the volume settings as well as the change group;
// commands whose image is opened beforehand mostly do without them.
int runInit(Run& run, const CommandLine& line) { return initVolume(run, line.volume, line.change); }
int runAdd(Run& run, const CommandLine& line) { return addFiles(run, line.change); }
int runDelete(Run& run, const CommandLine& line) { return deleteFiles(run, line.change); }
int runRename(Run& run, const CommandLine& line) { return renameFile(run, line.change); }
// protect and unprotect are one worker; the last argument is the state to set, true here and false
// in runUnprotect.
int runProtect(Run& run, const CommandLine& line) { return protectFiles(run, line.change, true); }
int runUnprotect(Run& run, const CommandLine& line) { return protectFiles(run, line.change, false); }
int runSqueeze(Run& run, const CommandLine& line) { return squeezeVolume(run, line.change); }
// As with init, the row says Opening::Itself, so the volume settings are passed on for mountVolume
// to use.
int runMount(Run& run, const CommandLine& line) { return mountVolume(run, line.volume, line.mount); }
int runBoot(Run& run, const CommandLine& line) { return bootVolume(run, line.change); }
int runDump(Run& run, const CommandLine& line) { return dumpVolume(run, line.dump); }
// recover, undelete and repair take the whole command line instead of one group of it.
int runRecover(Run& run, const CommandLine& line) { return recoverFiles(run, line); }
int runUndelete(Run& run, const CommandLine& line) { return undeleteFiles(run, line); }
int runRepair(Run& run, const CommandLine& line) { return repairVolume(run, line); }
// convert has two forms that share a row in the table: a new image OUT, or one partition of an
// existing disk OUT overwritten. The choice is made here, after parsing.
int runConvert(Run& run, const CommandLine& line)
{
    // A negative number means that --into-partition was not given. Partition 0 is a real choice,
    // so the test is >= 0 and not > 0.
    if (line.convert.intoPartition >= 0)
        return convertIntoPartition(run, line.volume, line.convert);
    // The force flag is handed on only here, for a new image; the partition form above is called
    // without it.
    return convertVolume(run, line.convert, line.change.force);
}

// Shared by add, delete, squeeze and undelete, so that their help reads the same. recover and
// repair word theirs differently, because the one writes files elsewhere and the other makes no
// fix without --yes.
constexpr const char* DryRunHelp = "says what would be done, and changes nothing";
// Shared by add, delete and undelete; extract, check and squeeze have their own wording.
constexpr const char* VerboseHelp = "names each file as it is done";

} // namespace

// The operand counts include the image: extract's 1 and -1 allow the image alone or with any
// number of NAMEs. The number before the options must equal how many are listed: if it is too
// small, takesOption and the printers miss the last ones; if too large, zeroed entries are read as
// --all with a null help text. A command may list at most MostOptionsOfACommand options, or the
// table does not compile. Row order is the order of the usage, the help and the completion.
const CommandRule CommandList[] = {
    {"list", Command::List, 1, 1, nullptr, false, true, "IMAGE",
     "the volume's header, its files in directory order, and the totals", Opening::Read, runList, 3,
     {{O::All, nullptr, "also the tentative files, the empty areas and unknown entries", false},
      {O::Deleted, nullptr, "the deleted files whose entries still hold a name, and whether\nundelete can bring each back",
       false},
      {O::Json, nullptr, "one JSON object with every entry, for programs", false}}},
    {"extract", Command::Extract, 1, -1, nullptr, false, true, "IMAGE [NAME...]",
     "writes every file, or those that match a NAME, into the folder, dated", Opening::Read, runExtract, 5,
     {{O::Folder, nullptr, "the folder to write into, made if missing (default: the current one)", false},
      {O::Lower, nullptr, "lower-case file names", false},
      {O::Text, nullptr, "as text: CR LF as LF, without the NULs and the ^Z that end it", false},
      {O::Force, nullptr, "replace a file or link of the same name (never a folder)", false},
      {O::Verbose, nullptr, "name each file as it is written", false}}},
    {"cat", Command::Cat, 2, 2, "cat needs an image and a file's name", false, true, "IMAGE NAME",
     "writes one file's bytes to standard output", Opening::Read, runCat, 1,
     {{O::Text, nullptr, "as text: CR LF as LF, without the NULs and the ^Z that end it", false}}},
    {"check", Command::Check, 1, 1, nullptr, false, true, "IMAGE", "prints every problem of the directory, one per line",
     Opening::Read, runCheck, 1,
     {{O::Verbose, nullptr, "says \"no problems\" when there are none, as it does on a terminal", false}}},
    {"info", Command::Info, 1, 1, nullptr, false, true, "IMAGE",
     "what the image is: container, trailer, sector order, partitions, home block", Opening::ReadBlocks, runInfo, 1,
     {{O::Json, nullptr, "as one JSON object", false}}},
    {"init", Command::Init, 1, 1, nullptr, false, false, "IMAGE",
     "makes a new, empty volume as RT-11's INIT does, of the device's size", Opening::Itself, runInit, 9,
     {{O::Device, "rx01|rx02|rx50|rk05|rl01|rl02", "the device whose size the volume has", true},
      {O::Blocks, nullptr, "or a volume of N blocks", false},
      {O::Format, nullptr, "a floppy in physical sector order (rx01, rx02, rx50), as emulators keep it", false},
      {O::Segments, nullptr, "directory segments, 1 to 31 (default: as INIT gives the size)", false},
      {O::ExtraBytes, nullptr, "extra bytes in each directory entry", false},
      {O::VolumeId, nullptr, "the home block's volume ID, up to 12 characters (default: RT11A)", false},
      {O::Owner, nullptr, "the home block's owner, up to 12 characters", false},
      {O::Date, nullptr, "YYYY-MM-DD or today (the default): the date of the empty area", false},
      {O::Force, nullptr, "replaces a regular file of that name, through the journal", false}}},
    {"add", Command::Add, 2, -1, "add needs an image and the files to put on it", false, true, "IMAGE FILE...",
     "puts host files on the volume (- is standard input, with --name)", Opening::Change, runAdd, 8,
     {{O::Name, nullptr, "the RT-11 name of the one file", true},
      {O::Shorten, nullptr,
       "a host name that RT-11 cannot hold becomes one it can (capitals, A-Z 0-9 $\nkept, 6.3, a digit for a clash), "
       "said as NAME <- host name",
       false},
      {O::Date, "DATE|today|file|none",
       "the file's date: file (the host file's, the default), today, or none;\nRT-11 before V5.7 shows 2000 to 2003 as "
       "years 100 to 103, and later\ndates as BAD: a date before 2000, or none, reads there too",
       false},
      {O::Text, nullptr, "LF line ends as CR LF (extract --text and cat --text undo it)", false},
      {O::Replace, nullptr, "a file of the same name is replaced, once the new one is written", false},
      {O::Force, nullptr, "also a protected file is replaced", false},
      {O::DryRun, nullptr, DryRunHelp, false},
      {O::Verbose, nullptr, VerboseHelp, false}}},
    {"delete", Command::Delete, 2, -1, "give the names of the files", false, true, "IMAGE NAME...",
     "deletes the files that match a NAME", Opening::Change, runDelete, 3,
     {{O::Force, nullptr, "also a protected file is deleted", false},
      {O::DryRun, nullptr, DryRunHelp, false},
      {O::Verbose, nullptr, VerboseHelp, false}}},
    {"rename", Command::Rename, 3, 3, "rename needs an image, the old name and the new one", true, true,
     "IMAGE OLD NEW", "gives the file OLD the name NEW; a protected file stays protected", Opening::Change, runRename, 2,
     {{O::Replace, nullptr, "a file named NEW is replaced", false},
      {O::Force, nullptr, "also a protected file named NEW is replaced", false}}},
    {"protect", Command::Protect, 2, -1, "give the names of the files", false, true, "IMAGE NAME...",
     "protects the files that match a NAME from deletion", Opening::Change, runProtect, 0, {}},
    {"unprotect", Command::Unprotect, 2, -1, "give the names of the files", false, true, "IMAGE NAME...",
     "clears the protection of the files that match a NAME", Opening::Change, runUnprotect, 0, {}},
    {"squeeze", Command::Squeeze, 1, 1, nullptr, false, true, "IMAGE",
     "moves the files down, so that the free blocks are one area at the end", Opening::Change, runSqueeze, 2,
     {{O::DryRun, nullptr, DryRunHelp, false}, {O::Verbose, nullptr, "names each file as it moves", false}}},
    {"mount", Command::Mount, 2, 2, "mount needs an image and the folder to mount it on", true, true, "IMAGE DIR",
     "shows the volume as a folder (FUSE), to read and change with any\nprogram; changes are committed together, each "
     "commit all or\nnothing; unmount with umount DIR (or fusermount3)",
     Opening::Itself, runMount, 3,
     {{O::MountOption, "ro|rw|commit=SECONDS|text[=TYPES]",
       "ro: read-only (a compressed image or ImageDisk\nfile always is); commit=S: commit at most S\nseconds after a "
       "change (default 1); text=TYPES:\nfiles of these types (TXT:MAC) read with LF\nline ends and are stored "
       "as RT-11 text, CR LF;\ntext alone: TXT MAC FOR BAS LST MAP DOC COM\nBAT CTL ANS PAS C H DIR",
       false},
      {O::Foreground, nullptr, "stay in the foreground; SIGTERM or SIGINT unmounts", false},
      {O::Lower, nullptr, "lower-case file names", false}}},
    {"convert", Command::Convert, 2, 2, "convert needs an image and the new image's name", true, true, "IMAGE OUT",
     "writes the volume to a new image OUT in another form: logical,\nrx01, rx02, rx50 (physical order), imd, or packed "
     "as gz, xz, zst, bz2",
     Opening::ReadBlocks, runConvert, 4,
     {{O::To, nullptr, "the form; else OUT's suffix (.imd .gz .xz .zst .bz2) or logical", false},
      {O::Trailer, nullptr, "with the emulator's 512-byte trailer", false},
      {O::Force, nullptr, "replace a regular file OUT", false},
      {O::IntoPartition, nullptr,
       "the volume written over partition N of the disk OUT, which must be\nas large: a change through the journal",
       false}}},
    {"dump", Command::Dump, 1, -1, nullptr, false, true, "IMAGE (NAME... | --block N[-M])",
     "prints the blocks of the files that match, or of the volume, in octal\nwords as RT-11's DUMP does, eight a line, "
     "with the ASCII after",
     Opening::ReadBlocks, runDump, 3,
     {{O::Block, nullptr, "blocks N to M of the volume (the directory need not be whole)", false},
      {O::Hex, nullptr, "hex bytes, as hexdump prints them in its canonical form", true},
      {O::Bytes, nullptr, "octal bytes, sixteen a line", false}}},
    {"boot", Command::Boot, 2, 2, "boot needs an image and the monitor's file name", true, true, "IMAGE MONITOR",
     "makes the volume bootable, as RT-11's COPY/BOOT does: the handler's\nbootstrap into block 0, the monitor's into "
     "blocks 2 to 5",
     Opening::Change, runBoot, 1, {{O::Handler, nullptr, "the handler file (NAME.SYS), else the volume's device's", false}}},
    {"recover", Command::Recover, 2, 2, "recover needs an image and the folder to write into", true, true, "IMAGE DIR",
     "writes every file that a damaged volume still holds into DIR (made if\nmissing), as extract names and dates them: "
     "also those of segments that the\nchain no longer reaches, and blocks whose entries are lost, as LOST0001.DAT\non; "
     "a line for each says where it came from and how sure that is (the\nimage is only read)",
     Opening::ReadBlocks, runRecover, 4,
     {{O::Json, nullptr, "as one JSON object", false},
      {O::DryRun, nullptr, "says what would be written, and writes nothing", false},
      {O::Lower, nullptr, "lower-case file names", false},
      {O::Force, nullptr, "replace a file or link of the same name in DIR (never a folder)", false}}},
    {"undelete", Command::Undelete, 2, -1, "give the names of the files", false, true, "IMAGE NAME...",
     "brings back the deleted files that match, in one change, unless a\nlater file may hold their blocks or has their "
     "name",
     Opening::Change, runUndelete, 2,
     {{O::DryRun, nullptr, DryRunHelp, false}, {O::Verbose, nullptr, VerboseHelp, false}}},
    {"repair", Command::Repair, 1, 1, nullptr, false, true, "IMAGE",
     "makes a damaged volume one that check finds clean, keeping every file\nthat recover finds; says each fix, and makes "
     "none unless --yes",
     Opening::Repair, runRepair, 3,
     {{O::DryRun, nullptr, "says each fix, and makes none (without --yes too)", false},
      {O::Yes, nullptr, "makes the fixes, in one change through the journal", false},
      {O::FreeLost, nullptr, "blocks whose entries are lost become empty areas, not files LOST01.DAT on", false}}},
};
// Taken from the initializer, so a new row is counted without further change. As with OptionCount,
// this works only where the whole array is visible.
const std::size_t CommandCount = sizeof CommandList / sizeof CommandList[0];

// Finds the row by its name field and not by using the enumerator as an index, so the table's
// order need not follow the enum's.
const OptionRule& optionRule(OptionName name)
{
    for (const OptionRule& rule : OptionTable)
        if (rule.name == name)
            return rule;
    // Every OptionName has a row, so the search ends before this. It keeps the returned reference
    // valid, but a new enumerator without a row would be shown as --all.
    return OptionTable[0];
}

// The match is exact: letter case counts and no abbreviation is accepted. The name must not be
// null, since strcmp reads it. The pointer returned is into the constant table, so it stays valid
// and nobody frees it.
const CommandRule* commandNamed(const char* name)
{
    for (const CommandRule& rule : CommandList)
        if (std::strcmp(rule.name, name) == 0)
            return &rule;
    return nullptr;
}

// A command's options come from two places, the shared volume options and its own list. list takes
// --partition through the first; init has its volume flag off, so it takes --format only because
// its own row lists it, and refuses --partition and --member.
bool takesOption(const CommandRule& command, OptionName option)
{
    // The volume options are not repeated in the rows, so without this step a command that reads a
    // volume would refuse them.
    if (command.volume)
        for (OptionName volume : VolumeOptionNames)
            if (volume == option)
                return true;
    // Only the first optionCount entries are real; the rest of the fixed array is zeroed, and a
    // zero name equals OptionName::All.
    for (int i = 0; i < command.optionCount; ++i)
        if (command.options[i].name == option)
            return true;
    return false;
}

// ---- The usage, the help and the completion ----

namespace {

// Lines no longer than this, where a word allows.
constexpr std::size_t Width = 104;

// The option as the usage shows it, with its value: "-C DIR", "--date DATE|today|file|none".
std::string shownOption(const CommandOption& option)
{
    // The option's own row gives the spelling and the usual name of its value; the command's entry
    // may replace the value's name. For --date, init shows "--date DATE" and add shows "--date
    // DATE|today|file|none".
    const OptionRule& rule = optionRule(option.name);
    // The short name wins where there is one, so --verbose is shown as -v. -C, -o and -f have
    // theirs in longName, with a null shortName.
    std::string shown = rule.shortName != nullptr ? rule.shortName : rule.longName;
    // Null in both places means a flag, which is then shown without a value.
    const char* value = option.value != nullptr ? option.value : rule.value;
    // dump's --block is one of its operands, and shows there.
    if (value != nullptr)
        shown += std::string(" ") + value;
    return shown;
}

// Words put on lines of at most Width characters, the lines after the first indented.
class Wrapped {
public:
    // The start is held back, not printed, so that the first words can join it. The indent is the
    // full column for later lines, counting what the caller has already written before the start.
    Wrapped(std::FILE* stream, std::string start, std::size_t indent)
        : stream_(stream), line_(std::move(start)), indent_(indent)
    {
    }
    // A word is never split, even when it holds spaces: "[--hex | --bytes]" moves to the next line
    // as a whole.
    void word(const std::string& word)
    {
        // The 1 is the space between. A line of 95 characters takes a word of 8, which makes 104,
        // but not one of 9. The second test keeps a line that has not yet passed the indent from
        // being broken, so a very long first word stays beside the command's name and runs over
        // the width.
        if (line_.size() + 1 + word.size() > Width && line_.size() > indent_) {
            std::fprintf(stream_, "%s\n", line_.c_str());
            // The indentation replaces the separating space, so the word is added directly and the
            // function returns before the code that would add one.
            line_.assign(indent_, ' ');
            line_ += word;
            return;
        }
        // No second space is added after a start that already ends in one.
        if (!line_.empty() && line_.back() != ' ')
            line_ += ' ';
        line_ += word;
    }
    // The last line is written only here, so the object must go out of scope before anything else
    // is printed on the stream. A copy would print its line a second time.
    ~Wrapped() { std::fprintf(stream_, "%s\n", line_.c_str()); }

private:
    // Borrowed, not closed here; it must stay open until the destructor has written the last line.
    std::FILE* stream_;
    std::string line_;
    std::size_t indent_;
};

// The lines of a text that holds line breaks, each after the lead, the later ones indented.
void printLines(std::FILE* stream, const std::string& lead, const char* text, std::size_t indent)
{
    // The lead goes before the first line only. For the columns to meet, callers pass an indent
    // equal to the lead's length.
    std::string line = lead;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n') {
            std::fprintf(stream, "%s\n", line.c_str());
            // Later lines start with spaces in place of the lead, which is why help texts in the
            // tables hold bare line breaks without their own indentation.
            line.assign(indent, ' ');
        } else {
            line += *c;
        }
    }
    // Writes what follows the last line break, so the tables' texts must not end in one: that
    // would add a line of only spaces. An empty text still prints the lead.
    std::fprintf(stream, "%s\n", line.c_str());
}

// Fills up on the right and never cuts: a text as long as the width or longer comes back
// unchanged, with no gap after it. Callers add the gap to the width themselves.
std::string padded(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

// What is said of every command, after the commands.
constexpr const char* Intro =
    "Lists, checks, extracts and changes the files of an RT-11 disk image, reading its\n"
    "whole directory: every segment, protected files, and dates up to 2099.\n";

// The text holds a bare % among its wildcards, so it must be printed through "%s" and never be
// used as a format itself.
constexpr const char* Closing =
    "A change is all or nothing: it is planned whole and checked, the data written\n"
    "first into free blocks, and the directory blocks it overwrites kept in a\n"
    "journal (IMAGE.rt11vol-journal) until the change is on the disk. A change that\n"
    "a crash cut short is rolled back by the next change; the reading commands,\n"
    "which never write, read the volume as it was before it. Nothing is written to\n"
    "a volume on which check finds a problem.\n"
    "\n"
    "Images are read in block order, or as floppies in physical sector order\n"
    "(RX01, RX02, RX50), as ImageDisk files, compressed (gzip, xz, zstd, bzip2, or\n"
    "a zip archive), with an emulator's trailer, and as partitions of a large disk;\n"
    "all of it is told from the image's bytes.\n"
    "\n"
    "A NAME is matched against NAME.TYP in any letter case; * is any run of\n"
    "characters, ? and % any one. Files without a type are written as NAME.\n"
    "\n"
    "Exit status: 0 when all went well; 1 when the directory has a problem (an\n"
    "impossible date is only a note), a file was skipped, failed or lacked blocks,\n"
    "a NAME matched nothing, or check found a problem, or a change could not be made\n"
    "(the volume is then as it was); 2 for a usage error, or an image that cannot\n"
    "be read or written, holds no RT-11 directory, or has problems that check shows.\n";

// The command's section of the help: what it does, and each of its options.
void printCommandSection(std::FILE* stream, const CommandRule& command)
{
    // Two spaces and a name column of 10 put the summary at column 12, the indent passed for its
    // later lines. The longest name, unprotect, has 9 letters and so still leaves a space.
    printLines(stream, "  " + padded(command.name, 10), command.summary, 12);
    // The column is as wide as the longest option plus two spaces, but at least 10. init's
    // --device with its six values is 38 characters, so the width is 40 and the help texts start
    // at column 44; cat's "--text" needs only 8 and gets 10.
    std::size_t width = 10;
    for (int i = 0; i < command.optionCount; ++i)
        width = std::max(width, shownOption(command.options[i]).size() + 2);
    for (int i = 0; i < command.optionCount; ++i) {
        const CommandOption& option = command.options[i];
        printLines(stream, "    " + padded(shownOption(option), width), option.help, 4 + width);
    }
}

// Lays out the volume options as printCommandSection does a command's, but with no least width:
// the longest, --format with its four orders, is 31 characters, so the width is 33 and the help
// starts at column 35.
void printVolumeSection(std::FILE* stream)
{
    std::fputs("For every command but init, VOLUME says where the volume is in the image:\n", stream);
    std::size_t width = 0;
    for (const CommandOption& option : VolumeOptionHelp)
        width = std::max(width, shownOption(option).size() + 2);
    for (const CommandOption& option : VolumeOptionHelp)
        printLines(stream, "  " + padded(shownOption(option), width), option.help, 2 + width);
}

} // namespace

// The indent is the number of columns that the caller has already written on the line, such as 7
// for "usage: ". It is not printed here; it only places the lines after the first. For unprotect
// nothing is printed, not even a line break.
void printCommandUsage(std::FILE* stream, const CommandRule& command, int indent)
{
    // protect and unprotect share one line.
    if (command.command == Command::Unprotect)
        return;
    // The shared line is built from protect's row alone, so the two rows must keep the same
    // options and operands for it to be true of both.
    const std::string name = command.command == Command::Protect ? "protect|unprotect" : command.name;
    const std::string start = "rt11vol " + name;
    // Later lines begin under the first option. For list the start is "rt11vol list", 12
    // characters, so with an indent of 7 they begin at column 20.
    Wrapped line(stream, start, std::size_t(indent) + start.size() + 1);
    for (int i = 0; i < command.optionCount; ++i) {
        const CommandOption& option = command.options[i];
        // The operands of dump already show --block as the other choice to NAME, so listing it
        // here would show it twice. The test is made only for the first option of a bracket.
        if (option.name == O::Block)
            continue;
        std::string shown = "[" + shownOption(option);
        // Joins options that exclude each other into one bracket, as in "[--name NAME |
        // --shorten]". Moving i on here keeps the partner from getting a bracket of its own, and
        // the second test stops at the end of the list even if the last option has orNext set.
        while (command.options[i].orNext && i + 1 < command.optionCount)
            shown += " | " + shownOption(command.options[++i]);
        line.word(shown + "]");
    }
    if (command.volume)
        line.word("[VOLUME]");
    // The operands are one word to the wrapper, so they stay together on a line. The line itself
    // is written when the function returns.
    line.word(command.operands);
}

// Only the first line of the usage carries "usage: ", so the lead lets a caller line this one up
// under it; printUsage passes an empty lead to start at the margin.
void printVolumeUsage(std::FILE* stream, const char* lead)
{
    std::string text = std::string(lead) + "VOLUME:";
    for (const CommandOption& option : VolumeOptionHelp)
        text += " [" + shownOption(option) + "]";
    std::fprintf(stream, "%s\n", text.c_str());
}

// Every command's line starts at column 7, after "usage: " or as many spaces, which is also the
// indent passed on.
void printUsage(std::FILE* stream)
{
    for (std::size_t i = 0; i < CommandCount; ++i) {
        // Skipped before the prefix is written. printCommandUsage prints nothing for unprotect, so
        // otherwise seven stray spaces would stand before the next command's own.
        if (CommandList[i].command == Command::Unprotect)
            continue;
        std::fputs(i == 0 ? "usage: " : "       ", stream);
        printCommandUsage(stream, CommandList[i], 7);
    }
    std::fputs("       rt11vol --help | --version\n", stream);
    printVolumeUsage(stream, "");
}

void printHelpText(std::FILE* stream)
{
    printUsage(stream);
    // Intro ends in a line break of its own, so the one after it in the format leaves an empty
    // line before the list of commands.
    std::fprintf(stream, "\n%s\nCommands (rt11vol COMMAND --help tells one):\n", Intro);
    // Unlike the usage, this shows protect and unprotect separately, since each has its own
    // summary.
    for (std::size_t i = 0; i < CommandCount; ++i)
        printCommandSection(stream, CommandList[i]);
    std::fputc('\n', stream);
    printVolumeSection(stream);
    std::fprintf(stream, "\n%s", Closing);
}

// Also answers for unprotect, which has no usage line of its own: protect's line, which names
// both, is printed in its place.
void printUsageOfCommand(std::FILE* stream, const CommandRule& command)
{
    std::fputs("usage: ", stream);
    if (command.command == Command::Unprotect)
        printCommandUsage(stream, *commandNamed("protect"), 7);
    else
        printCommandUsage(stream, command, 7);
    if (command.volume)
        printVolumeUsage(stream, "       ");
}

// The section is printed from the row that was asked for, so help for unprotect shows the shared
// usage line but its own summary.
void printCommandHelp(std::FILE* stream, const CommandRule& command)
{
    printUsageOfCommand(stream, command);
    std::fputc('\n', stream);
    printCommandSection(stream, command);
    // init has the flag off, so its help ends after its own options.
    if (command.volume) {
        std::fputc('\n', stream);
        printVolumeSection(stream);
    }
}

// Writes the script from top to bottom, fixed shell text alternating with loops over the tables.
// The script first offers the commands, then looks up the options of the command typed, then acts
// on the word before the cursor, and last offers options, folders or files.
void printCompletion(std::FILE* stream)
{
    std::fputs("# SPDX-License-Identifier: MIT\n"
               "# completion.bash - bash completion for rt11vol, made from its command table (command_table.cpp):\n"
               "# the command, then its options, a folder after -C, the values that an option takes, and\n"
               "# image files.\n"
               "_rt11vol()\n"
               "{\n"
               "    COMPREPLY=()\n"
               "    local word=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}\n"
               "    if ((COMP_CWORD == 1)); then\n"
               "        mapfile -t COMPREPLY < <(compgen -W \"",
               stream);
    // Each name is followed by a space because "--help --version" comes straight after the last
    // one, inside the same quotes.
    for (std::size_t i = 0; i < CommandCount; ++i)
        std::fprintf(stream, "%s ", CommandList[i].name);
    std::fputs("--help --version\" -- \"$word\")\n"
               "        return 0\n"
               "    fi\n"
               "    # Every command but init finds its volume in the image the same way.\n"
               "    local volume=\"",
               stream);
    // Kept in one shell variable, so that the case for each command can refer to the list instead
    // of repeating it.
    for (std::size_t i = 0; i < sizeof VolumeOptionNames / sizeof VolumeOptionNames[0]; ++i)
        std::fprintf(stream, "%s%s", i > 0 ? " " : "", optionRule(VolumeOptionNames[i]).longName);
    std::fputs("\" options\n    case ${COMP_WORDS[1]} in\n", stream);
    for (std::size_t i = 0; i < CommandCount; ++i) {
        const CommandRule& command = CommandList[i];
        std::fprintf(stream, "        %s) options=\"", command.name);
        for (int k = 0; k < command.optionCount; ++k) {
            const OptionRule& rule = optionRule(command.options[k].name);
            // Offers the same spelling that the usage shows: -v, not --verbose.
            std::fprintf(stream, "%s ", rule.shortName != nullptr ? rule.shortName : rule.longName);
        }
        // "$volume" is written out as it stands, for the shell to expand when the script runs.
        // init's case ends with --help, and its --format comes from its own options.
        std::fprintf(stream, "--help%s\" ;;\n", command.volume ? " $volume" : "");
    }
    // For a word that is not a command the script returns with nothing to offer. The second case
    // then looks at the previous word, whichever command was typed.
    std::fputs("        *) return 0 ;;\n"
               "    esac\n"
               "    case $previous in\n",
               stream);
    // One case for each option with fixed values, such as "rx01 rx02 rx50" and others after
    // --device. Only longName is matched, which is enough as no row with words has a short name
    // too. The words must be separated by spaces, since compgen splits them there.
    for (const OptionRule& rule : OptionTable)
        if (rule.words != nullptr)
            std::fprintf(stream,
                         "        %s)\n"
                         "            mapfile -t COMPREPLY < <(compgen -W \"%s\" -- \"$word\")\n"
                         "            return 0\n"
                         "            ;;\n",
                         rule.longName, rule.words);
    // A value of any text, or a number, has nothing to offer.
    std::string free;
    // Flags are left out because an operand or another option may follow them, and -C because the
    // script offers folders for it further down. The names are joined into one shell pattern,
    // "--partition | --member | --blocks" and so on; at least one must remain, or the case line
    // would not be valid shell.
    for (const OptionRule& rule : OptionTable)
        if (rule.words == nullptr && (rule.kind == OptionKind::Text || rule.kind == OptionKind::Number))
            free += std::string(free.empty() ? "" : " | ") + rule.longName;
    std::fprintf(stream, "        %s) return 0 ;;\n", free.c_str());
    // The filenames setting comes after the cases that return, so that it applies to paths and not
    // to an option's fixed values. The test for -C stands first, so that a folder is offered
    // whatever the word begins with.
    std::fputs("    esac\n"
               "    compopt -o filenames 2>/dev/null\n"
               "    if [[ $previous == -C ]]; then\n"
               "        mapfile -t COMPREPLY < <(compgen -d -- \"$word\")\n"
               "    elif [[ $word == -* ]]; then\n"
               "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$word\")\n"
               "    else\n"
               "        mapfile -t COMPREPLY < <(compgen -f -- \"$word\")\n"
               "    fi\n"
               "}\n"
               "complete -F _rt11vol rt11vol\n",
               stream);
}
