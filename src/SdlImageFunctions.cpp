// SPDX-License-Identifier: MIT
// Here the names are the table's members and the symbols looked up.
#define TESSALOOM_SDL_IMAGE_NO_REDIRECT
#include "SdlImageFunctions.h"

#include "DynamicLibrary.h"

#include <mutex>

// Resolves the listed SDL_image loaders into one static table, then releases its address through
// this pointer, so that a reader acquiring it sees filled entries.
std::atomic<const SSdlImageFunctions*> g_sdlImageFunctions{nullptr};

CDynamicLibrary& sdlImageLibrary() {
    static CDynamicLibrary library{"libSDL_image-1.2.so.0"};
    return library;
}

const SSdlImageFunctions& bindSdlImageFunctions() {
    static std::mutex mutex;
    static SSdlImageFunctions table;
    std::lock_guard<std::mutex> lock(mutex);
    // Checked again under the lock, since several threads can find the pointer null at once; only
    // the first to get here binds.
    if (const SSdlImageFunctions* bound = g_sdlImageFunctions.load(std::memory_order_acquire)) return *bound;
    CDynamicLibrary& library = sdlImageLibrary();
#define TESSALOOM_SDL_IMAGE_BIND(name) library.bind(table.name, #name);
    TESSALOOM_SDL_IMAGE_LIST(TESSALOOM_SDL_IMAGE_BIND)
#undef TESSALOOM_SDL_IMAGE_BIND
    g_sdlImageFunctions.store(&table, std::memory_order_release);
    return table;
}
