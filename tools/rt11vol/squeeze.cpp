// SPDX-License-Identifier: MIT
// squeeze.cpp - rt11vol squeeze: the files moved down strictly in directory order, so that the
// free blocks are one empty area at the end; BAD files stay, renamed FILE.BAD, and the hole
// before one takes the files that come next while they fit. Every block a move overwrites is
// in the journal first.
#include "commands.h"

#include <vector>

using namespace rt11vol;

int squeezeVolume(Run& run, const ChangeOptions& options)
{
    // The files' names by where their data are now, for what -v and --dry-run say.
    std::vector<BlockMove> moves;
    if (reportStatus(run.report, run.volume().squeeze(&moves)) != ExitSuccess)
        return run.report.exitStatus();
    if (options.dryRun || options.verbose) {
        for (const BlockMove& move : moves) {
            for (const VolumeEntry& entry : run.entries()) {
                // A file of 0 blocks, or a tentative one, may start where the moved file does.
                if (entry.startBlock != move.from || entry.kind != EntryKind::Permanent || entry.length != move.blocks)
                    continue;
                FileName name;
                hostNameOf(entry, false, name);
                if (options.dryRun)
                    run.out.text("would move ");
                run.out.text(name);
                run.out.text(": from block ");
                run.out.number(move.from);
                run.out.text(" to block ");
                run.out.number(move.to);
                run.out.character('\n');
                break;
            }
        }
    }
    if (!options.dryRun)
        commitPlan(run);
    if (!run.out.flush())
        run.report.trouble("cannot write to standard output");
    return run.report.exitStatus();
}
