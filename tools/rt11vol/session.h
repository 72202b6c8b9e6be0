// SPDX-License-Identifier: MIT
// session.h - rt11vol's side of the library's volume session: the image opened on the host and
// the session begun on it, and each status said in the library's words with the command
// line's own hints.
#ifndef RT11VOL_TOOL_SESSION_H
#define RT11VOL_TOOL_SESSION_H

#include "host_volume.h"
#include "options.h"
#include "reporter.h"

#include <rt11vol/volume.h>

#include <memory>
#include <string>

// The status in rt11vol's words: the library's, and the hints of the command line.
std::string wordsOf(const rt11vol::Status& status);

// Says the status as a note, trouble or a failure, as it weighs, in the words that words gives
// (rt11vol's, or another front end's), with what it lists (the zip archive's members); returns
// the reporter's status.
int reportStatus(Reporter& report, const rt11vol::Status& status,
                 std::string (*words)(const rt11vol::Status&) = wordsOf);

// What the options ask of the medium.
rt11vol::MediumRequest mediumRequestOf(const VolumeOptions& options);

// The host's image and the session on it.
struct SessionOfRun {
    HostVolume host;
    std::unique_ptr<rt11vol::Volume> volume;
};

// Opens the image at path for the access and begins the session, saying the notes of opening
// and why it cannot be opened. A reader's directory with a problem other than an impossible
// date makes the status ExitTrouble. ExitSuccess, or the status after saying why.
int openSession(Reporter& report, const char* path, const VolumeOptions& options, rt11vol::Access access,
                bool needsDirectory, SessionOfRun& session);

#endif
