// SPDX-License-Identifier: MIT
#include "ObjIdleCpus.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

unsigned threadsOfIdleCpus(unsigned allowed, unsigned online, unsigned runningOthers) {
    if (allowed <= 1) return allowed;
    // Clamped at zero because the subtraction is unsigned: 10 other tasks on 8 CPUs would
    // otherwise wrap to a huge idle count.
    const unsigned idle = online > runningOthers ? online - runningOthers : 0;
    // With 8 allowed and 8 online, 3 other tasks give 5 threads, while 8 others leave 0 idle and
    // the floor raises that to 2.
    return std::max(2u, std::min(allowed, idle));
}

unsigned idleLoadThreads(unsigned allowed) {
    if (allowed <= 1) return allowed;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    FILE* const loadAverage = std::fopen("/proc/loadavg", "re");
    if (loadAverage == nullptr || online <= 0) {
        if (loadAverage != nullptr) std::fclose(loadAverage);
        return allowed;
    }
    double averages[3];
    unsigned running = 0;
    unsigned tasks = 0;
    const int read =
        std::fscanf(loadAverage, "%lf %lf %lf %u/%u", &averages[0], &averages[1], &averages[2], &running, &tasks);
    std::fclose(loadAverage);
    // A zero running count is turned away with partial reads, since running - 1 below would wrap.
    if (read != 5 || running == 0) return allowed;
    return threadsOfIdleCpus(allowed, static_cast<unsigned>(online), running - 1);
}
