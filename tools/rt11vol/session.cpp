// SPDX-License-Identifier: MIT
// session.cpp - the image opened on the host for the library's session, and its statuses in
// rt11vol's words.
#include "session.h"

#include <algorithm>
#include <cstdio>

using namespace rt11vol;

// Puts the library's statuses into the tool's words and opens a session on a host image.
// openSession opens the host's side first and hands its stores to Volume::open; refusals and notes
// from both go through reportStatus, which picks note, trouble or failure by severity. What
// reportStatus returns is the reporter's worst status so far, not a verdict on the one status it
// was given.
std::string wordsOf(const Status& status)
{
    std::string words = describeStatus(status);
    switch (status.code) {
    case StatusCode::MemberNeeded:
        // The colon leads into the member list that reportStatus prints next.
        return words + " with --member NAME:";
    case StatusCode::NotAnArchive:
        return "--member " + status.text + ": " + words;
    case StatusCode::HasProblems:
    case StatusCode::NotWhole:
        return words + " (run rt11vol check)";
    case StatusCode::NoRoomForLost:
        return words + "; --free-lost makes the lost blocks empty areas instead";
    case StatusCode::NoDirectoryFound:
        return words + "; rt11vol dump --block shows the blocks as they are";
    // Squeezing is suggested only if numbers[2] reaches numbers[0] and exceeds numbers[1]: 10, 6
    // and 12 give the hint, while 10, 6 and 8 do not.
    case StatusCode::NoRoom:
        return status.numbers[2] >= status.numbers[0] && status.numbers[2] > status.numbers[1]
                   ? words + " (rt11vol squeeze)"
                   : words;
    default:
        return words;
    }
}

int reportStatus(Reporter& report, const Status& status, std::string (*wordsFor)(const Status&))
{
    const std::string words = wordsFor(status);
    switch (severityOf(status.code)) {
    case Severity::None:
        return report.exitStatus();
    case Severity::Note:
        report.note("%s", words.c_str());
        return report.exitStatus();
    case Severity::Trouble:
        report.trouble("%s", words.c_str());
        return report.exitStatus();
    // Only a failure leaves the switch without returning, so the list below follows failures
    // alone.
    case Severity::Failure:
        report.failure("%s", words.c_str());
        break;
    }
    // A zip archive's members, to choose from.
    if (status.code == StatusCode::MemberNeeded || status.code == StatusCode::NoSuchMember) {
        // Names are parted by newlines. For "A\nB" the first round takes "A" and moves at to 2;
        // the second finds no newline, takes the rest and ends the loop.
        for (std::size_t at = 0; at < status.path.size();) {
            const std::size_t end = status.path.find('\n', at);
            report.continued("  %s", status.path.substr(at, end - at).c_str());
            at = end == std::string::npos ? status.path.size() : end + 1;
        }
        // With 12 and 10 this says 2 more; the test also keeps the difference from falling below
        // zero.
        if (status.numbers[0] > status.numbers[1])
            report.continued("  and %llu more", static_cast<unsigned long long>(status.numbers[0] - status.numbers[1]));
    }
    return report.exitStatus();
}

MediumRequest mediumRequestOf(const VolumeOptions& options)
{
    // Fields not set below keep what AnyMedium gives them.
    MediumRequest request = AnyMedium;
    request.order = options.order;
    request.orderForced = options.orderForced;
    request.partition = options.partition;
    request.member = options.member;
    request.directoryOnly = options.directoryOnly;
    return request;
}

int openSession(Reporter& report, const char* path, const VolumeOptions& options, Access access, bool needsDirectory,
                SessionOfRun& session)
{
    const Status opened = openHostVolume(path, access, session.host);
    if (!opened.ok())
        return reportStatus(report, opened);
    // A mount in the background that lost changes left a note beside the image: it is told
    // until the user removes it. (The mount opens its image twice, and tells it once.)
    char lostNote[JournalPathBytes];
    lostNotePathOf(path, lostNote, sizeof lostNote);
    static std::vector<FileIdentity> told;
    // Images are remembered by identity, so another path to the same file is not told again.
    const FileIdentity image = session.host.image.identity;
    const bool toldBefore =
        std::any_of(told.begin(), told.end(), [&](const FileIdentity& at) { return isSameFile(at, image); });
    if (!toldBefore && lostNoteAt(lostNote)) {
        told.push_back(image);
        report.note("a mount of it lost changes that could not be committed: see %s and the system's log (remove %s "
                    "once read)",
                    lostNote, lostNote);
    }
    std::vector<Status> notes;
    const OpenRequest request{mediumRequestOf(options), access, needsDirectory};
    const Status begun = Volume::open(session.host.stores, request, session.volume, &notes);
    // Notes come before the result is tested, so they are said even when opening then fails.
    for (const Status& note : notes)
        reportStatus(report, note);
    if (!begun.ok())
        return reportStatus(report, begun);
    if (access == Access::Read && needsDirectory) {
        // An impossible date is only shown as no date; anything else wrong is trouble.
        int count = 0;
        const Problem* problems = session.volume->problems(count);
        for (int i = 0; i < count; ++i)
            if (problems[i].kind != ProblemKind::ImpossibleDate)
                report.raise(ExitTrouble);
    }
    // Success is returned even if the loop raised the status: the command still runs on a damaged
    // directory, and the reporter carries the trouble to its end.
    return ExitSuccess;
}
