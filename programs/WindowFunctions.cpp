// SPDX-License-Identifier: MIT
// Here the names are the table's members and the symbols looked up.
#define TESSALOOM_WINDOW_NO_REDIRECT
#include "WindowFunctions.h"

#include "DynamicLibrary.h"

#include <mutex>

// Fills one process-wide table from three shared libraries under a lock, then publishes its
// address for the header's accessor to read without locking.
std::atomic<const SWindowFunctions*> g_windowFunctions{nullptr};

const SWindowFunctions& bindWindowFunctions() {
    static std::mutex mutex;
    static SWindowFunctions table;
    static CDynamicLibrary sdl{"libSDL-1.2.so.0"};
    static CDynamicLibrary x11{"libX11.so.6"};
    static CDynamicLibrary glx{"libGLX.so.0", "libGL.so.1"};
    std::lock_guard<std::mutex> lock(mutex);
    // A thread that waited while another bound the table returns here, so a published table is not
    // written again.
    if (const SWindowFunctions* bound = g_windowFunctions.load(std::memory_order_acquire)) return *bound;
// SDL_Init, for example, becomes sdl.bind(table.SDL_Init, "SDL_Init").
#define TESSALOOM_WINDOW_BIND_SDL(name) sdl.bind(table.name, #name);
#define TESSALOOM_WINDOW_BIND_X11(name) x11.bind(table.name, #name);
#define TESSALOOM_WINDOW_BIND_GLX(name) glx.bind(table.name, #name);
    // A throw from here on skips the store below: the pointer stays null and the next call binds
    // from the first name again.
    TESSALOOM_WINDOW_SDL_LIST(TESSALOOM_WINDOW_BIND_SDL)
    TESSALOOM_WINDOW_X11_LIST(TESSALOOM_WINDOW_BIND_X11)
    TESSALOOM_WINDOW_GLX_LIST(TESSALOOM_WINDOW_BIND_GLX)
#undef TESSALOOM_WINDOW_BIND_SDL
#undef TESSALOOM_WINDOW_BIND_X11
#undef TESSALOOM_WINDOW_BIND_GLX
    g_windowFunctions.store(&table, std::memory_order_release);
    return table;
}
