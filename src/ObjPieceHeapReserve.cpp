// SPDX-License-Identifier: MIT
#include "ObjPieceHeapReserve.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

const std::size_t CObjPieceHeapReserve::LIST_BYTES_PER_FACE;

namespace {

// Each block grows the heap in one step. Blocks of 120 KiB (below glibc's
// first threshold for mapping a block on its own) made one step each, some
// 3,000 a load on 15 threads; 4 MiB blocks make about 200.
const std::size_t kBlockSize = std::size_t(4) << 20;

// A reserve beyond this is left to the heap's own growth: the blocks are taken
// one by one, and a heap past a gigabyte grows rarely enough.
const std::size_t kMaxReserve = std::size_t(1) << 30;

// glibc maps a block of its own for any request from 128 KiB up, which
// reserves nothing on the heap, until a mapped block is freed: from then on
// it maps only what is larger than the largest such block freed so far (up
// to 32 MiB), and keeps up to twice that free at a heap's top. One block a
// little larger than a reserve's block, taken and freed once a process, is
// such a free, so that the reserve's blocks come from the heap. It is what
// glibc does of itself for any host that frees a 4 MiB buffer, and no
// setting of the allocator is changed; where a host has fixed the threshold
// (mallopt, MALLOC_MMAP_THRESHOLD_), the blocks stay mapped and are merely
// mapped and handed back.
void raiseMapThreshold() {
    static std::once_flag once;
    std::call_once(once, [] {
        // volatile: a compiler may drop a block that is freed unused
        void* volatile block = std::malloc(kBlockSize + (std::size_t(4) << 10));
        std::free(block);
    });
}

} // namespace

CObjPieceHeapReserve::CObjPieceHeapReserve(std::size_t bytes) : m_fence(nullptr) {
    const std::size_t wanted = bytes >= kMaxReserve / 3 * 2 ? kMaxReserve : bytes + bytes / 2;
    if (wanted == 0) return;
    raiseMapThreshold();
    std::vector<void*> blocks;
    try {
        blocks.reserve(wanted / kBlockSize + 2);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (std::size_t grown = 0; grown < wanted + kBlockSize; grown += kBlockSize) {
        void* block = std::malloc(kBlockSize);
        if (block == nullptr) break;
        blocks.push_back(block);
    }
    if (blocks.empty()) return;
    m_fence = blocks.back();
    blocks.pop_back();
    while (!blocks.empty()) {
        std::free(blocks.back());
        blocks.pop_back();
    }
}

CObjPieceHeapReserve::~CObjPieceHeapReserve() { std::free(m_fence); }
