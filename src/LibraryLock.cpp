// SPDX-License-Identifier: MIT
#include "LibraryLock.h"

namespace {

// Built on first use (thread-safe since C++11) and never destroyed, so a
// load that runs while the process exits still finds it.
std::recursive_mutex& theMutex() {
    static std::recursive_mutex* const mutex = new std::recursive_mutex;
    return *mutex;
}

} // namespace

CLibraryLock::CLibraryLock() : m_guard(theMutex()) {}
