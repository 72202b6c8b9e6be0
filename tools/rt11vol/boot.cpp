// SPDX-License-Identifier: MIT
// boot.cpp - rt11vol boot: the volume made bootable from the host, as RT-11's COPY/BOOT makes
// it: the handler's primary bootstrap into block 0, the monitor's secondary one into blocks 2
// to 5, in one change through the journal. Nothing else on the volume changes.
#include "commands.h"

#include <string>

using namespace rt11vol;

int bootVolume(Run& run, const ChangeOptions& options)
{
    Reporter& report = run.report;
    const Status status = run.volume().boot(options.operands[0], options.handler);
    if (!status.ok()) {
        std::string words = wordsOf(status);
        if (status.code == StatusCode::BadHandlerName)
            words = std::string("--handler ") + options.handler + ": " + words;
        if (status.code == StatusCode::HandlerMissing)
            words += " (--handler names another)";
        report.trouble("%s; nothing was written", words.c_str());
        return report.exitStatus();
    }
    return commitPlan(run);
}
