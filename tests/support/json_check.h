// SPDX-License-Identifier: MIT
// json_check.h - whether a text is one valid JSON value (RFC 8259), strings valid UTF-8, so
// that the tests can hold rt11vol list --json to what programs that read it expect.
#ifndef RT11VOL_TESTS_JSON_CHECK_H
#define RT11VOL_TESTS_JSON_CHECK_H

#include <string>

// True when the text is one JSON value with nothing but white space around it; otherwise
// false, and where tells the byte at which it went wrong.
bool isValidJson(const std::string& text, std::size_t* where = nullptr);

#endif
