// SPDX-License-Identifier: MIT
// ByteOrderMark.h - the UTF-8 byte-order mark that some editors write at the
// start of a text file. The OBJ reader skips it; the MTL grammar matches it
// itself.
#ifndef TESSALOOM_BYTEORDERMARK_H
#define TESSALOOM_BYTEORDERMARK_H

#include <cstddef>
#include <cstdint>
#include <cstring>

const std::size_t BYTE_ORDER_MARK_SIZE = 3;

// True when the size bytes at begin start with the mark.
inline bool beginsWithByteOrderMark(const char* begin, std::uint64_t size) {
    return size >= BYTE_ORDER_MARK_SIZE && std::memcmp(begin, "\xEF\xBB\xBF", BYTE_ORDER_MARK_SIZE) == 0;
}

#endif
