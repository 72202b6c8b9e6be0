// SPDX-License-Identifier: MIT
// faults.h - runs of a tool with one C library call made to fail, through the fault injection
// library (fault_injection.cpp), and the count of each function's calls in a clean run.
#ifndef RT11VOL_TESTS_FAULTS_H
#define RT11VOL_TESTS_FAULTS_H

#include "harness.h"

#include <map>
#include <string>
#include <vector>

// Which call fails, and how.
struct Fault {
    std::string function;  // fread, fopen, ...: the names that fault_injection.cpp knows
    unsigned long call;    // the first call that fails, from 1
    bool persist;          // and every later call of the function too
    int error;             // the errno it leaves
    bool shortCount;       // fread and fwrite: half the bytes move, and the count is short
    bool kill = false;     // the process is killed at that call instead
};

// A name for the fault in a test's trace, such as "fread#12 persist errno 5".
std::string describe(const Fault& fault);

// The settings that make the tool's run fail that way, to add to RunOptions::environment.
std::vector<std::string> faultEnvironment(const Fault& fault);

// The calls of each function that a clean run of the tool makes.
std::map<std::string, unsigned long> countCalls(const std::string& binary,
                                                const std::vector<std::string>& args,
                                                RunOptions options);

// A kind of fault that a sweep tries at every call of its function.
struct FaultKind {
    const char* function;
    bool persist;
    int error;
    bool shortCount;
};

// Every fault of the kinds at every call that the counted run made, in order.
std::vector<Fault> sweepFaults(const std::vector<FaultKind>& kinds,
                               const std::map<std::string, unsigned long>& counts);

#endif
