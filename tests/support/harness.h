// SPDX-License-Identifier: MIT
// harness.h - what the tests need around the code under test: temporary folders, files,
// captured standard output, runs of the built tools and byte comparisons that show the difference.
#ifndef RT11VOL_TESTS_HARNESS_H
#define RT11VOL_TESTS_HARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder (on Windows, inside the build tree),
// removed with all it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names of the entries in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::string path_;
};

// The names of the entries in a folder, sorted, without "." and "..".
std::vector<std::string> folderNames(const std::string& path);

// Whether anything is at the path, a dangling link too.
bool fileExists(const std::string& path);
Bytes readFile(const std::string& path);
bool writeFile(const std::string& path, const Bytes& bytes);

// The size of the file in bytes, or -1 when there is none.
long long fileSize(const std::string& path);

struct FileTimes {
    long long access;
    long long modification;
};
FileTimes fileTimes(const std::string& path);

// Runs fn with standard output sent to a temporary file and returns what it printed.
std::string captureStdout(const std::function<void()>& fn);

// A new temporary file open for reading and writing, gone when it is closed or the tests end.
std::FILE* scratchStream();
// All of a stream's bytes from its start.
std::string readAll(std::FILE* file);

// Things to put in a folder. Each tells whether it could be made: what a platform lacks
// (symbolic links under wine, FIFOs on Windows, devices without root) the test skips.
bool makeFolder(const std::string& path);
bool makeHardLink(const std::string& target, const std::string& path);
bool makeSymbolicLink(const std::string& target, const std::string& path);
bool makeFifo(const std::string& path);
bool makeSocket(const std::string& path);
bool makeNullDevice(const std::string& path);
// Opens a FIFO for reading and leaves it open for the test's process, so that an open for
// writing does not wait; and whether anything was written to it since.
bool openFifoReader(const std::string& path);
bool fifoHasData(const std::string& path);
// Sets a file's access and modification times.
bool setFileTimes(const std::string& path, long long when);

// What is at the path, a link not followed.
enum class FileKind { None, Regular, Folder, Link, Fifo, Socket, Device, Other };
FileKind fileKind(const std::string& path);

// Whether RunOptions::fileSizeLimit is honoured, and whether TZ takes summer-time rules such as
// "CET-1CEST,M3.5.0,M10.5.0/3" (the Windows C runtime applies today's US rules instead).
bool fileSizeLimitsWork();
bool timeZoneRulesWork();

// Mounts a small tmpfs at the folder; "" when it is mounted, else why it cannot be.
std::string mountSmallDisk(const std::string& path, const char* size);
bool unmountSmallDisk(const std::string& path);

struct RunOptions {
    std::string workingDirectory;          // empty: the test's own
    std::vector<std::string> environment;  // NAME=value settings added to the test's own
    long long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes
    bool ignoreFileSizeSignal = true;      // with a limit: SIGXFSZ ignored, else as the system has it
    unsigned timeoutSeconds = 300;         // a tool still running then is killed (SIGALRM)
    bool stdinIsPipe = false;              // feed stdinData through a pipe
    std::string stdinData;
    bool rawOutput = false;                // on Windows: keep CR LF as the tool wrote it
};

struct ToolRun {
    std::string out;
    std::string err;
    int exitStatus = -1;  // -1 unless the tool exited normally
    int signal = 0;       // the signal that ended the tool, if one did
};

// The command that every tool run goes through, such as a memory checker, from the setting
// RT11VOL_TOOL_WRAPPER (words split at spaces, the program named by its full path); none when unset.
std::vector<std::string> toolWrapper();

// Runs a built tool with the arguments, as a user would from a shell, through the wrapper. On
// Windows, what the tool writes as text (CR LF line ends) is read as text (LF), unless
// rawOutput asks for the bytes.
ToolRun runTool(const std::string& binary, const std::vector<std::string>& args,
                const RunOptions& options = RunOptions{});

// Equal bytes, or a message with the sizes and a hex dump around the first difference.
::testing::AssertionResult sameBytes(const Bytes& expected, const Bytes& actual);

// The lines of a text, without their line breaks; a last line without one counts too.
std::vector<std::string> linesOf(const std::string& text);

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar; day may exceed its month.
long long daysFromCivil(int year, int month, int day);

#endif
