// SPDX-License-Identifier: MIT
// host_name.h - the name under which vorp writes an extracted file in the current directory.
#ifndef VORP_HOST_NAME_H
#define VORP_HOST_NAME_H

// Makes the host file name from a 10-character display name: lower-cased when asked, path
// separators made underscores, every space removed. hostName holds at least 16 characters.
void makeHostName(const char* displayName, bool lowerCase, char* hostName);

// Turns each capital letter A to Z into its small letter, in place.
void lowerAscii(char* text);

// Turns each backslash and forward slash into an underscore, in place.
void replaceSeparators(char* text);

// Removes every space, in place; the characters after each move up in their order.
void removeSpaces(char* text);

#endif
