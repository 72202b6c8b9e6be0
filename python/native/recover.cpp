// SPDX-License-Identifier: MIT
// recover.cpp - rt11vol recover run for the Python module: the image opened as the module opens
// it, so that what keeps it from being read raises its own class, then recover itself, with
// its reports and JSON gathered.
#include "recover.h"

#include "errors.h"
#include "lines.h"

#include "commands.h"
#include "run.h"

#include <memory>
#include <vector>

namespace py = pybind11;
using namespace rt11vol;

// Opens the image, runs recover on it without the GIL, and returns the JSON as bytes with the
// lines said. A status from opening is raised with its own class, while a failure of recover is
// known only by its exit status and its last line. Both are raised after the image is closed and
// the GIL is held again.
py::tuple recoverInto(const std::string& path, const std::string& folder, const py::object& format, long partition,
                       const py::object& member, bool dryRun, bool force, bool lowerCase)
{
    MediumRequest request = AnyMedium;
    if (!format.is_none()) {
        const std::string order = format.cast<std::string>();
        if (!orderNamed(order.c_str(), request.order))
            raiseError("UsageError", "unknown format \"" + order + "\": logical, rx01, rx02 or rx50", path);
        request.orderForced = true;
    }
    request.partition = partition;
    const std::string memberName = member.is_none() ? std::string() : member.cast<std::string>();
    // The request keeps only the pointer, so memberName must live as long as it does.
    request.member = member.is_none() ? nullptr : memberName.c_str();

    std::string said;
    std::string json;
    Status status;
    int exitStatus = ExitSuccess;
    {
        py::gil_scoped_release released;
        auto run = std::make_unique<Run>(path.c_str(), &said, &json);
        status = openHostVolume(path.c_str(), Access::Read, run->session.host);
        std::vector<Status> notes;
        if (status.ok())
            status = Volume::open(run->session.host.stores, OpenRequest{request, Access::Read, false}, run->session.volume,
                                  &notes);
        if (status.ok()) {
            for (const Status& note : notes)
                reportStatus(run->report, note);
            // The operands are char* as on a command line, so the const is cast away; recoverFiles
            // must not write through it, as the string is the caller's.
            char* operands[] = {const_cast<char*>(folder.c_str())};
            CommandLine line{};
            line.command = Command::Recover;
            line.image = path.c_str();
            line.list.json = true;
            line.extract.lowerCase = lowerCase;
            line.change.dryRun = dryRun;
            line.change.force = force;
            line.change.operands = operands;
            line.change.operandCount = 1;
            exitStatus = recoverFiles(*run, line);
        }
        // Reached whether or not the opening worked, and before anything is raised.
        closeVolume(*run);
    }
    if (!status.ok())
        raiseStatus(status, path);
    py::list lines = linesOf(said, path);
    // Only ExitFailure raises; with another exit status the caller learns of trouble from the JSON
    // and the lines.
    if (exitStatus == ExitFailure) {
        const std::string last = lines.empty() ? std::string("cannot recover the files") : lines[lines.size() - 1].cast<std::string>();
        // Recognised by the wording alone: if recover said another line after this one, the class
        // would be Error instead of NotAnImage.
        const bool noDirectory = last == wordsOf(statusOf(StatusCode::NoDirectoryFound));
        raiseError(noDirectory ? "NotAnImage" : "Error", last, path);
    }
    return py::make_tuple(py::bytes(json), lines);
}
