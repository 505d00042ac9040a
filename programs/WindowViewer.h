// SPDX-License-Identifier: MIT
// WindowViewer.h - the interactive window of tessaloom-view (SDL 1.2, OpenGL video mode).
#ifndef TESSALOOM_PROGRAMS_WINDOWVIEWER_H
#define TESSALOOM_PROGRAMS_WINDOWVIEWER_H

#include "Options.h"

#include <string>

// Whether a window can be opened at all: an X display is named and SDL's
// video starts on it. Leaves SDL's video running on success. On failure,
// reason is one line for the user. Once the display is open, firstModel
// starts loading on a worker thread, while the window opens.
bool openDisplay(const std::string& firstModel, std::string& reason);

// Opens the window at once (after openDisplay), waits for the model while
// showing its progress, shows it and runs until the user quits. Returns the
// process exit code (in a build with a leak checker; otherwise the process
// ends there, see endProcess).
//
// With TESSALOOM_REPORT_FIRST_FRAME set (to anything but nothing), the
// window prints "tessaloom-view: first frame after S s" on the standard
// output once the model's first frame is on the screen (finished and
// swapped): S is the time since the program started. For benchmarks, which
// wait for the line.
int runWindow(const SViewOptions& options);

#endif
