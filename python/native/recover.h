// SPDX-License-Identifier: MIT
// recover.h - rt11vol recover for the Python module: every file that a damaged image still
// holds, written into a folder with recover's names, dates and words.
#ifndef RT11VOL_PYTHON_RECOVER_H
#define RT11VOL_PYTHON_RECOVER_H

#include <pybind11/pybind11.h>

#include <string>

// Recovers the image's files into the folder (which must exist unless it is a dry run) as
// rt11vol recover --json does; returns its JSON text and the lines it said, as a tuple.
// Raises rt11vol.Error when the image cannot be opened, or holds nothing of a directory.
pybind11::tuple recoverInto(const std::string& path, const std::string& folder, const pybind11::object& format,
                             long partition, const pybind11::object& member, bool dryRun, bool force, bool lowerCase);

#endif
