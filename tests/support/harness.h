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

// A fresh folder under the system's temporary folder, removed with all it holds.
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

bool fileExists(const std::string& path);
Bytes readFile(const std::string& path);
bool writeFile(const std::string& path, const Bytes& bytes);

struct FileTimes {
    long long access;
    long long modification;
};
FileTimes fileTimes(const std::string& path);

// Runs fn with standard output sent to a temporary file and returns what it printed.
std::string captureStdout(const std::function<void()>& fn);

struct RunOptions {
    std::string workingDirectory;          // empty: the test's own
    std::vector<std::string> environment;  // NAME=value settings added to the test's own
    long long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes
    bool ignoreFileSizeSignal = true;      // with a limit: SIGXFSZ ignored, else as the system has it
    unsigned timeoutSeconds = 300;         // a tool still running then is killed (SIGALRM)
    bool stdinIsPipe = false;              // feed stdinData through a pipe
    std::string stdinData;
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

// Runs a built tool with the arguments, as a user would from a shell, through the wrapper.
ToolRun runTool(const std::string& binary, const std::vector<std::string>& args,
                const RunOptions& options = RunOptions{});

// Equal bytes, or a message with the sizes and a hex dump around the first difference.
::testing::AssertionResult sameBytes(const Bytes& expected, const Bytes& actual);

// The lines of a text, without their line breaks; a last line without one counts too.
std::vector<std::string> linesOf(const std::string& text);

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar; day may exceed its month.
long long daysFromCivil(int year, int month, int day);

#endif
