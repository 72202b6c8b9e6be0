// SPDX-License-Identifier: MIT
// burst.h - vorp's run on one image: the listing, with every permanent file extracted.
#ifndef VORP_BURST_H
#define VORP_BURST_H

// Prints the title, opens the image and lists its first directory segment, extracting each
// permanent file into the current directory. Every report goes to standard output. Returns
// the exit status: 0, or 1 when standard output is the image itself and nothing was done.
int burstImage(const char* imagePath, bool lowerCase);

#endif
