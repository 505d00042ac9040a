// SPDX-License-Identifier: MIT
// ObjPieceHeapReserve.h - space reserved on the calling thread's heap, in a
// few large steps, for the many small blocks a piece's reading allocates.
//
// A load allocates three small blocks a face, millions of them. glibc grows
// the heap of a thread's own arena (every thread's but the first) a single
// page at a time, each step a call that changes the process's address space
// and makes every other thread of the process wait, once for every page of
// face lists a thread reads (docs/performance.md has the count for the
// generated sphere).
//
// So the reserve is taken in blocks of 4 MiB, which grow the heap in a few
// steps (glibc would at first map blocks that large on their own: the .cpp
// says how that is avoided), and all but the last are handed back at once:
// they make one free block that the small blocks are then cut from, in order. The last one, kept
// while the reserve lives, keeps that free block from joining the heap's top,
// which glibc would otherwise hand back to the system at once (another call
// that makes every thread wait). When the reserve goes, what is left of it goes
// back to the system.
//
// Only a hint, never a change of what the allocator hands out: with another
// allocator the blocks are merely taken and handed back, and a block that
// cannot be had ends it.
#ifndef TESSALOOM_OBJPIECEHEAPRESERVE_H
#define TESSALOOM_OBJPIECEHEAPRESERVE_H

#include <cstddef>

class CObjPieceHeapReserve {
public:
    // The bytes of small blocks a face's three index lists take for a
    // triangle, as glibc counts them: three blocks of 32 bytes.
    static const std::size_t LIST_BYTES_PER_FACE = 96;

    // Reserves about bytes (and half as much again, for the other blocks cut
    // from it: a few larger polygons, small arrays), at most 1 GiB.
    explicit CObjPieceHeapReserve(std::size_t bytes);
    ~CObjPieceHeapReserve();

    CObjPieceHeapReserve(const CObjPieceHeapReserve&) = delete;
    CObjPieceHeapReserve& operator=(const CObjPieceHeapReserve&) = delete;

private:
    void* m_fence;
};

#endif
