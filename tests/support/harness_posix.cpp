// SPDX-License-Identifier: MIT
// harness_posix.cpp - the harness on POSIX systems: folders under TMPDIR, runs by fork and exec
// with a working folder, an environment, a file-size limit and an alarm, and the kinds of
// file that only POSIX has.
#include "harness.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Makes temporary folders and special files through plain POSIX calls and runs tools as child
// processes. File helpers report failure by returning false, while a folder or run that cannot be
// set up records a test failure and leaves an empty path or a default result. A run sends the
// tool's output to unnamed temporary files: the child arranges its streams, folder, environment
// and limits before exec, and the parent feeds the input, waits, and only then reads the files
// back.
TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/rt11vol-test-XXXXXX";
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable buffer with
    // its own terminator.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        return;
    }
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    if (path_.empty())
        return;
    // FTW_DEPTH visits a folder's contents before the folder, since remove takes only empty
    // folders. FTW_PHYS does not follow links, so a link goes and its target stays. A failed
    // removal returns nonzero, which stops the walk.
    nftw(
        path_.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); },
        16, FTW_DEPTH | FTW_PHYS);
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::FILE* scratchStream() { return std::tmpfile(); }

bool makeFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool makeHardLink(const std::string& target, const std::string& path)
{
    return link(target.c_str(), path.c_str()) == 0;
}

bool makeSymbolicLink(const std::string& target, const std::string& path)
{
    return symlink(target.c_str(), path.c_str()) == 0;
}

bool makeFifo(const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }

bool makeSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminator must both fit the fixed array: with the 108 bytes of Linux, 107
    // characters pass and 108 are refused.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::strcpy(address.sun_path, path.c_str());
    // The socket stays open for the rest of the test's process; its name is what counts.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    return listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool makeNullDevice(const std::string& path)
{
    // The null device, harmless if written; only root may make it.
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

bool openFifoReader(const std::string& path) { return open(path.c_str(), O_RDONLY | O_NONBLOCK) >= 0; }

bool fifoHasData(const std::string& path)
{
    // Without a writer read gives 0, and with a writer but no data it gives -1, so both count as
    // no data. Bytes outlive their writer only while some reader is open, which is what
    // openFifoReader provides. The probe consumes one byte, so a second call after a one-byte
    // write returns false.
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    char byte;
    const bool data = reader >= 0 && read(reader, &byte, 1) > 0;
    close(reader);
    return data;
}

bool setFileTimes(const std::string& path, long long when)
{
    const utimbuf times{static_cast<time_t>(when), static_cast<time_t>(when)};
    return utime(path.c_str(), &times) == 0;
}

FileKind fileKind(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return FileKind::None;
    if (S_ISREG(info.st_mode))
        return FileKind::Regular;
    if (S_ISDIR(info.st_mode))
        return FileKind::Folder;
    if (S_ISLNK(info.st_mode))
        return FileKind::Link;
    if (S_ISFIFO(info.st_mode))
        return FileKind::Fifo;
    if (S_ISSOCK(info.st_mode))
        return FileKind::Socket;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return FileKind::Device;
    return FileKind::Other;
}

bool fileSizeLimitsWork() { return true; }

bool timeZoneRulesWork() { return true; }

std::string mountSmallDisk(const std::string& path, const char* size)
{
    if (geteuid() != 0)
        return "the tests do not run as root";
    const std::string options = std::string("size=") + size;
    if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
    return "";
}

bool unmountSmallDisk(const std::string& path) { return umount(path.c_str()) == 0; }

ToolRun runTool(const std::string& binary, const std::vector<std::string>& args,
                const RunOptions& options)
{
    ToolRun run;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int stdinPipe[2] = {-1, -1};
    if (out == nullptr || err == nullptr || (options.stdinIsPipe && pipe(stdinPipe) != 0)) {
        ADD_FAILURE() << "could not set up the run of " << binary;
        return run;
    }

    // argv holds pointers into these strings, so wrapper, binary and args must stay alive until
    // exec. The wrapper's words come first: with {"/bin/w", "-q"} the program started is /bin/w,
    // and the tool is its second argument.
    const std::vector<std::string> wrapper = toolWrapper();
    std::vector<char*> argv;
    for (const std::string& word : wrapper)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Empties the stdio buffers so that the child does not start with a copy of unwritten output.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (options.stdinIsPipe) {
            dup2(stdinPipe[0], STDIN_FILENO);
            close(stdinPipe[0]);
            // The child must not keep a write end, or the tool would never see the end of its
            // input.
            close(stdinPipe[1]);
        } else {
            const int devNull = open("/dev/null", O_RDONLY);
            dup2(devNull, STDIN_FILENO);
        }
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        // The folder changes before exec, so a relative binary path is looked up from the new
        // folder. Status 126 marks a failure here, 127 one of execv.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
            _exit(126);
        for (const std::string& setting : options.environment) {
            // Splits at the first equals sign, so "A=b=c" sets A to "b=c"; the final 1 replaces an
            // inherited value.
            const std::size_t equals = setting.find('=');
            setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
        if (options.fileSizeLimit >= 0) {
            const rlimit limit{rlim_t(options.fileSizeLimit), rlim_t(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            // An ignored signal stays ignored across exec, so a write past the limit fails with an
            // error the tool can handle; by default the signal ends the tool. The limit covers the
            // captured output files too.
            signal(SIGXFSZ, options.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
        }
        // The alarm outlives exec, so a tool that hangs ends with a signal instead of the test.
        alarm(options.timeoutSeconds);
        execv(argv[0], argv.data());
        _exit(127);
    }

    if (options.stdinIsPipe) {
        close(stdinPipe[0]);
        // Small inputs fit the pipe's buffer, so this never waits on the tool.
        if (write(stdinPipe[1], options.stdinData.data(), options.stdinData.size()) < 0)
            ADD_FAILURE() << "write to the tool's standard input failed";
        close(stdinPipe[1]);
    }

    int status = 0;
    // If fork failed, the wait is skipped and the result keeps exit status -1 and signal 0. A tool
    // ended by the alarm has status -1 and signal SIGALRM.
    if (child > 0 && waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status))
            run.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            run.signal = WTERMSIG(status);
    }
    run.out = readAll(out);
    run.err = readAll(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

