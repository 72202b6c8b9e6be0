// SPDX-License-Identifier: MIT
// worked_example.h - the listings of workedExampleImage(), as each tool prints them for disk.dsk.
#ifndef RT11VOL_TESTS_WORKED_EXAMPLE_H
#define RT11VOL_TESTS_WORKED_EXAMPLE_H

constexpr const char* WorkedExampleListerTitle =
    "\n"
    "Directory of RT-11 disk image file 'disk.dsk'\n"
    "\n";

constexpr const char* WorkedExampleListerListing =
    "segs 4, next 0, high 1, filler 0, begin 14\n"
    "\n"
    "              Size  Block   Date\n"
    " SWAP  .SYS    25    14  12-Mar-85\n"
    " LETTER.TXT     3    39  01-Jan-99\n"
    " <empty>      412    42\n"
    " <temp>        10   454\n"
    " A     .B       1   464  00-???-72\n"
    "Unknown status 33792 0x8400\n"
    " NEW   .DAT     7   470  05-Jun-100\n";

constexpr const char* WorkedExampleBursterTitle =
    "Directory of RT-11 disk image file 'disk.dsk'\n"
    "\n";

constexpr const char* WorkedExampleBursterListing =
    "segs 4, next 0, high 1, filler 0, begin 14\n"
    "\n"
    "              Size  Block   Date\n"
    "  SWAP  .SYS    25    14  12-Mar-85\n"
    "  LETTER.TXT     3    39  01-Jan-99\n"
    "  <empty>      412    42\n"
    "  <temp>        10   454\n"
    "  A     .B       1   464  00-???-72\n"
    "Unknown status 33792 0x8400\n"
    "  NEW   .DAT     7   470  05-Jun-100\n";

#endif
