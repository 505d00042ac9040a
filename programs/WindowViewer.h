// WindowViewer.h - the interactive window of tessaloom-view (SDL 1.2, OpenGL video mode).
#ifndef TESSALOOM_PROGRAMS_WINDOWVIEWER_H
#define TESSALOOM_PROGRAMS_WINDOWVIEWER_H

#include <tessaloom/Mesh.h>
#include "Options.h"

#include <boost/shared_ptr.hpp>

#include <string>

// Whether a window can be opened at all: an X display is named and SDL's
// video starts on it. Leaves SDL's video running on success. On failure,
// reason is one line for the user.
bool openDisplay(std::string& reason);

// Opens the window (after openDisplay), shows the mesh and runs until the
// user quits. Returns the process exit code.
int runWindow(const SViewOptions& options, const boost::shared_ptr<CMesh>& mesh);

#endif
