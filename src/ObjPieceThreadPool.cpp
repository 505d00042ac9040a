// SPDX-License-Identifier: MIT
#include "ObjPieceThreadPool.h"

#include "ObjPieceLoad.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <thread>

struct CObjPieceHelpers::SJob {
    std::function<void()> task;
    unsigned wanted = 0;  // runs not yet taken by a thread
    unsigned running = 0; // runs taken and not yet ended
    std::condition_variable ended;
};

namespace {

thread_local unsigned t_threadNumber = 0;
std::atomic<unsigned> g_threadsNumbered(0);

// How long an idle thread beyond the machine's CPU count waits for work.
const std::chrono::seconds kExtraThreadIdle(2);

class CPool {
public:
    static CPool& get() {
        // Built on first use and never destroyed: its threads may still
        // wait on it while the process exits.
        static CPool* const pool = new CPool;
        return *pool;
    }

    void submit(CObjPieceHelpers::SJob& job, unsigned count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        job.wanted = count;
        m_queue.push_back(&job);
        m_wanted += count;
        // Threads for what the idle ones and those still starting cannot
        // take (a thread started for an earlier load that ended before the
        // thread ran is one of those); a thread that cannot be started
        // leaves its run to the caller.
        const unsigned ready = m_idle + m_starting;
        if (m_wanted > ready) {
            const unsigned missing = m_wanted - ready;
            unsigned started = 0;
            while (started < missing && startThread()) ++started;
            const unsigned dropped = std::min(missing - started, job.wanted);
            job.wanted -= dropped;
            m_wanted -= dropped;
            if (job.wanted == 0) m_queue.pop_back();
        }
        const unsigned wake = std::min(job.wanted, m_idle);
        lock.unlock();
        for (unsigned i = 0; i < wake; ++i) m_workReady.notify_one();
    }

    void finish(CObjPieceHelpers::SJob& job) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (job.wanted > 0) {
            m_wanted -= job.wanted;
            job.wanted = 0;
            for (auto at = m_queue.begin(); at != m_queue.end(); ++at)
                if (*at == &job) {
                    m_queue.erase(at);
                    break;
                }
        }
        job.ended.wait(lock, [&] { return job.running == 0; });
    }

private:
    CPool() : m_keptIdle(std::max(1u, std::thread::hardware_concurrency())) {
        ::pthread_atfork(&CPool::beforeFork, &CPool::afterForkInParent, &CPool::afterForkInChild);
    }

    // Called with m_mutex held.
    bool startThread() {
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) return false;
        ::pthread_attr_setstacksize(&attributes, OBJ_LOAD_THREAD_STACK);
        ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        const bool started = ::pthread_create(&thread, &attributes, &CPool::run, this) == 0;
        ::pthread_attr_destroy(&attributes);
        if (started) {
            ++m_threads;
            ++m_starting;
        }
        return started;
    }

    static void* run(void* self) {
        static_cast<CPool*>(self)->serve();
        return nullptr;
    }

    void serve() {
        t_threadNumber = ++g_threadsNumbered;
        std::unique_lock<std::mutex> lock(m_mutex);
        --m_starting;
        for (;;) {
            if (m_queue.empty()) {
                // A thread beyond the kept ones waits a while for the next
                // load of a burst, then ends.
                const bool kept = m_idle < m_keptIdle;
                bool timedOut = false;
                ++m_idle;
                if (kept)
                    m_workReady.wait(lock);
                else
                    timedOut = m_workReady.wait_for(lock, kExtraThreadIdle) == std::cv_status::timeout;
                --m_idle;
                if (timedOut && m_queue.empty()) break;
                continue;
            }
            CObjPieceHelpers::SJob& job = *m_queue.front();
            if (--job.wanted == 0) m_queue.pop_front();
            --m_wanted;
            ++job.running;
            lock.unlock();
            job.task();
            lock.lock();
            if (--job.running == 0) job.ended.notify_all();
        }
        --m_threads;
    }

    // The forking thread holds the lock across fork(), so the child finds
    // the pool in a state of its own: no threads, no jobs.
    static void beforeFork() { get().m_mutex.lock(); }
    static void afterForkInParent() { get().m_mutex.unlock(); }
    static void afterForkInChild() {
        CPool& pool = get();
        pool.m_queue.clear();
        pool.m_wanted = 0;
        pool.m_idle = 0;
        pool.m_starting = 0;
        // The parent's idle threads were waiting on the condition variable
        // at the fork; none of them exists here, and a signal would wait for
        // them for ever. The child starts with one that has no waiters (the
        // old one is dropped, not destroyed: destroying a condition variable
        // with waiters is undefined).
        new (&pool.m_workReady) std::condition_variable();
        pool.m_threads = 0;
        pool.m_mutex.unlock();
    }

    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::deque<CObjPieceHelpers::SJob*> m_queue; // jobs with runs not yet taken
    unsigned m_wanted = 0;                       // runs not yet taken, all jobs
    unsigned m_idle = 0;                         // threads waiting for a run
    unsigned m_starting = 0;                     // threads started that have not yet looked for work
    unsigned m_threads = 0;
    const unsigned m_keptIdle;
};

} // namespace

CObjPieceHelpers::CObjPieceHelpers(unsigned count, std::function<void()> task) : m_job(nullptr) {
    if (count == 0) return;
    try {
        m_job = new SJob;
        m_job->task = std::move(task);
        CPool::get().submit(*m_job, count);
    } catch (const std::bad_alloc&) {
        delete m_job;
        m_job = nullptr;
    }
}

bool CObjPieceHelpers::onPoolThread() { return t_threadNumber != 0; }

unsigned CObjPieceHelpers::threadNumber() { return t_threadNumber; }

CObjPieceHelpers::~CObjPieceHelpers() {
    if (m_job == nullptr) return;
    CPool::get().finish(*m_job);
    delete m_job;
}

unsigned threadsForSetting(unsigned setting) {
    if (setting != 0) return setting;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
        return static_cast<unsigned>(CPU_COUNT(&cpus));
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}
