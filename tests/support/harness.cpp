// SPDX-License-Identifier: MIT
// harness.cpp - temporary folders, captured output, tool runs and byte comparisons for the tests.
#include "harness.h"

#include "image_builder.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/rt11vol-test-XXXXXX";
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
    nftw(
        path_.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); },
        16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> TempDir::names() const { return folderNames(path_); }

std::vector<std::string> folderNames(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

Bytes readFile(const std::string& path)
{
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

bool writeFile(const std::string& path, const Bytes& bytes) { return writeFileBytes(path, bytes); }

FileTimes fileTimes(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return FileTimes{-1, -1};
    return FileTimes{static_cast<long long>(info.st_atime), static_cast<long long>(info.st_mtime)};
}

namespace {

std::string readAll(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    return text;
}

} // namespace

std::string captureStdout(const std::function<void()>& fn)
{
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);
    fn();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    const std::string text = readAll(capture);
    std::fclose(capture);
    return text;
}

std::vector<std::string> toolWrapper()
{
    std::vector<std::string> words;
    const char* wrapper = std::getenv("RT11VOL_TOOL_WRAPPER");
    std::string word;
    for (const char* c = wrapper != nullptr ? wrapper : ""; ; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*c == '\0')
                break;
        } else {
            word += *c;
        }
    }
    return words;
}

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

    const std::vector<std::string> wrapper = toolWrapper();
    std::vector<char*> argv;
    for (const std::string& word : wrapper)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (options.stdinIsPipe) {
            dup2(stdinPipe[0], STDIN_FILENO);
            close(stdinPipe[0]);
            close(stdinPipe[1]);
        } else {
            const int devNull = open("/dev/null", O_RDONLY);
            dup2(devNull, STDIN_FILENO);
        }
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
            _exit(126);
        for (const std::string& setting : options.environment) {
            const std::size_t equals = setting.find('=');
            setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
        if (options.fileSizeLimit >= 0) {
            const rlimit limit{rlim_t(options.fileSizeLimit), rlim_t(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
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

namespace {

std::string hexLine(const Bytes& bytes, std::size_t from, std::size_t mark)
{
    std::string line;
    char cell[24];
    std::snprintf(cell, sizeof cell, "%06zx", from);
    line += cell;
    for (std::size_t i = from; i < from + 16 && i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, i == mark ? "[%02x]" : " %02x ", bytes[i]);
        line += cell;
    }
    return line;
}

} // namespace

::testing::AssertionResult sameBytes(const Bytes& expected, const Bytes& actual)
{
    const std::size_t common = std::min(expected.size(), actual.size());
    std::size_t at = 0;
    while (at < common && expected[at] == actual[at])
        ++at;
    if (at == common && expected.size() == actual.size())
        return ::testing::AssertionSuccess();
    const std::size_t row = at / 16 * 16;
    return ::testing::AssertionFailure()
           << "expected " << expected.size() << " bytes, got " << actual.size()
           << "; first difference at byte " << at << " (0x" << std::hex << at << std::dec << ")\n"
           << "expected " << hexLine(expected, row, at) << "\n"
           << "actual   " << hexLine(actual, row, at);
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}

long long daysFromCivil(int year, int month, int day)
{
    // Count from 1 March so that the leap day ends the year.
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}
