// SPDX-License-Identifier: MIT
// host_names.cpp - host names and name patterns of a volume's files.
#include <rt11vol/host_names.h>

#include <cstdio>
#include <cstring>

namespace rt11vol {

namespace {

// Changes ASCII letters only and does not depend on the host's locale, so names compare alike
// everywhere.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Appends the characters that are not spaces; returns the new end.
char* appendWithoutSpaces(char* out, const char* from, int count)
{
    // Writes no terminator, so that callers can append the full stop and the type before closing
    // the string.
    for (int i = 0; i < count; ++i)
        if (from[i] != ' ')
            *out++ = from[i];
    return out;
}

// The display name "NNNNNN.TTT": the name at 0 to 5, the type at 7 to 9.
void displayNameOf(const DirectoryEntry& entry, FileName& out)
{
    formatDisplayName(entry.name[0], entry.name[1], entry.type, out);
}

// NAME.TYP without spaces, the full stop always there.
void dottedNameOf(const DirectoryEntry& entry, FileName& out)
{
    // A file FOO with a blank type gives "FOO.", where hostNameOf gives "FOO"; matching tries both
    // forms.
    FileName display;
    displayNameOf(entry, display);
    char* end = appendWithoutSpaces(out, display, 6);
    *end++ = '.';
    end = appendWithoutSpaces(end, display + 7, 3);
    *end = '\0';
}

} // namespace

// The full stop is written only when the type is not blank: "SWAP  .SYS" becomes "SWAP.SYS", and
// "README.   " becomes "README".
void hostNameOf(const DirectoryEntry& entry, bool lowerCase, FileName& out)
{
    FileName display;
    displayNameOf(entry, display);
    char* end = appendWithoutSpaces(out, display, 6);
    const bool blankType = std::strncmp(display + 7, "   ", 3) == 0;
    if (!blankType) {
        *end++ = '.';
        end = appendWithoutSpaces(end, display + 7, 3);
    }
    *end = '\0';
    if (lowerCase)
        for (char* c = out; *c != '\0'; ++c)
            *c = lower(*c);
}

namespace {

// The characters of text[0, length) that RT-11 names hold, in capitals, at most most of them.
void keepNameCharacters(const char* text, std::size_t length, char* out, std::size_t most)
{
    // out needs room for most + 1 characters. Characters left out do not count towards most, so
    // "my-file" with most 6 gives "MYFILE".
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length && kept < most; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$')
            out[kept++] = c;
    }
    out[kept] = '\0';
}

} // namespace

// The type comes from after the last full stop, and earlier ones drop out of the name: "a.b.text"
// gives name "AB" and type "TEX". A full stop that only leads the name starts no type, so
// ".profile" gives "PROFIL" with an empty type.
ShortName shortNameOf(const char* hostName)
{
    ShortName result{};
    const char* dot = std::strrchr(hostName, '.');
    if (dot == hostName)
        dot = nullptr;
    const std::size_t nameLength = dot != nullptr ? std::size_t(dot - hostName) : std::strlen(hostName);
    keepNameCharacters(hostName, nameLength, result.name, 6);
    if (dot != nullptr)
        keepNameCharacters(dot + 1, std::strlen(dot + 1), result.type, 3);
    // A name of which no character is kept, such as "---", still needs something to be called by.
    if (result.name[0] == '\0')
        std::memcpy(result.name, "FILE", 5);
    return result;
}

// The number takes the place of the name's last characters where both do not fit in six: "LETTER"
// with 12 becomes "LETT12", while "AB" with 12 becomes "AB12". The type is left as it is. Numbers
// may have up to six digits.
void numberedName(const ShortName& shortName, unsigned number, FileName& out)
{
    char digits[12];
    const int count = std::snprintf(digits, sizeof digits, "%u", number);
    char name[7];
    std::size_t keep = std::strlen(shortName.name);
    if (keep + std::size_t(count) > 6)
        keep = 6 - std::size_t(count);
    std::memcpy(name, shortName.name, keep);
    std::memcpy(name + keep, digits, std::size_t(count) + 1);
    // Number 0 stands for the name unnumbered, so the whole name replaces the shortened one with
    // its digit.
    if (number == 0)
        std::memcpy(name, shortName.name, std::strlen(shortName.name) + 1);
    std::snprintf(out, sizeof(FileName), shortName.type[0] != '\0' ? "%s.%s" : "%s", name, shortName.type);
}

bool matchesPattern(const char* pattern, const char* text)
{
    // The usual glob walk: on a mismatch, go back to the last star and let it take one more
    // character. Linear enough for names of ten characters.
    const char* star = nullptr;
    // The first character of text that the last star has not taken. With "*AB" against "AAB", the
    // second A fails against B; the star then takes the first A, and matching starts again at the
    // second.
    const char* afterStar = nullptr;
    while (*text != '\0') {
        // The star is tested before the literal comparison, since it has to match even where text
        // holds the same character.
        if (*pattern == '*') {
            star = pattern++;
            afterStar = text;
        } else if (*pattern != '\0' && (*pattern == '?' || *pattern == '%' || upper(*pattern) == upper(*text))) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            pattern = star + 1;
            text = ++afterStar;
        } else {
            return false;
        }
    }
    // Once text is used up, stars left over match nothing, so "FOO*" matches "FOO".
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// Trying both forms lets "*.*" match a file without a type, through "FOO.", and lets plain "FOO"
// match it too.
bool nameMatches(const char* pattern, const DirectoryEntry& entry)
{
    FileName dotted;
    FileName host;
    dottedNameOf(entry, dotted);
    hostNameOf(entry, false, host);
    return matchesPattern(pattern, dotted) || matchesPattern(pattern, host);
}

// These must be the wildcards that matchesPattern knows: choose looks up any other pattern as an
// exact name and never passes it to matchesPattern.
bool isPattern(const char* text) { return std::strpbrk(text, "*?%") != nullptr; }

namespace {

std::size_t hashOf(const char* name)
{
    std::size_t value = 2166136261u;
    for (const char* c = name; *c != '\0'; ++c)
        value = (value ^ static_cast<unsigned char>(*c)) * 16777619u;
    return value;
}

} // namespace

// An entry can reach the same pattern twice, through its dotted and its host name, but counts
// once. Comparing with the pattern's last entry is enough because choose goes through the entries
// in rising order.
void FileChoice::take(int entry, int pattern)
{
    chosen_[std::size_t(entry)] = 1;
    if (lastEntry_[std::size_t(pattern)] != entry) {
        lastEntry_[std::size_t(pattern)] = entry;
        ++matches_[std::size_t(pattern)];
    }
}

// A slot holds a pattern's index plus 1, and 0 ends the search. The search ends because choose
// makes at least twice as many slots as patterns. The result is the first pattern of that name;
// repeats of it follow through sameName_.
int FileChoice::findExact(const char* name) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hashOf(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask)
        if (std::strcmp(&capitals_[std::size_t(slots_[slot] - 1) * NameBufferSize], name) == 0)
            return slots_[slot] - 1;
    return -1;
}

struct NameTable::Table {
    static constexpr std::size_t Slots = 8192;
    // Linear probing stops only at a free slot or an equal name, so the table must never fill. The
    // power of two lets a mask wrap the slot number.
    static_assert(Slots >= 2 * MaxVolumeEntries && (Slots & (Slots - 1)) == 0, "room to spare, a power of two");

    static std::size_t hash(const char* name)
    {
        std::size_t value = 2166136261u;
        for (const char* c = name; *c != '\0'; ++c)
            value = (value ^ static_cast<unsigned char>(*c)) * 16777619u;
        return value;
    }

    FileName names[Slots];
    int entries[Slots] = {};  // the entry's index plus 1; 0 for a free slot
};

NameTable::NameTable() : table_(std::make_unique<Table>()) {}
// Defaulted here, where Table is complete, because its owner needs the whole type to delete it.
NameTable::~NameTable() = default;

// Resetting the entries is enough, as a slot's name is read only when its entry is not 0.
void NameTable::clear() { std::memset(table_->entries, 0, sizeof table_->entries); }

// Returns the entry that already holds the name, leaving the table as it was, or records the new
// one and returns -1. The first entry to take a name therefore keeps it. Names are compared with
// their case.
int NameTable::take(const FileName& name, int entry)
{
    Table& table = *table_;
    std::size_t slot = Table::hash(name) & (Table::Slots - 1);
    while (table.entries[slot] != 0) {
        if (std::strcmp(table.names[slot], name) == 0)
            return table.entries[slot] - 1;
        slot = (slot + 1) & (Table::Slots - 1);
    }
    std::memcpy(table.names[slot], name, sizeof name);
    table.entries[slot] = entry + 1;
    return -1;
}

int NameTable::find(const char* name) const
{
    const Table& table = *table_;
    std::size_t slot = Table::hash(name) & (Table::Slots - 1);
    while (table.entries[slot] != 0) {
        if (std::strcmp(table.names[slot], name) == 0)
            return table.entries[slot] - 1;
        slot = (slot + 1) & (Table::Slots - 1);
    }
    return -1;
}

// Exact names go into a hash table and wildcard patterns into a list, so that each entry costs two
// lookups plus one test per wildcard pattern, however many exact names there are. All results of
// an earlier call are reset first.
void FileChoice::choose(EntryRange entries, const char* const* patterns, int count)
{
    const int entryCount = int(entries.last - entries.first);
    chosen_.assign(std::size_t(entryCount), 0);
    matches_.assign(std::size_t(count), 0);
    lastEntry_.assign(std::size_t(count), -1);
    capitals_.assign(std::size_t(count) * NameBufferSize, '\0');
    sameName_.assign(std::size_t(count), -1);
    // Doubling from 16 keeps a power of two for the mask and at least half the slots free: 8
    // patterns get 16 slots, 9 get 32.
    std::size_t slots = 16;
    while (slots < 2 * std::size_t(count))
        slots *= 2;
    slots_.assign(slots, 0);
    std::vector<int> globs;
    for (int n = 0; n < count; ++n) {
        if (isPattern(patterns[n])) {
            globs.push_back(n);
            continue;
        }
        // A name longer than any host name matches none.
        if (std::strlen(patterns[n]) >= sizeof(FileName))
            continue;
        char* capital = &capitals_[std::size_t(n) * NameBufferSize];
        for (std::size_t i = 0; (capital[i] = upper(patterns[n][i])) != '\0'; ++i) {
        }
        const int first = findExact(capital);
        // A repeated name goes at the end of the first one's chain rather than into a slot, so
        // every repeat gets its own count of matches. "A.B" and "a.b" are such a pair, as capitals
        // are compared.
        if (first >= 0) {
            int last = first;
            while (sameName_[std::size_t(last)] >= 0)
                last = sameName_[std::size_t(last)];
            sameName_[std::size_t(last)] = n;
            continue;
        }
        std::size_t slot = hashOf(capital) & (slots - 1);
        while (slots_[slot] != 0)
            slot = (slot + 1) & (slots - 1);
        slots_[slot] = n + 1;
    }
    for (int i = 0; i < entryCount; ++i) {
        const VolumeEntry& entry = entries.first[i];
        // Entries of other kinds are passed over but keep their place, so the indexes in chosen_
        // stay those of the range given.
        if (entry.kind != EntryKind::Permanent)
            continue;
        FileName dotted;
        FileName host;
        dottedNameOf(entry, dotted);
        hostNameOf(entry, false, host);
        for (const char* name : {static_cast<const char*>(dotted), static_cast<const char*>(host)})
            for (int n = findExact(name); n >= 0; n = sameName_[std::size_t(n)])
                take(i, n);
        for (int pattern : globs)
            if (matchesPattern(patterns[pattern], dotted) || matchesPattern(patterns[pattern], host))
                take(i, pattern);
    }
}

} // namespace rt11vol
