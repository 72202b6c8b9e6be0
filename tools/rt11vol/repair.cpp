// SPDX-License-Identifier: MIT
// repair.cpp - rt11vol repair: the fixes that make a damaged volume one that check finds clean,
// each said as a problem and the question of its fix, as e2fsck says them; answered no, and
// nothing written, unless --yes, and then made in one change through the journal, whole or not
// at all.
#include "commands.h"
#include "session.h"

#include <rt11vol/repair.h>

#include <memory>
#include <string>

using namespace rt11vol;

int repairVolume(Run& run, const CommandLine& line)
{
    const ChangeOptions& options = line.change;
    const bool writes = options.yes && !options.dryRun;
    Run* session = &run;
    Reporter& report = session->report;
    Output& out = session->out;
    Volume& volume = *session->session.volume;
    noteGuessedOrder(*session);
    auto scan = std::make_unique<VolumeScan>();
    scanVolume(volume.medium(), *scan);
    RepairPlan plan;
    if (const Status status = planRepair(volume.medium(), *scan, options.freeLost, plan); !status.ok()) {
        reportStatus(session->report, status);
        return finishSession(*session);
    }
    if (plan.fixes.empty()) {
        out.text("the volume needs no repair\n");
        return finishSession(*session);
    }
    for (const RepairFix& fix : plan.fixes) {
        const std::string words = repairProblemWords(fix) + ". " + repairFixWords(fix) + (writes ? "? yes\n" : "? no\n");
        out.text(words.c_str());
    }
    const std::size_t fixes = plan.fixes.size();
    if (plan.problemsLeft > 0) {
        report.trouble("the repair would leave %d problems that check finds, so nothing was written", plan.problemsLeft);
        return finishSession(*session);
    }
    if (!writes) {
        out.text(("\n" + std::to_string(fixes) + (fixes == 1 ? " fix" : " fixes") +
                  "; nothing was written (rt11vol repair --yes makes them)\n").c_str());
        report.raise(ExitTrouble);
        return finishSession(*session);
    }
    // The fixes are said before they are made: a report that cannot be written makes none.
    if (!out.flush()) {
        report.trouble("cannot write to standard output, so the fixes are not made");
        return report.exitStatus();
    }
    for (const BlockWrite& write : plan.writes)
        if (const Status status = volume.overwrite(write.block, std::uint32_t(write.bytes.size() / BlockSize), write.bytes.data());
            !status.ok()) {
            reportStatus(session->report, status);
            return finishSession(*session);
        }
    if (const Status committed = volume.commit(); !committed.ok()) {
        reportStatus(session->report, committed);
        return finishSession(*session);
    }
    const int left = volume.check(nullptr, nullptr);
    if (left > 0)
        report.note("the repair is made, but check still finds %d problems", left);
    else
        out.text(("\n" + std::to_string(fixes) + (fixes == 1 ? " fix" : " fixes") + " made; check finds the volume clean\n").c_str());
    return finishAfterChange(*session);
}
