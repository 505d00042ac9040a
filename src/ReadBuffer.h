// SPDX-License-Identifier: MIT
// ReadBuffer.h - memory for the blocks a load reads a file into, mapped on its
// own rather than taken from malloc.
//
// Freeing a large malloc block makes glibc raise the size from which it maps
// blocks of their own (its dynamic mmap threshold) to that block's size. After
// a load's 1 MiB read buffers were freed, arrays of up to 1 MiB came from the
// heap, and freeing one of them when the mesh went consolidated every small
// index-list block freed before it, work in proportion to the file (the
// figures are in docs/performance.md, "Read buffers of their own"). A mapping
// of its own leaves the process's allocator as the host had it. (Built with
// AddressSanitizer, the block comes from the heap after all, so that the
// sanitizer guards its ends.)
#ifndef TESSALOOM_READBUFFER_H
#define TESSALOOM_READBUFFER_H

#include <cstddef>

class CReadBuffer {
public:
    // At least size bytes (a size of 0 is taken as 1). Throws std::bad_alloc
    // when the memory cannot be had.
    explicit CReadBuffer(std::size_t size);
    ~CReadBuffer();

    CReadBuffer(const CReadBuffer&) = delete;
    CReadBuffer& operator=(const CReadBuffer&) = delete;

    char* get() const { return m_data; }
    std::size_t size() const { return m_size; }

    // Grows to at least size bytes, keeping the contents; the block may move.
    // Throws std::bad_alloc, leaving the buffer as it was, when it cannot.
    void grow(std::size_t size);

private:
    char* m_data;
    std::size_t m_size;
};

#endif
