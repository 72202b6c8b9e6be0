// SPDX-License-Identifier: MIT
// module.cpp - rt11vol._native, what the Python package rt11vol stands on: the session class,
// a new volume made as rt11vol init makes it, the files of a damaged one recovered as rt11vol
// recover does, and the library's version.
#include "dates.h"
#include "errors.h"
#include "lines.h"
#include "recover.h"
#include "session.h"
#include "text.h"

#include "commands.h"

#include <rt11vol/version.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

namespace py = pybind11;
using namespace rt11vol;

namespace {

// Makes a new volume at the path as rt11vol init does, with init's checks and words; returns
// the notes said on the way. UsageError for what cannot be asked, CannotOpen for a path where
// no volume can be made.
py::list makeVolume(const std::string& path, const py::object& device, const py::object& order, long blocks,
                    long segments, long extraBytes, const py::object& volumeId, const py::object& owner,
                    const py::object& date, bool force)
{
    VolumeOptions volume{SectorOrder::Logical, false, -1, nullptr, false};
    // An order given by name is marked as forced even when it is "logical", which keeps an
    // explicit choice distinct from the default.
    if (!order.is_none()) {
        const std::string name = order.cast<std::string>();
        if (!orderNamed(name.c_str(), volume.order))
            raiseError("UsageError", "unknown order \"" + name + "\": logical, rx01, rx02 or rx50", path);
        volume.orderForced = true;
    }
    // The options hold bare char pointers, so each string is copied into a local that lives until
    // the function returns. It also means that no Python object is needed once the GIL is let go.
    const std::string deviceName = device.is_none() ? std::string() : device.cast<std::string>();
    const std::string id = volumeId.is_none() ? std::string() : volumeId.cast<std::string>();
    const std::string ownerName = owner.is_none() ? std::string() : owner.cast<std::string>();
    const std::string dateText = date.is_none() ? std::string() : date.cast<std::string>();
    ChangeOptions options{};
    options.force = force;
    // None becomes a null pointer and not an empty string, so an option left out stays distinct
    // from one given empty; volumeId, owner and date follow the same rule.
    options.device = device.is_none() ? nullptr : deviceName.c_str();
    options.blocks = blocks;
    options.segments = segments;
    options.extraBytes = extraBytes;
    options.volumeId = volumeId.is_none() ? nullptr : id.c_str();
    options.owner = owner.is_none() ? nullptr : ownerName.c_str();
    options.date = date.is_none() ? nullptr : dateText.c_str();

    std::string said;
    // Tells which step failed: still false, the request itself was refused (UsageError); true with
    // a status other than ExitSuccess, the volume could not be written (CannotOpen).
    bool asked = false;
    int status = ExitSuccess;
    {
        // Other Python threads run while the image is written, so nothing in this block may touch
        // a Python object. The Reporter gathers its words in said, a plain string, and linesOf
        // makes Python's strings of them once the GIL is back.
        py::gil_scoped_release released;
        Reporter report(path.c_str(), &said);
        VolumeFormat format{};
        asked = initFormatOf(report, volume, options, format);
        if (asked) {
            HostVolume host;
            status = writeNewVolume(report, host, format, force);
        }
    }
    py::list lines = linesOf(said, path);
    if (!asked || status != ExitSuccess) {
        // The last line said is taken as the reason: after a note and then a refusal, the refusal
        // becomes the exception's words. If nothing was said, the fixed sentence stands in, so the
        // list is never indexed when empty.
        const std::string last = lines.empty() ? std::string("cannot make the volume") : lines[lines.size() - 1].cast<std::string>();
        raiseError(asked ? "CannotOpen" : "UsageError", last, path);
    }
    return lines;
}

} // namespace

// Runs as the module is imported. The names in py::arg are the keywords that Python callers use,
// so renaming one changes the interface; none has a default, so a caller must pass each argument,
// None included.
PYBIND11_MODULE(_native, module)
{
    module.doc() = "The rt11vol library's volume session, for the Python package rt11vol.";
    // Comes before anything can be called, since dates can be neither taken nor given until
    // datetime's types are known.
    importDates();
    module.attr("version") = RT11VOL_VERSION_STRING;

    // The two overloads of read are tried in the order they are registered: the first argument is
    // taken as an id if it converts to one, and otherwise as a name. As keywords, id and name
    // choose between them directly.
    py::class_<VolumeSession>(module, "Session", "The library's session on one image.")
        .def(py::init<const std::string&, const py::object&, long, const py::object&, bool, bool>(), py::arg("path"),
             py::arg("format"), py::arg("partition"), py::arg("member"), py::arg("writable"),
             py::arg("needs_directory"))
        .def_property_readonly("path", &VolumeSession::path)
        .def_property_readonly("writable", &VolumeSession::writable)
        .def_property_readonly("closed", &VolumeSession::closed)
        .def("notes", &VolumeSession::notes)
        .def("info_json", &VolumeSession::infoJson)
        .def("list_json", &VolumeSession::listJson)
        .def("check_text", &VolumeSession::checkText)
        .def("files", &VolumeSession::files)
        .def("read", &VolumeSession::readId, py::arg("id"), py::arg("text"))
        .def("read", &VolumeSession::readNamed, py::arg("name"), py::arg("text"))
        .def("add", &VolumeSession::add, py::arg("name"), py::arg("data"), py::arg("date"), py::arg("text"),
             py::arg("protected"), py::arg("replace"), py::arg("force"))
        .def("remove", &VolumeSession::remove, py::arg("patterns"), py::arg("force"))
        .def("rename", &VolumeSession::rename, py::arg("old"), py::arg("new"), py::arg("replace"), py::arg("force"))
        .def("protect", &VolumeSession::protect, py::arg("patterns"), py::arg("protected"))
        .def("set_date", &VolumeSession::setDate, py::arg("patterns"), py::arg("date"))
        .def("squeeze", &VolumeSession::squeeze)
        .def("room", &VolumeSession::room)
        .def("has_changes", &VolumeSession::hasChanges)
        .def("commit", &VolumeSession::commit)
        .def("discard", &VolumeSession::discard)
        .def("close", &VolumeSession::close);

    module.def("status_classes", &statusClasses);
    // init and recover are functions of the module, as each opens the image for itself and shares
    // neither lock nor plan with a Session on the same path.
    module.def("init", &makeVolume, py::arg("path"), py::arg("device"), py::arg("order"), py::arg("blocks"),
               py::arg("segments"), py::arg("extra_bytes"), py::arg("volume_id"), py::arg("owner"), py::arg("date"),
               py::arg("force"));
    module.def("recover", &recoverInto, py::arg("path"), py::arg("folder"), py::arg("format"), py::arg("partition"),
               py::arg("member"), py::arg("dry_run"), py::arg("force"), py::arg("lower_case"));
}
