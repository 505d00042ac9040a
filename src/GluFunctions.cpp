// SPDX-License-Identifier: MIT
// Here the names are the table's members and the symbols looked up.
#define TESSALOOM_GLU_NO_REDIRECT
#include "GluFunctions.h"

#include "DynamicLibrary.h"

#include <mutex>

std::atomic<const SGluFunctions*> g_gluFunctions{nullptr};

CDynamicLibrary& gluLibrary() {
    // Built on the first call, so code running during static initialization of another file can
    // already use it.
    static CDynamicLibrary library{"libGLU.so.1"};
    return library;
}

const SGluFunctions& bindGluFunctions() {
    static std::mutex mutex;
    static SGluFunctions table;
    std::lock_guard<std::mutex> lock(mutex);
    // Threads that saw null together queue on the lock; the later ones find the table published
    // here and skip binding.
    if (const SGluFunctions* bound = g_gluFunctions.load(std::memory_order_acquire)) return *bound;
    CDynamicLibrary& library = gluLibrary();
#define TESSALOOM_GLU_BIND(name) library.bind(table.name, #name);
    // A throw here leaves the pointer null, so the next call binds every entry again.
    TESSALOOM_GLU_LIST(TESSALOOM_GLU_BIND)
#undef TESSALOOM_GLU_BIND
    g_gluFunctions.store(&table, std::memory_order_release);
    return table;
}
