// SPDX-License-Identifier: MIT
#include "InputFile.h"

#include "Exception.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CInputFile::CInputFile(const std::string& path) : m_path(path), m_fd(-1), m_size(0) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. O_NOCTTY: a terminal device never becomes ours.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) throw CFileNotFoundException(path);
    struct stat status;
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(m_fd);
        throw CFileNotFoundException(path);
    }
    m_size = static_cast<std::uint64_t>(status.st_size);
    // Read from start to end: ask for a wide read-ahead.
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

CInputFile::~CInputFile() { ::close(m_fd); }

void CInputFile::readAt(std::uint64_t offset, char* buffer, std::size_t length) const {
    while (length > 0) {
        const ssize_t got = ::pread(m_fd, buffer, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // 0: the file ends before the size it had; < 0: the data is gone
        // (EIO) or was never there.
        if (got <= 0) throw CFileChangedException(m_path);
        buffer += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
}

std::string CInputFile::readAll() const {
    std::string text(static_cast<std::size_t>(m_size), '\0');
    if (m_size > 0) readAt(0, &text[0], text.size());
    return text;
}
