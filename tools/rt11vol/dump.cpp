// SPDX-License-Identifier: MIT
// dump.cpp - rt11vol dump: blocks of the volume as text, read through the medium. By default
// octal words, eight a line, as RT-11's DUMP shows them; --bytes octal bytes, sixteen a line;
// --hex as hexdump -C prints them. Each line starts with the block (decimal) and the offset in
// it (octal), the ASCII after; --hex gives the byte offset instead, of the file or the volume.
// The text is written on a session's volume into any output, for the page as for the program.
#include "commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace rt11vol;

namespace {

constexpr std::size_t LineBytes = 16;

class Dumper {
public:
    Dumper(Output& out, const DumpOptions& options) : out_(out), options_(options) {}

    // The block's bytes; offset is where they lie in what --hex counts from.
    void block(std::uint32_t number, const std::uint8_t* bytes, std::uint64_t offset)
    {
        for (std::size_t at = 0; at < BlockSize; at += LineBytes) {
            const std::uint8_t* line = bytes + at;
            if (options_.hex)
                hexLine(line, offset + at);
            else
                octalLine(number, at, line);
        }
    }

    void unreadable(std::uint32_t number, std::uint64_t offset, int error)
    {
        char text[160];
        if (options_.hex) {
            endSqueeze();
            std::snprintf(text, sizeof text, "%08llx  block %u cannot be read: %s\n",
                          static_cast<unsigned long long>(offset), unsigned(number), readErrorText(error));
        } else {
            std::snprintf(text, sizeof text, "%6u: cannot be read: %s\n", unsigned(number), readErrorText(error));
        }
        out_.text(text);
        haveLast_ = false;
    }

    // The end of a run of blocks: hexdump -C's last offset.
    void finish(std::uint64_t end)
    {
        if (!options_.hex)
            return;
        endSqueeze();
        char text[24];
        std::snprintf(text, sizeof text, "%08llx\n", static_cast<unsigned long long>(end));
        out_.text(text);
        haveLast_ = false;
    }

private:
    static char printable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7f ? char(byte) : '.'; }

    void octalLine(std::uint32_t number, std::size_t at, const std::uint8_t* line)
    {
        char text[128];
        int used = std::snprintf(text, sizeof text, "%6u %03o ", unsigned(number), unsigned(at));
        if (options_.bytes) {
            for (std::size_t i = 0; i < LineBytes; ++i)
                used += std::snprintf(text + used, sizeof text - std::size_t(used), " %03o", unsigned(line[i]));
        } else {
            for (std::size_t i = 0; i < LineBytes; i += 2)
                used += std::snprintf(text + used, sizeof text - std::size_t(used), " %06o",
                                      unsigned(line[i] | line[i + 1] << 8));
        }
        text[used++] = ' ';
        text[used++] = ' ';
        for (std::size_t i = 0; i < LineBytes; ++i)
            text[used++] = printable(line[i]);
        text[used++] = '\n';
        text[used] = '\0';
        out_.text(text);
    }

    // As hexdump -C: a line like the one before it is left out, and a * stands for the run.
    void hexLine(const std::uint8_t* line, std::uint64_t offset)
    {
        if (haveLast_ && std::memcmp(line, last_, LineBytes) == 0) {
            if (!starred_)
                out_.text("*\n");
            starred_ = true;
            return;
        }
        std::memcpy(last_, line, LineBytes);
        haveLast_ = true;
        starred_ = false;
        char text[96];
        int used = std::snprintf(text, sizeof text, "%08llx ", static_cast<unsigned long long>(offset));
        for (std::size_t i = 0; i < LineBytes; ++i)
            used += std::snprintf(text + used, sizeof text - std::size_t(used), "%s%02x", i == 8 ? "  " : " ",
                                  unsigned(line[i]));
        used += std::snprintf(text + used, sizeof text - std::size_t(used), "  |");
        for (std::size_t i = 0; i < LineBytes; ++i)
            text[used++] = printable(line[i]);
        text[used++] = '|';
        text[used++] = '\n';
        text[used] = '\0';
        out_.text(text);
    }

    void endSqueeze() { starred_ = false; }

    Output& out_;
    const DumpOptions& options_;
    std::uint8_t last_[LineBytes] = {};
    bool haveLast_ = false;
    bool starred_ = false;
};

// Blocks first to last, each read through the medium, zeros past the image's end (pastEnd
// says there were some); false when one could not be read.
bool dumpBlocks(const Medium& medium, Dumper& dumper, std::uint32_t first, std::uint32_t last, std::uint64_t origin,
                bool& pastEnd)
{
    bool whole = true;
    std::uint8_t bytes[BlockSize];
    for (std::uint64_t number = first; number <= last; ++number) {
        const std::uint64_t offset = (number - first) * BlockSize + origin;
        const BlockRead read = readVolumeBlock(medium, std::uint32_t(number), bytes);
        pastEnd = pastEnd || read.pastEnd;
        if (read.error == 0) {
            dumper.block(std::uint32_t(number), bytes, offset);
        } else {
            dumper.unreadable(std::uint32_t(number), offset, read.error);
            whole = false;
        }
    }
    dumper.finish((std::uint64_t(last) - first + 1) * BlockSize + origin);
    return whole;
}

} // namespace

bool dumpBlockRange(const char* text, std::uint64_t volumeBlocks, std::uint32_t& first, std::uint32_t& last)
{
    char* end = nullptr;
    const unsigned long from = std::strtoul(text, &end, 10);
    unsigned long to = from;
    if (end == text || text[0] == '-' || text[0] == '+')
        return false;
    if (*end == '-') {
        const char* second = end + 1;
        to = std::strtoul(second, &end, 10);
        if (end == second || second[0] == '-' || second[0] == '+')
            return false;
    }
    if (*end != '\0' || to < from || to >= volumeBlocks)
        return false;
    first = std::uint32_t(from);
    last = std::uint32_t(to);
    return true;
}

int writeDump(Reporter& report, Output& out, const Volume& volume, const DumpOptions& options, bool& pastEnd)
{
    Dumper dumper(out, options);
    const Medium& medium = volume.medium();
    if (options.block != nullptr) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        dumpBlockRange(options.block, medium.volumeBlocks, first, last);
        if (!dumpBlocks(medium, dumper, first, last, std::uint64_t(first) * BlockSize, pastEnd))
            report.raise(ExitTrouble);
        return report.exitStatus();
    }
    reportProblems(report, volume);
    FileChoice choice;
    const EntryRange entries = volume.entries();
    choice.choose(entries, options.names, options.nameCount);
    for (int i = 0; i < int(entries.last - entries.first); ++i) {
        const VolumeEntry& entry = entries.first[i];
        if (entry.kind != EntryKind::Permanent || !choice.chosen(i))
            continue;
        FileName name;
        hostNameOf(entry, false, name);
        char header[80];
        if (entry.length == 0) {
            std::snprintf(header, sizeof header, "%s: no blocks\n", name);
            out.text(header);
            continue;
        }
        std::snprintf(header, sizeof header, "%s: blocks %u to %u\n", name, unsigned(entry.startBlock),
                      unsigned(entry.startBlock + entry.length - 1));
        out.text(header);
        if (!dumpBlocks(medium, dumper, entry.startBlock, entry.startBlock + entry.length - 1, 0, pastEnd))
            report.raise(ExitTrouble);
    }
    reportUnmatchedNames(report, choice, options.names, options.nameCount);
    return report.exitStatus();
}

int dumpVolume(Run& run, const DumpOptions& options)
{
    Reporter& report = run.report;
    if (options.block != nullptr) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        if (run.medium().volumeBlocks == 0) {
            report.failure("--block %s: the volume has no blocks", options.block);
            return report.exitStatus();
        }
        if (!dumpBlockRange(options.block, run.medium().volumeBlocks, first, last)) {
            report.failure("--block %s: give N or N-M, of the volume's blocks 0 to %llu", options.block,
                           static_cast<unsigned long long>(run.medium().volumeBlocks - 1));
            return report.exitStatus();
        }
    }
    bool pastEnd = false;
    writeDump(report, run.out, run.volume(), options, pastEnd);
    if (!run.out.flush())
        report.trouble("cannot write to standard output");
    if (pastEnd)
        noteImageEnd(run);
    return report.exitStatus();
}
