// SPDX-License-Identifier: MIT
// page_words.cpp - the library's statuses in the page's words: the library's own, with hints
// that name the page's controls instead of the command line's options.
#include "page_volume.h"

#include "session.h"

using namespace rt11vol;

std::string pageWordsOf(const Status& status)
{
    const std::string words = describeStatus(status);
    switch (status.code) {
    case StatusCode::MemberNeeded:
        return words + " under \"Image in the archive\":";
    case StatusCode::HasProblems:
    case StatusCode::NotWhole:
        return words + " (\"Check\" below says what is wrong)";
    case StatusCode::InContainer:
        return words + " (\"Convert to a plain image\" makes one that can be changed)";
    case StatusCode::HandlerMissing:
        return words + " (choose another under \"Handler\")";
    case StatusCode::NoRoom:
        // Where the free blocks together would hold the file, as the words say.
        return status.numbers[2] >= status.numbers[0] && status.numbers[2] > status.numbers[1]
                   ? words + " (\"Squeeze\" first)"
                   : words;
    default:
        return words;
    }
}

int reportPageStatus(Reporter& report, const Status& status) { return reportStatus(report, status, pageWordsOf); }
