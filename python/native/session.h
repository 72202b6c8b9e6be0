// SPDX-License-Identifier: MIT
// session.h - the Python module's session on one image: the image opened on the host with the
// library's session on it, the bytes of the files added until they are committed, and the
// files as the changes planned so far leave them, by which the changes name files. Each call
// lets go of the GIL while the library works, and holds the session's lock instead.
#ifndef RT11VOL_PYTHON_SESSION_H
#define RT11VOL_PYTHON_SESSION_H

#include "host_volume.h"

#include <rt11vol/rt11vol.h>

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VolumeSession {
public:
    // Opens the image at the path (the file system's bytes) for reading or for changes; raises
    // rt11vol.Error when it cannot be.
    VolumeSession(const std::string& path, const pybind11::object& format, long partition, const pybind11::object& member,
                  bool writable, bool needsDirectory);
    VolumeSession(const VolumeSession&) = delete;
    VolumeSession& operator=(const VolumeSession&) = delete;

    pybind11::str path() const;
    bool writable() const { return writable_; }
    bool closed() const { return volume_ == nullptr; }
    pybind11::list notes();

    // What info --json and list --json say, as their text.
    pybind11::bytes infoJson();
    pybind11::bytes listJson();
    // What check says, its lines as its text.
    pybind11::bytes checkText();
    // The permanent files in directory order, each a tuple: name, type, blocks, start, date,
    // protected, read-only, id.
    pybind11::list files();
    pybind11::bytes readNamed(const std::string& name, bool text);
    pybind11::bytes readId(rt11vol::EntryId id, bool text);

    void add(const std::string& name, const pybind11::buffer& data, const pybind11::object& date, bool text,
             bool isProtected, bool replace, bool force);
    pybind11::list remove(const std::vector<std::string>& patterns, bool force);
    pybind11::str rename(const std::string& oldName, const std::string& newName, bool replace, bool force);
    pybind11::list protect(const std::vector<std::string>& patterns, bool isProtected);
    pybind11::list setDate(const std::vector<std::string>& patterns, const pybind11::object& date);
    pybind11::list squeeze();
    pybind11::tuple room();
    bool hasChanges();
    void commit();
    void discard();
    void close();

private:
    // Runs the work on the volume without the GIL, under the session's lock; a ValueError when
    // the session is closed.
    template <typename Work>
    void unlocked(Work&& work);
    // What the writer writes of the volume, under the same hold.
    template <typename Writer>
    pybind11::bytes written(Writer&& writer);
    // NotWritable for a session that only reads, before anything else is looked at.
    void refuseReader() const;
    // The planned files that the patterns choose, their indices in planned_ in order, under the
    // session's lock and in the same hold as the change that uses them, which another thread
    // could otherwise shift; the first pattern that chooses none, or -1.
    int chooseHeld(const std::vector<std::string>& patterns, std::vector<std::size_t>& chosen);
    // NotAName for a name or pattern that holds a NUL, NoMatch for one that chooses none.
    void refuseNuls(const std::vector<std::string>& patterns) const;
    [[noreturn]] void raiseUnmatched(const std::string& pattern) const;
    // The planned files as the directory now has them: after opening, a commit, a discard.
    void takeCommitted();
    pybind11::bytes read(rt11vol::EntryId id, const std::string& name, bool text);

    std::string path_;
    bool writable_;
    HostVolume host_;
    std::unique_ptr<rt11vol::Volume> volume_;
    std::mutex lock_;
    std::vector<std::vector<std::uint8_t>> added_;  // the bytes of the files added, until the commit
    std::vector<rt11vol::VolumeEntry> planned_;     // the permanent files as the changes leave them
    std::vector<rt11vol::EntryId> plannedIds_;
};

#endif
