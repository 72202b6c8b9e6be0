// SPDX-License-Identifier: MIT
// reporter.h - rt11vol's reports about the image, "rt11vol: IMAGE: ..." on standard error, and
// the worst exit status they have called for so far.
#ifndef RT11VOL_TOOL_REPORTER_H
#define RT11VOL_TOOL_REPORTER_H

#include "options.h"

#include <cstdarg>
#include <string>

#if defined(__GNUC__)
#define RT11VOL_PRINTF(formatAt, argumentsAt) __attribute__((format(printf, formatAt, argumentsAt)))
#else
#define RT11VOL_PRINTF(formatAt, argumentsAt)
#endif

class Reporter {
public:
    explicit Reporter(const char* imagePath) : imagePath_(imagePath) {}
    // A reporter that gathers its words into the text, a line each, for a front end that is no
    // command line.
    Reporter(const char* imagePath, std::string* into) : imagePath_(imagePath), into_(into) {}

    const char* imagePath() const { return imagePath_; }
    int exitStatus() const { return exitStatus_; }

    // A note: said, the status unchanged.
    void note(const char* format, ...) const RT11VOL_PRINTF(2, 3);
    // Something not as it should be: the status becomes at least ExitTrouble.
    void trouble(const char* format, ...) RT11VOL_PRINTF(2, 3);
    // The command cannot run: the status becomes ExitFailure.
    void failure(const char* format, ...) RT11VOL_PRINTF(2, 3);
    // Raises the status without a word, for what was said elsewhere.
    void raise(int status)
    {
        if (status > exitStatus_)
            exitStatus_ = status;
    }

private:
    void say(const char* format, va_list arguments) const;

    const char* imagePath_;
    std::string* into_ = nullptr;
    int exitStatus_ = ExitSuccess;
};

#endif
