// SPDX-License-Identifier: MIT
// init.cpp - rt11vol init: a new image, laid out as RT-11 V5.5's INIT lays out a volume (the
// boot block, the home block, segment 1 with one empty area), as long as the medium.
#include "commands.h"
#include "new_volume.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

using namespace rt11vol;

namespace {

// YYYY-MM-DD, or today; false for anything else.
bool dateOf(const char* text, CalendarDate& date)
{
    if (text == nullptr || std::strcmp(text, "today") == 0)
        return localToday(date);
    return parseCalendarDate(text, date);
}

} // namespace

bool parseDate(const char* text, CalendarDate& date) { return dateOf(text, date); }

namespace {

// Says what was made, and in which order: SIMH's RX01 and RX02 drives read a floppy's sectors
// in physical order, so a floppy in block order says how to make one they read.
int sayWhatWasMade(Run& run, const VolumeFormat& format)
{
    Output& out = run.out;
    out.text(run.report.imagePath());
    if (format.order != SectorOrder::Logical) {
        out.text(": an ");
        out.text(orderName(format.order));
        out.text(" floppy of ");
        out.number(format.blocks);
        out.text(" blocks in physical sector order, as an emulator keeps it (SIMH's RX drives read this order)\n");
    } else {
        out.text(": a volume of ");
        out.number(format.blocks);
        out.text(" blocks in logical order (its blocks one after another)");
        const SectorOrder floppy = floppyOfBlocks(format.blocks);
        if ((floppy == SectorOrder::Rx01 || floppy == SectorOrder::Rx02) && format.blocks == volumeBlocksOf(floppy)) {
            out.text("; SIMH's RX drive reads a floppy in physical sector order: --format ");
            out.text(orderName(floppy));
            out.text(" writes that");
        }
        out.character('\n');
    }
    // The volume is made: a status of 1 would say that it was not.
    if (!out.flush())
        run.report.note("cannot write to standard output; the volume is made");
    return run.report.exitStatus();
}

} // namespace

bool initFormatOf(Reporter& report, const VolumeOptions& volume, const ChangeOptions& options, VolumeFormat& format)
{
    const SectorOrder order = volume.orderForced ? volume.order : SectorOrder::Logical;
    format = VolumeFormat{};
    const NewVolumeRequest request{options.device, options.blocks, order, options.segments, options.extraBytes};
    switch (newVolumeFormat(request, format)) {
    case NewVolumeRefusal::None:
        break;
    case NewVolumeRefusal::UnknownDevice:
        report.failure("unknown device \"%s\": %s", options.device, DeviceNames);
        return false;
    case NewVolumeRefusal::OrderOfOneFloppy:
        report.failure("--format %s is the order of that floppy alone: give no other device or size",
                       orderName(order));
        return false;
    case NewVolumeRefusal::NoSize:
        report.failure("init needs the volume's size: --device, --blocks, or --format with a floppy's order");
        return false;
    case NewVolumeRefusal::BadExtraBytes:
        report.failure("--extra-bytes %u: an even number that leaves room for an entry", unsigned(format.extraBytes));
        return false;
    case NewVolumeRefusal::NoRoomForSegments:
        report.failure("%u blocks leave no room for %u directory segments", unsigned(format.blocks),
                       unsigned(format.segments));
        return false;
    }
    CalendarDate date{};
    DateWord dateWord = 0;
    const bool today = options.date == nullptr || std::strcmp(options.date, "today") == 0;
    const bool told = dateOf(options.date, date);
    if (!told || !encodeVolumeDate(date, dateWord)) {
        // Today is the clock's, not the user's: what it tells is said as such.
        if (!today)
            report.failure("--date %s: a date of 1972 to 2099 as YYYY-MM-DD, or today", options.date);
        else if (!told)
            report.failure("cannot tell today's date; --date gives the volume's");
        else
            report.failure("today's date, %04d-%02d-%02d, cannot be held by RT-11 (its dates run from 1972 to 2099); "
                           "--date gives another",
                           date.year, date.month, date.day);
        return false;
    }

    format.volumeId = options.volumeId != nullptr ? options.volumeId : "RT11A";
    format.owner = options.owner != nullptr ? options.owner : "";
    format.date = dateWord;
    return true;
}

int writeNewVolume(Reporter& report, HostVolume& host, const VolumeFormat& format, bool force)
{
    // A journal beside the path belongs to a volume that a change was cut short on: a new
    // volume there would lose it, or take it.
    char journalPath[JournalPathBytes];
    journalPathOf(report.imagePath(), journalPath, sizeof journalPath);
    if (somethingAt(journalPath)) {
        report.failure("the journal %s lies beside it; nothing is written (remove it, or open the image it belongs to)",
                       journalPath);
        return report.exitStatus();
    }
    // A new file is made; an old one, with --force, is opened as it is, and changed only once
    // it is locked, through the journal.
    int error = 0;
    ImageOpening opening = createHostImage(report.imagePath(), false, host.image, error);
    const bool replaces = opening == ImageOpening::Failed && error == EEXIST && force;
    if (replaces)
        opening = openHostImageForWriting(report.imagePath(), host.image, error);
    switch (opening) {
    case ImageOpening::Opened:
        break;
    case ImageOpening::NotAFile:
        report.failure("something that is not a regular file is there; it is never replaced");
        return report.exitStatus();
    case ImageOpening::Failed:
        if (error == EEXIST)
            report.failure("exists; not replaced (--force replaces a regular file)");
        else
            report.failure("cannot create: %s", errorText(error));
        return report.exitStatus();
    }
    host.writable = true;
    // What init says would go into the new volume: a shell's > makes the file that --force
    // then replaces.
    if (replaces && isSameFile(identityOfStandardOutput(), host.image.identity))
        return reportStatus(report, statusOf(StatusCode::InputIsOutput));
    if (lockHostImage(host.image, true, 0, error) != Locking::Locked) {
        report.failure("image is in use: another rt11vol is working on it");
        // A file made by this run is removed again; an old one is as it was.
        if (!replaces) {
            closeHostVolume(host);
            std::remove(report.imagePath());
        }
        return report.exitStatus();
    }
    const Image file = writableImageOfHostFile(host.image);
    if (replaces) {
        // The new volume in memory first, then over the old one, all or nothing.
        MemoryImage fresh;
        if (const int made = formatVolume(imageOfMemory(fresh), format)) {
            report.failure("cannot make the new volume: %s", errorText(made));
            return report.exitStatus();
        }
        const VolumeStores stores{file, journalStoreOfHostImage(report.imagePath(), host.image, host.journal),
                                  journalIdentityOf(host.image), host.journal.path};
        std::vector<Status> notes;
        const Status status = Volume::replaceImage(stores, fresh.bytes, notes);
        for (const Status& note : notes)
            reportStatus(report, note);
        return reportStatus(report, status);
    }
    error = formatVolume(file, format);
    if (error != 0) {
        report.failure("cannot write the new volume: %s", errorText(error));
        closeHostVolume(host);
        std::remove(report.imagePath());
        return report.exitStatus();
    }
    return report.exitStatus();
}

int initVolume(Run& run, const VolumeOptions& volume, const ChangeOptions& options)
{
    VolumeFormat format{};
    if (!initFormatOf(run.report, volume, options, format))
        return run.report.exitStatus();
    if (writeNewVolume(run.report, run.session.host, format, options.force) != ExitSuccess)
        return run.report.exitStatus();
    return sayWhatWasMade(run, format);
}
