// SPDX-License-Identifier: MIT
// text.h - the library's texts as Python's: words as str, bytes that are no UTF-8 replaced;
// paths as the file system's encoding makes them, as os.fsdecode does.
#ifndef RT11VOL_PYTHON_TEXT_H
#define RT11VOL_PYTHON_TEXT_H

#include <pybind11/pybind11.h>

#include <string>

inline pybind11::str wordsText(const std::string& words)
{
    PyObject* text = PyUnicode_DecodeUTF8(words.data(), Py_ssize_t(words.size()), "replace");
    if (text == nullptr)
        throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::str>(text);
}

inline pybind11::str pathText(const std::string& path)
{
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(path.data(), Py_ssize_t(path.size()));
    if (text == nullptr)
        throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::str>(text);
}

#endif
