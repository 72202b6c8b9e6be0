// SPDX-License-Identifier: MIT
// name_table.h - the host names that a run has seen, each with the entry that took it first.
#ifndef RT11VOL_TOOL_NAME_TABLE_H
#define RT11VOL_TOOL_NAME_TABLE_H

#include "file_names.h"

#include <cstddef>
#include <cstring>

// An open-addressed table twice as large as a directory can be, so that a lookup costs a hash
// and a comparison or two, not a pass over every name before.
class NameTable {
public:
    void clear() { std::memset(entries_, 0, sizeof entries_); }

    // The entry that took the name, or -1; a name not taken yet is taken by this entry.
    int take(const FileName& name, int entry)
    {
        std::size_t slot = hash(name) & (Slots - 1);
        while (entries_[slot] != 0) {
            if (std::strcmp(names_[slot], name) == 0)
                return entries_[slot] - 1;
            slot = (slot + 1) & (Slots - 1);
        }
        std::memcpy(names_[slot], name, sizeof name);
        entries_[slot] = entry + 1;
        return -1;
    }

private:
    static constexpr std::size_t Slots = 8192;
    static_assert(Slots >= 2 * rt11vol::MaxVolumeEntries && (Slots & (Slots - 1)) == 0, "room to spare, a power of two");

    static std::size_t hash(const char* name)
    {
        std::size_t value = 2166136261u;
        for (const char* c = name; *c != '\0'; ++c)
            value = (value ^ static_cast<unsigned char>(*c)) * 16777619u;
        return value;
    }

    FileName names_[Slots];
    int entries_[Slots] = {};  // the entry's index plus 1; 0 for a free slot
};

#endif
