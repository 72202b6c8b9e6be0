// SPDX-License-Identifier: MIT
// page_entry.cpp - rt11vol in the browser: the page runs one command line at a time on the
// images it keeps in memory, and reads what it printed from two files, so that it gets the
// very bytes, messages and exit status that the program gives.
#include "commands.h"

#include <emscripten.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Standard output or standard error, emptied, into the file of that name.
bool capture(int stream, const char* path)
{
    const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0)
        return false;
    const bool moved = dup2(file, stream) == stream;
    close(file);
    return moved;
}

} // namespace

// Runs the command line, its standard output to /run/stdout and standard error to
// /run/stderr; the exit status, or -1 when they cannot be captured.
extern "C" EMSCRIPTEN_KEEPALIVE int rt11vol_run(int argc, char** argv)
{
    // New files get what a shell's usual umask allows; Emscripten starts with one that masks
    // everything, which would make a converted image unwritable.
    umask(022);
    std::fflush(stdout);
    std::fflush(stderr);
    if (!capture(1, "/run/stdout") || !capture(2, "/run/stderr"))
        return -1;
    const int status = runTool(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
