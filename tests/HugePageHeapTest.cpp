// SPDX-License-Identifier: MIT
// The heap on huge pages: the small blocks cut after the advice lie in memory
// the kernel was asked to back with huge pages, on the main thread's heap and
// on another thread's; the room goes back to the system once they are freed;
// a load with the setting on leaves exactly what a load with it off leaves.
#include "HugePageHeap.h"
#include "ObjTestSupport.h"
#include "Sanitizer.h"
#include "Tessaloom.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Whether the kernel backs advised memory with huge pages at all, and the
// heap is glibc's (a sanitizer's allocator has a heap of its own).
bool hugePagesOffered() {
#ifdef TESSALOOM_UNDER_ASAN
    return false;
#endif
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(in, text);
    return text.find("[always]") != std::string::npos || text.find("[madvise]") != std::string::npos;
}

// The "VmFlags" line of the mapping in /proc/self/smaps that holds address.
std::string flagsOfMapping(const void* address) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = at >= begin && at < end;
            continue;
        }
        if (inside && line.compare(0, 8, "VmFlags:") == 0) return line;
    }
    return std::string();
}

bool advisedHuge(const void* address) { return flagsOfMapping(address).find(" hg") != std::string::npos; }
bool advisedAgainstHuge(const void* address) { return flagsOfMapping(address).find(" nh") != std::string::npos; }

struct SBlocksOnTheHeap {
    std::size_t advised = 0;
    bool gaveUp = false;
    bool firstAdvised = false;
    bool middleAdvised = false;
    bool lastAdvised = false;
    bool lastAdvisedAgainst = false;
};

// What a load does: the advice, then many small blocks, each written to,
// then the advice's end; the blocks are freed last.
const std::size_t kBlocks = 1500000; // 48 MB of 32-byte chunks

// Where the blocks are kept: made once, so that the runs of cutBlocks
// differ in nothing but the advice (a large block freed would move glibc's
// thresholds for mapping and trimming).
std::vector<int*>& blockStore() {
    static std::vector<int*> theStore(kBlocks);
    return theStore;
}

SBlocksOnTheHeap cutBlocks(std::size_t count,
                           std::int64_t slowNanoseconds = CHugePageHeap::SLOW_HUGE_PAGE_NANOSECONDS) {
    SBlocksOnTheHeap result;
    std::vector<int*>& blocks = blockStore();
    blocks.clear();
    {
        const CHugePageHeap heap(count * 32, slowNanoseconds);
        result.advised = heap.advised();
        result.gaveUp = heap.gaveUp();
        for (std::size_t i = 0; i < count; ++i) {
            int* block = static_cast<int*>(std::malloc(3 * sizeof(int)));
            block[0] = static_cast<int>(i);
            blocks.push_back(block);
        }
        // The first blocks may lie below the first whole huge page.
        result.firstAdvised = advisedHuge(blocks[count / 16]);
        result.middleAdvised = advisedHuge(blocks[count / 2]);
        result.lastAdvised = advisedHuge(blocks[count - 1]);
        result.lastAdvisedAgainst = advisedAgainstHuge(blocks[count - 1]);
    }
    for (int* block : blocks) std::free(block);
    return result;
}

} // namespace

TEST(HugePageHeap, SmallBlocksCutAfterTheAdviceLieInAdvisedMemoryOnEveryThreadsHeap) {
    if (!hugePagesOffered()) GTEST_SKIP() << "no transparent huge pages for advised memory here";
    // Small blocks are cut from free blocks first, wherever they lie; only
    // fresh room is advised (and needs it).
    const std::size_t freeBytes = mallinfo2().fordblks;
    if (freeBytes > (std::size_t(8) << 20))
        GTEST_SKIP() << "the heap holds " << freeBytes << " bytes of free blocks from earlier tests";
    struct SCase {
        const char* thread;
        bool ownThread;
    };
    const SCase cases[] = {{"the main thread", false}, {"a thread of its own", true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.thread);
        SBlocksOnTheHeap blocks;
        if (c.ownThread) {
            std::thread worker([&blocks] { blocks = cutBlocks(kBlocks); });
            worker.join();
        } else {
            blocks = cutBlocks(kBlocks);
        }
        // Where a huge page came slowly (a virtual machine whose host took
        // the memory back), the rest of the room is small pages.
        if (blocks.gaveUp) {
            EXPECT_TRUE(blocks.lastAdvisedAgainst);
            continue;
        }
        EXPECT_GE(blocks.advised, kBlocks * 16);
        EXPECT_TRUE(blocks.firstAdvised);
        EXPECT_TRUE(blocks.middleAdvised);
        EXPECT_TRUE(blocks.lastAdvised);
    }
}

TEST(HugePageHeap, AHugePageThatComesSlowlyLeavesTheRestToSmallPages) {
    if (!hugePagesOffered()) GTEST_SKIP() << "no transparent huge pages for advised memory here";
    const std::size_t freeBytes = mallinfo2().fordblks;
    if (freeBytes > (std::size_t(8) << 20))
        GTEST_SKIP() << "the heap holds " << freeBytes << " bytes of free blocks from earlier tests";
    // Every page is slow when no time at all is fast enough: the first one
    // stays huge, and the room after it, where the later blocks lie, is
    // advised against huge pages.
    const SBlocksOnTheHeap blocks = cutBlocks(kBlocks, 0);
    EXPECT_TRUE(blocks.gaveUp);
    EXPECT_EQ(blocks.advised, CHugePageHeap::HUGE_PAGE_SIZE);
    EXPECT_FALSE(blocks.middleAdvised);
    EXPECT_FALSE(blocks.lastAdvised);
    EXPECT_TRUE(blocks.lastAdvisedAgainst);
}

// Memory a load fills anyway (its arrays): faulted in at once while huge
// pages come quickly, and from the first slow one on left to small pages.
TEST(HugePageHeap, ArraysAreFaultedInUntilAHugePageComesSlowly) {
    if (!hugePagesOffered()) GTEST_SKIP() << "no transparent huge pages for advised memory here";
    const std::size_t page = CHugePageHeap::HUGE_PAGE_SIZE;
    const std::size_t pages = 4;
    struct SCase {
        const char* name;
        std::int64_t slowNanoseconds;
        bool gaveUpBefore;
        bool gaveUp;    // what the call leaves
        bool firstHuge; // the first page's advice
        bool lastHuge;  // the last page's
        bool resident;  // the pages faulted in
    };
    const SCase cases[] = {
        {"every page quick enough", INT64_MAX, false, false, true, true, true},
        {"every page too slow", 0, false, true, true, false, true},
        {"given up before", INT64_MAX, true, true, false, false, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An array as the arrays are reserved: larger than its whole huge
        // pages, advised as huge.
        void* const mapped =
            ::mmap(nullptr, (pages + 1) * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        char* const first =
            reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(mapped) + page - 1) & ~(page - 1));
        ASSERT_EQ(::madvise(first, pages * page, MADV_HUGEPAGE), 0);
        bool gaveUp = c.gaveUpBefore;
        faultInHugePagesWhileCheap(first - 100, pages * page + 200, gaveUp, c.slowNanoseconds);
        EXPECT_EQ(gaveUp, c.gaveUp);
        EXPECT_EQ(advisedHuge(first), c.firstHuge);
        EXPECT_EQ(advisedHuge(first + (pages - 1) * page), c.lastHuge);
        EXPECT_EQ(advisedAgainstHuge(first + (pages - 1) * page), !c.lastHuge);
        // Faulted in, huge or small.
        unsigned char resident[2] = {0, 0};
        ASSERT_EQ(::mincore(first, 4096, &resident[0]), 0);
        ASSERT_EQ(::mincore(first + (pages - 1) * page, 4096, &resident[1]), 0);
        EXPECT_EQ((resident[0] & 1) != 0, c.resident);
        EXPECT_EQ((resident[1] & 1) != 0, c.resident);
        // What the memory held is left as it was: fresh memory reads as zeros.
        EXPECT_EQ(first[page / 2], 0);
        ::munmap(mapped, (pages + 1) * page);
    }
}

TEST(HugePageHeap, AfterTheAdviceTheHeapGrowsInItsUsualSteps) {
#ifdef TESSALOOM_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
    // The top pad is raised only while the advice lives: afterwards the
    // main heap grows (and is trimmed) by glibc's default steps, not by the
    // room of the last load.
    std::vector<void*> taken;
    { const CHugePageHeap heap(std::size_t(64) << 20); }
    // A trim of the room (the heap's end moving down) is what should happen;
    // the step that counts is the first growth.
    const char* before = static_cast<const char*>(::sbrk(0));
    std::uintptr_t growth = 0;
    while (growth == 0 && taken.size() < 1000000) {
        taken.push_back(std::malloc(1000));
        const char* const now = static_cast<const char*>(::sbrk(0));
        if (now < before)
            before = now;
        else
            growth = static_cast<std::uintptr_t>(now - before);
    }
    for (void* block : taken) std::free(block);
    EXPECT_LT(growth, std::uintptr_t(4) << 20);
}

TEST(HugePageHeap, TooLittleToFillAFewHugePagesIsLeftAlone) {
    for (const std::size_t bytes :
         {CHugePageHeap::HUGE_PAGE_SIZE - 1, CHugePageHeap::HUGE_PAGE_SIZE * 3, CHugePageHeap::LEAST_ROOM - 1}) {
        const CHugePageHeap heap(bytes);
        EXPECT_EQ(heap.advised(), 0u) << bytes;
    }
}

TEST(HugePageHeap, ALoadWithTheSettingOnLeavesWhatALoadWithItOffLeaves) {
    // Enough faces for the lists to fill more than the least room advised
    // (about 35 MB of them), in every corner form, with a longer polygon
    // among them.
    std::ostringstream text;
    const int rows = 430;
    static_assert(2 * (rows - 1) * (rows - 1) * 96 > CHugePageHeap::LEAST_ROOM, "the lists fill the least room");
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < rows; ++x) text << "v " << x << ' ' << y << " 0." << (x * y) % 997 << '\n';
    text << "vt 0.5 0.25\nvn 0 0 1\n";
    for (int y = 0; y + 1 < rows; ++y)
        for (int x = 0; x + 1 < rows; ++x) {
            const int a = y * rows + x + 1;
            text << "f " << a << '/' << 1 << '/' << 1 << ' ' << a + 1 << "//1 " << a + rows << '\n';
            text << "f " << a + 1 << ' ' << a + rows + 1 << "/1 " << a + rows << '\n';
        }
    text << "f 1 2 3 4 5 6 7\n";
    CTempDir dir;
    const std::string path = dir.write("grid.obj", text.str());

    const int initial = tessaloomSetHugePageHeap(0);
    const SObjLoad off = loadObj(path);
    EXPECT_EQ(tessaloomSetHugePageHeap(1), 0);
    EXPECT_TRUE(CObjMeshParser::getHugePageHeap());
    const SObjLoad on = loadObj(path);
    EXPECT_EQ(tessaloomSetHugePageHeap(initial), 1);
    EXPECT_EQ(on.mesh->m_faces.size(), static_cast<std::size_t>(2 * (rows - 1) * (rows - 1) + 1));
    EXPECT_TRUE(sameLoads(off, on, "off", "on"));
}

// Run by CTest with TESSALOOM_HUGE_PAGES set and the setting it must give in
// TESSALOOM_EXPECTED_HUGE_PAGES.
TEST(HugePageHeap, TheEnvironmentSetsTheDefault) {
    const char* expected = std::getenv("TESSALOOM_EXPECTED_HUGE_PAGES");
    if (expected == nullptr) GTEST_SKIP() << "TESSALOOM_EXPECTED_HUGE_PAGES is not set";
    EXPECT_EQ(CObjMeshParser::getHugePageHeap(), std::string(expected) == "1")
        << "TESSALOOM_HUGE_PAGES=" << std::getenv("TESSALOOM_HUGE_PAGES");
}
