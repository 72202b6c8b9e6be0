// SPDX-License-Identifier: MIT
// host_names.h - the names of a volume's files as a host shows and writes them, the patterns
// that choose files by name, and a table of the host names taken so far.
#ifndef RT11VOL_HOST_NAMES_H
#define RT11VOL_HOST_NAMES_H

#include <rt11vol/directory.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace rt11vol {

// Name texts hold at most 10 characters and a terminator.
using FileName = char[NameBufferSize];

// The host file name: name and type without their spaces, joined by a full stop only when the
// type is not blank (SWAP.SYS, FOO), lower-cased when asked.
void hostNameOf(const DirectoryEntry& entry, bool lowerCase, FileName& out);

// An RT-11 name made from any host name, as mtools makes FAT's short names: in capitals, the
// type from the last full stop (not a leading one), every character but A-Z, 0-9 and $
// dropped, the name cut to 6 and the type to 3. A name with nothing left is FILE.
struct ShortName {
    char name[7];
    char type[4];
};
ShortName shortNameOf(const char* hostName);

// The short name with a number in the last places of its name, for a name that another file
// has: LONGNA and 1 give LONGN1, 12 gives LONG12. As NAME.TYP, or NAME for a blank type.
void numberedName(const ShortName& shortName, unsigned number, FileName& out);

// Whether a pattern chooses the file: it is matched, in any letter case, against NAME.TYP
// (the full stop always there) and against the host name; * stands for any run of
// characters, ? and % for any one.
bool nameMatches(const char* pattern, const DirectoryEntry& entry);

// Whether the text matches the pattern in any letter case, * ? and % as above.
bool matchesPattern(const char* pattern, const char* text);

// Whether the text holds a * ? or %: a pattern, not one name.
bool isPattern(const char* text);

// The host names seen so far, each with the entry that took it first: an open-addressed table
// twice as large as a directory can be, held by the library, so that a lookup costs a hash and
// a comparison or two.
class NameTable {
public:
    NameTable();
    ~NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    void clear();
    // The entry that took the name, or -1; a name not taken yet is taken by this entry.
    int take(const FileName& name, int entry);
    // The entry that took the name, or -1.
    int find(const char* name) const;

private:
    struct Table;
    std::unique_ptr<Table> table_;
};

// The permanent files of a directory that a list of names and patterns chooses, as
// nameMatches chooses them: each name decoded once, exact names looked up in a hash table,
// only real patterns matched against every file.
class FileChoice {
public:
    void choose(EntryRange entries, const char* const* patterns, int count);
    // Whether the entry, by its index among the entries, is chosen.
    bool chosen(int entry) const { return chosen_[std::size_t(entry)] != 0; }
    // How many files the pattern chose.
    int matchesOf(int pattern) const { return matches_[std::size_t(pattern)]; }

private:
    void take(int entry, int pattern);
    // The exact names, in capitals, by an open-addressed table of pattern indices plus 1; the
    // same name given again is chained to the first.
    int findExact(const char* name) const;

    std::vector<std::uint8_t> chosen_;
    std::vector<int> matches_;
    std::vector<int> lastEntry_;  // per pattern: the last entry counted, so that none counts twice
    std::vector<char> capitals_;  // per pattern, NameBufferSize characters
    std::vector<int> sameName_;   // per pattern: the next pattern of the same exact name, or -1
    std::vector<int> slots_;
};

} // namespace rt11vol

#endif
