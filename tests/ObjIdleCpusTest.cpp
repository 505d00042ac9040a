// SPDX-License-Identifier: MIT
// The threads of a load on "one per CPU" are those of the idle CPUs, and a
// load on a machine made busy gives the one-thread load all the same.
#include "ObjIdleCpus.h"
#include "ObjTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ObjIdleCpus, TheIdleCpusWithinTheAllowedAndAtLeastTwo) {
    struct SCase {
        unsigned allowed, online, runningOthers, expected;
    };
    const SCase cases[] = {
        {15, 15, 0, 15},                // a quiet machine: every CPU
        {15, 15, 6, 9},                 // six tasks of other work
        {15, 15, 14, 2},                // all busy but one: still two, the replay and a reader
        {15, 15, 40, 2},                // more work than CPUs
        {4, 15, 3, 4},                  // an affinity of four CPUs on a machine with idle ones
        {4, 15, 13, 2},  {1, 15, 0, 1}, // one allowed CPU reads on one thread
        {2, 2, 5, 2},    {0, 8, 0, 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(threadsOfIdleCpus(c.allowed, c.online, c.runningOthers), c.expected)
            << c.allowed << " allowed, " << c.online << " online, " << c.runningOthers << " running";
    // This machine, now: within the allowed and at least two of them.
    EXPECT_EQ(idleLoadThreads(1), 1u);
    const unsigned now = idleLoadThreads(64);
    EXPECT_GE(now, 2u);
    EXPECT_LE(now, 64u);
}

// Spinning threads on every CPU: the load on "one per CPU" starts fewer
// threads and still gives the one-thread mesh and log, file after file.
TEST(ObjIdleCpus, ALoadOnABusyMachineIsTheOneThreadLoad) {
    CTempDir dir;
    std::ostringstream text;
    for (int i = 0; i < 60000; ++i) text << "v " << i << " " << (i % 97) * 0.5 << " -" << i % 13 << "\n";
    text << "vt 0.5 0.25\nvn 0 0 1\nusemtl first\n";
    for (int i = 1; i + 2 <= 60000; ++i) {
        text << "f " << i << "/1/1 " << i + 1 << "/1/1 " << i + 2 << "/1/1\n";
        if (i % 20000 == 0) text << "usemtl next" << i << "\nf -1 -2 -3 -4\n";
    }
    const std::string path = dir.write("busy.obj", text.str());
    CObjMeshParser::setLoadThreads(1);
    const SObjLoad alone = loadObj(path);

    std::atomic<bool> stop(false);
    std::vector<std::thread> spinners;
    const unsigned cpus = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cpus; ++i)
        spinners.emplace_back([&stop] {
            volatile unsigned long spins = 0;
            while (!stop.load(std::memory_order_relaxed)) ++spins;
        });
    CObjMeshParser::setLoadThreads(0);
    for (int round = 0; round < 3; ++round) {
        const SObjLoad busy = loadObj(path);
        EXPECT_TRUE(sameLoads(alone, busy, "one thread", "busy machine"));
    }
    stop.store(true);
    for (std::thread& spinner : spinners) spinner.join();
    const SObjLoad quiet = loadObj(path);
    EXPECT_TRUE(sameLoads(alone, quiet, "one thread", "quiet machine"));
    CObjMeshParser::setLoadThreads(1);
}

} // namespace
