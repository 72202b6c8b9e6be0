// SPDX-License-Identifier: MIT
// lines.h - what a command of rt11vol said, gathered, as a list of Python's str: a line each,
// without the "rt11vol: IMAGE: " that names the image.
#ifndef RT11VOL_PYTHON_LINES_H
#define RT11VOL_PYTHON_LINES_H

#include "text.h"

#include <pybind11/pybind11.h>

#include <string>

inline pybind11::list linesOf(const std::string& said, const std::string& path)
{
    pybind11::list lines;
    const std::string named = "rt11vol: " + path + ": ";
    for (std::size_t at = 0; at < said.size();) {
        const std::size_t end = said.find('\n', at);
        std::string line = said.substr(at, end - at);
        if (line.compare(0, named.size(), named) == 0)
            line.erase(0, named.size());
        lines.append(wordsText(line));
        at = end == std::string::npos ? said.size() : end + 1;
    }
    return lines;
}

#endif
