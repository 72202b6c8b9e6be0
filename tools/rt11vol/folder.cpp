// SPDX-License-Identifier: MIT
// folder.cpp - the mount's folder over a volume: its files as the directory has them, and the
// changes made to them gathered until they are committed as one change.
#include "folder.h"

#include "host_files.h"
#include "image_writing.h"

#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

using namespace rt11vol;

namespace {

// A commit comes sooner when this much is waiting in memory.
constexpr std::uint64_t CommitBytes = 8u << 20;
constexpr std::size_t CommitFiles = 256;

std::uint16_t blocksOf(std::uint64_t bytes) { return static_cast<std::uint16_t>((bytes + BlockSize - 1) / BlockSize); }

std::uint64_t keyOfWords(const Rad50Word (&name)[2], Rad50Word type) { return nameKeyOf(name[0], name[1], type); }

// FNV-1a over the bytes: whether blocks still hold what they held.
std::uint64_t hashOf(const std::uint8_t* bytes, std::size_t count)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

DateWord today()
{
    CalendarDate date{};
    DateWord word = 0;
    if (localToday(date))
        encodeVolumeDate(date, word);
    return word;
}

// Editors, rsync and sed -i write a new file under a name of their own beside the one they
// change, then rename it over that one. Such names are hidden (a leading full stop), or sed's
// sedXXXXXX: a file of one is kept in memory alone, and reaches the volume when it is renamed
// to a name that RT-11 holds.
bool isScratchName(const char* text)
{
    const std::size_t length = std::strlen(text);
    if (text[0] == '.')
        return std::strcmp(text, ".") != 0 && std::strcmp(text, "..") != 0;
    if (length != 9 || std::strncmp(text, "sed", 3) != 0)
        return false;
    for (std::size_t i = 3; i < length; ++i)
        if (!std::isalnum(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// Why RT-11 cannot hold the name: a name longer than 6 or a type longer than 3, else any other
// fault.
int whyNotAName(const char* text)
{
    if (text[0] == '.')
        return -EINVAL;
    const char* dot = std::strrchr(text, '.');
    const std::size_t nameLength = dot != nullptr ? std::size_t(dot - text) : std::strlen(text);
    const std::size_t typeLength = dot != nullptr ? std::strlen(dot + 1) : 0;
    for (const char* c = text; *c != '\0'; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '$' && c != dot)
            return -EINVAL;
    return nameLength > 6 || typeLength > 3 ? -ENAMETOOLONG : -EINVAL;
}

} // namespace

Folder::Folder(Volume& volume, const char* imageName, const FolderSettings& settings)
    : volume_(volume), imageName_(imageName), settings_(settings)
{
    loadVolume();
}

void Folder::loadVolume()
{
    mountStart_ = settings_.mountStart;
    undatedTime_ = std::min(settings_.imageTime, mountStart_);
    for (const VolumeEntry& entry : volume_.entries()) {
        if (entry.kind != EntryKind::Permanent)
            continue;
        auto node = std::make_unique<FolderNode>();
        node->inode = nextInode_++;
        node->name[0] = entry.name[0];
        node->name[1] = entry.name[1];
        node->type = entry.type;
        node->onVolume = true;
        node->id = volume_.idOf(entry);
        if (!settings_.textTypes.empty())
            node->data.countLineFeeds();
        node->isProtected = entry.isProtected;
        node->date = entry.date;
        FileName shown;
        hostNameOf(entry, settings_.lowerCase, shown);
        node->shown = shown;
        // Of two files of one name, the folder shows the first.
        if (byName_.emplace(keyOf(*node), node->inode).second)
            nodes_.emplace(node->inode, std::move(node));
    }
}

const VolumeEntry* Folder::entryOf(const FolderNode& node) const
{
    return node.onVolume ? volume_.entry(node.id) : nullptr;
}

std::string Folder::keyOf(const FolderNode& node) const
{
    if (node.scratch)
        return "\1" + node.shown;
    const DirectoryEntry entry{Permanent, {node.name[0], node.name[1]}, node.type, 0, 0, 0};
    FileName name;
    hostNameOf(entry, false, name);
    return name;
}

// The node's name from the text: an RT-11 name in any letter case, or a scratch name.
int Folder::nameOf(const char* text, FolderNode& node) const
{
    Rad50Word name[2] = {0, 0};
    Rad50Word type = 0;
    if (parseFileName(text, name, type)) {
        node.scratch = false;
        node.name[0] = name[0];
        node.name[1] = name[1];
        node.type = type;
        const DirectoryEntry entry{Permanent, {name[0], name[1]}, type, 0, 0, 0};
        FileName shown;
        hostNameOf(entry, settings_.lowerCase, shown);
        node.shown = shown;
        return 0;
    }
    if (!isScratchName(text))
        return whyNotAName(text);
    node.scratch = true;
    node.shown = text;
    return 0;
}

FolderNode* Folder::node(std::uint64_t inode) const
{
    const auto found = nodes_.find(inode);
    return found != nodes_.end() ? found->second.get() : nullptr;
}

FolderNode* Folder::named(const char* name) const
{
    FolderNode probe;
    if (nameOf(name, probe) != 0)
        return nullptr;
    const auto found = byName_.find(keyOf(probe));
    return found != byName_.end() ? node(found->second) : nullptr;
}

// ---- What the folder shows ----

void Folder::list(std::uint64_t from, std::size_t most, std::vector<std::pair<std::string, FolderStat>>& out) const
{
    out.clear();
    for (auto entry = nodes_.lower_bound(from); entry != nodes_.end() && out.size() < most; ++entry)
        if (entry->second->linked) {
            FolderStat stat{};
            statOf(entry->first, stat);
            out.emplace_back(entry->second->shown, stat);
        }
}

// A file on the volume is whole blocks; so is one being written, that it may show now the size
// that it will have there. A scratch file has its length in bytes. A file of a text type has
// its text's length: on the volume, as it reads converted; being written, its bytes' own.
std::uint64_t Folder::sizeOf(const FolderNode& node) const
{
    if (!node.rewritten) {
        const VolumeEntry* entry = entryOf(node);
        if (entry == nullptr)
            return 0;
        if (isText(node)) {
            readText(node, false);
            return node.textSize;
        }
        return std::uint64_t(entry->length) * BlockSize;
    }
    return node.scratch || isText(node) ? node.data.size() : std::uint64_t(blocksOf(node.data.size())) * BlockSize;
}

bool Folder::isTextType(Rad50Word type) const
{
    return std::binary_search(settings_.textTypes.begin(), settings_.textTypes.end(), type);
}

// Text takes a CR more on the volume for each LF without one.
std::uint64_t Folder::storedSize(const FolderNode& node, bool text) const
{
    return node.data.size() + (text ? node.data.bareLineFeeds() : 0);
}

// The node's file on the volume read as text, once for its entry: its length, and with keep
// its bytes too, held until the node is closed. 0, or -EIO where a block cannot be read.
int Folder::readText(const FolderNode& node, bool keep) const
{
    if (node.textOf != node.id || (keep && !node.textHeld && !node.textFailed)) {
        std::vector<std::uint8_t> bytes;
        node.textFailed = !volume_.read(node.id, true, bytes).ok();
        node.textOf = node.id;
        node.textSize = bytes.size();
        node.textHeld = keep && !node.textFailed;
        if (node.textHeld)
            node.text.swap(bytes);
        else
            std::vector<std::uint8_t>().swap(node.text);
    }
    return node.textFailed ? -EIO : 0;
}

int Folder::lookUp(const char* name, FolderStat& stat) const
{
    const FolderNode* found = named(name);
    return found != nullptr ? statOf(found->inode, stat) : -ENOENT;
}

int Folder::statOf(std::uint64_t inode, FolderStat& stat) const
{
    const FolderNode* found = node(inode);
    if (found == nullptr)
        return -ENOENT;
    stat.inode = found->inode;
    stat.size = sizeOf(*found);
    stat.time = timeOf(*found);
    stat.writable = settings_.writable && !found->isProtected;
    return 0;
}

// Noon of the file's date, or the mount's start when that noon is later; the fixed time of the
// files without a date for one with none, or with a date that no calendar has.
std::time_t Folder::timeOf(const FolderNode& node) const
{
    const VolumeDate date = decodeVolumeDate(node.date);
    if (date.state != DateState::Valid)
        return undatedTime_;
    const std::time_t noon = localNoon(date.date.year, date.date.month, date.date.day);
    if (noon == static_cast<std::time_t>(-1))
        return undatedTime_;
    return std::min(noon, mountStart_);
}

// ---- The room that what is pending takes ----

static bool goesToVolume(const FolderNode& node) { return node.linked && !node.scratch && !node.failed; }

void Folder::space(FolderSpace& space)
{
    // The new copies, entered after what is committed; then what they replace and what was
    // deleted freed.
    std::vector<std::uint16_t> blocks;
    std::vector<EntryId> freed = deletions_;
    for (const auto& item : nodes_) {
        const FolderNode& node = *item.second;
        if (!node.changed || !goesToVolume(node) || !node.rewritten)
            continue;
        blocks.push_back(blocksOf(storedSize(node)));
        if (node.onVolume)
            freed.push_back(node.id);
    }
    Room after{};
    volume_.wouldFit(blocks, freed, nullptr, &after);
    space.blocks = after.volumeBlocks;
    space.freeBlocks = after.freeBlocks;
    space.freeEntries = after.freeEntries;
    // A new file takes an entry and an empty area to go into, even with no blocks: where no
    // create would find them, no entry is free.
    if (!fits(nextInode_, 0))
        space.freeEntries = 0;
    space.entries = space.freeEntries;
    for (const auto& item : nodes_)
        space.entries += goesToVolume(*item.second) ? 1 : 0;
}

// Whether the files being written, entered in turn as a commit enters them, all fit the volume
// with the file of the inode (a scratch file too, which is to go to the volume) at blocks. The
// last of them in that order, the one that a copy writes, is weighed alone after the others,
// which stay entered while they stay as they are; any other has them all entered anew.
bool Folder::fits(std::uint64_t inode, std::uint16_t blocks)
{
    if (!writing_.empty() && writing_.rbegin()->first > inode) {
        std::vector<std::uint16_t> all;
        all.reserve(writing_.size() + 1);
        bool placed = false;
        for (const auto& file : writing_) {
            if (!placed && file.first >= inode) {
                all.push_back(blocks);
                placed = true;
                if (file.first == inode)
                    continue;
            }
            all.push_back(file.second);
        }
        return volume_.wouldFit(all);
    }
    if (volume_.pendingCount() != enteredCount_ || enteredUpTo_ >= inode)
        forgetEntered();
    for (auto file = writing_.upper_bound(enteredUpTo_); file != writing_.end() && file->first < inode; ++file) {
        enteredUpTo_ = file->first;
        ++enteredCount_;
        volume_.enterPending(file->second);
    }
    return volume_.fitsAfterPending(blocks);
}

void Folder::forgetEntered()
{
    volume_.clearPending();
    enteredUpTo_ = 0;
    enteredCount_ = 0;
}

// The node's part in the running counts, as it is now; none once it is gone. A file entered
// into the pending files that changes has them entered anew.
void Folder::recount(FolderNode& node, bool gone)
{
    const bool writing = !gone && node.rewritten && goesToVolume(node);
    const std::uint16_t blocks = writing ? blocksOf(storedSize(node)) : 0;
    if (writing != node.counted || blocks != node.countedBlocks) {
        if (node.inode <= enteredUpTo_)
            forgetEntered();
        if (writing)
            writing_[node.inode] = blocks;
        else
            writing_.erase(node.inode);
        node.counted = writing;
        node.countedBlocks = blocks;
    }
    const bool ready = writing && node.changed && (node.writers == 0 || node.closed);
    const std::uint64_t bytes = ready ? node.data.size() : 0;
    readyFiles_ = readyFiles_ - (node.countedReady ? 1 : 0) + (ready ? 1 : 0);
    readyBytes_ = readyBytes_ - node.countedBytes + bytes;
    node.countedReady = ready;
    node.countedBytes = bytes;
}

void Folder::recountAll()
{
    for (const auto& item : nodes_)
        recount(*item.second);
}

void Folder::erase(std::uint64_t inode)
{
    if (FolderNode* found = node(inode)) {
        recount(*found, true);
        nodes_.erase(inode);
    }
}

// Whether every file being written fits the volume with the growing one at its new size; when it
// does not, what is ready is committed first, for it may free the room. That commit may give up
// a file that the volume does not take, one that nothing holds open.
int Folder::roomFor(std::uint64_t inode, std::uint64_t size)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (fits(inode, blocksOf(size)))
            return 0;
        if (attempt == 0 && (!deletions_.empty() || pending_)) {
            commit();
            if (const int error = mayWrite())
                return error;
        } else {
            break;
        }
    }
    return -ENOSPC;
}

// ---- Opening, reading and writing ----

// A file of a text type is copied as its text, which is what is written to and read from then.
int Folder::makeCopy(FolderNode& node)
{
    if (node.rewritten)
        return 0;
    node.data.clear();
    node.copied = false;
    const VolumeEntry* entry = entryOf(node);
    if (entry != nullptr && entry->length > 0) {
        std::vector<std::uint8_t> bytes(std::size_t(entry->length) * BlockSize);
        const Transfer read = readBlocks(volume_.medium().volume, entry->startBlock, entry->length, bytes.data());
        if (read.error != 0 || read.bytes != bytes.size())
            return -EIO;
        const std::uint64_t hash = hashOf(bytes.data(), bytes.size());
        if (isText(node))
            fromRt11Text(bytes);
        if (const int error = node.data.write(0, bytes.data(), bytes.size())) {
            node.data.clear();
            return -error;
        }
        // Text whose LFs had no CRs may not fit a file as CR LF.
        if (storedSize(node) > MostFileBytes) {
            node.data.clear();
            return -EFBIG;
        }
        node.copied = true;
        node.copiedHash = hash;
    }
    node.textHeld = false;
    std::vector<std::uint8_t>().swap(node.text);
    node.rewritten = true;
    recount(node);
    return 0;
}

// The node is the file on the volume again, as it is there.
void Folder::dropCopy(FolderNode& node)
{
    node.data.clear();
    node.rewritten = false;
    node.copied = false;
    recount(node);
}

int Folder::mayWrite() const
{
    if (!settings_.writable)
        return -EROFS;
    return failed_ ? -EIO : 0;
}

int Folder::mayChange(const FolderNode* found, Protection protection) const
{
    if (found == nullptr)
        return -ENOENT;
    if (const int error = mayWrite())
        return error;
    if (protection == Protection::Refuses && found->isProtected)
        return -EPERM;
    return 0;
}

int Folder::open(const char* name, bool write, bool truncate, std::uint64_t& inode)
{
    FolderNode* found = named(name);
    if (found == nullptr)
        return -ENOENT;
    if (write)
        if (const int error = mayChange(found, Protection::Refuses))
            return error;
    if (truncate)
        if (const int error = this->truncate(found->inode, 0))
            return error;
    ++found->handles;
    found->writers += write ? 1 : 0;
    recount(*found);
    inode = found->inode;
    return 0;
}

int Folder::create(const char* name, std::uint64_t& inode)
{
    if (const int error = mayWrite())
        return error;
    if (named(name) != nullptr)
        return open(name, true, true, inode);
    auto node = std::make_unique<FolderNode>();
    if (const int error = nameOf(name, *node))
        return error;
    node->inode = nextInode_++;
    if (!settings_.textTypes.empty())
        node->data.countLineFeeds();
    node->rewritten = true;
    node->changed = true;
    node->date = today();
    node->handles = node->writers = 1;
    inode = node->inode;
    const std::string key = keyOf(*node);
    FolderNode* made = node.get();
    nodes_.emplace(inode, std::move(node));
    // Even a file of no blocks needs an entry.
    if (!made->scratch)
        if (const int error = roomFor(inode, 0)) {
            erase(inode);
            return error;
        }
    byName_[key] = inode;
    recount(*made);
    return 0;
}

int Folder::read(std::uint64_t inode, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got)
{
    got = 0;
    FolderNode* found = node(inode);
    if (found == nullptr)
        return -EBADF;
    if (found->rewritten) {
        // What lies past the bytes written, to the end of their last block, is zeros.
        const std::uint64_t size = sizeOf(*found);
        if (offset < size) {
            const std::size_t length = std::size_t(std::min<std::uint64_t>(count, size - offset));
            if (const int error = found->data.read(offset, buffer, length))
                return -error;
            got = length;
        }
        return 0;
    }
    const VolumeEntry* entry = entryOf(*found);
    if (entry != nullptr && isText(*found)) {
        if (const int error = readText(*found, true))
            return error;
        if (offset < found->text.size()) {
            got = std::size_t(std::min<std::uint64_t>(count, found->text.size() - offset));
            std::memcpy(buffer, found->text.data() + offset, got);
        }
        return 0;
    }
    const std::uint64_t size = entry != nullptr ? std::uint64_t(entry->length) * BlockSize : 0;
    if (offset >= size || count == 0)
        return 0;
    const std::uint64_t end = std::min<std::uint64_t>(size, offset + count);
    const auto first = static_cast<std::uint32_t>(offset / BlockSize);
    const auto blocks = static_cast<std::uint32_t>((end + BlockSize - 1) / BlockSize - first);
    std::vector<std::uint8_t> bytes(std::size_t(blocks) * BlockSize);
    const Transfer transfer = readBlocks(volume_.medium().volume, entry->startBlock + first, blocks, bytes.data());
    // What the image holds is read up to the first byte it does not; a read that begins there
    // is EIO.
    const std::uint64_t skipped = offset - std::uint64_t(first) * BlockSize;
    const std::uint64_t held = transfer.bytes;
    if (held <= skipped)
        return -EIO;
    got = std::size_t(std::min<std::uint64_t>(end - offset, held - skipped));
    std::memcpy(buffer, bytes.data() + skipped, got);
    return 0;
}

bool Folder::readsWhole(std::uint64_t inode) const
{
    const FolderNode* found = node(inode);
    const VolumeEntry* entry = found != nullptr && !found->rewritten ? entryOf(*found) : nullptr;
    // Text is read whole, or not at all.
    if (entry == nullptr || entry->length == 0 || isText(*found))
        return true;
    // Blocks in order in the image file itself are there as far as the file goes; a floppy in
    // physical order, an ImageDisk file or a container tells only by being read.
    const Image& image = volume_.medium().volume;
    const std::uint64_t end = (std::uint64_t(entry->startBlock) + entry->length) * BlockSize;
    if (image.descriptor >= 0)
        return end <= image.size;
    std::vector<std::uint8_t> bytes(std::size_t(entry->length) * BlockSize);
    const Transfer transfer = readBlocks(image, entry->startBlock, entry->length, bytes.data());
    return transfer.error == 0 && transfer.bytes == bytes.size();
}

int Folder::write(std::uint64_t inode, std::uint64_t offset, const void* bytes, std::size_t count)
{
    FolderNode* found = node(inode);
    if (found == nullptr)
        return -EBADF;
    if (const int error = mayWrite())
        return error;
    if (found->failed)
        return -ENOSPC;
    const bool newCopy = !found->rewritten;
    if (const int error = makeCopy(*found))
        return error;
    const std::uint64_t end = std::max<std::uint64_t>(found->data.size(), offset + count);
    if (offset > MostFileBytes || end > MostFileBytes)
        return -EFBIG;
    std::uint64_t lineFeeds = 0;
    if (const int error = found->data.bareLineFeedsAfter(offset, bytes, count, lineFeeds)) {
        found->failed = true;
        recount(*found);
        return -error;
    }
    const std::uint64_t stored = end + (isText(*found) ? lineFeeds : 0);
    if (stored > MostFileBytes)
        return -EFBIG;
    // A new copy takes blocks of its own beside the old one, which it frees only once it is
    // committed: it must fit as a whole, as a file that grows must.
    if ((newCopy || blocksOf(stored) > blocksOf(storedSize(*found))) && !found->scratch && found->linked)
        if (const int error = roomFor(inode, stored)) {
            found->failed = true;
            recount(*found);
            return error;
        }
    // Bytes that cannot be kept (the temporary file's disk is full) fail the file as a whole.
    if (const int error = found->data.write(offset, bytes, count)) {
        found->failed = true;
        recount(*found);
        return -error;
    }
    found->changed = true;
    found->closed = false;
    recount(*found);
    return 0;
}

int Folder::truncate(std::uint64_t inode, std::uint64_t size)
{
    FolderNode* found = node(inode);
    if (const int error = mayChange(found, Protection::Refuses))
        return error;
    if (size > MostFileBytes)
        return -EFBIG;
    if (found->failed)
        return -ENOSPC;
    const bool newCopy = !found->rewritten;
    if (size == 0 && newCopy) {
        found->data.clear();
        found->rewritten = true;
        recount(*found);
    }
    if (const int error = makeCopy(*found))
        return error;
    // What cannot be done leaves the file as it was: a new copy is given up again.
    std::uint64_t lineFeeds = 0;
    int error = -found->data.bareLineFeedsAfterResize(size, lineFeeds);
    const std::uint64_t stored = size + (isText(*found) ? lineFeeds : 0);
    if (error == 0 && stored > MostFileBytes)
        error = -EFBIG;
    if (error == 0 && (newCopy || blocksOf(stored) > blocksOf(storedSize(*found))) && !found->scratch &&
        found->linked) {
        error = roomFor(inode, stored);
        if ((found = node(inode)) == nullptr)
            return -ENOENT;
    }
    if (error == 0)
        error = -found->data.resize(size);
    if (error != 0) {
        if (newCopy)
            dropCopy(*found);
        recount(*found);
        return error;
    }
    found->closed = false;
    changed(*found);
    return 0;
}

int Folder::flush(std::uint64_t inode, bool writer, bool& unnamed)
{
    unnamed = false;
    FolderNode* found = node(inode);
    if (found == nullptr || !writer)
        return 0;
    if (!found->failed) {
        // The last writer's close makes the file whole: it may go with the next commit, even
        // before the kernel releases the handle (which it does later, and not at all when the
        // mount is stopped first).
        if (found->writers == 1 && found->changed) {
            found->closed = true;
            changed(*found);
        }
        return 0;
    }
    // A new file that could not be written whole goes with its last close, not later.
    if (found->writers == 1 && !found->onVolume && found->linked) {
        vanish(*found);
        unnamed = true;
    }
    return -ENOSPC;
}

void Folder::release(std::uint64_t inode, bool writer)
{
    FolderNode* found = node(inode);
    if (found == nullptr)
        return;
    --found->handles;
    found->writers -= writer ? 1 : 0;
    if (found->handles == 0 && found->textHeld) {
        found->textHeld = false;
        std::vector<std::uint8_t>().swap(found->text);
    }
    if (writer && found->writers == 0) {
        found->closed = false;
        if (found->failed) {
            // Nothing of what could not be written reaches the volume: a new file goes, and a
            // file on the volume stays as it is there.
            found->failed = false;
            dropCopy(*found);
            if (!found->onVolume && found->linked)
                vanish(*found);
        } else if (found->changed) {
            changed(*found);
        }
    }
    recount(*found);
    if (found->handles == 0 && !found->linked) {
        erase(inode);
        return;
    }
    if (writer)
        maybeCommit();
}

// ---- Names, protection and dates ----

// The node loses its name: its entry on the volume, if any, is deleted by the next commit;
// while it is open, what it holds stays readable in memory.
void Folder::dropFromVolume(FolderNode& node)
{
    if (node.handles > 0)
        makeCopy(node);
    if (node.onVolume) {
        deletions_.push_back(node.id);
        node.onVolume = false;
        node.id = NoEntry;
        changed(node);
    }
}

// The node loses its name; a node still open stays until its last close.
void Folder::unname(FolderNode& node)
{
    dropFromVolume(node);
    const auto named = byName_.find(keyOf(node));
    if (named != byName_.end() && named->second == node.inode)
        byName_.erase(named);
    node.linked = false;
    node.changed = false;
    recount(node);
}

// The node loses its name by itself, not by a request: the kernel is told to forget the name.
void Folder::vanish(FolderNode& node)
{
    if (node.linked)
        goneNames_.push_back(node.shown);
    unname(node);
}

void Folder::takeGoneNames(std::vector<std::string>& names, std::vector<std::string>& reshown, bool& folderChanged)
{
    names.insert(names.end(), goneNames_.begin(), goneNames_.end());
    goneNames_.clear();
    reshown.insert(reshown.end(), reshownNames_.begin(), reshownNames_.end());
    reshownNames_.clear();
    folderChanged = folderChanged_;
    folderChanged_ = false;
}

// The same, and the node goes at once when nothing holds it open.
void Folder::forget(FolderNode& node)
{
    unname(node);
    if (node.handles == 0)
        erase(node.inode);
}

int Folder::unlink(const char* name)
{
    FolderNode* found = named(name);
    if (const int error = mayChange(found, Protection::Refuses))
        return error;
    forget(*found);
    maybeCommit();
    return 0;
}

int Folder::rename(const char* from, const char* to, bool noReplace)
{
    FolderNode* source = named(from);
    if (const int error = mayChange(source, Protection::Allows))
        return error;
    FolderNode renamed;
    if (const int error = nameOf(to, renamed))
        return error;
    // A file never leaves the volume for a name that only memory holds.
    if (renamed.scratch && !source->scratch)
        return whyNotAName(to);
    // A protected file is renamed, and stays protected, as RT-11 renames it.
    FolderNode* target = named(to);
    if (target == source) {
        // Only the letter case differs: the name is the same.
        return 0;
    }
    if (target != nullptr && noReplace)
        return -EEXIST;
    if (target != nullptr && target->isProtected)
        return -EPERM;
    // A scratch file goes to the volume now, open or closed: it must fit; so must a new copy
    // that its new type stores in more blocks, as text. (What is committed to make room may
    // take the target with it, and the file itself, which then moves as it is.)
    const bool toText = !renamed.scratch && isTextType(renamed.type);
    const std::uint64_t inode = source->inode;
    const std::uint64_t stored = storedSize(*source, toText);
    const bool grows = source->rewritten && goesToVolume(*source) &&
                       (stored > MostFileBytes || blocksOf(stored) > blocksOf(storedSize(*source)));
    if (!renamed.scratch && (source->scratch || grows)) {
        if (stored > MostFileBytes)
            return -ENOSPC;
        int room = roomFor(inode, stored);
        source = node(inode);
        if (source == nullptr || !source->linked)
            return -ENOENT;
        if (room == -ENOSPC && !source->rewritten)
            room = 0;
        if (room != 0)
            return room;
        target = named(to);
    }
    // The bytes shown change between a type that is text and one that is not: the kernel is to
    // take them anew. FUSE moves the file to its new name only once this returns, and the names
    // are told later: by the old name first, then the new, one of them finds it.
    const bool textBefore = isText(*source);
    const std::uint64_t sizeBefore = source->rewritten ? sizeOf(*source) : 0;
    if (target != nullptr)
        forget(*target);
    byName_.erase(keyOf(*source));
    source->scratch = renamed.scratch;
    source->name[0] = renamed.name[0];
    source->name[1] = renamed.name[1];
    source->type = renamed.type;
    source->shown = renamed.shown;
    byName_[keyOf(*source)] = source->inode;
    if (!source->scratch) {
        metadataChanged(*source);
    }
    if (source->rewritten ? sizeOf(*source) != sizeBefore : isText(*source) != textBefore) {
        reshownNames_.emplace_back(from);
        reshownNames_.emplace_back(to);
    }
    recount(*source);
    maybeCommit();
    return 0;
}

int Folder::setWritable(const char* name, bool writable)
{
    FolderNode* found = named(name);
    if (const int error = mayChange(found, Protection::Allows))
        return error;
    if (found->isProtected == !writable || found->scratch)
        return 0;
    found->isProtected = !writable;
    metadataChanged(*found);
    maybeCommit();
    return 0;
}

int Folder::setTime(const char* name, std::time_t when)
{
    FolderNode* found = named(name);
    if (const int error = mayChange(found, Protection::Allows))
        return error;
    CalendarDate date{};
    DateWord word = 0;
    if (localDateOf(when, date.year, date.month, date.day))
        encodeVolumeDate(date, word);
    if (word == found->date)
        return 0;
    found->date = word;
    metadataChanged(*found);
    maybeCommit();
    return 0;
}

// ---- Commits ----

// What went wrong, where a mount in the background can tell it: the system's log, and standard
// error for one in the foreground.
void Folder::say(const std::string& text) const
{
    syslog(LOG_ERR, "%s: %s", imageName_, text.c_str());
    std::fprintf(stderr, "rt11vol: %s: %s\n", imageName_, text.c_str());
}

// A change that is lost, said; and noted beside the image, where the mount leaves a note, for
// the next command on the image to tell.
void Folder::sayLost(const std::string& text)
{
    say(text);
    lost_ = true;
    if (settings_.lostNote == nullptr || noteFailed_)
        return;
    char when[32] = "";
    const std::time_t now = std::time(nullptr);
    if (const std::tm* local = std::localtime(&now))
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S ", local);
    const std::string line = std::string(when) + imageName_ + ": " + text + "\n";
    if (const int error = addToLostNote(settings_.lostNote, line.c_str())) {
        noteFailed_ = true;
        say(std::string("cannot leave a note at ") + settings_.lostNote + ": " + errorText(error));
    }
}

// A file that the volume does not take: said, and given up, so that it never keeps the other
// files from the volume. One still open fails at its close; else a new file goes, and a file
// on the volume is again as it is there.
void Folder::loseFile(FolderNode& node, const std::string& why)
{
    sayLost(node.shown + " could not be committed (" + why + ")");
    if (node.writers > 0) {
        node.failed = true;
        recount(node);
        return;
    }
    if (!node.rewritten) {
        node.changed = false;
        recount(node);
    } else if (node.onVolume) {
        // Its new name, date or protection may still go.
        dropCopy(node);
    } else {
        vanish(node);
        if (node.handles == 0)
            erase(node.inode);
    }
}

// Nothing more is committed: each change still pending is named as lost. Its bytes stay
// readable in the folder until the unmount.
void Folder::giveUp(Failure failure, const std::string& why)
{
    if (failure == Failure::ChangedElsewhere) {
        changedElsewhere_ = true;
        settings_.writable = false;
        // Every mode shown is now read-only.
        folderChanged_ = true;
        for (const auto& item : nodes_)
            if (item.second->linked)
                goneNames_.push_back(item.second->shown);
    } else {
        failed_ = true;
    }
    sayLost(why);
    for (const auto& item : nodes_) {
        const FolderNode& node = *item.second;
        if (node.changed && goesToVolume(node))
            sayLost(node.shown + " could not be committed");
    }
    for (EntryId id : deletions_)
        if (const VolumeEntry* entry = volume_.entry(id)) {
            FileName name;
            hostNameOf(*entry, settings_.lowerCase, name);
            sayLost("the deletion of " + std::string(name) + " could not be committed");
        }
    pending_ = false;
}

// Whether the blocks of each file on the volume that goes as a new copy still hold what they
// held when it was copied: another program that wrote them would lose what it wrote.
bool Folder::copiesUnchanged(const std::set<std::uint64_t>& going) const
{
    for (std::uint64_t inode : going) {
        const FolderNode& node = *nodes_.at(inode);
        const VolumeEntry* entry = node.copied ? entryOf(node) : nullptr;
        if (entry == nullptr)
            continue;
        std::vector<std::uint8_t> bytes(std::size_t(entry->length) * BlockSize);
        const Transfer read = readBlocks(volume_.medium().volume, entry->startBlock, entry->length, bytes.data());
        if (read.error != 0 || read.bytes != bytes.size() || hashOf(bytes.data(), bytes.size()) != node.copiedHash)
            return false;
    }
    return true;
}

void Folder::changed(FolderNode& node)
{
    node.changed = true;
    if (!pending_) {
        pending_ = true;
        firstPending_ = std::chrono::steady_clock::now();
    }
    recount(node);
}

// A new name, date or protection: ready now, unless the file is still being written, when it
// goes with the file's data.
void Folder::metadataChanged(FolderNode& node)
{
    node.changed = true;
    if (node.writers == 0)
        changed(node);
    recount(node);
}

bool Folder::commitDue(std::chrono::steady_clock::time_point& when) const
{
    if (!pending_ || mayWrite() != 0)
        return false;
    when = firstPending_ + std::chrono::seconds(settings_.commitSeconds);
    return true;
}

void Folder::maybeCommit()
{
    if (readyBytes_ > CommitBytes || readyFiles_ > CommitFiles)
        commit();
}

// A file still open for writing is not whole yet: it waits for its close, or its fsync.
bool Folder::ready(const FolderNode& node, std::uint64_t inode) const
{
    return node.changed && goesToVolume(node) && (node.writers == 0 || node.closed || node.inode == inode);
}

// Takes out of what goes each node whose new name an entry that stays still has: it goes with
// that entry's own change.
void Folder::settle(std::set<std::uint64_t>& going) const
{
    auto nameOnVolume = [this](const FolderNode& node) {
        const VolumeEntry* entry = entryOf(node);
        return entry != nullptr ? keyOfWords(entry->name, entry->type) : ~std::uint64_t(0);
    };
    for (bool settled = false; !settled;) {
        settled = true;
        std::set<std::uint64_t> kept;
        for (const auto& item : nodes_)
            if (item.second->onVolume && going.count(item.first) == 0)
                kept.insert(nameOnVolume(*item.second));
        for (auto at = going.begin(); at != going.end();) {
            const FolderNode& node = *nodes_.at(*at);
            const bool clash = kept.count(keyOfWords(node.name, node.type)) != 0;
            at = clash ? going.erase(at) : std::next(at);
            settled = settled && !clash;
        }
    }
}

// Plans the nodes going onto the session: protection first, so that a file made writable may
// be replaced; the deletions and the old copies of files written anew; then the new names and
// dates; then the new copies into free blocks, their bytes read back into copies where they
// spilled. The names are weighed by the commit, when all of it is planned. Protected files are
// neither deleted nor replaced, as on the command line without --force: the folder refuses
// such a change at once, and the session again. What the session refuses leaves nothing
// planned; refused is then the inode of the file refused, or 0 when it is no file's.
Status Folder::planCommit(const std::set<std::uint64_t>& going, std::map<std::uint64_t, EntryId>& made,
                          std::vector<std::vector<std::uint8_t>>& copies, std::uint64_t& refused)
{
    const ChangePolicy policy{false, false, true};
    Status status;
    refused = 0;
    auto plan = [&status, &refused](const Status& planned, std::uint64_t inode) {
        if (status.ok() && !planned.ok()) {
            status = planned;
            refused = inode;
        }
    };
    copies.clear();
    copies.reserve(going.size());
    for (std::uint64_t inode : going) {
        const FolderNode& node = *nodes_.at(inode);
        const VolumeEntry* entry = entryOf(node);
        if (entry != nullptr && entry->isProtected != node.isProtected)
            plan(volume_.protect(node.id, node.isProtected), inode);
    }
    for (EntryId id : deletions_)
        plan(volume_.remove(id, policy), 0);
    for (std::uint64_t inode : going) {
        const FolderNode& node = *nodes_.at(inode);
        if (node.onVolume && node.rewritten)
            plan(volume_.remove(node.id, policy), inode);
    }
    for (std::uint64_t inode : going) {
        const FolderNode& node = *nodes_.at(inode);
        const VolumeEntry* entry = entryOf(node);
        if (entry == nullptr || node.rewritten)
            continue;
        if (keyOfWords(entry->name, entry->type) != keyOfWords(node.name, node.type))
            plan(volume_.rename(node.id, node.name, node.type, policy), inode);
        if (entry->date != node.date)
            plan(volume_.setDate(node.id, node.date), inode);
    }
    for (std::uint64_t inode : going) {
        const FolderNode& node = *nodes_.at(inode);
        if (!node.rewritten || !status.ok())
            continue;
        copies.emplace_back();
        const std::uint8_t* bytes = nullptr;
        if (const int error = node.data.view(copies.back(), bytes)) {
            Status unread = statusOf(StatusCode::ReadFailed, error);
            unread.text = std::string("its bytes kept in a temporary file: ") + errorText(error);
            plan(unread, inode);
            continue;
        }
        const NewFile file{{node.name[0], node.name[1]}, node.type, bytes, node.data.size(), node.date, isText(node),
                           node.isProtected};
        EntryId id = NoEntry;
        plan(volume_.add(file, policy, &id), inode);
        made[inode] = id;
    }
    if (!status.ok())
        volume_.discard();
    return status;
}

int Folder::commit(std::uint64_t inode)
{
    if (failed_ || changedElsewhere_)
        return -EIO;
    if (!settings_.writable)
        return 0;

    // What goes: the nodes ready, but for one whose new name an entry that stays still has.
    std::set<std::uint64_t> going;
    for (const auto& item : nodes_)
        if (ready(*item.second, inode))
            going.insert(item.first);
    if (going.empty() && deletions_.empty()) {
        pending_ = false;
        return 0;
    }
    static const char* const Elsewhere =
        "another program changed the image while it was mounted: nothing more is committed, and the folder is "
        "read-only from now on";
    if (!isSameFile(identityOfPath(settings_.imagePath), settings_.imageIdentity) || !copiesUnchanged(going)) {
        giveUp(Failure::ChangedElsewhere, Elsewhere);
        return -EIO;
    }

    // A file that the session refuses goes alone; the others are planned again without it.
    int status = 0;
    std::map<std::uint64_t, EntryId> made;
    std::vector<std::vector<std::uint8_t>> copies;
    Status committed;
    for (;;) {
        settle(going);
        std::uint64_t refused = 0;
        committed = planCommit(going, made, copies, refused);
        if (committed.ok() || refused == 0)
            break;
        if (refused == inode)
            status = -ENOSPC;
        going.erase(refused);
        loseFile(*nodes_.at(refused), describeStatus(committed));
    }
    if (committed.ok())
        committed = volume_.commit();
    if (committed.code == StatusCode::ChangedElsewhere) {
        giveUp(Failure::ChangedElsewhere, Elsewhere);
        return -EIO;
    }
    if (!committed.ok()) {
        giveUp(Failure::CommitFailed, "a commit failed (" + describeStatus(committed) +
                                          "): nothing more is committed, and every change gives EIO from now on");
        return -EIO;
    }
    for (std::uint64_t id : going) {
        FolderNode& node = *nodes_.at(id);
        node.changed = false;
        if (node.rewritten) {
            // Text reads back as text on the volume reads: CR LFs that were written, and NULs
            // or a ^Z at its end, are not shown.
            const std::uint64_t shown = sizeOf(node);
            dropCopy(node);
            node.onVolume = true;
            node.id = made[id];
            if (isText(node) && sizeOf(node) != shown)
                reshownNames_.push_back(node.shown);
        }
    }
    deletions_.clear();
    pending_ = false;
    for (const auto& item : nodes_)
        if (ready(*item.second, 0))
            changed(*item.second);
    recountAll();
    return status;
}
