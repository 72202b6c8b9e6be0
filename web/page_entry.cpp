// SPDX-License-Identifier: MIT
// page_entry.cpp - rt11vol in the browser: a small C interface over the library's session for
// the page's script. Each image is a handle that holds its bytes and one session on them,
// opened once (a container unpacked once); looking at it answers with what the program's
// commands write (the same JSON, the same lines), and every call leaves its reply, and its
// messages, for the script to take.
#include "page_volume.h"

#include "commands.h"
#include "new_volume.h"

#include <rt11vol/version.h>

#include <emscripten.h>

#include <cstring>

using namespace rt11vol;

namespace {

PageReply reply;

// The session on the image in the handle's memory, for looking; for a change too where the
// image can be changed in place (a container cannot: the library is asked only when a change
// is). 0, or the status after saying why it cannot be opened.
int openSession(PageVolume& page, Reporter& report)
{
    page.stores = memoryStores(page.image, page.journal);
    std::vector<Status> notes;
    const Status status = Volume::open(page.stores, OpenRequest{page.request, Access::Read, true}, page.volume, &notes);
    for (const Status& note : notes)
        reportPageStatus(report, note);
    if (status.code == StatusCode::UnpacksTooLarge) {
        report.failure("the %s container unpacks to more than the page holds, %llu MiB: use the rt11vol program for it",
                       status.name.c_str(), static_cast<unsigned long long>(page.request.limits.total >> 20));
        return report.exitStatus();
    }
    if (!status.ok())
        return reportPageStatus(report, status);
    if (page.volume->medium().containerCount == 0)
        changingVolume(page, report);
    return ExitSuccess;
}

bool given(const char* text) { return text != nullptr && text[0] != '\0'; }

// What the page unpacks: all of it in memory (there is no file to put it in), and no more than
// most bytes.
UnpackLimits pageLimits(std::uint32_t most) { return UnpackLimits{most, most}; }

} // namespace

PageReply& freshReply()
{
    reply.out.clear();
    reply.list.clear();
    reply.messages.clear();
    return reply;
}

Volume* changingVolume(PageVolume& page, Reporter& report)
{
    if (!page.changeTried) {
        page.changeTried = true;
        std::unique_ptr<Volume> changing;
        page.changeRefusal = Volume::open(page.stores, OpenRequest{page.request, Access::Change, true}, changing);
        if (page.changeRefusal.ok())
            page.volume = std::move(changing);
    }
    if (!page.changeRefusal.ok()) {
        reportPageStatus(report, page.changeRefusal);
        return nullptr;
    }
    return page.volume.get();
}

// ---- The handles ----

// A new handle whose image is size bytes of zeros, for the script to fill.
extern "C" EMSCRIPTEN_KEEPALIVE PageVolume* rt11vol_new(std::size_t size)
{
    PageVolume* page = new PageVolume();
    page->image.bytes.resize(size);
    return page;
}

extern "C" EMSCRIPTEN_KEEPALIVE void rt11vol_close(PageVolume* page) { delete page; }

// The image's bytes as they are now, and how many.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint8_t* rt11vol_bytes(PageVolume* page) { return page->image.bytes.data(); }
extern "C" EMSCRIPTEN_KEEPALIVE std::size_t rt11vol_size(PageVolume* page) { return page->image.bytes.size(); }

// Opens the volume in the handle's image, named name: in the order (null: as the image shows
// it), the partition (-1: the first) and the zip member (null: the only one), unpacking no
// more than most bytes. The exit status that rt11vol list would give; why not in the messages.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_open(PageVolume* page, const char* name, const char* format, long partition,
                                                 const char* member, std::uint32_t most)
{
    PageReply& answer = freshReply();
    page->name = name;
    Reporter report(page->name.c_str(), &answer.messages);
    page->request = AnyMedium;
    page->request.limits = pageLimits(most);
    if (given(format)) {
        if (!orderNamed(format, page->request.order)) {
            report.failure("\"%s\" is no sector order: logical, rx01, rx02 or rx50", format);
            return report.exitStatus();
        }
        page->request.orderForced = true;
    }
    page->request.partition = partition;
    if (given(member)) {
        page->member = member;
        page->request.member = page->member.c_str();
    }
    return openSession(*page, report);
}

// Makes a new, empty volume in the handle's image, as rt11vol init makes it, and opens it:
// the device by its name, or the blocks (-1: none), the order (null: logical), the segments
// (0: as INIT gives), the volume ID and owner (null: RT11A and none), and the date (null:
// today, which the page gives, as its clock has it). The exit status; why not in the messages.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_init(PageVolume* page, const char* name, const char* device, long blocks,
                                                 const char* format, long segments, const char* volumeId,
                                                 const char* owner, const char* date, int year, int month, int day)
{
    PageReply& answer = freshReply();
    page->name = name;
    Reporter report(page->name.c_str(), &answer.messages);
    SectorOrder order = SectorOrder::Logical;
    if (given(format) && !orderNamed(format, order)) {
        report.failure("\"%s\" is no sector order: logical, rx01, rx02 or rx50", format);
        return report.exitStatus();
    }
    VolumeFormat made{};
    switch (newVolumeFormat(NewVolumeRequest{given(device) ? device : nullptr, blocks, order, segments, 0}, made)) {
    case NewVolumeRefusal::None:
        break;
    case NewVolumeRefusal::UnknownDevice:
        report.failure("unknown device \"%s\": %s", device, DeviceNames);
        return report.exitStatus();
    case NewVolumeRefusal::OrderOfOneFloppy:
        report.failure("the %s order is that floppy's alone: choose it as the device, or the logical order",
                       orderName(order));
        return report.exitStatus();
    case NewVolumeRefusal::NoSize:
    case NewVolumeRefusal::BadExtraBytes:  // none are asked for
        report.failure("a new volume needs its size: choose a device");
        return report.exitStatus();
    case NewVolumeRefusal::NoRoomForSegments:
        report.failure("%u blocks leave no room for %u directory segments", unsigned(made.blocks),
                       unsigned(made.segments));
        return report.exitStatus();
    }
    CalendarDate when{year, month, day};
    if (given(date) && !parseCalendarDate(date, when))
        when = CalendarDate{};
    if (!encodeVolumeDate(when, made.date)) {
        if (given(date))
            report.failure("\"%s\" is not a date of 1972 to 2099, as YYYY-MM-DD", date);
        else
            report.failure("today, %04d-%02d-%02d, is a date that RT-11 cannot hold (1972 to 2099): give the volume "
                           "another", year, month, day);
        return report.exitStatus();
    }
    made.volumeId = volumeId != nullptr ? volumeId : "RT11A";
    made.owner = owner != nullptr ? owner : "";
    page->image.bytes.clear();
    if (const int error = formatVolume(imageOfMemory(page->image), made)) {
        report.failure("cannot make the new volume: %s", errorWords(error));
        return report.exitStatus();
    }
    page->request = AnyMedium;
    return openSession(*page, report);
}

// Puts the volume of from into the handle into, as a plain image named name (rt11vol convert
// --to logical), and opens it. The exit status; why not in the messages.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_convert(PageVolume* from, PageVolume* into, const char* name,
                                                    std::uint32_t most)
{
    PageReply& answer = freshReply();
    Reporter report(from->name.c_str(), &answer.messages);
    const ConvertOptions options{"logical", false, name, -1};
    if (!encodeConversion(report, *from->volume, options, into->image.bytes) || report.exitStatus() != ExitSuccess)
        return report.exitStatus() != ExitSuccess ? report.exitStatus() : ExitTrouble;
    into->name = name;
    into->request = AnyMedium;
    into->request.limits = pageLimits(most);
    Reporter named(into->name.c_str(), &answer.messages);
    return openSession(*into, named);
}

// Why the volume cannot be changed, said in the messages: the exit status a change would
// have, 0 when it can be changed. A container is never changed in place (the library is not
// asked again, which would unpack it again).
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_change_refusal(PageVolume* page)
{
    PageReply& answer = freshReply();
    Reporter report(page->name.c_str(), &answer.messages);
    const Medium& medium = page->volume->medium();
    if (medium.containerCount > 0 && !page->changeTried) {
        Status status = statusOf(StatusCode::InContainer);
        status.name = containerName(medium.containers[medium.containerCount - 1]);
        return reportPageStatus(report, status);
    }
    changingVolume(*page, report);
    return report.exitStatus();
}

// ---- Looking ----

// What rt11vol info --json and list --json print.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_info(PageVolume* page)
{
    Output out(&freshReply().out);
    writeInfoJson(out, *page->volume, page->name.c_str());
    out.flush();
    return ExitSuccess;
}

extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_list(PageVolume* page)
{
    Output out(&freshReply().out);
    writeListJson(out, *page->volume, page->name.c_str());
    out.flush();
    return ExitSuccess;
}

namespace {

// Whether the directory has a problem besides an impossible date, which makes a reader's
// status trouble.
bool hasTrouble(const Volume& volume)
{
    int count = 0;
    const Problem* problems = volume.problems(count);
    for (int i = 0; i < count; ++i)
        if (problems[i].kind != ProblemKind::ImpossibleDate)
            return true;
    return false;
}

} // namespace

// What rt11vol check prints, and its exit status.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_check(PageVolume* page)
{
    Output out(&freshReply().out);
    const int problems = writeFindings(out, *page->volume);
    out.flush();
    return problems > 0 || hasTrouble(*page->volume) ? ExitTrouble : ExitSuccess;
}

// The bytes of the first file that the name or pattern chooses, as rt11vol cat gives them
// (text: CR LF as LF, the padding gone). The exit status; no bytes when no file is chosen.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_read(PageVolume* page, const char* pattern, int text)
{
    PageReply& answer = freshReply();
    Reporter report(page->name.c_str(), &answer.messages);
    const Volume& volume = *page->volume;
    if (hasTrouble(volume))
        report.raise(ExitTrouble);
    for (const VolumeEntry& entry : volume.entries()) {
        if (entry.kind != EntryKind::Permanent || !nameMatches(pattern, entry))
            continue;
        std::vector<std::uint8_t> bytes;
        const Status status = volume.read(volume.idOf(entry), text != 0, bytes);
        if (!status.ok())
            report.trouble("%s: %s; what cannot be read is zeros", status.name.c_str(), pageWordsOf(status).c_str());
        answer.out.assign(bytes.begin(), bytes.end());
        return report.exitStatus();
    }
    Status none = statusOf(StatusCode::NoMatch);
    none.text = pattern;
    return reportPageStatus(report, none);
}

namespace {

struct ReadingAll {
    const Volume& volume;
    Reporter& report;
    bool text;
};

// One file for rt11vol_readAll: its bytes after the others', and a line of its name, its
// size and its date.
void readOne(void* context, const VolumeEntry& entry, const char* name)
{
    ReadingAll& reading = *static_cast<ReadingAll*>(context);
    std::vector<std::uint8_t> bytes;
    const Status status = reading.volume.read(reading.volume.idOf(entry), reading.text, bytes);
    if (!status.ok())
        reading.report.trouble("%s: %s; what cannot be read is zeros", name, pageWordsOf(status).c_str());
    // As extract says it: the blocks past the image's end are zeros.
    const std::uint64_t imageBlocks = reading.volume.medium().volume.size / BlockSize;
    if (entry.length > 0 && std::uint64_t(entry.startBlock) + entry.length > imageBlocks)
        reading.report.trouble("%s: blocks %llu to %u of its %u lie beyond the end of the image; written as zeros", name,
                               static_cast<unsigned long long>(imageBlocks > entry.startBlock ? imageBlocks - entry.startBlock : 0),
                               unsigned(entry.length - 1), unsigned(entry.length));
    reply.out.append(bytes.begin(), bytes.end());
    char date[11] = "";
    formatVolumeDate(entry.date, date);
    reply.list += std::string(name) + '\t' + std::to_string(bytes.size()) + '\t' + date + '\n';
}

} // namespace

// Every file, as rt11vol extract writes them: their bytes one after another, and a line for
// each, "NAME<tab>BYTES<tab>YYYY-MM-DD" (no date for a file without one), in directory
// order. The exit status that extract would give.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_read_all(PageVolume* page, int text)
{
    PageReply& answer = freshReply();
    Reporter report(page->name.c_str(), &answer.messages);
    const Volume& volume = *page->volume;
    if (hasTrouble(volume))
        report.raise(ExitTrouble);
    reportProblems(report, volume);
    ExtractOptions options{".", text != 0, false, false, false, nullptr, 0};
    ReadingAll reading{volume, report, text != 0};
    page->names.clear();
    forEachExtracted(report, volume, page->names, options, readOne, &reading);
    return report.exitStatus();
}

// ---- The reply ----

extern "C" EMSCRIPTEN_KEEPALIVE const char* rt11vol_out() { return reply.out.data(); }
extern "C" EMSCRIPTEN_KEEPALIVE std::size_t rt11vol_out_size() { return reply.out.size(); }
extern "C" EMSCRIPTEN_KEEPALIVE const char* rt11vol_list_text() { return reply.list.c_str(); }
extern "C" EMSCRIPTEN_KEEPALIVE const char* rt11vol_messages() { return reply.messages.c_str(); }

extern "C" EMSCRIPTEN_KEEPALIVE const char* rt11vol_version() { return "rt11vol " RT11VOL_VERSION_STRING; }
