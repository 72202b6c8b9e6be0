// SPDX-License-Identifier: MIT
// dates.h - a file's date word as Python's datetime.date, and back.
#ifndef RT11VOL_PYTHON_DATES_H
#define RT11VOL_PYTHON_DATES_H

#include <rt11vol/dates.h>

#include <pybind11/pybind11.h>

// Makes datetime's types known; once, as the module is imported.
void importDates();

// The word's date, or None for no date or one that cannot be.
pybind11::object dateObject(rt11vol::DateWord word);

// The word of a datetime.date (of 1972 to 2099), of None (no date) or of "today" (the host's
// local day, as the tools take it). False, and the reason in refusal, for a date outside those
// years; a TypeError for anything else.
bool dateWordOf(pybind11::handle date, rt11vol::DateWord& word, std::string& refusal);

#endif
