// SPDX-License-Identifier: MIT
// WindowFunctions.h - the SDL, Xlib and GLX functions the window calls,
// bound on first use.
//
// SDL 1.2 brings some forty libraries of its own (sound servers, terminal
// graphics) that every start of the program mapped and relocated, 5 ms
// before main, though a picture written with --output, --help or --info
// needs none of them. The window reaches them through this table instead,
// filled on its first call: a program without a display starts as a small
// one, and runs where SDL or Xlib is not installed at all. A missing
// library or function throws CException from the call that needs it.
// Include this header after the libraries' own: it redirects each function
// named below through the table, so that the calls read as plain calls.
#ifndef TESSALOOM_WINDOWFUNCTIONS_H
#define TESSALOOM_WINDOWFUNCTIONS_H

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <atomic>

// Each function with the library it is found in.
#define TESSALOOM_WINDOW_SDL_LIST(X) \
    X(SDL_Delay)                     \
    X(SDL_GL_SetAttribute)           \
    X(SDL_GL_SwapBuffers)            \
    X(SDL_GetError)                  \
    X(SDL_GetModState)               \
    X(SDL_GetTicks)                  \
    X(SDL_GetWMInfo)                 \
    X(SDL_Init)                      \
    X(SDL_PollEvent)                 \
    X(SDL_SetVideoMode)              \
    X(SDL_WM_SetCaption)             \
    X(SDL_WaitEvent)
#define TESSALOOM_WINDOW_X11_LIST(X) \
    X(XFreeFont)                     \
    X(XLoadQueryFont)
#define TESSALOOM_WINDOW_GLX_LIST(X) \
    X(glXGetCurrentContext)          \
    X(glXUseXFont)

struct SWindowFunctions {
#define TESSALOOM_WINDOW_MEMBER(name) decltype(&::name) name;
    TESSALOOM_WINDOW_SDL_LIST(TESSALOOM_WINDOW_MEMBER)
    TESSALOOM_WINDOW_X11_LIST(TESSALOOM_WINDOW_MEMBER)
    TESSALOOM_WINDOW_GLX_LIST(TESSALOOM_WINDOW_MEMBER)
#undef TESSALOOM_WINDOW_MEMBER
};

// Published once every entry is resolved.
extern std::atomic<const SWindowFunctions*> g_windowFunctions;
// Opens the libraries and fills the table; throws CException.
const SWindowFunctions& bindWindowFunctions();

inline const SWindowFunctions& windowFunctions() {
    const SWindowFunctions* table = g_windowFunctions.load(std::memory_order_acquire);
    return table != nullptr ? *table : bindWindowFunctions();
}

#ifndef TESSALOOM_WINDOW_NO_REDIRECT
#define TESSALOOM_WINDOW(name) (windowFunctions().name)
#define SDL_Delay TESSALOOM_WINDOW(SDL_Delay)
#define SDL_GL_SetAttribute TESSALOOM_WINDOW(SDL_GL_SetAttribute)
#define SDL_GL_SwapBuffers TESSALOOM_WINDOW(SDL_GL_SwapBuffers)
#define SDL_GetError TESSALOOM_WINDOW(SDL_GetError)
#define SDL_GetModState TESSALOOM_WINDOW(SDL_GetModState)
#define SDL_GetTicks TESSALOOM_WINDOW(SDL_GetTicks)
#define SDL_GetWMInfo TESSALOOM_WINDOW(SDL_GetWMInfo)
#define SDL_Init TESSALOOM_WINDOW(SDL_Init)
#define SDL_PollEvent TESSALOOM_WINDOW(SDL_PollEvent)
#define SDL_SetVideoMode TESSALOOM_WINDOW(SDL_SetVideoMode)
#define SDL_WM_SetCaption TESSALOOM_WINDOW(SDL_WM_SetCaption)
#define SDL_WaitEvent TESSALOOM_WINDOW(SDL_WaitEvent)
#define XFreeFont TESSALOOM_WINDOW(XFreeFont)
#define XLoadQueryFont TESSALOOM_WINDOW(XLoadQueryFont)
#define glXGetCurrentContext TESSALOOM_WINDOW(glXGetCurrentContext)
#define glXUseXFont TESSALOOM_WINDOW(glXUseXFont)
#endif

#endif
