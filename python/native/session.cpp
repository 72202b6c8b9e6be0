// SPDX-License-Identifier: MIT
// session.cpp - the Python module's session: each call gathers what Python gave it, lets go of
// the GIL while the library works under the session's lock, and makes Python's values of what
// came back, or raises the status.
#include "session.h"

#include "commands.h"
#include "dates.h"
#include "errors.h"
#include "output.h"
#include "text.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>

namespace py = pybind11;
using namespace rt11vol;

namespace {

// A file as files() gives it, gathered while the GIL is let go.
struct FileRow {
    FileName name;
    // Three characters and the closing NUL.
    char type[4];
    std::uint16_t blocks;
    std::uint32_t start;
    // Kept as the raw word, because a Python date can be made only once the GIL is held again.
    DateWord date;
    bool isProtected;
    bool isReadOnly;
    EntryId id;
};

// Names the file by its entry, so that the words tell which of several chosen files was refused.
Status statusNamed(StatusCode code, const DirectoryEntry& entry)
{
    Status status = statusOf(code);
    FileName name;
    hostNameOf(entry, false, name);
    status.name = name;
    return status;
}

// Carries what the caller gave, for a name or pattern that has no entry to take a name from.
Status statusOfText(StatusCode code, const std::string& text)
{
    Status status = statusOf(code);
    status.text = text;
    return status;
}

// A name or pattern holds no NUL: the library would take it as cut there, another name.
void refuseNul(const std::string& text, const std::string& path)
{
    // "A.TXT\0B" would reach the library through c_str() as "A.TXT"; find looks at the whole
    // string and meets the NUL at 5. It raises, so it must be called while the GIL is held.
    if (text.find('\0') != std::string::npos)
        raiseStatus(statusOfText(StatusCode::NotAName, text), path);
}

// The length is passed along, so a NUL in the text does not end the bytes.
py::bytes bytesOf(const std::string& text) { return py::bytes(text.data(), text.size()); }

py::list namesOf(const std::vector<std::string>& names)
{
    py::list list;
    for (const std::string& name : names)
        list.append(py::str(name));
    return list;
}

// The entry of a file planned anew, as names choose it: its name, date and protection.
VolumeEntry plannedEntry(const Rad50Word (&name)[2], Rad50Word type, DateWord date, bool isProtected)
{
    // The fields not set below, the length and start block among them, keep their initial values,
    // so a planned entry of this kind serves for matching and naming, not for finding data.
    VolumeEntry entry{};
    // Protection is held twice, as a bit of the status word and as a flag; whoever changes one
    // must change the other, as protect does.
    entry.status = static_cast<std::uint16_t>(Permanent | (isProtected ? ProtectedBit : 0));
    entry.name[0] = name[0];
    entry.name[1] = name[1];
    entry.type = type;
    entry.date = date;
    entry.kind = EntryKind::Permanent;
    entry.isProtected = isProtected;
    return entry;
}

// Compares the packed words, so no text has to be decoded; all three must agree.
bool sameName(const DirectoryEntry& entry, const Rad50Word (&name)[2], Rad50Word type)
{
    return entry.name[0] == name[0] && entry.name[1] == name[1] && entry.type == type;
}

} // namespace

// Runs work on the open volume under the session's lock. A thread that waits for lock_ has already
// let go of the GIL, and on the way out the lock is released before the GIL is taken back, so
// neither is waited for while the other is held. work must therefore touch no Python object and
// raise no status: it leaves its results in the caller's locals, to be looked at afterwards.
template <typename Work>
void VolumeSession::unlocked(Work&& work)
{
    bool open = false;
    {
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> hold(lock_);
        // Tested under the lock, since another thread may close the session while this one waits.
        // work is then not run at all, and the flag carries the news out to where the GIL is held.
        if (volume_ != nullptr) {
            open = true;
            work(*volume_);
        }
    }
    if (!open)
        throw py::value_error("I/O operation on a closed volume");
}

// add, remove, rename, protect and setDate call this first, so a session opened for reading gives
// the same answer whatever else is wrong with the arguments.
void VolumeSession::refuseReader() const
{
    if (!writable_)
        raiseStatus(statusOf(StatusCode::NotWritable), path_);
}

// The host's side is opened first, then the volume on its stores. If no volume comes of it, the
// host's side is closed again before the status is raised.
VolumeSession::VolumeSession(const std::string& path, const py::object& format, long partition,
                             const py::object& member, bool writable, bool needsDirectory)
    : path_(path), writable_(writable)
{
    MediumRequest request = AnyMedium;
    if (!format.is_none()) {
        const std::string order = format.cast<std::string>();
        if (!orderNamed(order.c_str(), request.order))
            raiseError("UsageError", "unknown format \"" + order + "\": logical, rx01, rx02 or rx50", path_);
        request.orderForced = true;
    }
    request.partition = partition;
    // Must outlive the opening below, because the request holds only a pointer to it.
    const std::string memberName = member.is_none() ? std::string() : member.cast<std::string>();
    request.member = member.is_none() ? nullptr : memberName.c_str();
    const Access access = writable ? Access::Change : Access::Read;
    Status status;
    std::vector<Status> notes;
    {
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> hold(lock_);
        status = openHostVolume(path_.c_str(), access, host_);
        if (status.ok())
            status = Volume::open(host_.stores, OpenRequest{request, access, needsDirectory}, volume_, &notes);
        if (volume_ != nullptr)
            takeCommitted();
        else
            closeHostVolume(host_);
    }
    if (!status.ok())
        raiseStatus(status, path_);
}

py::str VolumeSession::path() const { return pathText(path_); }

py::list VolumeSession::notes()
{
    // Described under the lock as plain strings; Python's strings are made of them afterwards,
    // with the GIL.
    std::vector<std::string> words;
    unlocked([&](Volume& volume) {
        for (const Status& note : volume.notes())
            words.push_back(describeStatus(note));
    });
    py::list list;
    for (const std::string& note : words)
        list.append(wordsText(note));
    return list;
}

// Runs one of the library's writers into a string and returns the result as bytes, leaving any
// decoding to Python.
template <typename Writer>
py::bytes VolumeSession::written(Writer&& writer)
{
    std::string text;
    unlocked([&](Volume& volume) {
        Output out(&text);
        writer(out, volume);
        // Flushed before the lock is let go, so that text is whole when the bytes are made of it.
        out.flush();
    });
    return bytesOf(text);
}

py::bytes VolumeSession::infoJson()
{
    return written([&](Output& out, Volume& volume) { writeInfoJson(out, volume, path_.c_str()); });
}

py::bytes VolumeSession::listJson()
{
    return written([&](Output& out, Volume& volume) { writeListJson(out, volume, path_.c_str()); });
}

py::bytes VolumeSession::checkText()
{
    return written([](Output& out, Volume& volume) { writeFindings(out, volume); });
}

py::list VolumeSession::files()
{
    // Plain rows are copied out under the lock and the tuples made of them later, so no reference
    // into the volume is used after another thread may have changed it.
    std::vector<FileRow> rows;
    unlocked([&](Volume& volume) {
        rows.reserve(volume.entryCount());
        for (const VolumeEntry& entry : volume.entries()) {
            if (entry.kind != EntryKind::Permanent)
                continue;
            FileRow row{};
            hostNameOf(entry, false, row.name);
            decodeRad50Word(entry.type, row.type);
            // The decoded type is padded with spaces: "C  " brings length from 3 to 1 and leaves
            // "C", while three spaces bring it to 0 and leave an empty type. The NUL lands at
            // index 3 at the most, within the array.
            int length = 3;
            while (length > 0 && row.type[length - 1] == ' ')
                --length;
            row.type[length] = '\0';
            row.blocks = entry.length;
            row.start = entry.startBlock;
            row.date = entry.date;
            row.isProtected = entry.isProtected;
            row.isReadOnly = entry.isReadOnly;
            row.id = volume.idOf(entry);
            rows.push_back(row);
        }
    });
    // Made at its full length with empty slots, so each must be filled before the list is
    // returned.
    py::list list(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FileRow& row = rows[i];
        list[i] = py::make_tuple(py::str(row.name), py::str(row.type), row.blocks, row.start, dateObject(row.date),
                                 row.isProtected, row.isReadOnly, row.id);
    }
    return list;
}

// Serves both overloads: an id other than NoEntry is used as it stands and the name ignored, while
// NoEntry has the name looked up. Lookup and reading share one hold of the lock, so no other
// thread can rename or remove the file in between.
py::bytes VolumeSession::read(EntryId id, const std::string& name, bool text)
{
    std::vector<std::uint8_t> bytes;
    Status status;
    unlocked([&](Volume& volume) {
        const EntryId found = id != NoEntry ? id : volume.find(name.c_str());
        status = found == NoEntry ? statusOfText(StatusCode::NoMatch, name) : volume.read(found, text, bytes);
    });
    // Made before the status is looked at, as a failed read may have left bytes worth having. For
    // a name without a match they are empty, and go with the error just the same.
    py::bytes data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!status.ok()) {
        // The bytes that could be read, zeros where they could not, go with the error.
        try {
            raiseStatus(status, path_);
        } catch (py::error_already_set& error) {
            error.value().attr("data") = data;
            throw;
        }
    }
    return data;
}

py::bytes VolumeSession::readNamed(const std::string& name, bool text)
{
    refuseNul(name, path_);
    return read(NoEntry, name, text);
}

py::bytes VolumeSession::readId(EntryId id, bool text) { return read(id, std::string(), text); }

// What can be refused without the volume is refused first, while the GIL is held. The library then
// plans the file under the lock, and only if it agrees are the session's own lists brought into
// line.
void VolumeSession::add(const std::string& name, const py::buffer& data, const py::object& date, bool text,
                        bool isProtected, bool replace, bool force)
{
    refuseReader();
    refuseNul(name, path_);
    Rad50Word words[2] = {0, 0};
    Rad50Word type = 0;
    if (!parseFileName(name.c_str(), words, type))
        raiseStatus(statusOfText(StatusCode::NotAName, name), path_);
    DateWord dateWord = 0;
    std::string refusal;
    if (!dateWordOf(date, dateWord, refusal))
        raiseError("UsageError", refusal, path_);
    // Holds a view of the caller's buffer until the function returns, so a bytearray, for one,
    // cannot be resized while the library reads it without the GIL.
    const py::buffer_info info = data.request();
    // The bytes are read straight on from the first, so gaps are refused: memoryview(b)[::2] has a
    // stride of 2 for items of 1.
    if (info.ndim != 1 || info.strides[0] != info.itemsize)
        throw py::type_error("the data are bytes, or a buffer of them in one piece");
    const auto* bytes = static_cast<const std::uint8_t*>(info.ptr);
    // Items may be wider than a byte: 10 items of 2 bytes make 20 bytes.
    const std::size_t size = std::size_t(info.size) * std::size_t(info.itemsize);
    Status status;
    unlocked([&](Volume& volume) {
        // The session takes the bytes from the caller until the commit; text it converts into
        // a copy of its own.
        const std::uint8_t* kept = bytes;
        if (!text) {
            // The library is given a pointer into this copy, so it must stay unchanged until
            // commit, discard or close. The copy for a file that is removed or replaced later
            // stays until then as well.
            added_.emplace_back(bytes, bytes + size);
            kept = added_.back().data();
        }
        EntryId made = NoEntry;
        status = volume.add(NewFile{{words[0], words[1]}, type, kept, size, dateWord, text, isProtected},
                            ChangePolicy{replace, force}, &made);
        if (!status.ok()) {
            // The lock has been held since the copy was added, so the last one is the refused
            // file's; text added none.
            if (!text)
                added_.pop_back();
        } else {
            // An older file of this name has been replaced, so it leaves both lists at the same
            // index before the new one joins at their ends. Left in place, it would still be
            // matched by patterns, with an id that is no longer the file's.
            for (std::size_t i = 0; i < planned_.size(); ++i)
                if (sameName(planned_[i], words, type)) {
                    planned_.erase(planned_.begin() + std::ptrdiff_t(i));
                    plannedIds_.erase(plannedIds_.begin() + std::ptrdiff_t(i));
                    break;
                }
            planned_.push_back(plannedEntry(words, type, dateWord, isProtected));
            plannedIds_.push_back(made);
        }
    });
    if (!status.ok())
        raiseStatus(status, path_);
}

void VolumeSession::refuseNuls(const std::vector<std::string>& patterns) const
{
    for (const std::string& pattern : patterns)
        refuseNul(pattern, path_);
}

// Apart from chooseHeld, which runs without the GIL: callers note the index of the pattern there
// and raise once unlocked has returned.
void VolumeSession::raiseUnmatched(const std::string& pattern) const
{
    raiseStatus(statusOfText(StatusCode::NoMatch, pattern), path_);
}

// Matches the patterns against the planned files and returns the index of the first that matched
// nothing, or -1. chosen receives ascending indices, good for planned_ and plannedIds_ alike. If
// pattern 0 matches files 0 and 2 and pattern 1 none, chosen is {0, 2} and the result is 1;
// callers then change nothing at all. Needs lock_ held.
int VolumeSession::chooseHeld(const std::vector<std::string>& patterns, std::vector<std::size_t>& chosen)
{
    // Pointers into the caller's strings, which must stay as they are while the choice is made.
    std::vector<const char*> texts;
    for (const std::string& pattern : patterns)
        texts.push_back(pattern.c_str());
    FileChoice choice;
    choice.choose(EntryRange{planned_.data(), planned_.data() + planned_.size()}, texts.data(), int(texts.size()));
    chosen.clear();
    for (std::size_t i = 0; i < planned_.size(); ++i)
        if (choice.chosen(int(i)))
            chosen.push_back(i);
    for (std::size_t n = 0; n < texts.size(); ++n)
        if (choice.matchesOf(int(n)) == 0)
            return int(n);
    return -1;
}

py::list VolumeSession::remove(const std::vector<std::string>& patterns, bool force)
{
    refuseReader();
    refuseNuls(patterns);
    std::vector<std::size_t> chosen;
    int unmatched = -1;
    std::vector<std::string> names;
    Status status;
    unlocked([&](Volume& volume) {
        if ((unmatched = chooseHeld(patterns, chosen)) >= 0)
            return;
        // Each is weighed before any is removed: the change is all of them or none.
        for (std::size_t i : chosen)
            if (planned_[i].isProtected && !force && status.ok())
                status = statusNamed(StatusCode::Protected, planned_[i]);
        // Goes from the last index to the first, so that an erase does not shift those still to
        // come: with 1 and 3 chosen, erasing 1 first would move file 3 to 2. k is tested before it
        // is counted down, so it runs from size - 1 to 0, and not at all for an empty choice or a
        // refused file.
        for (std::size_t k = chosen.size(); status.ok() && k-- > 0;) {
            const std::size_t i = chosen[k];
            // Force is given whatever the caller said, because protection has already been weighed
            // above for all the chosen files.
            status = volume.remove(plannedIds_[i], ChangePolicy{false, true});
            if (!status.ok())
                break;
            FileName name;
            hostNameOf(planned_[i], false, name);
            // Put in front because the loop runs backwards; the names come out in the order of
            // planned_.
            names.insert(names.begin(), name);
            planned_.erase(planned_.begin() + std::ptrdiff_t(i));
            plannedIds_.erase(plannedIds_.begin() + std::ptrdiff_t(i));
        }
    });
    // The work returned before touching anything in this case, so status is still ok and the
    // pattern is what to report.
    if (unmatched >= 0)
        raiseUnmatched(patterns[std::size_t(unmatched)]);
    if (!status.ok())
        raiseStatus(status, path_);
    return namesOf(names);
}

py::str VolumeSession::rename(const std::string& oldName, const std::string& newName, bool replace, bool force)
{
    refuseReader();
    // The old name may be a pattern, but it has to match exactly one file.
    const std::vector<std::string> patterns{oldName};
    refuseNuls(patterns);
    refuseNul(newName, path_);
    Rad50Word words[2] = {0, 0};
    Rad50Word type = 0;
    // Only noted here and refused later, so an old name that matches no file or several is
    // reported ahead of a bad new one.
    const bool named = parseFileName(newName.c_str(), words, type);
    std::vector<std::size_t> chosen;
    int unmatched = -1;
    Status status;
    FileName renamed;
    unlocked([&](Volume& volume) {
        if ((unmatched = chooseHeld(patterns, chosen)) >= 0)
            return;
        if (chosen.size() > 1) {
            status = statusOfText(StatusCode::ManyMatch, oldName);
            // How many files matched, to go with the words.
            status.numbers[0] = chosen.size();
            return;
        }
        if (!named) {
            status = statusOfText(StatusCode::NotAName, newName);
            return;
        }
        // There is one: chooseHeld returned -1, so the single pattern matched, and more than one
        // was refused above.
        const std::size_t at = chosen[0];
        status = volume.rename(plannedIds_[at], words, type, ChangePolicy{replace, force});
        if (status.ok()) {
            planned_[at].name[0] = words[0];
            planned_[at].name[1] = words[1];
            planned_[at].type = type;
            // Taken before the erase below: if the replaced file stands at 0 and this one at 2,
            // the erase moves this one to 1 and at no longer points to it.
            hostNameOf(planned_[at], false, renamed);
            // A file of the new name that it replaces is gone.
            for (std::size_t i = 0; i < planned_.size(); ++i)
                if (i != at && sameName(planned_[i], words, type)) {
                    planned_.erase(planned_.begin() + std::ptrdiff_t(i));
                    plannedIds_.erase(plannedIds_.begin() + std::ptrdiff_t(i));
                    break;
                }
        }
    });
    if (unmatched >= 0)
        raiseUnmatched(oldName);
    if (!status.ok())
        raiseStatus(status, path_);
    return py::str(renamed);
}

// The files are changed one after another. If the library refuses one, those before it stay
// changed both there and in planned_, and the status is raised instead of the names being
// returned.
py::list VolumeSession::protect(const std::vector<std::string>& patterns, bool isProtected)
{
    refuseReader();
    refuseNuls(patterns);
    std::vector<std::size_t> chosen;
    int unmatched = -1;
    std::vector<std::string> names;
    Status status;
    unlocked([&](Volume& volume) {
        if ((unmatched = chooseHeld(patterns, chosen)) >= 0)
            return;
        for (std::size_t i : chosen) {
            status = volume.protect(plannedIds_[i], isProtected);
            if (!status.ok())
                break;
            planned_[i].isProtected = isProtected;
            // The bit operators give an int, so the word is cast back to its 16 bits.
            planned_[i].status = static_cast<std::uint16_t>(isProtected ? planned_[i].status | ProtectedBit
                                                                        : planned_[i].status & ~ProtectedBit);
            FileName name;
            hostNameOf(planned_[i], false, name);
            names.push_back(name);
        }
    });
    if (unmatched >= 0)
        raiseUnmatched(patterns[std::size_t(unmatched)]);
    if (!status.ok())
        raiseStatus(status, path_);
    return namesOf(names);
}

py::list VolumeSession::setDate(const std::vector<std::string>& patterns, const py::object& date)
{
    refuseReader();
    DateWord dateWord = 0;
    std::string refusal;
    // Worked out once for the whole call, so "today" is the same day for each file chosen.
    if (!dateWordOf(date, dateWord, refusal))
        raiseError("UsageError", refusal, path_);
    refuseNuls(patterns);
    std::vector<std::size_t> chosen;
    int unmatched = -1;
    std::vector<std::string> names;
    Status status;
    unlocked([&](Volume& volume) {
        if ((unmatched = chooseHeld(patterns, chosen)) >= 0)
            return;
        for (std::size_t i : chosen) {
            status = volume.setDate(plannedIds_[i], dateWord);
            if (!status.ok())
                break;
            // Follows only after the library has taken the date, so planned_ agrees with it even
            // if a later file is refused.
            planned_[i].date = dateWord;
            FileName name;
            hostNameOf(planned_[i], false, name);
            names.push_back(name);
        }
    });
    if (unmatched >= 0)
        raiseUnmatched(patterns[std::size_t(unmatched)]);
    if (!status.ok())
        raiseStatus(status, path_);
    return namesOf(names);
}

py::list VolumeSession::squeeze()
{
    struct Moved {
        FileName name;
        BlockMove move;
    };
    std::vector<Moved> moved;
    Status status;
    unlocked([&](Volume& volume) {
        // A move holds only block numbers, so the file is found by place and length: a move of 20
        // blocks from 100 belongs to the permanent entry that starts at 100 and is 20 long. One
        // that fits no such entry is left out of the list.
        std::vector<BlockMove> moves;
        status = volume.squeeze(&moves);
        // Each move by the file whose data it moves, as squeeze -v names them.
        for (const BlockMove& move : moves)
            for (const VolumeEntry& entry : volume.entries())
                if (entry.startBlock == move.from && entry.kind == EntryKind::Permanent &&
                    entry.length == move.blocks) {
                    Moved one{};
                    hostNameOf(entry, false, one.name);
                    one.move = move;
                    moved.push_back(one);
                    break;
                }
    });
    if (!status.ok())
        raiseStatus(status, path_);
    py::list list;
    for (const Moved& one : moved)
        list.append(py::make_tuple(py::str(one.name), one.move.from, one.move.to, one.move.blocks));
    return list;
}

py::tuple VolumeSession::room()
{
    // Copied out whole under one hold of the lock, so the four numbers belong to the same state of
    // the volume.
    Room room{};
    unlocked([&](Volume& volume) { room = volume.room(); });
    return py::make_tuple(room.volumeBlocks, room.freeBlocks, room.largestArea, room.freeEntries);
}

bool VolumeSession::hasChanges()
{
    bool changes = false;
    unlocked([&](Volume& volume) { changes = volume.hasChanges(); });
    return changes;
}

void VolumeSession::commit()
{
    Status status;
    unlocked([&](Volume& volume) {
        status = volume.commit();
        // Done whether the commit succeeded or not, so the plan afterwards is what the volume's
        // entries say, with ids taken anew. The copies may go only now, after the commit that
        // needs them.
        added_.clear();
        takeCommitted();
    });
    if (!status.ok())
        raiseStatus(status, path_);
}

void VolumeSession::discard()
{
    unlocked([&](Volume& volume) {
        // The volume gives up its plan first, and only then are the bytes that the plan pointed to
        // freed.
        volume.discard();
        added_.clear();
        takeCommitted();
    });
}

void VolumeSession::close()
{
    // Takes the lock by itself, not through unlocked, so closing a closed session raises no
    // ValueError. Nothing is committed here: changes still planned are lost.
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> hold(lock_);
    // The volume goes first, as it points into added_ and works on the stores of host_. From here
    // on unlocked finds it null and refuses.
    volume_.reset();
    added_.clear();
    closeHostVolume(host_);
}

// Makes the plan anew from the volume. Index i means the same file in planned_ and in plannedIds_,
// a rule that add, remove and rename keep by changing both together. Needs lock_ held and an open
// volume.
void VolumeSession::takeCommitted()
{
    planned_.clear();
    plannedIds_.clear();
    for (const VolumeEntry& entry : volume_->entries())
        if (entry.kind == EntryKind::Permanent) {
            // A copy, so that patterns are matched against the session's own list and not the
            // volume's entries.
            planned_.push_back(entry);
            plannedIds_.push_back(volume_->idOf(entry));
        }
}
