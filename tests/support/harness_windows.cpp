// SPDX-License-Identifier: MIT
// harness_windows.cpp - the harness on Windows (and under wine): folders inside the build tree,
// runs by CreateProcess with redirected handles, a working folder and an environment, and no
// kinds of file that Windows lacks.
#include "harness.h"

#include <direct.h>
#include <sys/utime.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The folder that holds the tests' temporary folders: inside the build tree, never a drive's root.
const std::string ScratchRoot = RT11VOL_TEST_SCRATCH;

// A path for the wide calls, which take paths of any length, as the tools do.
std::wstring wide(const std::string& path)
{
    // The first call only measures, and the count includes the terminator: "ab" gives 3, the
    // buffer gets 3 units and the resize leaves 2. Text that cannot be converted gives 0, hence a
    // one-unit buffer and an empty result.
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring out(length > 0 ? std::size_t(length) : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &out[0], length);
    out.resize(out.size() - 1);
    return out;
}

// Works from the inside out, because RemoveDirectory takes only empty folders. Failures are not
// reported; whatever cannot be removed stays behind, along with the folders above it.
void removeTree(const std::string& path)
{
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string inside = path + "\\" + name;
            // A read-only file cannot be deleted, so its attributes are reset first. The tests
            // below use the attributes found by the search, which this call does not change.
            SetFileAttributesA(inside.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A folder that is a reparse point is removed as a link and never entered, so the
            // contents of its target survive.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
                removeTree(inside);
            else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                RemoveDirectoryA(inside.c_str());
            else
                DeleteFileA(inside.c_str());
        } while (FindNextFileA(search, &entry));
        // The search holds the folder open, so it must be closed before the folder itself is
        // removed.
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

// One argument as the C runtime will read it back: quoted, with backslashes before a quote
// doubled.
std::string quoted(const std::string& argument)
{
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            // Backslashes are held back until the next character shows whether they stand before a
            // quote.
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1: the pairs read back as n, and the odd one
        // escapes the quote. One backslash and a quote thus become three and a quote. Before other
        // characters they stay as they are.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

// The process's environment with the settings added, as CreateProcess wants it.
std::vector<char> environmentBlock(const std::vector<std::string>& settings)
{
    std::vector<std::string> variables;
    char* strings = GetEnvironmentStringsA();
    // The block is a row of terminated strings, and an empty string ends it.
    for (const char* at = strings; *at != '\0'; at += std::strlen(at) + 1)
        variables.emplace_back(at);
    FreeEnvironmentStringsA(strings);
    for (const std::string& setting : settings) {
        // The name keeps its equals sign, so "TZ=" does not also match "TZDIR=...". Case is
        // ignored as Windows does for variable names, and older values are erased so that the new
        // setting is the only one.
        const std::string name = setting.substr(0, setting.find('=') + 1);
        for (auto it = variables.begin(); it != variables.end();)
            it = _strnicmp(it->c_str(), name.c_str(), name.size()) == 0 ? variables.erase(it) : it + 1;
        variables.push_back(setting);
    }
    std::vector<char> block;
    // The extra 1 copies each string's terminator; the null added after the loop ends the whole
    // block.
    for (const std::string& variable : variables)
        block.insert(block.end(), variable.c_str(), variable.c_str() + variable.size() + 1);
    block.push_back('\0');
    return block;
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD creation)
{
    // TRUE lets a child process inherit the handle, which redirection through STARTUPINFO needs.
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                       creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string asText(const Bytes& bytes, bool raw)
{
    std::string text(bytes.begin(), bytes.end());
    if (raw)
        return text;
    std::string lines;
    // Drops a CR only directly before an LF: "a\r\r\nb" becomes "a\r\nb", and a lone CR stays.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    return lines;
}

} // namespace

TempDir::TempDir()
{
    // The counter separates folders within one process, and the process id separates test programs
    // that run at the same time.
    static unsigned counter = 0;
    // The result is ignored because the root may already exist; if it cannot be made, the attempts
    // below fail and are reported.
    _mkdir(ScratchRoot.c_str());
    for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
        const std::string candidate = ScratchRoot + "/rt11vol-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(counter++);
        // _mkdir fails on an existing name, so a folder left by an earlier process with the same
        // id is passed over and the next number is tried.
        if (_mkdir(candidate.c_str()) == 0)
            path_ = candidate;
    }
    if (path_.empty())
        ADD_FAILURE() << "no temporary folder in " << ScratchRoot;
}

TempDir::~TempDir()
{
    if (!path_.empty())
        removeTree(path_);
}

bool fileExists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::FILE* scratchStream()
{
    // Made on first use and shared by all scratch streams; its destructor removes it when the
    // program ends.
    static TempDir folder;
    static unsigned counter = 0;
    // "D" deletes the file when the stream closes.
    return std::fopen(folder.file("scratch-" + std::to_string(counter++)).c_str(), "w+bD");
}

bool makeFolder(const std::string& path) { return CreateDirectoryW(wide(path).c_str(), nullptr) != 0; }

bool makeHardLink(const std::string& target, const std::string& path)
{
    return CreateHardLinkW(wide(path).c_str(), wide(target).c_str(), nullptr) != 0;
}

// Symbolic links need a privilege on Windows, and wine makes none; FIFOs, sockets and
// devices cannot be put in a folder at all.
bool makeSymbolicLink(const std::string&, const std::string&) { return false; }
bool makeFifo(const std::string&) { return false; }
bool makeSocket(const std::string&) { return false; }
bool makeNullDevice(const std::string&) { return false; }

bool openFifoReader(const std::string&) { return false; }
bool fifoHasData(const std::string&) { return false; }

bool setFileTimes(const std::string& path, long long when)
{
    utimbuf times{static_cast<time_t>(when), static_cast<time_t>(when)};
    return utime(path.c_str(), &times) == 0;
}

FileKind fileKind(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileKind::None;
    // Checked first, because a link to a folder carries the directory attribute too.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return FileKind::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileKind::Folder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return FileKind::Device;
    return FileKind::Regular;
}

bool fileSizeLimitsWork() { return false; }

bool timeZoneRulesWork() { return false; }

std::string mountSmallDisk(const std::string&, const char*) { return "Windows has no tmpfs to mount"; }

bool unmountSmallDisk(const std::string&) { return false; }

ToolRun runTool(const std::string& binary, const std::vector<std::string>& args, const RunOptions& options)
{
    ToolRun run;
    if (options.fileSizeLimit >= 0) {
        ADD_FAILURE() << "Windows has no file-size limit for a process; the test should have been skipped";
        return run;
    }
    // Holds the captured output and is removed on return, so both files must be read into the
    // result before that.
    const TempDir streams;
    const std::string outPath = streams.file("out");
    const std::string errPath = streams.file("err");
    const HANDLE out = inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE feed = INVALID_HANDLE_VALUE;
    if (options.stdinIsPipe) {
        SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
        if (!CreatePipe(&input, &feed, &security, 0))
            input = INVALID_HANDLE_VALUE;
        // CreatePipe made both ends inheritable. The tool must not inherit the write end, or it
        // would hold its own input open and never see it end.
        SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
    } else {
        input = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    }
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "could not set up the run of " << binary;
        return run;
    }

    // CreateProcess takes one string rather than a list, and with no separate program name it
    // starts the first word, so the binary is quoted as well.
    std::string commandLine = quoted(binary);
    for (const std::string& arg : args)
        commandLine += " " + quoted(arg);
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    std::vector<char> environment = environmentBlock(options.environment);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const char* folder = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    // Under load wine now and then fails to start a process (ERROR_INTERNAL_ERROR); that is no
    // finding about the tool, so the start is tried again a few times.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        // TRUE passes on the inheritable handles, and the zero flags say that the environment
        // block is in ANSI characters, as environmentBlock builds it.
        started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, environment.data(), folder,
                                 &startup, &process) != 0;
        // Only this error leads to another attempt; success and other errors leave the loop. Five
        // failures add at most 5 * 200 ms, one second, of sleep.
        if (!started && GetLastError() == ERROR_INTERNAL_ERROR)
            Sleep(200);
        else
            break;
    }
    // The tool has its own copies by now. With the read end closed here, writing to a tool that
    // has already exited fails instead of waiting for a reader.
    CloseHandle(input);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        ADD_FAILURE() << "could not start " << binary << " (error " << GetLastError() << ")";
        if (feed != INVALID_HANDLE_VALUE)
            CloseHandle(feed);
        return run;
    }
    if (feed != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(feed, options.stdinData.data(), DWORD(options.stdinData.size()), &written, nullptr);
        // Closing the only write end is what tells the tool that its input is over.
        CloseHandle(feed);
    }
    if (WaitForSingleObject(process.hProcess, options.timeoutSeconds * 1000) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess only starts the end of the process; the wait makes sure it is gone
        // before its output is read. The exit status stays -1.
        WaitForSingleObject(process.hProcess, INFINITE);
        run.signal = 14;  // as SIGALRM would be on POSIX
    } else {
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        // A crash arrives as an exit code and not as a signal: an access violation, 0xC0000005,
        // becomes -1073741819 with signal 0.
        run.exitStatus = int(status);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.out = asText(readFile(outPath), options.rawOutput);
    run.err = asText(readFile(errPath), options.rawOutput);
    return run;
}
