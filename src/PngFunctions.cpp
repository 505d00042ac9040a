// SPDX-License-Identifier: MIT
// Here the names are the table's members and the symbols looked up.
#define TESSALOOM_PNG_NO_REDIRECT
#include "PngFunctions.h"

#include "DynamicLibrary.h"

#include <mutex>

// Binds the libpng table once under a lock, then publishes it through an atomic pointer that later
// calls read without locking.
std::atomic<const SPngFunctions*> g_pngFunctions{nullptr};

CDynamicLibrary& pngLibrary() {
    static CDynamicLibrary library{"libpng16.so.16"};
    return library;
}

const SPngFunctions& bindPngFunctions() {
    static std::mutex mutex;
    static SPngFunctions table;
    std::lock_guard<std::mutex> lock(mutex);
    // A thread that waited for the lock while another did the binding returns here.
    if (const SPngFunctions* bound = g_pngFunctions.load(std::memory_order_acquire)) return *bound;
    CDynamicLibrary& library = pngLibrary();
#define TESSALOOM_PNG_BIND(name) library.bind(table.name, #name);
    // A throw here leaves the pointer null, so the next call binds again.
    TESSALOOM_PNG_LIST(TESSALOOM_PNG_BIND)
#undef TESSALOOM_PNG_BIND
    g_pngFunctions.store(&table, std::memory_order_release);
    return table;
}
