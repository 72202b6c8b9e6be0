// SPDX-License-Identifier: MIT
// session.cpp - the host's image and a volume session opened for a command, and the library's
// statuses said in its words, with the hints that are rt11vol's own.
#include "session.h"

#include "run.h"

#include <cstdio>
#include <string>

using namespace rt11vol;

void reportStatus(ToolSession& session, const Status& status)
{
    Reporter& report = session.report;
    std::string words = describeStatus(status);
    // What rt11vol adds: how to go on.
    switch (status.code) {
    case StatusCode::MemberNeeded:
        words = "the zip archive holds " + std::to_string(status.numbers[0]) + " files; choose one with --member NAME:";
        break;
    case StatusCode::NotAnArchive:
        words = "--member " + status.text + ": " + words;
        break;
    case StatusCode::HasProblems:
    case StatusCode::NotWhole:
        words += " (run rt11vol check)";
        break;
    case StatusCode::NoRoomForLost:
        words += "; --free-lost makes the lost blocks empty areas instead";
        break;
    case StatusCode::NoDirectoryFound:
        words += "; rt11vol dump --block shows the blocks as they are";
        break;
    default:
        break;
    }
    switch (severityOf(status.code)) {
    case Severity::None:
        return;
    case Severity::Note:
        report.note("%s", words.c_str());
        return;
    case Severity::Trouble:
        report.trouble("%s", words.c_str());
        return;
    case Severity::Failure:
        report.failure("%s", words.c_str());
        break;
    }
    // The members of an archive, one to a line, after what says to choose one.
    if (status.code == StatusCode::MemberNeeded || status.code == StatusCode::NoSuchMember) {
        for (std::size_t at = 0; at < status.path.size();) {
            const std::size_t end = status.path.find('\n', at);
            std::fprintf(stderr, "  %s\n", status.path.substr(at, end - at).c_str());
            at = end == std::string::npos ? status.path.size() : end + 1;
        }
        if (status.numbers[0] > status.numbers[1])
            std::fprintf(stderr, "  and %llu more\n", static_cast<unsigned long long>(status.numbers[0] - status.numbers[1]));
    }
}

int openSession(ToolSession& session, const VolumeOptions& options, Access access, bool needsDirectory)
{
    Status status = openHostVolume(session.report.imagePath(), access, session.host);
    if (status.ok()) {
        OpenRequest request{mediumRequestOf(options), access, needsDirectory};
        status = Volume::open(session.host.stores, request, session.volume);
        if (session.volume != nullptr)
            for (const Status& note : session.volume->notes())
                reportStatus(session, note);
    }
    if (!status.ok()) {
        reportStatus(session, status);
        return session.report.exitStatus() != ExitSuccess ? session.report.exitStatus() : ExitFailure;
    }
    return ExitSuccess;
}

void noteGuessedOrder(ToolSession& session)
{
    const Medium& medium = session.volume->medium();
    if (medium.reason == OrderReason::NoneFits && medium.ordersTried > 1)
        session.report.note("the sector order is a guess: no order makes sense of the directory, so it is read in "
                            "logical order; a floppy in physical order needs --format");
}

int finishAfterChange(ToolSession& session)
{
    if (!session.out.flush())
        session.report.note("cannot write to standard output; the change is made");
    return session.report.exitStatus();
}

int finishSession(ToolSession& session)
{
    if (!session.out.flush())
        session.report.trouble("cannot write to standard output");
    return session.report.exitStatus();
}
