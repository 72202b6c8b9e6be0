// SPDX-License-Identifier: MIT
// fault_injection.cpp - an LD_PRELOAD library for the tests: it fails the Nth call of one C
// library function, once or from then on, and counts the calls of a whole run.
//
// The settings come from the environment, read at the first call:
//   RT11VOL_FAULT_FUNCTION  the function to fail: fopen, fread, fseek, fwrite, fclose, fdopen,
//                           open, fstat, stat, lstat, fcntl, ftruncate, utime, futimens, mktime,
//                           openat, fstatat, unlinkat, pread, write, copy_file_range, close,
//                           pwrite, pwritev, fsync, fdatasync, unlink, flock, read, link
//   RT11VOL_FAULT_CALL      the first call that fails, counted from 1
//   RT11VOL_FAULT_MODE      "once" (that call only, the default), "persist" (it and every later
//                           one), or "kill": the process is killed (SIGKILL) as it makes that call,
//                           before the call does anything, as a power cut would stop it
//   RT11VOL_FAULT_ERRNO     the errno of a failure, as a number (default EIO)
//   RT11VOL_FAULT_SHORT     "1": fread, fwrite, pread, write, pwritev and copy_file_range move
//                           half the bytes (pwritev: half the runs) and return a short count
//   RT11VOL_FAULT_COUNTS    a file that gets one line "function calls" per function at exit
//   RT11VOL_FAULT_ABSENT    a function that always fails with ENOSYS, as if the system had none
//                           (copy_file_range, so that the copy takes its other way); not counted
// Only calls that the tool makes itself are seen: the C library's calls inside itself are not.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

namespace {

enum Function {
    Fopen, Fread, Fseek, Fwrite, Fclose, Fdopen, Open, Fstat, Stat, Lstat, Fcntl, Ftruncate,
    Utime, Futimens, Mktime, Openat, Fstatat, Unlinkat, Pread, Write, CopyFileRange, Close,
    Pwrite, Pwritev, Fsync, Fdatasync, Unlink, Flock, Read, Link, FunctionCount,
};

constexpr const char* FunctionNames[FunctionCount] = {
    "fopen", "fread", "fseek", "fwrite", "fclose", "fdopen", "open", "fstat", "stat", "lstat",
    "fcntl", "ftruncate", "utime", "futimens", "mktime", "openat", "fstatat", "unlinkat", "pread",
    "write", "copy_file_range", "close", "pwrite", "pwritev", "fsync", "fdatasync", "unlink", "flock", "read", "link",
};

struct Settings {
    bool loaded = false;
    int function = -1;
    unsigned long call = 0;
    bool persist = false;
    bool kill = false;
    int error = EIO;
    bool shortCount = false;
    int absent = -1;
};

Settings settings;
unsigned long calls[FunctionCount];

void loadSettings()
{
    if (settings.loaded)
        return;
    settings.loaded = true;
    const char* function = std::getenv("RT11VOL_FAULT_FUNCTION");
    for (int f = 0; function != nullptr && f < FunctionCount; ++f)
        if (std::strcmp(function, FunctionNames[f]) == 0)
            settings.function = f;
    if (const char* call = std::getenv("RT11VOL_FAULT_CALL"))
        settings.call = std::strtoul(call, nullptr, 10);
    if (const char* mode = std::getenv("RT11VOL_FAULT_MODE")) {
        settings.persist = std::strcmp(mode, "persist") == 0;
        settings.kill = std::strcmp(mode, "kill") == 0;
    }
    if (const char* error = std::getenv("RT11VOL_FAULT_ERRNO"))
        settings.error = std::atoi(error);
    if (const char* shortCount = std::getenv("RT11VOL_FAULT_SHORT"))
        settings.shortCount = std::strcmp(shortCount, "1") == 0;
    const char* absent = std::getenv("RT11VOL_FAULT_ABSENT");
    for (int f = 0; absent != nullptr && f < FunctionCount; ++f)
        if (std::strcmp(absent, FunctionNames[f]) == 0)
            settings.absent = f;
}

bool isAbsent(Function function)
{
    loadSettings();
    return settings.absent == function;
}

// Counts the call and tells whether it is one that fails.
bool failsNow(Function function)
{
    loadSettings();
    const unsigned long call = ++calls[function];
    if (settings.function != function || settings.call == 0)
        return false;
    if (settings.kill && call == settings.call)
        raise(SIGKILL);
    return !settings.kill && (settings.persist ? call >= settings.call : call == settings.call);
}

// The next definition of the function: the C library's own.
template <typename Pointer>
Pointer next(const char* name)
{
    return reinterpret_cast<Pointer>(dlsym(RTLD_NEXT, name));
}

// Makes the call, or fails it as such a function fails: the set errno, and a null pointer or -1.
template <typename Result, typename... Parameters, typename... Arguments>
Result callOrFail(Function function, Result (*real)(Parameters...), Arguments... arguments)
{
    if (failsNow(function)) {
        errno = settings.error;
        if constexpr (std::is_pointer_v<Result>)
            return nullptr;
        else
            return static_cast<Result>(-1);
    }
    return real(arguments...);
}

// For the calls that may come short: whether this one fails outright (errno set), or else, when
// it is the one to fail and shortCount is set, the count it goes on with, halved.
bool failsOrShortens(Function function, std::size_t& count)
{
    if (!failsNow(function))
        return false;
    if (!settings.shortCount) {
        errno = settings.error;
        return true;
    }
    if (count > 1)
        count /= 2;
    return false;
}

void writeCounts()
{
    const char* path = std::getenv("RT11VOL_FAULT_COUNTS");
    if (path == nullptr)
        return;
    // The library's own open, so that writing the counts is not itself counted.
    static const auto realOpen = next<int (*)(const char*, int, ...)>("open");
    const int fd = realOpen(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    static const auto realWrite = next<ssize_t (*)(int, const void*, std::size_t)>("write");
    static const auto realClose = next<int (*)(int)>("close");
    for (int f = 0; f < FunctionCount; ++f) {
        char line[64];
        const int length = std::snprintf(line, sizeof line, "%s %lu\n", FunctionNames[f], calls[f]);
        if (length > 0 && realWrite(fd, line, std::size_t(length)) != length)
            break;
    }
    realClose(fd);
}

struct CountsAtExit {
    ~CountsAtExit() { writeCounts(); }
} countsAtExit;

} // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode)
{
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return callOrFail(Fopen, real, path, mode);
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream)
{
    static const auto real = next<std::size_t (*)(void*, std::size_t, std::size_t, FILE*)>("fread");
    if (failsNow(Fread)) {
        errno = settings.error;
        if (!settings.shortCount || size == 0)
            return 0;
        // Half the bytes really arrive and the stream moves by them.
        return real(buffer, 1, size * count / 2, stream) / size;
    }
    return real(buffer, size, count, stream);
}

int fseek(FILE* stream, long offset, int whence)
{
    static const auto real = next<int (*)(FILE*, long, int)>("fseek");
    return callOrFail(Fseek, real, stream, offset, whence);
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream)
{
    static const auto real =
        next<std::size_t (*)(const void*, std::size_t, std::size_t, FILE*)>("fwrite");
    if (failsNow(Fwrite)) {
        errno = settings.error;
        if (!settings.shortCount || size == 0)
            return 0;
        return real(buffer, 1, size * count / 2, stream) / size;
    }
    return real(buffer, size, count, stream);
}

int fclose(FILE* stream)
{
    // The stream is closed either way, as a failing fclose does.
    static const auto real = next<int (*)(FILE*)>("fclose");
    const bool fails = failsNow(Fclose);
    const int result = real(stream);
    if (fails) {
        errno = settings.error;
        return EOF;
    }
    return result;
}

FILE* fdopen(int fd, const char* mode)
{
    static const auto real = next<FILE* (*)(int, const char*)>("fdopen");
    return callOrFail(Fdopen, real, fd, mode);
}

int open(const char* path, int flags, ...)
{
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    if (failsNow(Open)) {
        errno = settings.error;
        return -1;
    }
    return real(path, flags, mode);
}

int fstat(int fd, struct stat* info)
{
    static const auto real = next<int (*)(int, struct stat*)>("fstat");
    return callOrFail(Fstat, real, fd, info);
}

int stat(const char* path, struct stat* info)
{
    static const auto real = next<int (*)(const char*, struct stat*)>("stat");
    return callOrFail(Stat, real, path, info);
}

int lstat(const char* path, struct stat* info)
{
    static const auto real = next<int (*)(const char*, struct stat*)>("lstat");
    return callOrFail(Lstat, real, path, info);
}

int fcntl(int fd, int command, ...)
{
    static const auto real = next<int (*)(int, int, ...)>("fcntl");
    // Every command takes at most one argument, an int or a pointer, passed on as it came.
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (failsNow(Fcntl)) {
        errno = settings.error;
        return -1;
    }
    return real(fd, command, argument);
}

int ftruncate(int fd, off_t length)
{
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    return callOrFail(Ftruncate, real, fd, length);
}

int utime(const char* path, const struct utimbuf* times)
{
    static const auto real = next<int (*)(const char*, const struct utimbuf*)>("utime");
    return callOrFail(Utime, real, path, times);
}

int futimens(int fd, const struct timespec times[2])
{
    static const auto real = next<int (*)(int, const struct timespec*)>("futimens");
    return callOrFail(Futimens, real, fd, times);
}

std::time_t mktime(std::tm* calendar)
{
    static const auto real = next<std::time_t (*)(std::tm*)>("mktime");
    return callOrFail(Mktime, real, calendar);
}

int openat(int folder, const char* path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    if (failsNow(Openat)) {
        errno = settings.error;
        return -1;
    }
    return real(folder, path, flags, mode);
}

int fstatat(int folder, const char* path, struct stat* info, int flags)
{
    static const auto real = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return callOrFail(Fstatat, real, folder, path, info, flags);
}

int unlinkat(int folder, const char* path, int flags)
{
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    return callOrFail(Unlinkat, real, folder, path, flags);
}

// Reads and writes that fail, or with the short setting move half the bytes.
ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, void*, std::size_t, off_t)>("pread");
    if (failsOrShortens(Pread, count))
        return -1;
    return real(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, std::size_t count, off_t offset) { return pread(fd, buffer, count, offset); }

ssize_t write(int fd, const void* buffer, std::size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void*, std::size_t)>("write");
    if (failsOrShortens(Write, count))
        return -1;
    return real(fd, buffer, count);
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, std::size_t count,
                        unsigned flags)
{
    static const auto real =
        next<ssize_t (*)(int, off_t*, int, off_t*, std::size_t, unsigned)>("copy_file_range");
    if (isAbsent(CopyFileRange)) {
        errno = ENOSYS;
        return -1;
    }
    if (failsOrShortens(CopyFileRange, count))
        return -1;
    return real(in, inOffset, out, outOffset, count, flags);
}

ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite");
    if (failsOrShortens(Pwrite, count))
        return -1;
    return real(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, std::size_t count, off_t offset) { return pwrite(fd, buffer, count, offset); }

ssize_t pwritev(int fd, const struct iovec* vectors, int count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    std::size_t runs = std::size_t(count);
    if (failsOrShortens(Pwritev, runs))
        return -1;
    return real(fd, vectors, int(runs), offset);
}

ssize_t pwritev64(int fd, const struct iovec* vectors, int count, off_t offset) { return pwritev(fd, vectors, count, offset); }

ssize_t read(int fd, void* buffer, std::size_t count)
{
    static const auto real = next<ssize_t (*)(int, void*, std::size_t)>("read");
    if (failsOrShortens(Read, count))
        return -1;
    return real(fd, buffer, count);
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    return callOrFail(Fsync, real, fd);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    return callOrFail(Fdatasync, real, fd);
}

int unlink(const char* path)
{
    static const auto real = next<int (*)(const char*)>("unlink");
    return callOrFail(Unlink, real, path);
}

int link(const char* from, const char* to)
{
    static const auto real = next<int (*)(const char*, const char*)>("link");
    return callOrFail(Link, real, from, to);
}

int flock(int fd, int operation)
{
    static const auto real = next<int (*)(int, int)>("flock");
    return callOrFail(Flock, real, fd, operation);
}

int close(int fd)
{
    // The descriptor is released either way, as a failing close does.
    static const auto real = next<int (*)(int)>("close");
    const bool fails = failsNow(Close);
    const int result = real(fd);
    if (fails) {
        errno = settings.error;
        return -1;
    }
    return result;
}

} // extern "C"
