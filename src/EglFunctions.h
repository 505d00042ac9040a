// SPDX-License-Identifier: MIT
// EglFunctions.h - the EGL functions of the headless context, bound on first use.
//
// The library itself never opens EGL (GlContext.cpp finds it in the process);
// the programs' headless context and the Python module's renderer do, when
// they first make a context.
// The first call through the table opens the library and resolves every
// entry at once (DynamicLibrary.h); a library or function that is missing
// throws CException from that call. Include this header instead of the
// library's own: it includes those for the types and prototypes, then
// redirects each function named below through the table, so that the calls
// read as plain calls.
#ifndef TESSALOOM_EGLFUNCTIONS_H
#define TESSALOOM_EGLFUNCTIONS_H

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <atomic>

class CDynamicLibrary;

// The functions called through the table; a new call adds its function
// here (a function left out is called directly, and links the library).
#define TESSALOOM_EGL_LIST(X)  \
    X(eglBindAPI)              \
    X(eglChooseConfig)         \
    X(eglCreateContext)        \
    X(eglCreatePbufferSurface) \
    X(eglDestroyContext)       \
    X(eglDestroySurface)       \
    X(eglGetCurrentContext)    \
    X(eglGetError)             \
    X(eglGetProcAddress)       \
    X(eglInitialize)           \
    X(eglMakeCurrent)

struct SEglFunctions {
#define TESSALOOM_EGL_MEMBER(name) decltype(&::name) name;
    TESSALOOM_EGL_LIST(TESSALOOM_EGL_MEMBER)
#undef TESSALOOM_EGL_MEMBER
};

// Published once every entry is resolved.
extern std::atomic<const SEglFunctions*> g_eglFunctions;
// Opens the library and fills the table; throws CException.
const SEglFunctions& bindEglFunctions();
// The library itself, for the tests (CDynamicLibrary::replaceSonames).
CDynamicLibrary& eglLibrary();

inline const SEglFunctions& eglFunctions() {
    const SEglFunctions* table = g_eglFunctions.load(std::memory_order_acquire);
    return table != nullptr ? *table : bindEglFunctions();
}

#ifndef TESSALOOM_EGL_NO_REDIRECT
#define TESSALOOM_EGL(name) (eglFunctions().name)
#define eglBindAPI TESSALOOM_EGL(eglBindAPI)
#define eglChooseConfig TESSALOOM_EGL(eglChooseConfig)
#define eglCreateContext TESSALOOM_EGL(eglCreateContext)
#define eglCreatePbufferSurface TESSALOOM_EGL(eglCreatePbufferSurface)
#define eglDestroyContext TESSALOOM_EGL(eglDestroyContext)
#define eglDestroySurface TESSALOOM_EGL(eglDestroySurface)
#define eglGetCurrentContext TESSALOOM_EGL(eglGetCurrentContext)
#define eglGetError TESSALOOM_EGL(eglGetError)
#define eglGetProcAddress TESSALOOM_EGL(eglGetProcAddress)
#define eglInitialize TESSALOOM_EGL(eglInitialize)
#define eglMakeCurrent TESSALOOM_EGL(eglMakeCurrent)
#endif

#endif
