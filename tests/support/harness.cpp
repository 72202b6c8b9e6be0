// SPDX-License-Identifier: MIT
// harness.cpp - what the tests' harness does the same on every platform: files, captured
// output, byte comparisons. harness_posix.cpp and harness_windows.cpp hold the rest.
#include "harness.h"

#include "image_builder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Gives the tests their file access, captured output and readable comparisons. Most failures come
// back as values: a file or folder that cannot be opened reads as empty, and a failed stat gives
// -1. Output capture turns the process's own stdout to a scratch file and reads it back through
// readAll, so whatever else prints to stdout meanwhile is captured too.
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
    // readdir promises no order, so the names are sorted to let tests compare them with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes readFile(const std::string& path)
{
    // A missing file and an empty one both give no bytes; fileSize tells them apart, with -1 for
    // the missing one.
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

long long fileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

FileTimes fileTimes(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return FileTimes{-1, -1};
    // Times are in whole seconds; any fraction that the file system keeps is dropped.
    return FileTimes{static_cast<long long>(info.st_atime), static_cast<long long>(info.st_mtime)};
}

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

std::string captureStdout(const std::function<void()>& fn)
{
    // Text still buffered from before must go out now, or it would land in the capture.
    std::fflush(stdout);
    std::FILE* capture = scratchStream();
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);
    fn();
    // What fn printed may still be in the buffer, so it is flushed while the descriptor points at
    // the capture; after the next dup2 it would go to the real stdout.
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
    // The closing null counts as a separator too, so the last word is kept. Runs of spaces give no
    // empty words, and an unset variable gives an empty list.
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

namespace {

std::string hexLine(const Bytes& bytes, std::size_t from, std::size_t mark)
{
    std::string line;
    char cell[24];
    std::snprintf(cell, sizeof cell, "%06zx", from);
    line += cell;
    for (std::size_t i = from; i < from + 16 && i < bytes.size(); ++i) {
        // Both forms are four characters wide, so the expected and actual rows stay aligned under
        // each other.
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
    // When one side is just the start of the other, at stops at the shorter length and that is
    // reported as the first difference.
    if (at == common && expected.size() == actual.size())
        return ::testing::AssertionSuccess();
    // Rounds down to a row of 16: a difference at byte 37 shows the row from byte 32.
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
    // Text after the last newline is a line of its own, but a closing newline adds none: "a\n"
    // gives one line, "a\n\nb" gives three.
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}

long long daysFromCivil(int year, int month, int day)
{
    // Count from 1 March so that the leap day ends the year.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // falls in era -1 as its year 399.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    // From March on, month lengths repeat in groups of five months with 153 days, which the
    // division spreads out: April is month 1 and starts at day (153 + 2) / 5 = 31.
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Makes 1 January 1970 day 0: it counts as year 1969, era 4, year 369 of the era and day 306
    // of the year, so 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}
