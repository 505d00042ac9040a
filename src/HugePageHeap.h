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
//
// A huge page is not always the cheaper fault. One the kernel has at hand
// costs its zeroing, some tens of microseconds; one that a virtual machine's
// host must first fault in itself (free page reporting hands free 2 MiB
// blocks back to the host) takes milliseconds: 2 to 4 ms where this was
// measured, against 0.75 ms for the 512 small pages it replaces. So the part
// of the room the load is sure to fill (eight ninths of it) is faulted in at
// once, one huge page at a time, timed on the thread's processor clock; at
// the first page slower than SLOW_HUGE_PAGE_NANOSECONDS the rest of the room
// is advised against huge pages (MADV_NOHUGEPAGE), and what is left of the
// part sure to be filled is faulted in as small pages at once (a quarter
// cheaper than page by page as the blocks reach it).
#ifndef TESSALOOM_HUGEPAGEHEAP_H
#define TESSALOOM_HUGEPAGEHEAP_H

#include <cstddef>
#include <cstdint>

class CHugePageHeap {
public:
    // Advises about bytes of the calling thread's heap beyond what it holds
    // now; nothing under LEAST_ROOM, or where the system has no huge pages.
    // A huge page that takes slowNanoseconds or longer to fault in ends the
    // advice (the tests pass 0).
    explicit CHugePageHeap(std::size_t bytes, std::int64_t slowNanoseconds = SLOW_HUGE_PAGE_NANOSECONDS);
    // Puts the top pad back to glibc's default.
    ~CHugePageHeap();

    CHugePageHeap(const CHugePageHeap&) = delete;
    CHugePageHeap& operator=(const CHugePageHeap&) = delete;

    // The bytes advised (0: none), for the tests.
    std::size_t advised() const { return m_advised; }
    // Whether a huge page came too slowly, and the room after it was left
    // to small pages (advised() then ends with that page).
    bool gaveUp() const { return m_gaveUp; }

    static const std::size_t HUGE_PAGE_SIZE = std::size_t(2) << 20;
    // Smaller rooms are left alone: a huge page is resident whole once a
    // block in it is, up to 2 MiB beyond what the blocks fill, which on a
    // small load was more than its faults cost (a 3 MB file's lists took its
    // peak from 0.8 to over 1.0 of its limit).
    static const std::size_t LEAST_ROOM = 16 * HUGE_PAGE_SIZE;
    // Past this a huge page costs more than the small pages it replaces.
    static constexpr std::int64_t SLOW_HUGE_PAGE_NANOSECONDS = 1000000;

private:
    // Faults in [first, sure) one huge page at a time until one is slow,
    // then advises (that page, last) against huge pages.
    void faultInOrGiveUp(std::uintptr_t first, std::uintptr_t sure, std::uintptr_t last, std::int64_t slowNanoseconds);

    bool m_padRaised;
    std::size_t m_advised;
    bool m_gaveUp;
};

// For memory advised as huge pages (MADV_HUGEPAGE) that the calling thread
// is about to fill anyway, such as a load's arrays: the huge pages wholly
// inside [begin, begin + bytes) are faulted in now, one at a time, and from
// the first that comes slowly on, the rest is advised against huge pages,
// faulted in as small pages, and sets gaveUp. Where gaveUp is set already,
// all of it is so at once; memory not advised as huge comes in as small
// pages either way.
void faultInHugePagesWhileCheap(const void* begin, std::size_t bytes, bool& gaveUp,
                                std::int64_t slowNanoseconds = CHugePageHeap::SLOW_HUGE_PAGE_NANOSECONDS);

#endif
