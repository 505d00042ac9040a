// SPDX-License-Identifier: MIT
#include "FileWindow.h"

#include <cstring>

namespace {

// The first block: the whole range (and one byte) when it is shorter.
std::size_t firstBlockSize(std::uint64_t begin, std::uint64_t end, std::size_t blockSize) {
    const std::uint64_t length = end > begin ? end - begin : 0;
    return length < blockSize ? static_cast<std::size_t>(length) + 1 : blockSize;
}

} // namespace

CFileWindow::CFileWindow(const CInputFile& file, std::uint64_t begin, std::uint64_t end, std::size_t blockSize)
    : m_file(file), m_begin(begin), m_next(begin), m_end(end), m_blockSize(blockSize > 2 ? blockSize : 2),
      m_ownBuffer(new CReadBuffer(firstBlockSize(begin, end, blockSize > 2 ? blockSize : 2))), m_buffer(*m_ownBuffer),
      m_filled(0), m_handedOut(0) {}

CFileWindow::CFileWindow(const CInputFile& file, std::uint64_t begin, std::uint64_t end, std::size_t blockSize,
                         CReadBuffer& buffer)
    : m_file(file), m_begin(begin), m_next(begin), m_end(end), m_blockSize(blockSize > 2 ? blockSize : 2),
      m_buffer(buffer), m_filled(0), m_handedOut(0) {}

CFileWindow::~CFileWindow() = default;

bool CFileWindow::more(CTextCursor& cursor) {
    // Everything handed out is read; the part line behind it moves to the
    // front.
    const std::size_t kept = m_filled - m_handedOut;
    if (kept > 0) std::memmove(m_buffer.get(), m_buffer.get() + m_handedOut, kept);
    m_begin += m_handedOut;
    m_filled = kept;
    m_handedOut = 0;

    for (;;) {
        if (m_next >= m_end) {
            if (m_filled == 0) return false;
            m_handedOut = m_filled; // the end of the range ends the last line
            break;
        }
        const std::uint64_t left = m_end - m_next;
        const std::size_t wanted = left < m_blockSize / 2 ? static_cast<std::size_t>(left) : m_blockSize / 2;
        const std::size_t capacity = m_buffer.size();
        if (capacity - m_filled < wanted) {
            // A line longer than the room left: the buffer grows to hold it.
            m_buffer.grow(capacity * 2 > m_filled + m_blockSize ? capacity * 2 : m_filled + m_blockSize);
        }
        const std::size_t room = m_buffer.size() - m_filled;
        const std::size_t length = left < room ? static_cast<std::size_t>(left) : room;
        char* const fresh = m_buffer.get() + m_filled;
        m_file.readAt(m_next, fresh, length);
        m_next += length;
        m_filled += length;
        const void* lineFeed = ::memrchr(fresh, '\n', length);
        if (lineFeed != nullptr) {
            m_handedOut = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - m_buffer.get()) + 1;
            if (m_next >= m_end) m_handedOut = m_filled;
            break;
        }
    }
    cursor.setRange(m_buffer.get(), m_buffer.get() + m_handedOut, static_cast<std::int64_t>(m_begin));
    return true;
}
