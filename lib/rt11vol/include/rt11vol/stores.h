// SPDX-License-Identifier: MIT
// stores.h - what a session reads and writes: the image file as a block store, and the
// journal that belongs to it. A host gives its own (a file and the journal beside it); the
// library gives both in memory.
#ifndef RT11VOL_STORES_H
#define RT11VOL_STORES_H

#include <rt11vol/image.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rt11vol {

// The journal that belongs to an image: a file beside it, or bytes in memory. Each function
// returns 0 or an errno.
struct JournalStore {
    void* context;
    // Makes a new, empty journal; EEXIST when there is one.
    int (*make)(void* context);
    // Adds bytes to the end of the journal being made.
    int (*write)(void* context, const void* bytes, std::size_t count);
    // Puts the journal made on the disk, and whatever names it (its folder).
    int (*flush)(void* context);
    // Reads the whole journal, at most most bytes; exists is false when there is none. Besides
    // an errno, one of the Journal... refusals below when what lies there is not to be trusted:
    // it is then not read.
    int (*read)(void* context, std::vector<std::uint8_t>& bytes, std::uint64_t most, bool& exists);
    // Removes the journal, and puts its removal on the disk.
    int (*remove)(void* context);
    // Removes the journal without waiting for its removal to reach the disk: the journal of a
    // change that is all on the disk, which recovery tells by the journal's own bytes, should
    // a crash bring it back. Null: remove does it.
    int (*forget)(void* context) = nullptr;
};

// What a journal store's read says of what lies at the journal's path, besides an errno.
constexpr int JournalNotAFile = -2;          // a link, a folder, a FIFO, a device
constexpr int JournalOtherOwner = -3;        // owned by neither the image's owner nor the user
constexpr int JournalWritableByOthers = -4;  // someone besides its owner may write it
constexpr int JournalTooLarge = -5;          // larger than any journal of the image can be

// Which file the image is, where the host can tell: the device, or volume serial number, and
// the inode, or file index. The journal keeps it, as a hint.
struct ImageIdentity {
    bool known;
    std::uint64_t volume;
    std::uint64_t file;
};

// The stores of one image.
struct VolumeStores {
    Image file;  // read; for a change also written, flushed and resized
    JournalStore journal;
    ImageIdentity identity;
    const char* journalName;  // the journal's name, as messages give it
};

// An image held in memory: read, written (growing as needed) and flushed in place.
struct MemoryImage {
    std::vector<std::uint8_t> bytes;
};
Image imageOfMemory(MemoryImage& memory);

// A journal held in memory.
struct MemoryJournal {
    bool exists = false;
    std::vector<std::uint8_t> bytes;
};
JournalStore journalStoreOf(MemoryJournal& journal);

// Both, for a session on an image in memory.
VolumeStores memoryStores(MemoryImage& image, MemoryJournal& journal);

} // namespace rt11vol

#endif
