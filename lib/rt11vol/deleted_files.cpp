// SPDX-License-Identifier: MIT
// deleted_files.cpp - the deleted files whose entries still hold a name: RT-11's DELETE makes a
// file's entry an empty area and leaves its name, date and size, and its blocks stay until a
// new file is entered over them.
#include <rt11vol/host_names.h>
#include <rt11vol/recovery.h>

namespace rt11vol {

namespace {

// Whether the first date is the second's day or later; false when either is no date.
bool onOrAfter(const VolumeDate& first, const VolumeDate& second)
{
    const CalendarDate& a = first.date;
    const CalendarDate& b = second.date;
    if (a.year != b.year)
        return a.year > b.year;
    if (a.month != b.month)
        return a.month > b.month;
    return a.day >= b.day;
}

} // namespace

bool isDeletedFile(const VolumeEntry& entry)
{
    if (entry.kind != EntryKind::Empty || entry.length == 0)
        return false;
    if (entry.name[0] == EmptyName0 && entry.name[1] == EmptyName1 && entry.type == EmptyType)
        return false;
    if (!isRt11Rad50Word(entry.name[0]) || !isRt11Rad50Word(entry.name[1]) || !isRt11Rad50Word(entry.type))
        return false;
    FileName name;
    hostNameOf(entry, false, name);
    Rad50Word words[2];
    Rad50Word type;
    return parseFileName(name, words, type);
}

void findDeletedFiles(EntryRange entries, std::vector<DeletedFile>& deleted)
{
    deleted.clear();
    for (const VolumeEntry* entry = entries.begin(); entry != entries.end(); ++entry) {
        if (!isDeletedFile(*entry))
            continue;
        const VolumeEntry* before = entry != entries.begin() && entry[-1].segment == entry->segment ? entry - 1 : nullptr;
        const VolumeEntry* takenBy = nullptr;
        if (before != nullptr && before->kind == EntryKind::Tentative) {
            takenBy = before;
        } else if (before != nullptr && before->kind == EntryKind::Permanent) {
            const VolumeDate was = decodeVolumeDate(entry->date);
            const VolumeDate next = decodeVolumeDate(before->date);
            if (was.state != DateState::Valid || next.state != DateState::Valid || onOrAfter(next, was))
                takenBy = before;
        }
        deleted.push_back(DeletedFile{entry, takenBy});
    }
}

} // namespace rt11vol
