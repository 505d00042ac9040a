// SPDX-License-Identifier: MIT
#include "ReadBuffer.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

// Under AddressSanitizer the block comes from the sanitizer's allocator, which
// guards both its ends, so that a read past the buffer is still reported.
#if defined(__SANITIZE_ADDRESS__)
#define TESSALOOM_READBUFFER_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSALOOM_READBUFFER_FROM_HEAP 1
#endif
#endif

namespace {

// Memory comes from an anonymous private mapping, or from new[] in an AddressSanitizer build, and
// is freed by the matching call. The size is kept beside the pointer because munmap and mremap
// need the mapped length.
char* allocate(std::size_t size) {
#ifdef TESSALOOM_READBUFFER_FROM_HEAP
    return new char[size];
#else
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(data);
#endif
}

void release(char* data, std::size_t size) {
#ifdef TESSALOOM_READBUFFER_FROM_HEAP
    (void)size;
    delete[] data;
#else
    ::munmap(data, size);
#endif
}

} // namespace

// mmap refuses a length of 0, so an empty request becomes one byte.
CReadBuffer::CReadBuffer(std::size_t size) : m_data(nullptr), m_size(size > 0 ? size : 1) { m_data = allocate(m_size); }

CReadBuffer::~CReadBuffer() { release(m_data, m_size); }

void CReadBuffer::grow(std::size_t size) {
    if (size <= m_size) return;
#ifdef TESSALOOM_READBUFFER_FROM_HEAP
    char* data = allocate(size);
    std::memcpy(data, m_data, m_size);
    release(m_data, m_size);
#else
    // The kernel can move the pages without copying their bytes. On failure the old mapping stays,
    // and m_data and m_size still describe it because they are set only afterwards.
    void* moved = ::mremap(m_data, m_size, size, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    char* data = static_cast<char*>(moved);
#endif
    m_data = data;
    m_size = size;
}
