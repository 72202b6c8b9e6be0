// SPDX-License-Identifier: MIT
// mount.cpp - rt11vol mount: the volume as a folder through FUSE 3. One thread serves the
// kernel's requests and another commits what is ready when it is due, and tells the kernel of
// names gone by themselves; a lock keeps them apart, so that no two ever change the folder at
// once.
#define FUSE_USE_VERSION 31
#include "commands.h"
#include "folder.h"
#include "image_writing.h"
#include "platform.h"

#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Mounted {
    Folder* folder;
    fuse* session = nullptr;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::vector<std::string> goneNames;  // as the kernel knows them, to be forgotten
};

// Names gone by themselves, whose entries the kernel is to forget.
bool namesGone(const Mounted& mount) { return !mount.goneNames.empty() || mount.folder->hasGoneNames(); }

Mounted* mounted() { return static_cast<Mounted*>(fuse_get_context()->private_data); }

// The folder held for one request. A request that leaves a commit due where none was, or names
// gone, wakes the committer, which sleeps until then.
class Hold {
public:
    explicit Hold(Mounted& mount) : mount_(mount), lock_(mount.lock), wasDue_(due()) {}
    ~Hold()
    {
        const bool wake = (due() && !wasDue_) || namesGone(mount_);
        lock_.unlock();
        if (wake)
            mount_.wake.notify_one();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    bool due() const
    {
        std::chrono::steady_clock::time_point when;
        return mount_.folder->commitDue(when);
    }

    Mounted& mount_;
    std::unique_lock<std::mutex> lock_;
    bool wasDue_;
};

// A handle is its file's inode and whether it writes.
std::uint64_t handleOf(std::uint64_t inode, bool writer) { return inode << 1 | (writer ? 1 : 0); }
std::uint64_t inodeOf(const fuse_file_info* info) { return info->fh >> 1; }
bool writes(const fuse_file_info* info) { return (info->fh & 1) != 0; }

// The name in the folder: the path without its leading slash; null for a path with a folder.
const char* nameIn(const char* path)
{
    const char* name = path + 1;
    return std::strchr(name, '/') == nullptr ? name : nullptr;
}

void fillStat(const FolderStat& file, struct stat* out)
{
    std::memset(out, 0, sizeof *out);
    out->st_ino = file.inode;
    out->st_mode = S_IFREG | (file.writable ? 0644 : 0444);
    out->st_nlink = 1;
    out->st_uid = getuid();
    out->st_gid = getgid();
    out->st_size = static_cast<off_t>(file.size);
    out->st_blocks = static_cast<blkcnt_t>((file.size + 511) / 512);
    out->st_atime = out->st_mtime = out->st_ctime = file.time;
}

void* startUp(fuse_conn_info* connection, fuse_config* config)
{
    // Every listing comes with the attributes, not only its first buffer: tar and ls then look
    // up no name (the kernel would use READDIRPLUS for the first buffer alone, and plain
    // READDIR for the rest unless lookups came between).
    connection->want &= ~unsigned(FUSE_CAP_READDIRPLUS_AUTO);
    config->use_ino = 1;
    // An unlinked file that is still open keeps its bytes in memory; no hidden file is made.
    config->hard_remove = 1;
    // Nothing changes the folder but the requests themselves (the mount holds the image's
    // lock), and a file shows its blocks from its first write on: what the kernel keeps of
    // names, attributes and bytes stays true. A name that goes by itself is invalidated.
    config->attr_timeout = 60;
    config->entry_timeout = 60;
    config->negative_timeout = 1;
    config->kernel_cache = 1;
    return fuse_get_context()->private_data;
}

int getAttributes(const char* path, struct stat* out, fuse_file_info* info)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    if (std::strcmp(path, "/") == 0) {
        std::memset(out, 0, sizeof *out);
        out->st_ino = 1;
        out->st_mode = S_IFDIR | (mount->folder->writable() ? 0755 : 0555);
        out->st_nlink = 2;
        out->st_uid = getuid();
        out->st_gid = getgid();
        return 0;
    }
    FolderStat file{};
    const char* name = nameIn(path);
    const int error = info != nullptr ? mount->folder->statOf(inodeOf(info), file)
                      : name != nullptr ? mount->folder->lookUp(name, file)
                                        : -ENOENT;
    if (error == 0)
        fillStat(file, out);
    return error;
}

// The files with their attributes, so that a listing needs no lookup of each. Each entry is
// given the offset of the next, which the kernel asks from when the last buffer is full: "." 1,
// ".." 2, a file its inode and 1 (inodes start at 2, and rise along the folder). Only with
// offsets does the kernel take the attributes as the answers to its lookups.
int readFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOTDIR;
    const auto none = static_cast<fuse_fill_dir_flags>(0);
    if (offset < 1 && fill(buffer, ".", nullptr, 1, none) != 0)
        return 0;
    if (offset < 2 && fill(buffer, "..", nullptr, 2, none) != 0)
        return 0;
    Mounted* mount = mounted();
    std::uint64_t from = offset < 2 ? 0 : std::uint64_t(offset);
    std::vector<std::pair<std::string, FolderStat>> files;
    // A buffer's worth at a time, taken under the lock and filled in without it.
    constexpr std::size_t Batch = 64;
    for (;;) {
        {
            Hold hold(*mount);
            mount->folder->list(from, Batch, files);
        }
        for (const auto& file : files) {
            struct stat attributes;
            fillStat(file.second, &attributes);
            if (fill(buffer, file.first.c_str(), &attributes, off_t(file.second.inode + 1), FUSE_FILL_DIR_PLUS) != 0)
                return 0;
        }
        if (files.size() < Batch)
            return 0;
        from = files.back().second.inode + 1;
    }
}

int openFile(const char* path, fuse_file_info* info)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    const char* name = nameIn(path);
    if (name == nullptr)
        return -ENOENT;
    const bool writer = (info->flags & O_ACCMODE) != O_RDONLY;
    std::uint64_t inode = 0;
    const int error = mount->folder->open(name, writer, (info->flags & O_TRUNC) != 0, inode);
    // The kernel opens only a name that it knows: one gone since is stale, and ESTALE makes it
    // look the name up again (and create it, where that is asked).
    if (error == -ENOENT)
        return -ESTALE;
    info->fh = handleOf(inode, writer);
    // Where a block of the file cannot be read, the blocks before it can: each read is asked
    // as it is made, not a page at a time.
    info->direct_io = error == 0 && !mount->folder->readsWhole(inode) ? 1 : 0;
#if FUSE_VERSION >= FUSE_MAKE_VERSION(3, 11)
    // Only a writer's close has anything to say: a reader's needs no round trip.
    info->noflush = writer ? 0 : 1;
#endif
    return error;
}

int createFile(const char* path, mode_t, fuse_file_info* info)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    const char* name = nameIn(path);
    if (name == nullptr)
        return -EPERM;
    std::uint64_t inode = 0;
    const int error = mount->folder->create(name, inode);
    info->fh = handleOf(inode, true);
    return error;
}

int readFile(const char*, char* buffer, size_t count, off_t offset, fuse_file_info* info)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    std::size_t got = 0;
    const int error = mount->folder->read(inodeOf(info), std::uint64_t(offset), buffer, count, got);
    return error != 0 ? error : static_cast<int>(got);
}

int writeFile(const char*, const char* bytes, size_t count, off_t offset, fuse_file_info* info)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    const int error = mount->folder->write(inodeOf(info), std::uint64_t(offset), bytes, count);
    return error != 0 ? error : static_cast<int>(count);
}

int truncateFile(const char* path, off_t size, fuse_file_info* info)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    std::uint64_t inode = 0;
    if (info != nullptr) {
        inode = inodeOf(info);
    } else {
        FolderStat file{};
        const char* name = nameIn(path);
        if (const int error = name != nullptr ? mount->folder->lookUp(name, file) : -ENOENT)
            return error;
        inode = file.inode;
    }
    return mount->folder->truncate(inode, std::uint64_t(size));
}

int flushFile(const char* path, fuse_file_info* info)
{
    Mounted* mount = mounted();
    bool unnamed = false;
    int error = 0;
    {
        Hold hold(*mount);
        error = mount->folder->flush(inodeOf(info), writes(info), unnamed);
        // The name that the file was opened by goes too, in whatever letter case it was given.
        if (unnamed && path != nullptr && nameIn(path) != nullptr)
            mount->goneNames.emplace_back(nameIn(path));
    }
    // What the kernel keeps of the file is stale before the close returns: a stat asks anew.
    if (unnamed && path != nullptr)
        fuse_invalidate_path(fuse_get_context()->fuse, path);
    return error;
}

int releaseFile(const char*, fuse_file_info* info)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    mount->folder->release(inodeOf(info), writes(info));
    return 0;
}

int syncFile(const char*, int, fuse_file_info* info)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    return mount->folder->commit(inodeOf(info));
}

int syncFolder(const char*, int, fuse_file_info*)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    return mount->folder->commit();
}

int spaceOf(const char*, struct statvfs* out)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    FolderSpace space{};
    mount->folder->space(space);
    std::memset(out, 0, sizeof *out);
    out->f_bsize = out->f_frsize = 512;
    out->f_blocks = space.blocks;
    out->f_bfree = out->f_bavail = space.freeBlocks;
    out->f_files = space.entries;
    out->f_ffree = out->f_favail = space.freeEntries;
    out->f_namemax = 10;
    return 0;
}

int unlinkFile(const char* path)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    const char* name = nameIn(path);
    return name != nullptr ? mount->folder->unlink(name) : -ENOENT;
}

int renameFile(const char* from, const char* to, unsigned int flags)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    const char* fromName = nameIn(from);
    const char* toName = nameIn(to);
    if (fromName == nullptr || toName == nullptr)
        return -ENOENT;
    if ((flags & ~unsigned(RENAME_NOREPLACE)) != 0)
        return -EINVAL;
    return mount->folder->rename(fromName, toName, (flags & RENAME_NOREPLACE) != 0);
}

int changeMode(const char* path, mode_t mode, fuse_file_info*)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    if (std::strcmp(path, "/") == 0)
        return 0;
    const char* name = nameIn(path);
    return name != nullptr ? mount->folder->setWritable(name, (mode & 0222) != 0) : -ENOENT;
}

// RT-11 keeps no owners: a change of owner is taken, and changes nothing (as tar and cp -p ask
// for one).
int changeOwner(const char*, uid_t, gid_t, fuse_file_info*) { return 0; }

int setTimes(const char* path, const struct timespec times[2], fuse_file_info*)
{
    Mounted* mount = mounted();
    Hold hold(*mount);
    if (std::strcmp(path, "/") == 0)
        return 0;
    const char* name = nameIn(path);
    if (name == nullptr)
        return -ENOENT;
    // The modification time is the file's date; the access time is not kept.
    if (times != nullptr && times[1].tv_nsec == UTIME_OMIT)
        return 0;
    const std::time_t when = times == nullptr || times[1].tv_nsec == UTIME_NOW ? std::time(nullptr) : times[1].tv_sec;
    return mount->folder->setTime(name, when);
}

int refuseFolder(const char*, mode_t) { return -EPERM; }
int refuseRemoveFolder(const char* path) { return nameIn(path) != nullptr ? -ENOTDIR : -EPERM; }
int refuseLink(const char*, const char*) { return -EPERM; }
int refuseNode(const char*, mode_t, dev_t) { return -EPERM; }

// Commits what is ready when it is due, until the mount ends; and has the kernel forget the
// names gone by themselves, and what it keeps of files shown anew. That is done without the lock, for the kernel may wait on a request
// of its own, which the other thread then serves.
void commitWhenDue(Mounted& mount)
{
    std::unique_lock<std::mutex> hold(mount.lock);
    while (!mount.stopping) {
        if (namesGone(mount)) {
            std::vector<std::string> names;
            std::vector<std::string> reshown;
            names.swap(mount.goneNames);
            bool folderChanged = false;
            mount.folder->takeGoneNames(names, reshown, folderChanged);
            hold.unlock();
            fuse_session* kernel = fuse_get_session(mount.session);
            for (const std::string& name : names)
                fuse_lowlevel_notify_inval_entry(kernel, FUSE_ROOT_ID, name.c_str(), name.size());
            for (const std::string& name : reshown)
                fuse_invalidate_path(mount.session, ("/" + name).c_str());
            if (folderChanged)
                fuse_invalidate_path(mount.session, "/");
            hold.lock();
            continue;
        }
        std::chrono::steady_clock::time_point due;
        if (!mount.folder->commitDue(due)) {
            mount.wake.wait(hold);
            continue;
        }
        if (std::chrono::steady_clock::now() >= due)
            mount.folder->commit();
        else
            mount.wake.wait_until(hold, due);
    }
}

// Serves the kernel's requests until the mount ends, as fuse_loop does; but looks for the next
// request for a moment before it sleeps on the device, while a processor is to spare. A program
// that copies files through the mount makes its next request a few microseconds after the last
// answer, and waking a server that sleeps costs more than that (an idle virtual processor halts,
// and is woken by the host). On a busy machine, or on one processor, the looking would only
// take the time of others, the program served among them.
int serveRequests(fuse_session* kernel)
{
    constexpr auto Look = std::chrono::microseconds(100);
    constexpr auto Recheck = std::chrono::milliseconds(100);
    fuse_buf buffer{};
    int result = 0;
    pollfd device{fuse_session_fd(kernel), POLLIN, 0};
    bool spare = false;
    std::chrono::steady_clock::time_point checked{};
    while (!fuse_session_exited(kernel)) {
        const auto now = std::chrono::steady_clock::now();
        if (now - checked >= Recheck) {
            spare = processorToSpare();
            checked = now;
        }
        if (spare)
            while (poll(&device, 1, 0) == 0 && std::chrono::steady_clock::now() - now < Look) {
            }
        const int got = fuse_session_receive_buf(kernel, &buffer);
        if (got == -EINTR)
            continue;
        if (got <= 0) {
            result = got;
            break;
        }
        fuse_session_process_buf(kernel, &buffer);
    }
    std::free(buffer.mem);
    fuse_session_reset(kernel);
    return result;
}

fuse_operations operationsOfFolder()
{
    fuse_operations operations{};
    operations.init = startUp;
    operations.getattr = getAttributes;
    operations.readdir = readFolder;
    operations.open = openFile;
    operations.create = createFile;
    operations.read = readFile;
    operations.write = writeFile;
    operations.truncate = truncateFile;
    operations.flush = flushFile;
    operations.release = releaseFile;
    operations.fsync = syncFile;
    operations.fsyncdir = syncFolder;
    operations.statfs = spaceOf;
    operations.unlink = unlinkFile;
    operations.rename = renameFile;
    operations.chmod = changeMode;
    operations.chown = changeOwner;
    operations.utimens = setTimes;
    operations.mkdir = refuseFolder;
    operations.rmdir = refuseRemoveFolder;
    operations.symlink = refuseLink;
    operations.link = refuseLink;
    operations.mknod = refuseNode;
    return operations;
}

// Why an image that could be read is mounted read-only, or null.
const char* readOnlyReason(const rt11vol::Medium& medium, char* text, std::size_t size)
{
    if (medium.containerCount == 0)
        return nullptr;
    const rt11vol::Container outer = medium.containers[medium.containerCount - 1];
    std::snprintf(text, size, "mounted read-only: the image is in a%s %s container, which cannot be changed in place",
                  std::strcmp(rt11vol::containerName(outer), "imd") == 0 ? "n" : "", rt11vol::containerName(outer));
    return text;
}

} // namespace

int mountVolume(Run& run, const VolumeOptions& volume, const MountOptions& options)
{
    Reporter& report = run.report;
    bool writable = !options.readOnly;
    // The image is read first as a reader: a compressed image or an ImageDisk file can only be read.
    static SessionOfRun opened;
    if (const int status = openSession(report, report.imagePath(), volume, rt11vol::Access::Read, true, opened))
        return status;
    char reason[200];
    if (writable && readOnlyReason(opened.volume->medium(), reason, sizeof reason) != nullptr) {
        report.note("%s", reason);
        writable = false;
    }
    // What check finds keeps every change off the volume; what can be read is still shown.
    if (writable && opened.volume->check(nullptr, nullptr) > 0) {
        report.note("mounted read-only: the directory has problems (run rt11vol check)");
        writable = false;
    }
    // An image that the user may not write (its mode, a read-only file system) is shown all
    // the same.
    if (writable) {
        HostImage probe;
        int error = 0;
        if (openHostImageForWriting(report.imagePath(), probe, error) == ImageOpening::Opened) {
            closeHostImage(probe);
        } else if (error == EACCES || error == EPERM || error == EROFS) {
            report.note("mounted read-only: the image cannot be written: %s", errorText(error));
            writable = false;
        }
    }
    // The mount leaves its working folder for the root, as a daemon does: the image and the
    // files beside it are named by the whole path from here on.
    static std::string path;
    path = report.imagePath();
    char here[PATH_MAX];
    if (path[0] != '/') {
        if (getcwd(here, sizeof here) == nullptr) {
            report.failure("cannot tell the current folder: %s", errorText(errno));
            return report.exitStatus();
        }
        path = std::string(here) + "/" + path;
    }
    if (writable) {
        opened.volume.reset();
        closeHostVolume(opened.host);
        if (const int status = openSession(report, path.c_str(), volume, rt11vol::Access::Change, true, opened))
            return status;
    }
    // A mount in the background tells of changes that it lost in a note beside the image too,
    // for the next command on the image to tell: nobody may see its exit status or its log.
    static char lostNote[JournalPathBytes];
    lostNotePathOf(path.c_str(), lostNote, sizeof lostNote);

    // The times the folder shows are taken once, now.
    long long size = 0;
    const std::time_t started = std::time(nullptr);
    std::time_t modified = started;
    if (lookAtHostImage(opened.host.image, size, modified) != 0)
        modified = started;
    FolderSettings settings{writable, options.lowerCase, options.commitSeconds, started, modified,
                            options.foreground ? nullptr : lostNote, path.c_str(), opened.host.image.identity,
                            options.textTypes};
    static std::unique_ptr<Folder> folder;
    folder = std::make_unique<Folder>(*opened.volume, report.imagePath(), settings);
    static Mounted mount;
    mount.folder = folder.get();

    // The options are ours alone: the image's name is escaped, so that none of its commas or
    // backslashes can add one; and the kernel checks each access against the modes shown.
    char* chosen = nullptr;
    const std::string name = "fsname=" + std::string(report.imagePath());
    const char* own = writable ? "subtype=rt11vol,default_permissions" : "subtype=rt11vol,default_permissions,ro";
    if (fuse_opt_add_opt_escaped(&chosen, name.c_str()) != 0 || fuse_opt_add_opt(&chosen, own) != 0) {
        std::free(chosen);
        report.failure("cannot start the mount");
        return report.exitStatus();
    }
    char program[] = "rt11vol";
    char optionFlag[] = "-o";
    char* argv[] = {program, optionFlag, chosen};
    fuse_args args = FUSE_ARGS_INIT(3, argv);
    const fuse_operations operations = operationsOfFolder();
    fuse* session = fuse_new(&args, &operations, sizeof operations, &mount);
    fuse_opt_free_args(&args);  // what fuse_new added to them
    std::free(chosen);
    if (session == nullptr) {
        report.failure("cannot start the mount");
        return report.exitStatus();
    }
    // The folder by its whole path: the mount leaves its working folder for the root, and
    // unmounts by that path when it is stopped.
    char mountPoint[PATH_MAX];
    if (realpath(options.folder, mountPoint) == nullptr) {
        report.failure("cannot mount it on %s: %s", options.folder, errorText(errno));
        fuse_destroy(session);
        return report.exitStatus();
    }
    if (fuse_mount(session, mountPoint) != 0) {
        report.failure("cannot mount it on %s (is fuse3 installed, and the folder empty and yours?)", options.folder);
        fuse_destroy(session);
        return report.exitStatus();
    }
    openlog("rt11vol", LOG_PID, LOG_USER);
    // The mount is in place when this returns: whoever started it may use the folder at once.
    if (fuse_daemonize(options.foreground ? 1 : 0) != 0) {
        report.failure("cannot go on in the background");
        fuse_unmount(session);
        fuse_destroy(session);
        return report.exitStatus();
    }
    fuse_session* kernel = fuse_get_session(session);
    mount.session = session;
    fuse_set_signal_handlers(kernel);
    std::thread committer(commitWhenDue, std::ref(mount));
    const int loop = serveRequests(kernel);
    {
        std::lock_guard<std::mutex> hold(mount.lock);
        mount.stopping = true;
    }
    mount.wake.notify_one();
    committer.join();
    int status = ExitSuccess;
    {
        std::lock_guard<std::mutex> hold(mount.lock);
        folder->commit();
        // Each change lost was named as it was lost.
        if (folder->lostChanges()) {
            syslog(LOG_ERR, "%s: not every change could be committed", report.imagePath());
            report.trouble("not every change could be committed");
            status = ExitTrouble;
        }
    }
    fuse_remove_signal_handlers(kernel);
    fuse_unmount(session);
    fuse_destroy(session);
    if (loop != 0 && status == ExitSuccess)
        status = report.exitStatus();
    return status;
}
