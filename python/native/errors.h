// SPDX-License-Identifier: MIT
// errors.h - the library's statuses as the Python module's exceptions: each code has its name
// and the class of rt11vol.Error that it raises, one for each family of codes.
#ifndef RT11VOL_PYTHON_ERRORS_H
#define RT11VOL_PYTHON_ERRORS_H

#include <rt11vol/status.h>

#include <pybind11/pybind11.h>

#include <string>

// Every code's name, such as "NoRoom", with the name of the class it raises.
pybind11::dict statusClasses();

// Raises the status as its class of rt11vol.Error, in the library's words, for the image at
// the path. The caller holds the GIL.
[[noreturn]] void raiseStatus(const rt11vol::Status& status, const std::string& path);

// Raises rt11vol's class of that name with the words, without a status of the library's: what
// the module itself refuses, or what a command of rt11vol said.
[[noreturn]] void raiseError(const char* errorClass, const std::string& words, const std::string& path);

#endif
