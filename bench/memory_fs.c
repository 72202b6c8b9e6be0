// SPDX-License-Identifier: MIT
// memory_fs.c - the floor that the mount is measured against: a flat folder of files held in
// memory, served through libfuse3's low-level API with its defaults (one thread, the timeouts
// that the high-level API would give, no READDIRPLUS, no FLUSH), doing nothing more than a
// file system must. Built for the benchmark alone.
//
// Usage: memory_fs [--flush] MOUNTPOINT [FOLDER]: the files of FOLDER are read in first; with
// --flush it answers FLUSH too (and does nothing), so that the kernel sends one at each close,
// as it does to a file system that has something to say there. It stays in the foreground
// until it is unmounted, and then prints the requests that it answered to standard error.
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Slots is twice MostFiles, so the name table is at most half full and a search of it meets an
// empty slot in the end; a larger MostFiles needs a larger Slots with it. NameBytes counts the
// closing NUL, so the longest name has 255 bytes.
enum { MostFiles = 8192, NameBytes = 256, Slots = 16384 };

// size is the length that readers see, room the bytes allocated, and size never passes room. bytes
// stays NULL and room 0 until grow first allocates.
struct file {
    char name[NameBytes];
    unsigned char* bytes;
    size_t size;
    size_t room;
    mode_t mode;
    time_t time;
};

// Files are only ever added, and the array never moves, so an inode number and a pointer into it
// stay good for the whole run.
static struct file files[MostFiles];  // inode i + 2 is files[i]
static int fileCount;
// Storing index + 1 lets the zeroed static array start out as an empty table.
static int byName[Slots];             // index + 1 of the file of a name, hashed; 0 for none
static unsigned long requests[64];

// FNV-1a in 32 bits: the unsigned product wraps by design, and the cast keeps bytes above 127 from
// being sign-extended before the XOR.
static unsigned hashOf(const char* name)
{
    unsigned hash = 2166136261u;
    while (*name != '\0')
        hash = (hash ^ (unsigned char)*name++) * 16777619u;
    return hash;
}

// Linear probing, wrapping at the end of the table. It returns the slot that holds the name or
// else the empty one where it belongs, so lookUp and addFile share it. Nothing ever clears a slot,
// so the first empty one proves the name absent.
static int* slotOf(const char* name)
{
    for (unsigned at = hashOf(name) % Slots;; at = (at + 1) % Slots)
        if (byName[at] == 0 || strcmp(files[byName[at] - 1].name, name) == 0)
            return &byName[at];
}

// NULL for the root, which is inode 1, and for numbers not yet given out: with 3 files, inodes 2
// to 4 are valid.
static struct file* fileOf(fuse_ino_t inode)
{
    return inode >= 2 && inode < (fuse_ino_t)fileCount + 2 ? &files[inode - 2] : NULL;
}

// Gives the file of that name, making an empty one if there is none. A file already there comes
// back as it is, its mode and time untouched, even when the table is full. NULL means no place is
// left or the name is too long.
static struct file* addFile(const char* name, mode_t mode)
{
    int* slot = slotOf(name);
    if (*slot != 0)
        return &files[*slot - 1];
    if (fileCount == MostFiles || strlen(name) >= NameBytes)
        return NULL;
    // The count goes up first, so the value stored in the slot below is already index + 1.
    struct file* file = &files[fileCount++];
    snprintf(file->name, sizeof file->name, "%s", name);
    file->mode = mode;
    file->time = time(NULL);
    *slot = fileCount;
    return file;
}

// Makes room for size bytes but leaves file->size to the caller. Returns 0 or an errno value, and
// a failure leaves the file as it was.
static int grow(struct file* file, size_t size)
{
    if (size <= file->room)
        return 0;
    // Doubling keeps a file written in small pieces from being reallocated at each write: 10000
    // bytes asked of an empty file give 4096, 8192, then 16384.
    size_t room = file->room < 4096 ? 4096 : file->room;
    while (room < size)
        room *= 2;
    // The result is kept apart from file->bytes, because a failed realloc leaves the old block
    // allocated and in use.
    unsigned char* bytes = realloc(file->bytes, room);
    if (bytes == NULL)
        return ENOMEM;
    // realloc doesn't clear what it adds; without this, a gap left by a write past the end would
    // show stray memory.
    memset(bytes + file->room, 0, room - file->room);
    file->bytes = bytes;
    file->room = room;
    return 0;
}

// An inode other than the root must be one that fileOf knows, since its file is read without a
// check.
static void statOf(fuse_ino_t inode, struct stat* out)
{
    memset(out, 0, sizeof *out);
    out->st_ino = inode;
    out->st_uid = getuid();
    out->st_gid = getgid();
    if (inode == FUSE_ROOT_ID) {
        out->st_mode = S_IFDIR | 0755;
        out->st_nlink = 2;
        return;
    }
    const struct file* file = fileOf(inode);
    out->st_mode = S_IFREG | file->mode;
    out->st_nlink = 1;
    out->st_size = (off_t)file->size;
    // Counted in units of 512 bytes, rounded up: 513 bytes make 2.
    out->st_blocks = (blkcnt_t)((file->size + 511) / 512);
    out->st_atime = out->st_mtime = out->st_ctime = file->time;
}

static void entryOf(fuse_ino_t inode, struct fuse_entry_param* entry)
{
    // This also leaves the generation at 0, which will do because no inode number is used again
    // for another file.
    memset(entry, 0, sizeof *entry);
    entry->ino = inode;
    // For one second the kernel may answer from its own cache, and those lookups and stats never
    // reach the counters.
    entry->attr_timeout = 1.0;
    entry->entry_timeout = 1.0;
    statOf(inode, &entry->attr);
}

static void count(fuse_req_t request, int opcode)
{
    (void)request;
    // The mask keeps the index within the 64 counters.
    ++requests[opcode & 63];
}

static void lookUp(fuse_req_t request, fuse_ino_t parent, const char* name)
{
    count(request, 1);
    // The slot holds index + 1 and the inode is index + 2, hence the + 1 below: files[0] is 1 in
    // its slot and inode 2 to the kernel.
    const int index = parent == FUSE_ROOT_ID ? *slotOf(name) : 0;
    if (index == 0) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    struct fuse_entry_param entry;
    entryOf((fuse_ino_t)index + 1, &entry);
    fuse_reply_entry(request, &entry);
}

static void getAttributes(fuse_req_t request, fuse_ino_t inode, struct fuse_file_info* info)
{
    (void)info;
    count(request, 3);
    struct stat attributes;
    statOf(inode, &attributes);
    fuse_reply_attr(request, &attributes, 1.0);
}

// Only size, mode and modification time are taken over; other changes are ignored, and the reply
// shows the attributes as they now stand.
static void setAttributes(fuse_req_t request, fuse_ino_t inode, struct stat* wanted, int which,
                          struct fuse_file_info* info)
{
    (void)info;
    count(request, 4);
    struct file* file = fileOf(inode);
    if (file != NULL) {
        if ((which & FUSE_SET_ATTR_SIZE) != 0) {
            // Room comes before the new size, so that size never covers bytes that aren't
            // allocated. For a shorter file grow returns at once.
            if (grow(file, (size_t)wanted->st_size) != 0) {
                fuse_reply_err(request, ENOMEM);
                return;
            }
            // The bytes cut off are cleared, so that they read as zeros if the file is lengthened
            // again.
            if ((size_t)wanted->st_size < file->size)
                memset(file->bytes + wanted->st_size, 0, file->size - (size_t)wanted->st_size);
            file->size = (size_t)wanted->st_size;
        }
        if ((which & FUSE_SET_ATTR_MODE) != 0)
            file->mode = wanted->st_mode & 07777;
        if ((which & FUSE_SET_ATTR_MTIME) != 0)
            file->time = wanted->st_mtime;
    }
    struct stat attributes;
    statOf(inode, &attributes);
    fuse_reply_attr(request, &attributes, 1.0);
}

static void create(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode, struct fuse_file_info* info)
{
    count(request, 35);
    // The name may already exist, in which case addFile hands back the old file; that is why
    // O_TRUNC is looked at below.
    struct file* file = parent == FUSE_ROOT_ID ? addFile(name, mode & 07777) : NULL;
    if (file == NULL) {
        fuse_reply_err(request, parent == FUSE_ROOT_ID ? ENOSPC : ENOENT);
        return;
    }
    if ((info->flags & O_TRUNC) != 0)
        file->size = 0;
    struct fuse_entry_param entry;
    entryOf((fuse_ino_t)(file - files) + 2, &entry);
    fuse_reply_create(request, &entry, info);
}

static void openFile(fuse_req_t request, fuse_ino_t inode, struct fuse_file_info* info)
{
    count(request, 14);
    struct file* file = fileOf(inode);
    if (file != NULL && (info->flags & O_TRUNC) != 0)
        file->size = 0;
    fuse_reply_open(request, info);
}

static void readFile(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, struct fuse_file_info* info)
{
    (void)info;
    count(request, 15);
    const struct file* file = fileOf(inode);
    // A read at or past the end gets an empty reply, which means end of file. Testing this first
    // also keeps the subtraction below from wrapping.
    if (file == NULL || (size_t)offset >= file->size) {
        fuse_reply_buf(request, NULL, 0);
        return;
    }
    const size_t left = file->size - (size_t)offset;
    fuse_reply_buf(request, (const char*)file->bytes + offset, size < left ? size : left);
}

static void writeFile(fuse_req_t request, fuse_ino_t inode, const char* bytes, size_t size, off_t offset,
                      struct fuse_file_info* info)
{
    (void)info;
    count(request, 16);
    struct file* file = fileOf(inode);
    // A write of 100 bytes at offset 5000 of an empty file ends at 5100: grow makes 8192 bytes of
    // room and the size becomes 5100. A write inside the file leaves its size alone.
    const size_t end = (size_t)offset + size;
    if (file == NULL || grow(file, end) != 0) {
        fuse_reply_err(request, file == NULL ? EBADF : ENOMEM);
        return;
    }
    memcpy(file->bytes + offset, bytes, size);
    if (end > file->size)
        file->size = end;
    fuse_reply_write(request, size);
}

static void flush(fuse_req_t request, fuse_ino_t inode, struct fuse_file_info* info)
{
    (void)inode;
    (void)info;
    count(request, 25);
    fuse_reply_err(request, 0);
}

// Opening a file allocates nothing, so there is nothing to free here; the bytes stay for the next
// open.
static void release(fuse_req_t request, fuse_ino_t inode, struct fuse_file_info* info)
{
    (void)inode;
    (void)info;
    count(request, 18);
    fuse_reply_err(request, 0);
}

// Each entry carries the offset of the next: "." 1, ".." 2, the file of inode i i + 1.
static void readFolder(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, struct fuse_file_info* info)
{
    (void)info;
    count(request, 28);
    if (inode != FUSE_ROOT_ID) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    char* buffer = malloc(size);
    size_t used = 0;
    struct stat attributes;
    memset(&attributes, 0, sizeof attributes);
    // The offset is the position to go on from, so a listing too long for one buffer continues
    // with the next call. Past the last file the reply is empty, which ends the listing.
    for (off_t at = offset; buffer != NULL; ++at) {
        const char* name = at == 0 ? "." : at == 1 ? ".." : at - 2 < fileCount ? files[at - 2].name : NULL;
        if (name == NULL)
            break;
        attributes.st_ino = at < 2 ? FUSE_ROOT_ID : (ino_t)at;
        attributes.st_mode = at < 2 ? S_IFDIR : S_IFREG;
        // It returns the space that the entry needs and writes nothing if that is more than what
        // is left, so the entry that doesn't fit is left for the next call.
        const size_t length = fuse_add_direntry(request, buffer + used, size - used, name, &attributes, at + 1);
        if (length > size - used)
            break;
        used += length;
    }
    fuse_reply_buf(request, buffer, used);
    free(buffer);
}

// The files of the folder, read in before the mount.
static int readIn(const char* folder)
{
    DIR* listing = opendir(folder);
    if (listing == NULL)
        return -1;
    char path[4096];
    for (const struct dirent* entry; (entry = readdir(listing)) != NULL;) {
        snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
        struct stat about;
        // This passes over "." and ".." along with everything else that isn't a regular file; stat
        // follows symbolic links, so a link to a file is read in as a file.
        if (stat(path, &about) != 0 || !S_ISREG(about.st_mode))
            continue;
        struct file* file = addFile(entry->d_name, about.st_mode & 07777);
        const int fd = open(path, O_RDONLY);
        // An empty file passes too: grow allocates nothing and a read of 0 bytes returns 0.
        if (file == NULL || fd < 0 || grow(file, (size_t)about.st_size) != 0 ||
            read(fd, file->bytes, (size_t)about.st_size) != about.st_size) {
            closedir(listing);
            return -1;
        }
        close(fd);
        file->size = (size_t)about.st_size;
        file->time = about.st_mtime;
    }
    closedir(listing);
    return 0;
}

int main(int argc, char** argv)
{
    const int flushes = argc > 1 && strcmp(argv[1], "--flush") == 0;
    // Dropping the option's word leaves MOUNTPOINT at argv[1] and FOLDER at argv[2] either way.
    argc -= flushes;
    argv += flushes;
    if (argc < 2 || (argc > 2 && readIn(argv[2]) != 0)) {
        fprintf(stderr, "usage: memory_fs [--flush] MOUNTPOINT [FOLDER]\n");
        return 2;
    }
    struct fuse_lowlevel_ops operations;
    memset(&operations, 0, sizeof operations);
    operations.lookup = lookUp;
    operations.getattr = getAttributes;
    operations.setattr = setAttributes;
    operations.create = create;
    operations.open = openFile;
    operations.read = readFile;
    operations.write = writeFile;
    operations.release = release;
    // Without a handler libfuse answers ENOSYS, and the kernel then stops sending FLUSH.
    if (flushes)
        operations.flush = flush;
    operations.readdir = readFolder;
    // default_permissions has the kernel check the mode bits, so the handlers above check none.
    char* words[] = {"memory_fs", "-o", "fsname=memory_fs,subtype=memory_fs,default_permissions", NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, words);
    struct fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, NULL);
    if (session == NULL || fuse_session_mount(session, argv[1]) != 0)
        return 1;
    // SIGINT, SIGTERM and SIGHUP now end the loop instead of the process, so the unmount and the
    // report below still happen.
    fuse_set_signal_handlers(session);
    // One thread runs all handlers in turn, which is why the tables and counters need no locks.
    const int loop = fuse_session_loop(session);
    fuse_remove_signal_handlers(session);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    // Only requests that reached a handler above are in the sum; those that libfuse answers by
    // itself, such as INIT, are not.
    unsigned long all = 0;
    for (int opcode = 0; opcode < 64; ++opcode)
        all += requests[opcode];
    fprintf(stderr,
            "memory_fs: %lu requests: %lu LOOKUP, %lu GETATTR, %lu SETATTR, %lu CREATE, %lu OPEN, %lu READ, "
            "%lu WRITE, %lu FLUSH, %lu RELEASE, %lu READDIR\n",
            all, requests[1], requests[3], requests[4], requests[35], requests[14], requests[15], requests[16],
            requests[25], requests[18], requests[28]);
    return loop != 0 ? 1 : 0;
}
