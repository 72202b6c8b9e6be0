// SPDX-License-Identifier: MIT
// file_names.h - the names of a volume's files as rt11vol shows and writes them, and the
// patterns that choose files by name.
#ifndef RT11VOL_TOOL_FILE_NAMES_H
#define RT11VOL_TOOL_FILE_NAMES_H

#include <rt11vol/rt11vol.h>

// Name texts hold at most 10 characters and a terminator.
using FileName = char[rt11vol::NameBufferSize];

// The host file name: name and type without their spaces, joined by a full stop only when the
// type is not blank (SWAP.SYS, FOO), lower-cased when asked.
void hostNameOf(const rt11vol::VolumeEntry& entry, bool lowerCase, FileName& out);

// Whether a pattern chooses the file: it is matched, in any letter case, against NAME.TYP
// (the full stop always there) and against the host name; * stands for any run of
// characters, ? and % for any one.
bool nameMatches(const char* pattern, const rt11vol::VolumeEntry& entry);

// Whether the text matches the pattern in any letter case, * ? and % as above.
bool matchesPattern(const char* pattern, const char* text);

#endif
