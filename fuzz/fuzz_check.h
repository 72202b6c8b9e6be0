// SPDX-License-Identifier: MIT
// fuzz_check.h - what the fuzz targets share: a check that stops the run with a message, so
// that libFuzzer keeps the input that broke it, and standard output sent nowhere.
#ifndef RT11VOL_FUZZ_CHECK_H
#define RT11VOL_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

inline void fuzzCheck(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// The listing goes to standard output; the fuzzer's own reports go to standard error.
inline void silenceStandardOutput()
{
    fuzzCheck(std::freopen("/dev/null", "w", stdout) != nullptr, "standard output to /dev/null");
}

#endif
