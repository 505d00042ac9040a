// SPDX-License-Identifier: MIT
// WindowViewer.h - the interactive window of tessaloom-view (SDL 1.2, OpenGL video mode).
#ifndef TESSALOOM_PROGRAMS_WINDOWVIEWER_H
#define TESSALOOM_PROGRAMS_WINDOWVIEWER_H

#include "Options.h"

#include <string>

// Whether a window can be opened at all: an X display is named and SDL's
// video starts on it. Leaves SDL's video running on success. On failure,
// reason is one line for the user.
bool openDisplay(std::string& reason);

// Opens the window at once (after openDisplay), loads the model while showing
// its progress, shows it and runs until the user quits. Returns the process
// exit code.
int runWindow(const SViewOptions& options);

#endif
