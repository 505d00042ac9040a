// SPDX-License-Identifier: MIT
// GluFunctions.h - the GLU functions the library calls, bound on first use.
//
// Only the viewer's projection and camera need GLU.
// The first call through the table opens the library and resolves every
// entry at once (DynamicLibrary.h); a library or function that is missing
// throws CException from that call. Include this header instead of the
// library's own: it includes those for the types and prototypes, then
// redirects each function named below through the table, so that the calls
// read as plain calls.
#ifndef TESSALOOM_GLUFUNCTIONS_H
#define TESSALOOM_GLUFUNCTIONS_H

#include "GlFunctions.h"

#include <GL/glu.h>

#include <atomic>

class CDynamicLibrary;

// The functions called through the table; a new call adds its function
// here (a function left out is called directly, and links the library).
#define TESSALOOM_GLU_LIST(X) \
    X(gluLookAt)              \
    X(gluPerspective)

struct SGluFunctions {
#define TESSALOOM_GLU_MEMBER(name) decltype(&::name) name;
    TESSALOOM_GLU_LIST(TESSALOOM_GLU_MEMBER)
#undef TESSALOOM_GLU_MEMBER
};

// Published once every entry is resolved.
extern std::atomic<const SGluFunctions*> g_gluFunctions;
// Opens the library and fills the table; throws CException.
const SGluFunctions& bindGluFunctions();
// The library itself, for the tests (CDynamicLibrary::replaceSonames).
CDynamicLibrary& gluLibrary();

inline const SGluFunctions& gluFunctions() {
    const SGluFunctions* table = g_gluFunctions.load(std::memory_order_acquire);
    return table != nullptr ? *table : bindGluFunctions();
}

#ifndef TESSALOOM_GLU_NO_REDIRECT
#define TESSALOOM_GLU(name) (gluFunctions().name)
#define gluLookAt TESSALOOM_GLU(gluLookAt)
#define gluPerspective TESSALOOM_GLU(gluPerspective)
#endif

#endif
