// SPDX-License-Identifier: MIT
// change.cpp - a change to a volume from the command line: the host's image and journal given
// to the library's transaction, and its outcomes said in rt11vol's words.
#include "change.h"

#include "commands.h"

#include <cerrno>
#include <cstdio>

using namespace rt11vol;

namespace {

constexpr unsigned WriterWait = 0;  // a second writer is told at once

} // namespace

// Declared ahead because both paths of openVolumeForChange end in it, above its definition.
static int reportBegin(Run& run, const VolumeOptions& options, const BeginResult& begun);

// The error counts only for Unreadable, where it tells why the journal could not be read; the
// other states are explained by themselves. The text goes into the caller's buffer, and snprintf
// cuts it at size, so a very long path shortens the sentence but does not overrun.
void describeJournalRefusal(const Run& run, JournalState state, int error, char* text, std::size_t size)
{
    const char* path = run.journal.path;
    switch (state) {
    case JournalState::Unreadable:
        // One int carries both the journal's own reasons and the host's error numbers. The named
        // reasons must be taken out first, since what is left goes to errorText as an error of the
        // host.
        switch (error) {
        case JournalNotAFile:
            std::snprintf(text, size, "%s is not a journal: it is no regular file (a link, a folder, a FIFO or a "
                          "device); it is left alone", path);
            return;
        case JournalOtherOwner:
            std::snprintf(text, size, "the journal %s belongs to another user; it is not used, and left alone", path);
            return;
        case JournalWritableByOthers:
            std::snprintf(text, size, "the journal %s may be written by others; it is not used, and left alone", path);
            return;
        case JournalTooLarge:
            std::snprintf(text, size, "the journal %s is larger than any journal of this image; it is not read, and "
                          "left alone", path);
            return;
        default:
            std::snprintf(text, size, "cannot read the journal %s: %s", path, errorText(error));
            return;
        }
    case JournalState::OtherVersion:
        std::snprintf(text, size, "the journal %s was written by another version of rt11vol; it is left alone", path);
        return;
    case JournalState::PieceOutside:
        std::snprintf(text, size, "the journal %s would write outside any volume of this image; it is not used, and "
                      "left alone", path);
        return;
    case JournalState::NotBelonging:
        std::snprintf(text, size, "the journal %s is not this image's (its blocks hold neither what they held nor "
                      "what its change wrote); it is left alone", path);
        return;
    // These states give no reason of their own for a refusal, so they leave the switch for the
    // general sentence below, and the text is filled whatever state comes in.
    case JournalState::None:
    case JournalState::Whole:
    case JournalState::Torn:
        break;
    }
    std::snprintf(text, size, "the journal %s is left alone", path);
}

// The status returned decides whether openVolumeForChange goes on: it stops at anything but
// ExitSuccess. An outcome that must keep the change from starting therefore has to be said with
// failure; the two that leave a sound volume behind are said with note.
int reportRecovery(Run& run, const RecoveryResult& result)
{
    Reporter& report = run.report;
    const char* path = run.journal.path;
    const char* error = errorText(result.error);
    switch (result.outcome) {
    case Recovery::NoJournal:
        break;
    case Recovery::RolledBack:
        report.note("rolled back a change that did not finish; the volume is as it was before it");
        break;
    case Recovery::TornRemoved:
        report.note("removed the journal of a change that did not begin; the volume is as it was");
        break;
    case Recovery::Refused: {
        // Room for the path and 200 bytes of words around it. A longer sentence in
        // describeJournalRefusal needs more here, or its end is cut.
        char text[JournalPathBytes + 200];
        describeJournalRefusal(run, result.found, result.error, text, sizeof text);
        report.failure("%s", text);
        break;
    }
    case Recovery::RollBackFailed:
        report.failure("cannot roll back the change that did not finish: %s; the journal %s is kept", error, path);
        break;
    case Recovery::RemoveFailed:
        report.failure("rolled back a change that did not finish, but cannot remove its journal %s: %s", path, error);
        break;
    case Recovery::TornNotRemoved:
        report.failure("cannot remove the torn journal %s: %s", path, error);
        break;
    }
    return report.exitStatus();
}

// The steps build on each other: open, lock, fill in the change, begin it, tell of the recovery,
// tell of the beginning. Each failure is reported where it happens and ends the run's part, so a
// caller goes on to plan only after ExitSuccess.
int openVolumeForChange(Run& run, const VolumeOptions& options, bool dryRun)
{
    Reporter& report = run.report;
    VolumeChange& change = run.change;
    if (dryRun) {
        // As a reader: nothing is written, nothing rolled back, nothing removed.
        if (const int status = openImageForReading(run))
            return status;
        // Only the file is handed to the change here. The journal and the identity are filled in
        // on the writing path alone, so this path gives planChange no journal to work with.
        change.file = run.file;
        return reportBegin(run, options, planChange(change, mediumRequestOf(options)));
    }
    int error = 0;
    switch (openHostImageForWriting(report.imagePath(), run.host, error)) {
    case ImageOpening::Opened:
        break;
    case ImageOpening::Failed:
        report.failure("cannot open for writing: %s", errorText(error));
        return report.exitStatus();
    case ImageOpening::NotAFile:
        report.failure("not a regular file: only an image file is changed in place");
        return report.exitStatus();
    }
    run.writable = true;
    // The lock comes before beginChange, which may roll back a journal that it finds. Without it,
    // the journal of a change still under way in another run could be taken for one left behind,
    // and be rolled back under that run.
    switch (lockHostImage(run.host, true, WriterWait, error)) {
    case Locking::Locked:
        break;
    case Locking::InUse:
        report.failure("image is in use: another rt11vol is working on it");
        return report.exitStatus();
    case Locking::Failed:
        report.failure("cannot lock the image: %s", errorText(error));
        return report.exitStatus();
    }
    // File, journal and identity have to be in place before beginChange, which deals with an old
    // journal first and leaves the result in change.recovery.
    change.file = writableImageOfHostFile(run.host);
    change.journal = journalStoreOfHostImage(report.imagePath(), run.host, run.journal);
    change.identity = journalIdentityOf(run.host);
    const BeginResult begun = beginChange(change, mediumRequestOf(options));
    // Recovery is told before the outcome of the beginning, as it happened first. When it failed,
    // the reason has been said here and the run ends, with nothing more to add.
    if (reportRecovery(run, change.recovery) != ExitSuccess)
        return report.exitStatus();
    // The run reads through the same file that the change uses, as in a dry run, where the two are
    // set the other way round.
    run.file = change.file;
    return reportBegin(run, options, begun);
}

// The common end of the dry run and the real one. Every outcome but Ready returns the run's status
// after a message, save RecoveryFailed, whose message comes from reportRecovery.
static int reportBegin(Run& run, const VolumeOptions& options, const BeginResult& begun)
{
    Reporter& report = run.report;
    const VolumeChange& change = run.change;
    // Set before the outcome is looked at, so that the image is in the run for the failures too:
    // reportMediumFailure and reportNoDirectory are given the run.
    run.image = change.medium.volume;
    switch (begun.outcome) {
    case BeginOutcome::Ready:
        break;
    case BeginOutcome::RecoveryFailed:
        return report.exitStatus();
    case BeginOutcome::MediumFailed:
        reportMediumFailure(run, options, begun.medium);
        return report.exitStatus();
    case BeginOutcome::NoDirectory:
        reportNoDirectory(run);
        return report.exitStatus();
    case BeginOutcome::InContainer:
        // Names the last container in the list. This needs a containerCount of at least 1 with
        // this outcome, as 0 would put the index outside the list.
        report.failure("the image is in a %s container, which cannot be changed in place: unpack it first",
                       containerName(change.medium.containers[change.medium.containerCount - 1]));
        return report.exitStatus();
    case BeginOutcome::HasProblems:
        report.failure("the directory has problems, so nothing is written (run rt11vol check)");
        return report.exitStatus();
    case BeginOutcome::NotWhole:
        report.failure("the directory cannot be read whole, so nothing is written (run rt11vol check)");
        return report.exitStatus();
    }
    run.names.clear();
    return ExitSuccess;
}

// Needs an openVolumeForChange that returned ExitSuccess before it: what is committed is the
// change begun there, with whatever the command has planned since.
int commitPlan(Run& run) { return reportCommit(run, commitChange(run.change)); }

// Silent when the commit went well. The status is that of the whole run, so trouble reported
// earlier still shows after a commit that is Done.
int reportCommit(Run& run, const CommitResult& result)
{
    Reporter& report = run.report;
    const char* path = run.journal.path;
    const char* error = errorText(result.error);
    switch (result.outcome) {
    case CommitOutcome::Done:
    case CommitOutcome::NothingChanged:
        break;
    case CommitOutcome::Unsound:
        // The problem completes the sentence after "would leave", so it has to be worded as a
        // thing and not as a sentence.
        report.trouble("the change would leave %s, so nothing was written", result.problem);
        break;
    case CommitOutcome::DataNotWritten:
        report.trouble("cannot write the data: %s; the volume is as it was", error);
        break;
    case CommitOutcome::DataNotFlushed:
        report.trouble("cannot flush the data to the disk: %s; the volume is as it was", error);
        break;
    case CommitOutcome::MovesNotRead:
        // A failed read is worded by readErrorText, so the text prepared in error above is not the
        // one used here.
        report.trouble("cannot read the files to move: %s; the volume is as it was", readErrorText(result.error));
        break;
    case CommitOutcome::JournalNotWritten:
        report.trouble("cannot write the journal %s: %s; the volume is as it was", path, error);
        break;
    case CommitOutcome::RolledBack:
        report.trouble("cannot write the change: %s; it was rolled back, and the volume is as it was", error);
        break;
    // Two errors count here: error tells why the write failed, rollBackError why the way back
    // failed too. The journal is then what the volume can be restored from, which is why its path
    // is given.
    case CommitOutcome::NotRolledBack:
        report.trouble("cannot write the change: %s, nor roll it back (%s); the next rt11vol that opens the image "
                       "rolls it back from %s",
                       error, errorText(result.rollBackError), path);
        break;
    // A journal that stays behind makes the next change roll this one back. A change whose journal
    // cannot be removed is therefore undone at once; JournalLeft is the case where even that
    // failed.
    case CommitOutcome::Undone:
        report.trouble("the change was written, but its journal %s could not be removed (%s); so it was undone, and "
                       "the volume is as it was",
                       path, error);
        break;
    case CommitOutcome::JournalLeft:
        report.trouble("the change is made, but its journal %s cannot be removed (%s), nor the change undone (%s): "
                       "the volume is as after the change, and the next change that finds the journal rolls it back",
                       path, error, errorText(result.rollBackError));
        break;
    }
    return report.exitStatus();
}
