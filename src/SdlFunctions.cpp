// SPDX-License-Identifier: MIT
// Here the names are the table's members and the symbols looked up.
#define TESSALOOM_SDL_NO_REDIRECT
#include "SdlFunctions.h"

#include "DynamicLibrary.h"

#include <mutex>

// Binds the listed SDL functions under a mutex and publishes the filled table through this atomic
// pointer, null until then.
std::atomic<const SSdlFunctions*> g_sdlFunctions{nullptr};

CDynamicLibrary& sdlLibrary() {
    static CDynamicLibrary library{"libSDL-1.2.so.0"};
    return library;
}

const SSdlFunctions& bindSdlFunctions() {
    static std::mutex mutex;
    static SSdlFunctions table;
    std::lock_guard<std::mutex> lock(mutex);
    // A thread that waited for the lock while another bound the table returns here. If binding
    // throws, nothing is published and the next call tries again.
    if (const SSdlFunctions* bound = g_sdlFunctions.load(std::memory_order_acquire)) return *bound;
    CDynamicLibrary& library = sdlLibrary();
#define TESSALOOM_SDL_BIND(name) library.bind(table.name, #name);
    TESSALOOM_SDL_LIST(TESSALOOM_SDL_BIND)
#undef TESSALOOM_SDL_BIND
    g_sdlFunctions.store(&table, std::memory_order_release);
    return table;
}
