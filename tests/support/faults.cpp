// SPDX-License-Identifier: MIT
// faults.cpp - runs of a tool under the fault injection library.
#include "faults.h"

#include <cstdio>

namespace {

// Plans and describes runs in which one C library call goes wrong. countCalls runs the tool with
// counting on and no fault chosen, and sweepFaults turns those counts into one Fault per call and
// kind. faultEnvironment then gives the settings for a run with that fault, and describe names it
// in a trace. The counts hold for a sweep only if its runs use the same arguments and options.
const std::string FaultLibrary = RT11VOL_FAULT_LIBRARY;

} // namespace

std::string describe(const Fault& fault)
{
    return fault.function + "#" + std::to_string(fault.call) +
           (fault.kill ? " kill" : fault.persist ? " persist" : " once") +
           (fault.shortCount ? " short" : " errno " + std::to_string(fault.error));
}

std::vector<std::string> faultEnvironment(const Fault& fault)
{
    // The library takes a single mode, so kill wins over persist when both are set, here as in
    // describe.
    return {
        "LD_PRELOAD=" + FaultLibrary,
        "RT11VOL_FAULT_FUNCTION=" + fault.function,
        "RT11VOL_FAULT_CALL=" + std::to_string(fault.call),
        std::string("RT11VOL_FAULT_MODE=") + (fault.kill ? "kill" : fault.persist ? "persist" : "once"),
        "RT11VOL_FAULT_ERRNO=" + std::to_string(fault.error),
        std::string("RT11VOL_FAULT_SHORT=") + (fault.shortCount ? "1" : "0"),
    };
}

std::map<std::string, unsigned long> countCalls(const std::string& binary,
                                                const std::vector<std::string>& args,
                                                RunOptions options)
{
    TempDir countFolder;
    const std::string countFile = countFolder.file("counts");
    // options is a copy, so these additions do not reach the caller's own settings.
    options.environment.push_back("LD_PRELOAD=" + FaultLibrary);
    options.environment.push_back("RT11VOL_FAULT_COUNTS=" + countFile);
    runTool(binary, args, options);

    std::map<std::string, unsigned long> counts;
    if (std::FILE* lines = std::fopen(countFile.c_str(), "r")) {
        char function[32];
        unsigned long calls = 0;
        while (std::fscanf(lines, "%31s %lu", function, &calls) == 2)
            counts[function] = calls;
        std::fclose(lines);
    }
    EXPECT_FALSE(counts.empty()) << "the fault injection library wrote no counts";
    return counts;
}

std::vector<Fault> sweepFaults(const std::vector<FaultKind>& kinds,
                               const std::map<std::string, unsigned long>& counts)
{
    std::vector<Fault> faults;
    for (const FaultKind& kind : kinds) {
        const auto count = counts.find(kind.function);
        // A function that the counts do not list gives no faults; one counted 3 times gives faults
        // at calls 1, 2 and 3.
        const unsigned long calls = count == counts.end() ? 0 : count->second;
        for (unsigned long call = 1; call <= calls; ++call)
            faults.push_back(Fault{kind.function, call, kind.persist, kind.error, kind.shortCount});
    }
    return faults;
}
