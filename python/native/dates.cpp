// SPDX-License-Identifier: MIT
// dates.cpp - date words and datetime.date, through datetime's C interface: this is its one
// user in the module, since the interface is a table that each file must import for itself.
#include "dates.h"

#include "host_files.h"

#include <datetime.h>

#include <cstdio>
#include <cstring>

namespace py = pybind11;
using namespace rt11vol;

void importDates()
{
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr)
        throw py::error_already_set();
}

py::object dateObject(DateWord word)
{
    const VolumeDate date = decodeVolumeDate(word);
    if (date.state != DateState::Valid)
        return py::none();
    PyObject* made = PyDate_FromDate(date.date.year, date.date.month, date.date.day);
    if (made == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(made);
}

bool dateWordOf(py::handle date, DateWord& word, std::string& refusal)
{
    CalendarDate calendar{};
    if (date.is_none()) {
        word = 0;
        return true;
    }
    if (PyUnicode_Check(date.ptr()) && date.cast<std::string>() == "today") {
        localToday(calendar);
    } else if (PyDate_Check(date.ptr())) {
        calendar = CalendarDate{PyDateTime_GET_YEAR(date.ptr()), PyDateTime_GET_MONTH(date.ptr()),
                                PyDateTime_GET_DAY(date.ptr())};
    } else {
        throw py::type_error("a date is a datetime.date, None or \"today\"");
    }
    if (encodeVolumeDate(calendar, word))
        return true;
    char text[80];
    std::snprintf(text, sizeof text, "the date %04d-%02d-%02d is outside 1972 to 2099", calendar.year, calendar.month,
                  calendar.day);
    refusal = text;
    return false;
}
