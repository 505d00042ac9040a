// SPDX-License-Identifier: MIT
// ObjPieceThreadPool.h - the process's threads for loads read in pieces,
// started on the first load that asks for them and kept for the next, so
// that many small loads in a row start no thread each.
//
// Never started at library load: a host that reads on one thread never
// has them. The threads have small stacks (OBJ_LOAD_THREAD_STACK); a thread
// that cannot be started means fewer helpers, as the load takes whatever it
// gets. Idle threads beyond the machine's CPU count end after a short
// wait, so that a burst of loads asking for many threads reuses them and
// no more than a machine's worth stay behind it. A child
// made by fork() starts with none, as it has none of its parent's threads.
#ifndef TESSALOOM_OBJPIECETHREADPOOL_H
#define TESSALOOM_OBJPIECETHREADPOOL_H

#include <functional>

// The threads a load or a renderer's build uses for a thread setting: the
// setting itself, or for 0 one per CPU the process may run on.
unsigned threadsForSetting(unsigned setting);

// Runs task once on each of up to count pool threads, beside the caller,
// and waits in the destructor for every run that began. A thread that has
// not yet taken the task when the destructor runs never will: task runs on
// those that took it, however many that is (none at all when no thread
// could be had), so the caller's own part must not depend on the count.
class CObjPieceHelpers {
public:
    CObjPieceHelpers(unsigned count, std::function<void()> task);
    ~CObjPieceHelpers();

    CObjPieceHelpers(const CObjPieceHelpers&) = delete;
    CObjPieceHelpers& operator=(const CObjPieceHelpers&) = delete;

    // Whether the calling thread is one of the pool's.
    static bool onPoolThread();
    // The calling thread's number in the pool, from 1, for as long as it
    // lives (each of the pool's threads makes its heap blocks in a malloc
    // arena of its own); 0 on a thread not of the pool.
    static unsigned threadNumber();

    struct SJob;

private:
    SJob* m_job;
};

#endif
