// SPDX-License-Identifier: MIT
// platform.h - what the tools need of the host system besides its files, behind one
// declaration for every platform: standard output's mode, the file-size signal, and names the
// host keeps for itself.
#ifndef RT11VOL_PLATFORM_H
#define RT11VOL_PLATFORM_H

// Standard output as a text stream: on Windows every line break becomes CR LF, however the
// tool was started (a console, a pipe, a file); elsewhere nothing changes.
void useTextStandardOutput();

// Standard output as bytes, for a file's contents: no line break is changed anywhere.
void useBinaryStandardOutput();

// A file-size limit (ulimit -f) then shows as a failed write of that file, not as a signal
// that ends the tool. Nothing to do where there are no such signals.
void ignoreFileSizeSignal();

// Whether Windows keeps the name for a device: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9,
// CONIN$ and CONOUT$, in any letter case, with or without a type, with trailing full stops.
// The same answer on every platform, so that it can be tested anywhere.
bool isWindowsDeviceName(const char* name);

// Whether this host would take the name for a device instead of a file, so that nothing may be
// created under it: the Windows device names on Windows, none elsewhere.
bool hostReservesName(const char* name);

// Whether this host would store a file of that name under another one: Windows drops the full
// stops and spaces at a name's end ("..." would name the folder itself). None elsewhere.
bool hostAltersName(const char* name);

// Whether a processor is to spare now: this process may run on two at least, and no more tasks
// can run than the host has processors (the caller among them). Linux tells; elsewhere false.
bool processorToSpare();

#endif
