// SPDX-License-Identifier: MIT
// burst.h - vorp's run on one image: the listing, with every permanent file extracted.
#ifndef VORP_BURST_H
#define VORP_BURST_H

// Prints the title, opens the image and lists its first directory segment, extracting each
// permanent file into the current directory. Every report goes to standard output.
void burstImage(const char* imagePath, bool lowerCase);

#endif
