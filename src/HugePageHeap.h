// SPDX-License-Identifier: MIT
// HugePageHeap.h - the calling thread's heap on huge pages, for the stretch
// of a load that fills it with small blocks.
//
// A load allocates three small blocks a face, millions of them, cut one after
// another from the top of the calling thread's heap. On 4 KiB pages every
// 128th face's lists fault in a fresh page: 25,000 faults for a million
// triangles, a quarter of a one-thread load's time. With the heap's fresh
// pages advised as huge (MADV_HUGEPAGE), one fault maps 2 MiB.
//
// glibc does this itself with the tunable glibc.malloc.hugetlb=1, but only
// when it is in GLIBC_TUNABLES at start-up, for the whole process. Here it
// is done for a load, opt-in (CObjMeshParser::setHugePageHeap): the heap is
// grown at once by the room the load's small blocks will take (the top pad,
// M_TOP_PAD, raised while the load runs), before they touch it, and that
// fresh room, which glibc maps but does not touch, is advised. It takes effect
// where the kernel offers transparent huge pages for advised memory
// ("madvise" or "always" in /sys/kernel/mm/transparent_hugepage/enabled) and
// changes nothing else: what the allocator hands out is the same, and the
// room not used goes back to the system as it would.
//
// The cost is memory held in 2 MiB steps: the last huge page of the room
// is resident once a block in it is, and the room stays mapped until the
// heap's top is freed (at the latest when the load's blocks are).
#ifndef TESSALOOM_HUGEPAGEHEAP_H
#define TESSALOOM_HUGEPAGEHEAP_H

#include <cstddef>

class CHugePageHeap {
public:
    // Advises about bytes of the calling thread's heap beyond what it holds
    // now; nothing under HUGE_PAGE_SIZE, or where the system has no huge pages.
    explicit CHugePageHeap(std::size_t bytes);
    // Puts the top pad back to glibc's default.
    ~CHugePageHeap();

    CHugePageHeap(const CHugePageHeap&) = delete;
    CHugePageHeap& operator=(const CHugePageHeap&) = delete;

    // The bytes advised (0: none), for the tests.
    std::size_t advised() const { return m_advised; }

    static const std::size_t HUGE_PAGE_SIZE = std::size_t(2) << 20;

private:
    bool m_padRaised;
    std::size_t m_advised;
};

#endif
