// SPDX-License-Identifier: MIT
// ProcessEnd.h - ending a program without freeing what the system takes back.
//
// After its picture is written the process holds a large model, the
// renderer's buffers and a GL driver with its threads: freeing them one block
// at a time (millions of index lists) and tearing down the driver only delays
// the exit that gives all of it back at once. So the programs end with
// _exit once everything they wrote is out: the PNG is closed (and synced) by
// its writer, the streams are flushed here, and the temporary files named
// with removeAtProcessEnd are removed.
#ifndef TESSALOOM_PROGRAMS_PROCESSEND_H
#define TESSALOOM_PROGRAMS_PROCESSEND_H

#include <string>

// A file that endProcess and endProcessNow remove (the standard input kept
// as a model file). keepAtProcessEnd takes it off the list again.
void removeAtProcessEnd(const std::string& path);
void keepAtProcessEnd(const std::string& path);

// Ends the process with code. In a build with a leak checker it only
// removes the files and returns code, for the caller to return from main:
// everything is then freed as usual, and the checker still sees what the
// programs would leak.
int endProcess(int code);

// Ends the process with code in every build: for an end that may come while
// another thread still works (a load the user quit during), whose state the
// destructors must not tear down under it.
[[noreturn]] void endProcessNow(int code);

#endif
