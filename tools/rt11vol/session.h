// SPDX-License-Identifier: MIT
// session.h - rt11vol's commands that work on the library's volume session: the host's image
// opened and locked for it, the session opened on its stores, and every status said in the
// library's words, with rt11vol's own hints.
#ifndef RT11VOL_TOOL_SESSION_H
#define RT11VOL_TOOL_SESSION_H

#include "host_volume.h"
#include "options.h"
#include "output.h"
#include "reporter.h"

#include <rt11vol/volume.h>

#include <memory>

struct ToolSession {
    explicit ToolSession(const char* imagePath) : report(imagePath) {}

    Reporter report;
    Output out;
    HostVolume host;
    std::unique_ptr<rt11vol::Volume> volume;
};

// Opens the image and the session on it as the access asks, and says the notes of opening.
// ExitSuccess, or the exit status after saying why not.
int openSession(ToolSession& session, const VolumeOptions& options, rt11vol::Access access, bool needsDirectory);

// Says the status on standard error by its weight: a note, trouble, or a failure.
void reportStatus(ToolSession& session, const rt11vol::Status& status);

// Notes that the sector order is a guess, where no order made sense of the directory: a
// damaged floppy in physical order needs --format to be read so.
void noteGuessedOrder(ToolSession& session);

// Writes what is gathered for standard output, and says so when it cannot; the exit status.
int finishSession(ToolSession& session);
// The same once a change is made: what cannot be written to standard output is said, but
// leaves the status as it is, which says that the change is made.
int finishAfterChange(ToolSession& session);

#endif
