// SPDX-License-Identifier: MIT
// undelete.cpp - rt11vol undelete: the deleted files that the names and patterns match, whose
// entries still hold their names, brought back in one change, journaled as every change is. A
// file whose first blocks a later file may hold, or whose name a file on the volume has now, is
// refused by name; a name or pattern that brings back no file changes nothing, so that a
// failure always leaves the volume as it was.
#include "commands.h"
#include "session.h"

#include <rt11vol/host_names.h>
#include <rt11vol/recovery.h>

#include <memory>
#include <string>
#include <vector>

using namespace rt11vol;

namespace {

std::string nameOf(const VolumeEntry& entry)
{
    FileName name;
    hostNameOf(entry, false, name);
    return name;
}

} // namespace

int undeleteFiles(Run& run, const CommandLine& line)
{
    Run* session = &run;
    const ChangeOptions& options = line.change;
    Reporter& report = session->report;
    Volume& volume = *session->session.volume;
    std::vector<DeletedFile> deleted;
    findDeletedFiles(volume.entries(), deleted);
    std::vector<bool> chosen(deleted.size(), false);
    for (int n = 0; n < options.operandCount; ++n) {
        bool matched = false;
        for (std::size_t i = 0; i < deleted.size(); ++i)
            if (nameMatches(options.operands[n], *deleted[i].entry)) {
                chosen[i] = true;
                matched = true;
            }
        if (!matched) {
            report.trouble("no deleted file matches \"%s\"; nothing was changed (rt11vol list --deleted lists them)",
                           options.operands[n]);
            return finishSession(*session);
        }
    }
    std::vector<std::string> restored;
    std::vector<bool> brought(std::size_t(options.operandCount), false);
    for (std::size_t i = 0; i < deleted.size(); ++i) {
        if (!chosen[i])
            continue;
        const VolumeEntry& entry = *deleted[i].entry;
        Status status;
        // A file of the name on the volume is said first: it is the refusal that stays.
        const EntryId named = volume.find(entry.name, entry.type);
        if (named != NoEntry && volume.entry(named)->kind == EntryKind::Permanent) {
            status = statusOf(StatusCode::Exists);
        } else if (deleted[i].takenBy != nullptr) {
            status = statusOf(StatusCode::Reused);
            status.name = nameOf(entry);
            status.text = nameOf(*deleted[i].takenBy);
            if (deleted[i].takenBy->kind == EntryKind::Tentative)
                status.text = "a tentative file";
        } else {
            status = volume.restore(volume.idOf(entry));
        }
        if (!status.ok()) {
            Status said = status;
            said.name = nameOf(entry);
            // The library's words, and what is done about them.
            std::string words = describeStatus(said) + "; not brought back";
            if (status.code == StatusCode::GivenTwice)
                words = said.name + ": a deleted file of that name before it is brought back; not brought back";
            if (status.code == StatusCode::Reused)
                words += " (rt11vol dump --block " + std::to_string(entry.startBlock) + "-" +
                         std::to_string(entry.startBlock + entry.length - 1) + " shows its blocks as they are)";
            // Said, and the rest come back; a name that brings back none fails below.
            report.note("%s", words.c_str());
            continue;
        }
        restored.push_back(nameOf(entry));
        for (int n = 0; n < options.operandCount; ++n)
            brought[std::size_t(n)] = brought[std::size_t(n)] || nameMatches(options.operands[n], entry);
    }
    for (int n = 0; n < options.operandCount; ++n)
        if (!brought[std::size_t(n)]) {
            report.trouble("no deleted file that \"%s\" matches can come back; nothing was changed", options.operands[n]);
            return finishSession(*session);
        }
    if (options.dryRun) {
        for (const std::string& name : restored) {
            session->out.text("would bring back ");
            session->out.text(name.c_str());
            session->out.character('\n');
        }
        return finishSession(*session);
    }
    if (const Status committed = volume.commit(); !committed.ok()) {
        reportStatus(session->report, committed);
        return finishSession(*session);
    }
    if (options.verbose)
        for (const std::string& name : restored) {
            session->out.text(name.c_str());
            session->out.character('\n');
        }
    return finishAfterChange(*session);
}
