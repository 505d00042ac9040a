// SPDX-License-Identifier: MIT
// Here the names are the table's members and the symbols looked up.
#define TESSALOOM_GIF_NO_REDIRECT
#include "GifFunctions.h"

#include "DynamicLibrary.h"

#include <mutex>

// Binds the giflib table once per process; the pointer stays null until each entry is resolved, so
// no caller is handed a half-filled table.
std::atomic<const SGifFunctions*> g_gifFunctions{nullptr};

CDynamicLibrary& gifLibrary() {
    static CDynamicLibrary library{"libgif.so.7"};
    return library;
}

const SGifFunctions& bindGifFunctions() {
    static std::mutex mutex;
    static SGifFunctions table;
    std::lock_guard<std::mutex> lock(mutex);
    // A thread that waited on the lock while another bound the table leaves here, without
    // rewriting entries already in use.
    if (const SGifFunctions* bound = g_gifFunctions.load(std::memory_order_acquire)) return *bound;
    CDynamicLibrary& library = gifLibrary();
#define TESSALOOM_GIF_BIND(name) library.bind(table.name, #name);
    TESSALOOM_GIF_LIST(TESSALOOM_GIF_BIND)
#undef TESSALOOM_GIF_BIND
    g_gifFunctions.store(&table, std::memory_order_release);
    return table;
}
