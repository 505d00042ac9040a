// SPDX-License-Identifier: MIT
#include "ObjPieceHeapReserve.h"

#include <cstdlib>
#include <new>
#include <vector>

const std::size_t CObjPieceHeapReserve::LIST_BYTES_PER_FACE;

namespace {

// Each block stays below the size from which glibc maps a block on its own
// (128 KiB unless the host has changed it): a mapped block reserves nothing on the heap.
const std::size_t kBlockSize = std::size_t(120) << 10;

// A reserve beyond this is left to the heap's own growth: the blocks are taken
// one by one, and a heap past a gigabyte grows rarely enough.
const std::size_t kMaxReserve = std::size_t(1) << 30;

} // namespace

CObjPieceHeapReserve::CObjPieceHeapReserve(std::size_t bytes) : m_fence(nullptr) {
    const std::size_t wanted = bytes >= kMaxReserve / 3 * 2 ? kMaxReserve : bytes + bytes / 2;
    if (wanted == 0) return;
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
