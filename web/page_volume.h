// SPDX-License-Identifier: MIT
// page_volume.h - what the page holds of each image it has open: the image and its journal in
// memory, the library's session on them, opened once, and what waits for the next change;
// and the reply that each call leaves for the page's script to take.
#ifndef RT11VOL_PAGE_VOLUME_H
#define RT11VOL_PAGE_VOLUME_H

#include "reporter.h"

#include <rt11vol/rt11vol.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A file to be added, with its bytes and the date the page worked out for it.
struct StagedFile {
    std::string name;  // as the user's system names it
    std::size_t size;  // its length
    std::vector<std::uint8_t> bytes;  // none of a file larger than a volume can hold
    rt11vol::CalendarDate date;  // year 0: none
};

struct PageVolume {
    std::string name;  // the image's file name, as messages give it
    rt11vol::MemoryImage image;
    rt11vol::MemoryJournal journal;
    rt11vol::VolumeStores stores{};
    rt11vol::MediumRequest request = rt11vol::AnyMedium;
    std::string member;  // the zip member the request names
    // The session: for a change where one can be made, else to look at.
    std::unique_ptr<rt11vol::Volume> volume;
    bool changeTried = false;       // whether a session for a change was asked for
    rt11vol::Status changeRefusal;  // why the volume cannot be changed; Ok when it can
    std::vector<StagedFile> staged;
    std::vector<std::string> chosen;  // the names and patterns of the next change
    rt11vol::NameTable names;
};

// What the last call gave: its bytes (JSON, lines, a file), a list beside them, and the
// messages, "rt11vol: IMAGE: ..." a line.
struct PageReply {
    std::string out;
    std::string list;
    std::string messages;
};

// The reply, emptied for a new call.
PageReply& freshReply();

// The session on the page's image, for a change: made the first time one is asked for, or
// null after saying why there can be none.
rt11vol::Volume* changingVolume(PageVolume& page, Reporter& report);

// The status in the page's words: the library's, and the page's own hints.
std::string pageWordsOf(const rt11vol::Status& status);

// Says the status as it weighs, in the page's words; the reporter's status.
int reportPageStatus(Reporter& report, const rt11vol::Status& status);

#endif
