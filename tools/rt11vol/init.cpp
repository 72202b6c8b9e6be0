// SPDX-License-Identifier: MIT
// init.cpp - rt11vol init: a new image, laid out as RT-11 V5.5's INIT lays out a volume (the
// boot block, the home block, segment 1 with one empty area), as long as the medium.
#include "commands.h"

#include <cstdio>
#include <cstring>
#include <ctime>

using namespace rt11vol;

namespace {

struct Device {
    const char* name;
    std::uint32_t volumeBlocks;  // what RT-11 gives the volume
    std::uint32_t fileBlocks;    // how long an image of the medium is
    SectorOrder order;           // the floppies' own order, when --format asks for physical
    bool mscp;                   // the MSCP handler's boot block
};

constexpr Device Devices[] = {
    {"rx01", 494, 494, SectorOrder::Rx01, false},     {"rx02", 988, 988, SectorOrder::Rx02, false},
    {"rx50", 800, 800, SectorOrder::Rx50, true},      {"rk05", 4800, 4800, SectorOrder::Logical, false},
    {"rl01", 10210, 10240, SectorOrder::Logical, false}, {"rl02", 20450, 20480, SectorOrder::Logical, false},
};

// YYYY-MM-DD, or today; false for anything else.
bool dateOf(const char* text, CalendarDate& date)
{
    if (text == nullptr || std::strcmp(text, "today") == 0)
        return localToday(date);
    return parseCalendarDate(text, date);
}

} // namespace

bool parseDate(const char* text, CalendarDate& date) { return dateOf(text, date); }

bool newVolumeFormat(Reporter& report, const VolumeOptions& volume, const ChangeOptions& options, VolumeFormat& format)
{
    const Device* device = nullptr;
    std::uint32_t blocks = 0;
    std::uint32_t fileBlocks = 0;
    const SectorOrder order = volume.orderForced ? volume.order : SectorOrder::Logical;
    if (options.device != nullptr) {
        for (const Device& candidate : Devices)
            if (std::strcmp(candidate.name, options.device) == 0)
                device = &candidate;
        if (device == nullptr) {
            report.failure("unknown device \"%s\": rx01, rx02, rx50, rk05, rl01 or rl02", options.device);
            return false;
        }
        blocks = device->volumeBlocks;
        fileBlocks = device->fileBlocks;
    } else if (options.blocks >= 0) {
        blocks = fileBlocks = std::uint32_t(options.blocks);
    }
    if (order != SectorOrder::Logical) {
        // A floppy in physical order has the floppy's size, whichever way it was asked for.
        if ((device != nullptr && device->order != order) || options.blocks >= 0) {
            report.failure("--format %s is the order of that floppy alone: give no other device or size",
                           orderName(order));
            return false;
        }
        blocks = fileBlocks = std::uint32_t(volumeBlocksOf(order));
    } else if (device == nullptr && options.blocks < 0) {
        report.failure("init needs the volume's size: --device, --blocks, or --format with a floppy's order");
        return false;
    }
    const bool mscp = (device != nullptr && device->mscp) || order == SectorOrder::Rx50;
    const std::uint16_t segments =
        options.segments > 0 ? std::uint16_t(options.segments) : segmentsForBlocks(blocks);
    const std::uint16_t extraBytes = std::uint16_t(options.extraBytes);
    if (extraBytes % 2 != 0 || 10 + 14 + extraBytes + 2 > 1024) {
        report.failure("--extra-bytes %u: an even number that leaves room for an entry", unsigned(extraBytes));
        return false;
    }
    if (blocks < std::uint32_t(FirstSegmentBlock + 2 * segments)) {
        report.failure("%u blocks leave no room for %u directory segments", unsigned(blocks), unsigned(segments));
        return false;
    }
    CalendarDate date{};
    DateWord dateWord = 0;
    if (!dateOf(options.date, date) || !encodeVolumeDate(date, dateWord)) {
        report.failure("--date %s: a date of 1972 to 2099 as YYYY-MM-DD, or today", options.date ? options.date : "");
        return false;
    }

    format = VolumeFormat{};
    format.blocks = blocks;
    format.fileBytes = order == SectorOrder::Logical ? std::uint64_t(fileBlocks) * BlockSize : physicalMediumBytes(order);
    format.order = order;
    format.mscp = mscp;
    format.segments = segments;
    format.extraBytes = extraBytes;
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
    if (!newVolumeFormat(run.report, volume, options, format))
        return run.report.exitStatus();
    return writeNewVolume(run.report, run.session.host, format, options.force);
}
