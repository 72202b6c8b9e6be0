// SPDX-License-Identifier: MIT
// page_blocks.cpp - the volume's blocks as the page gives them: dumped as text, as rt11vol dump
// writes it, and the whole volume in another form, as rt11vol convert writes it.
#include "page_volume.h"

#include "commands.h"

#include <emscripten.h>

#include <cstring>

using namespace rt11vol;

namespace {

// The forms of rt11vol convert, by the names its --to takes: those that the page writes, and
// those whose packer the page has not.
constexpr const char* PageForms[] = {"logical", "rx01", "rx02", "rx50", "imd", "gz"};
constexpr const char* ProgramForms[] = {"xz", "zst", "bz2"};

template <std::size_t N>
bool isOneOf(const char* name, const char* const (&names)[N])
{
    for (const char* each : names)
        if (std::strcmp(each, name) == 0)
            return true;
    return false;
}

} // namespace

// What rt11vol dump writes: the blocks N or N-M that block names, or else the chosen files (by
// rt11vol_choose); octal words, or octal bytes, or as hexdump -C. The exit status; the text in
// the reply.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_dump(PageVolume* page, const char* block, int hex, int bytes)
{
    PageReply& answer = freshReply();
    Reporter report(page->name.c_str(), &answer.messages);
    std::vector<std::string> chosen;
    chosen.swap(page->chosen);
    const Volume& volume = *page->volume;
    const std::uint64_t blocks = volume.medium().volumeBlocks;
    if (block != nullptr) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        if (blocks == 0) {
            report.failure("blocks %s: the volume has no blocks", block);
            return report.exitStatus();
        }
        if (!dumpBlockRange(block, blocks, first, last)) {
            report.failure("blocks %s: give N or N-M, of the volume's blocks 0 to %llu", block,
                           static_cast<unsigned long long>(blocks - 1));
            return report.exitStatus();
        }
    }
    std::vector<char*> names;
    for (std::string& name : chosen)
        names.push_back(name.data());
    const DumpOptions options{hex != 0, bytes != 0, block, names.data(), int(names.size())};
    Output out(&answer.out);
    bool pastEnd = false;
    writeDump(report, out, volume, options, pastEnd);
    out.flush();
    if (pastEnd)
        noteImageEnd(report, volume.medium());
    return report.exitStatus();
}

// The volume as rt11vol convert --to form writes it (with the emulator's trailer when asked),
// its bytes in the reply. The exit status; why not in the messages.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_encode(PageVolume* page, const char* form, int trailer)
{
    PageReply& answer = freshReply();
    Reporter report(page->name.c_str(), &answer.messages);
    if (isOneOf(form, ProgramForms)) {
        report.failure("the page cannot pack an image as %s: the rt11vol program can", form);
        return report.exitStatus();
    }
    if (!isOneOf(form, PageForms)) {
        report.failure("\"%s\" is no form of image: logical, rx01, rx02, rx50, imd or gz", form);
        return report.exitStatus();
    }
    if (trailer != 0 && std::strcmp(form, "imd") == 0) {
        report.failure("a trailer is for an image in block or sector order, not an ImageDisk file");
        return report.exitStatus();
    }
    const ConvertOptions options{form, trailer != 0, page->name.c_str(), -1};
    std::vector<std::uint8_t> bytes;
    if (!encodeConversion(report, *page->volume, options, bytes))
        return report.exitStatus() != ExitSuccess ? report.exitStatus() : ExitTrouble;
    answer.out.assign(bytes.begin(), bytes.end());
    return report.exitStatus();
}
