// SPDX-License-Identifier: MIT
// SdlImageFunctions.h - the SDL_image functions the library calls, bound on first use.
//
// SDL_image decodes BMP and TGA files only, on the first texture of one.
// The first call through the table opens the library and resolves every
// entry at once (DynamicLibrary.h); a library or function that is missing
// throws CException from that call. Include this header instead of the
// library's own: it includes those for the types and prototypes, then
// redirects each function named below through the table, so that the calls
// read as plain calls.
#ifndef TESSALOOM_SDLIMAGEFUNCTIONS_H
#define TESSALOOM_SDLIMAGEFUNCTIONS_H

#include "SdlFunctions.h"

#include <SDL/SDL_image.h>

#include <atomic>

class CDynamicLibrary;

// The functions called through the table; a new call adds its function
// here (a function left out is called directly, and links the library).
#define TESSALOOM_SDL_IMAGE_LIST(X) \
    X(IMG_LoadBMP_RW)               \
    X(IMG_LoadTGA_RW)

struct SSdlImageFunctions {
#define TESSALOOM_SDL_IMAGE_MEMBER(name) decltype(&::name) name;
    TESSALOOM_SDL_IMAGE_LIST(TESSALOOM_SDL_IMAGE_MEMBER)
#undef TESSALOOM_SDL_IMAGE_MEMBER
};

// Published once every entry is resolved.
extern std::atomic<const SSdlImageFunctions*> g_sdlImageFunctions;
// Opens the library and fills the table; throws CException.
const SSdlImageFunctions& bindSdlImageFunctions();
// The library itself, for the tests (CDynamicLibrary::replaceSonames).
CDynamicLibrary& sdlImageLibrary();

inline const SSdlImageFunctions& sdlImageFunctions() {
    const SSdlImageFunctions* table = g_sdlImageFunctions.load(std::memory_order_acquire);
    return table != nullptr ? *table : bindSdlImageFunctions();
}

#ifndef TESSALOOM_SDL_IMAGE_NO_REDIRECT
#define TESSALOOM_SDL_IMAGE(name) (sdlImageFunctions().name)
#define IMG_LoadBMP_RW TESSALOOM_SDL_IMAGE(IMG_LoadBMP_RW)
#define IMG_LoadTGA_RW TESSALOOM_SDL_IMAGE(IMG_LoadTGA_RW)
#endif

#endif
