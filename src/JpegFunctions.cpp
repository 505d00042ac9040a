// SPDX-License-Identifier: MIT
// Here the names are the table's members and the symbols looked up.
#define TESSALOOM_JPEG_NO_REDIRECT
#include "JpegFunctions.h"

#include "DynamicLibrary.h"

#include <mutex>

// Binds libjpeg's functions at run time: the first call fills a static table under a mutex and
// publishes it here, and later calls read it without locking.
std::atomic<const SJpegFunctions*> g_jpegFunctions{nullptr};

CDynamicLibrary& jpegLibrary() {
    static CDynamicLibrary library{"libjpeg.so.62"};
    return library;
}

const SJpegFunctions& bindJpegFunctions() {
    static std::mutex mutex;
    static SJpegFunctions table;
    std::lock_guard<std::mutex> lock(mutex);
    // Another thread may have filled the table while this one waited.
    if (const SJpegFunctions* bound = g_jpegFunctions.load(std::memory_order_acquire)) return *bound;
    CDynamicLibrary& library = jpegLibrary();
#define TESSALOOM_JPEG_BIND(name) library.bind(table.name, #name);
    // When a bind throws, the pointer stays null and the next call tries again.
    TESSALOOM_JPEG_LIST(TESSALOOM_JPEG_BIND)
#undef TESSALOOM_JPEG_BIND
    g_jpegFunctions.store(&table, std::memory_order_release);
    return table;
}
