// SPDX-License-Identifier: MIT
// Here the names are the table's members and the symbols looked up.
#define TESSALOOM_EGL_NO_REDIRECT
#include "EglFunctions.h"

#include "DynamicLibrary.h"

#include <mutex>

// Fills one static table of EGL entry points under a lock, then publishes its address for the
// header's accessor to read without locking.
std::atomic<const SEglFunctions*> g_eglFunctions{nullptr};

CDynamicLibrary& eglLibrary() {
    static CDynamicLibrary library{"libEGL.so.1"};
    return library;
}

const SEglFunctions& bindEglFunctions() {
    static std::mutex mutex;
    static SEglFunctions table;
    std::lock_guard<std::mutex> lock(mutex);
    // A thread that waited while another filled the table returns here, without rewriting entries
    // already in use.
    if (const SEglFunctions* bound = g_eglFunctions.load(std::memory_order_acquire)) return *bound;
    CDynamicLibrary& library = eglLibrary();
#define TESSALOOM_EGL_BIND(name) library.bind(table.name, #name);
    // A throw here leaves the pointer null, so the next call binds again.
    TESSALOOM_EGL_LIST(TESSALOOM_EGL_BIND)
#undef TESSALOOM_EGL_BIND
    g_eglFunctions.store(&table, std::memory_order_release);
    return table;
}
