// SPDX-License-Identifier: MIT
// FileWindow.h - a cursor's text source over a range of an open file: the
// OBJ reader's one-pass window and each piece of a load read in pieces.
#ifndef TESSALOOM_FILEWINDOW_H
#define TESSALOOM_FILEWINDOW_H

#include "InputFile.h"
#include "ReadBuffer.h"
#include "TextCursor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Feeds a cursor the bytes [begin, end) of a file, one block at a time
// through one reused buffer, so that a load holds a block of the file, not
// the file, and reads it from the cache. Each range it hands out ends just
// behind a line feed (or at end); a longer line grows the buffer.
class CFileWindow final : public CTextSource {
public:
    static const std::size_t BLOCK_SIZE = std::size_t(1) << 20;

    // Reads blockSize bytes at a time (a thread of a load read in pieces
    // takes smaller blocks, as many threads hold one each).
    CFileWindow(const CInputFile& file, std::uint64_t begin, std::uint64_t end, std::size_t blockSize = BLOCK_SIZE);
    // Reads through buffer, which the caller keeps from window to window
    // (a thread reading many pieces maps its buffer once); blocks are at
    // most blockSize bytes, and a long line grows buffer as it would grow
    // the window's own.
    CFileWindow(const CInputFile& file, std::uint64_t begin, std::uint64_t end, std::size_t blockSize,
                CReadBuffer& buffer);
    ~CFileWindow();

    CFileWindow(const CFileWindow&) = delete;
    CFileWindow& operator=(const CFileWindow&) = delete;

    // The cursor starts with an empty range at begin and fills on its first
    // read.
    CTextCursor cursor() {
        return CTextCursor(m_buffer.get(), m_buffer.get(), static_cast<std::int64_t>(m_begin), *this);
    }

    bool more(CTextCursor& cursor) override;

private:
    const CInputFile& m_file;
    std::uint64_t m_begin; // file offset of m_buffer[0]
    std::uint64_t m_next;  // file offset of the first byte not yet read
    const std::uint64_t m_end;
    const std::size_t m_blockSize;
    std::unique_ptr<CReadBuffer> m_ownBuffer; // unless the caller lent one
    CReadBuffer& m_buffer;
    std::size_t m_filled;    // bytes of m_buffer holding file data
    std::size_t m_handedOut; // bytes of m_buffer given to the cursor
};

#endif
