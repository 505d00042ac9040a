// SPDX-License-Identifier: MIT
// Here the names are the table's members and the symbols looked up.
#define TESSALOOM_GL_NO_REDIRECT
#include "GlFunctions.h"

#include "DynamicLibrary.h"

#include <mutex>

// Fills the process-wide GL table under a lock and publishes its address last, so readers need no
// lock.
std::atomic<const SGlFunctions*> g_glFunctions{nullptr};

CDynamicLibrary& glLibrary() {
    static CDynamicLibrary library{"libOpenGL.so.0", "libGL.so.1"};
    return library;
}

const SGlFunctions& bindGlFunctions() {
    static std::mutex mutex;
    static SGlFunctions table;
    std::lock_guard<std::mutex> lock(mutex);
    if (const SGlFunctions* bound = g_glFunctions.load(std::memory_order_acquire)) return *bound;
    CDynamicLibrary& library = glLibrary();
#define TESSALOOM_GL_BIND(name) library.bind(table.name, #name);
    // A throw from any entry skips the store below: the pointer stays null, and the next GL call
    // starts again from the first entry.
    TESSALOOM_GL_LIST(TESSALOOM_GL_BIND)
#undef TESSALOOM_GL_BIND
    g_glFunctions.store(&table, std::memory_order_release);
    return table;
}
