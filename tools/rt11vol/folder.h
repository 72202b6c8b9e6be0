// SPDX-License-Identifier: MIT
// folder.h - a volume as a flat folder of files, for the mount: names, sizes, dates and modes
// as the directory has them, reads through the medium, and changes that gather in memory until
// they are committed together, as one change of the library's transaction.
//
// Each function returns 0 or a negative errno, as a file system answers. The caller makes sure
// that no two calls run at once.
#ifndef RT11VOL_TOOL_FOLDER_H
#define RT11VOL_TOOL_FOLDER_H

#include "pending_data.h"

#include <rt11vol/rt11vol.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// What the folder tells of a file.
struct FolderStat {
    std::uint64_t inode;
    std::uint64_t size;
    std::time_t time;  // modification, access and change
    bool writable;
};

struct FolderSpace {
    std::uint64_t blocks;
    std::uint64_t freeBlocks;
    std::uint64_t entries;      // the files there and the entries still free
    std::uint64_t freeEntries;
};

// One file of the folder, as the changes not yet committed leave it.
struct FolderNode {
    std::uint64_t inode;
    std::string shown;     // its name in the folder
    bool scratch = false;  // a name that RT-11 cannot hold: kept in memory alone
    rt11vol::Rad50Word name[2] = {0, 0};
    rt11vol::Rad50Word type = 0;
    bool isProtected = false;
    rt11vol::DateWord date = 0;

    // The entry on the volume that it is, where it is one, by the session's id.
    bool onVolume = false;
    rt11vol::EntryId id = rt11vol::NoEntry;

    bool rewritten = false;  // its bytes are data: a new file, or a new copy of one
    PendingData data;
    // Of a copy of a file on the volume: what its blocks held when they were read, so that a
    // commit can tell whether another program wrote them since.
    bool copied = false;
    std::uint64_t copiedHash = 0;
    bool changed = false;    // something of it is still to be committed
    bool failed = false;     // a write found no room, or the volume did not take it: nothing of
                             //   this writing reaches the volume
    bool linked = true;      // it still has its name
    int handles = 0;         // open
    int writers = 0;         // of them, open for writing
    bool closed = false;     // its last writer closed it, and the kernel is still to release it

    // Of a file of a text type on the volume: its text, read and converted once for each entry
    // (by its id): the length shown, and while it is open the bytes too. None is held of a
    // file's new copy, whose bytes are its text.
    mutable rt11vol::EntryId textOf = rt11vol::NoEntry;
    mutable std::uint64_t textSize = 0;
    mutable bool textFailed = false;  // a block could not be read: reads give EIO
    mutable bool textHeld = false;
    mutable std::vector<std::uint8_t> text;

    // What it adds to the folder's running counts, as they last took it.
    bool counted = false;            // a file being written that goes to the volume
    std::uint16_t countedBlocks = 0;
    bool countedReady = false;       // of those, one ready to be committed
    std::uint64_t countedBytes = 0;
};

struct FolderSettings {
    bool writable;
    bool lowerCase;
    unsigned commitSeconds;
    std::time_t mountStart;  // when the mount began
    std::time_t imageTime;   // when the image was last changed before it
    const char* lostNote;    // where changes that are lost are noted too, or null
    // The image's whole path and the file it led to at the start: a commit is for that file
    // alone, and goes nowhere once another program has removed it or put another in its place.
    const char* imagePath;
    rt11vol::ImageIdentity imageIdentity;
    // The types whose files are shown as text (CR LF as LF, without the NULs and a ^Z that
    // end it) and stored as text (LF as CR LF), in order; none: every file as its bytes.
    std::vector<rt11vol::Rad50Word> textTypes;
};

class Folder {
public:
    // The session holds the volume opened: for a change when writable, else as a reader. What
    // goes wrong is said for the image of that name.
    Folder(rt11vol::Volume& volume, const char* imageName, const FolderSettings& settings);

    // The folder's files, by name, in directory order (their inodes rise along it): those from
    // the inode on, at most most of them.
    void list(std::uint64_t from, std::size_t most, std::vector<std::pair<std::string, FolderStat>>& out) const;
    int lookUp(const char* name, FolderStat& stat) const;
    int statOf(std::uint64_t inode, FolderStat& stat) const;
    void space(FolderSpace& space);

    // Open and close; a handle that writes may make the file a new copy.
    int open(const char* name, bool write, bool truncate, std::uint64_t& inode);
    int create(const char* name, std::uint64_t& inode);
    int read(std::uint64_t inode, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got);
    int write(std::uint64_t inode, std::uint64_t offset, const void* bytes, std::size_t count);
    // At each close: ENOSPC when the file could not be written; unnamed when its name went.
    int flush(std::uint64_t inode, bool writer, bool& unnamed);
    // Whether every block of the file can be read; where one cannot, reads stop short before
    // it, and the kernel must ask for each read as it is made.
    bool readsWhole(std::uint64_t inode) const;
    void release(std::uint64_t inode, bool writer);
    int truncate(std::uint64_t inode, std::uint64_t size);

    int unlink(const char* name);
    int rename(const char* from, const char* to, bool noReplace);
    int setWritable(const char* name, bool writable);
    int setTime(const char* name, std::time_t when);

    // Commits what is ready: every change but to files still open for writing; with an inode,
    // also that file as it is now (fsync). A file that cannot be committed is left out, and
    // said; the others go on. 0, -ENOSPC when the file of the inode was left out, or -EIO
    // when nothing more can be committed: when another program changed the image (the folder
    // is read-only from then on), or the commit failed (every change gives EIO from then on).
    int commit(std::uint64_t inode = 0);

    // When the changes that are ready must be committed; false when there are none.
    bool commitDue(std::chrono::steady_clock::time_point& when) const;
    bool writable() const { return settings_.writable; }
    // Whether a change made through the folder was lost: one that could not be committed.
    bool lostChanges() const { return lost_; }
    // The names that went from the folder by themselves (not by a request that removed or
    // renamed them), whose entries the kernel may still keep; every name, and folderChanged,
    // once the folder has become read-only, as the modes that the kernel keeps are then stale.
    // And the names of files whose length and bytes shown changed without a write: text that
    // a commit or a rename across the text types shows otherwise, whose attributes and bytes
    // the kernel is to take anew.
    void takeGoneNames(std::vector<std::string>& names, std::vector<std::string>& reshown, bool& folderChanged);
    bool hasGoneNames() const { return !goneNames_.empty() || !reshownNames_.empty() || folderChanged_; }

private:
    using NodePointer = std::unique_ptr<FolderNode>;

    FolderNode* node(std::uint64_t inode) const;
    std::uint64_t sizeOf(const FolderNode& node) const;
    bool isTextType(rt11vol::Rad50Word type) const;
    bool isText(const FolderNode& node) const { return !node.scratch && isTextType(node.type); }
    // What the node's new copy takes on the volume, as a file of a text type or not.
    std::uint64_t storedSize(const FolderNode& node, bool text) const;
    std::uint64_t storedSize(const FolderNode& node) const { return storedSize(node, isText(node)); }
    int readText(const FolderNode& node, bool keep) const;
    FolderNode* named(const char* name) const;
    // Whether the node may be changed: 0, -ENOENT for none, -EROFS on a read-only folder, and
    // -EPERM for a protected file where the change is to its bytes or its being there.
    enum class Protection { Refuses, Allows };
    int mayChange(const FolderNode* found, Protection protection) const;
    // 0, or why nothing may change: -EROFS on a read-only folder, -EIO once a commit failed.
    int mayWrite() const;
    const rt11vol::VolumeEntry* entryOf(const FolderNode& node) const;
    void loadVolume();
    std::string keyOf(const FolderNode& node) const;
    int nameOf(const char* text, FolderNode& node) const;
    std::time_t timeOf(const FolderNode& node) const;
    int makeCopy(FolderNode& node);
    void dropCopy(FolderNode& node);
    int roomFor(std::uint64_t inode, std::uint64_t size);
    bool fits(std::uint64_t inode, std::uint16_t blocks);
    void recount(FolderNode& node, bool gone = false);
    void recountAll();
    void forgetEntered();
    void erase(std::uint64_t inode);
    bool ready(const FolderNode& node, std::uint64_t inode) const;
    void changed(FolderNode& node);
    void metadataChanged(FolderNode& node);
    void forget(FolderNode& node);
    void unname(FolderNode& node);
    void vanish(FolderNode& node);
    void dropFromVolume(FolderNode& node);
    void maybeCommit();
    void say(const std::string& text) const;
    void sayLost(const std::string& text);
    void loseFile(FolderNode& node, const std::string& why);
    enum class Failure { ChangedElsewhere, CommitFailed };
    void giveUp(Failure failure, const std::string& why);
    bool copiesUnchanged(const std::set<std::uint64_t>& going) const;

    void settle(std::set<std::uint64_t>& going) const;
    rt11vol::Status planCommit(const std::set<std::uint64_t>& going, std::map<std::uint64_t, rt11vol::EntryId>& made,
                               std::vector<std::vector<std::uint8_t>>& copies, std::uint64_t& refused);

    rt11vol::Volume& volume_;
    const char* imageName_;
    FolderSettings settings_;
    std::map<std::uint64_t, NodePointer> nodes_;
    std::map<std::string, std::uint64_t> byName_;
    std::vector<rt11vol::EntryId> deletions_;  // the entries to delete
    std::uint64_t nextInode_ = 2;
    // A file shows noon of its date, but never a time after the mount began; a file without a
    // date shows the image's modification time as it was then. Both are taken once, so that no
    // time shown is still to come, and none changes while the volume is mounted.
    std::time_t mountStart_ = 0;
    std::time_t undatedTime_ = 0;
    bool pending_ = false;
    std::chrono::steady_clock::time_point firstPending_;
    bool failed_ = false;            // a commit failed: nothing more is committed
    bool changedElsewhere_ = false;  // another program changed the image: the same, read-only
    bool lost_ = false;        // a change could not be committed
    bool noteFailed_ = false;  // the note of lost changes could not be written
    std::vector<std::string> goneNames_;
    std::vector<std::string> reshownNames_;
    bool folderChanged_ = false;

    // The running counts, kept by recount as each node changes. The files being written that
    // go to the volume, by inode (the order that a commit enters them in), with their blocks;
    // the first enteredCount_ of them, up to the inode enteredUpTo_, are entered into the
    // session's pending files as they are.
    std::map<std::uint64_t, std::uint16_t> writing_;
    std::uint64_t enteredUpTo_ = 0;
    std::size_t enteredCount_ = 0;
    // Those ready to be committed, and their bytes: the commit's triggers.
    std::size_t readyFiles_ = 0;
    std::uint64_t readyBytes_ = 0;
};

#endif
