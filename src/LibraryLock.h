// SPDX-License-Identifier: MIT
// LibraryLock.h - the one lock over the library's process-wide reading state.
//
// Loads share the material table and the OBJ directory of CObjMeshParser,
// the MTL grammar framework's own process-wide state, and the log. A load
// holds this lock from its first step to its last, on the caller's thread,
// so loads from any threads run one after another and the lines of one load
// stand together in the log. The lock is recursive: a load reads its
// material libraries through the same entry points that hosts may call
// directly. Writing to the log takes only the log's own lock (CLogger), so
// that a thread logging something else (a renderer on a drawing thread)
// never waits for a load; switching the log on or off takes both.
#ifndef TESSALOOM_LIBRARYLOCK_H
#define TESSALOOM_LIBRARYLOCK_H

#include <mutex>

class CLibraryLock {
public:
    CLibraryLock();
    CLibraryLock(const CLibraryLock&) = delete;
    CLibraryLock& operator=(const CLibraryLock&) = delete;

private:
    std::lock_guard<std::recursive_mutex> m_guard;
};

#endif
