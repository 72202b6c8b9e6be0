// SPDX-License-Identifier: MIT
// memory_stores.cpp - an image and its journal held in memory, as stores of the transaction:
// for a program that holds an image in memory, and for tests.
#include <rt11vol/stores.h>
#include "detail/transaction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rt11vol {

namespace {

Transfer readMemory(void* context, std::uint64_t offset, void* buffer, std::size_t count)
{
    // The vector is reached through the context on each call, so a write that grows it and moves
    // its storage leaves no stale pointer here.
    const std::vector<std::uint8_t>& bytes = static_cast<MemoryImage*>(context)->bytes;
    // A read at or past the end gives 0 bytes without an error, and the subtraction below cannot
    // wrap.
    if (offset >= bytes.size())
        return Transfer{0, 0};
    // A read across the end is cut short: 1024 bytes asked for at 512 of a 1000-byte image give
    // 488.
    const auto got = std::size_t(std::min<std::uint64_t>(count, bytes.size() - offset));
    std::memcpy(buffer, bytes.data() + offset, got);
    return Transfer{got, 0};
}

Transfer writeMemory(void* context, std::uint64_t offset, const void* buffer, std::size_t count)
{
    std::vector<std::uint8_t>& bytes = static_cast<MemoryImage*>(context)->bytes;
    // A write past the end grows the image, zeros filling any gap: 512 bytes at 1024 of a 512-byte
    // image make it 1536 long, with 512 to 1023 zero.
    if (offset + count > bytes.size())
        bytes.resize(std::size_t(offset + count), 0);
    std::memcpy(bytes.data() + offset, buffer, count);
    return Transfer{count, 0};
}

int makeMemoryJournal(void* context)
{
    MemoryJournal& journal = *static_cast<MemoryJournal*>(context);
    // A journal can exist and be empty, so the flag decides, not the byte count; one that exists
    // keeps its bytes.
    if (journal.exists)
        return EEXIST;
    journal.exists = true;
    journal.bytes.clear();
    return 0;
}

int writeMemoryJournal(void* context, const void* bytes, std::size_t count)
{
    MemoryJournal& journal = *static_cast<MemoryJournal*>(context);
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    journal.bytes.insert(journal.bytes.end(), from, from + count);
    return 0;
}

// Writes land in the vectors at once, so image and journal share a flush that ignores its context.
int flushMemory(void*) { return 0; }

int resizeMemory(void* context, std::uint64_t size)
{
    static_cast<MemoryImage*>(context)->bytes.resize(std::size_t(size), 0);
    return 0;
}

int sizeOfMemory(void* context, std::uint64_t& size)
{
    size = static_cast<MemoryImage*>(context)->bytes.size();
    return 0;
}

int readMemoryJournal(void* context, std::vector<std::uint8_t>& bytes, std::uint64_t most, bool& exists)
{
    const MemoryJournal& journal = *static_cast<const MemoryJournal*>(context);
    exists = journal.exists;
    // Cleared before the checks, so a missing or too large journal leaves the caller no old bytes;
    // when too large, exists is still true.
    bytes.clear();
    if (!exists)
        return 0;
    if (journal.bytes.size() > most)
        return JournalTooLarge;
    bytes = journal.bytes;
    return 0;
}

int removeMemoryJournal(void* context)
{
    MemoryJournal& journal = *static_cast<MemoryJournal*>(context);
    if (!journal.exists)
        return ENOENT;
    journal.exists = false;
    journal.bytes.clear();
    return 0;
}

} // namespace

Image imageOfMemory(MemoryImage& memory)
{
    // The image keeps a pointer to memory, which must outlive it and stay put; the size given here
    // is only the present one, while sizeOfMemory asks the vector anew.
    Image image = imageOfReader(readMemory, &memory, memory.bytes.size());
    image.writer = writeMemory;
    image.flusher = flushMemory;
    image.resizer = resizeMemory;
    image.sizer = sizeOfMemory;
    return image;
}

JournalStore journalStoreOf(MemoryJournal& journal)
{
    return JournalStore{&journal, makeMemoryJournal, writeMemoryJournal, flushMemory, readMemoryJournal,
                        removeMemoryJournal};
}

VolumeStores memoryStores(MemoryImage& image, MemoryJournal& journal)
{
    return VolumeStores{imageOfMemory(image), journalStoreOf(journal), ImageIdentity{false, 0, 0}, "the journal"};
}

} // namespace rt11vol
