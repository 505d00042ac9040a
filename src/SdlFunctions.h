// SPDX-License-Identifier: MIT
// SdlFunctions.h - the SDL functions the library calls, bound on first use.
//
// Decoded images are SDL surfaces: SDL is opened by the first texture
// decoded, not by a load.
// The first call through the table opens the library and resolves every
// entry at once (DynamicLibrary.h); a library or function that is missing
// throws CException from that call. Include this header instead of the
// library's own: it includes those for the types and prototypes, then
// redirects each function named below through the table, so that the calls
// read as plain calls.
#ifndef TESSALOOM_SDLFUNCTIONS_H
#define TESSALOOM_SDLFUNCTIONS_H

#include <SDL/SDL.h>

#include <atomic>

class CDynamicLibrary;

// The functions called through the table; a new call adds its function
// here (a function left out is called directly, and links the library).
#define TESSALOOM_SDL_LIST(X) \
    X(SDL_AllocRW)            \
    X(SDL_CreateRGBSurface)   \
    X(SDL_FreeRW)             \
    X(SDL_FreeSurface)        \
    X(SDL_GetError)           \
    X(SDL_LockSurface)        \
    X(SDL_RWFromFile)         \
    X(SDL_SetAlpha)           \
    X(SDL_SetColorKey)        \
    X(SDL_SetColors)          \
    X(SDL_SetError)           \
    X(SDL_UnlockSurface)      \
    X(SDL_UpperBlit)

struct SSdlFunctions {
#define TESSALOOM_SDL_MEMBER(name) decltype(&::name) name;
    TESSALOOM_SDL_LIST(TESSALOOM_SDL_MEMBER)
#undef TESSALOOM_SDL_MEMBER
};

// Published once every entry is resolved.
extern std::atomic<const SSdlFunctions*> g_sdlFunctions;
// Opens the library and fills the table; throws CException.
const SSdlFunctions& bindSdlFunctions();
// The library itself, for the tests (CDynamicLibrary::replaceSonames).
CDynamicLibrary& sdlLibrary();

inline const SSdlFunctions& sdlFunctions() {
    const SSdlFunctions* table = g_sdlFunctions.load(std::memory_order_acquire);
    return table != nullptr ? *table : bindSdlFunctions();
}

#ifndef TESSALOOM_SDL_NO_REDIRECT
#define TESSALOOM_SDL(name) (sdlFunctions().name)
#define SDL_AllocRW TESSALOOM_SDL(SDL_AllocRW)
#define SDL_CreateRGBSurface TESSALOOM_SDL(SDL_CreateRGBSurface)
#define SDL_FreeRW TESSALOOM_SDL(SDL_FreeRW)
#define SDL_FreeSurface TESSALOOM_SDL(SDL_FreeSurface)
#define SDL_GetError TESSALOOM_SDL(SDL_GetError)
#define SDL_LockSurface TESSALOOM_SDL(SDL_LockSurface)
#define SDL_RWFromFile TESSALOOM_SDL(SDL_RWFromFile)
#define SDL_SetAlpha TESSALOOM_SDL(SDL_SetAlpha)
#define SDL_SetColorKey TESSALOOM_SDL(SDL_SetColorKey)
#define SDL_SetColors TESSALOOM_SDL(SDL_SetColors)
#define SDL_SetError TESSALOOM_SDL(SDL_SetError)
#define SDL_UnlockSurface TESSALOOM_SDL(SDL_UnlockSurface)
#define SDL_UpperBlit TESSALOOM_SDL(SDL_UpperBlit)
#endif

#endif
