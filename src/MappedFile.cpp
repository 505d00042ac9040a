#include "MappedFile.h"

#include "Exception.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

CMappedFile::CMappedFile(const std::string& path, EAccess access) : m_data(nullptr), m_size(0) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. O_NOCTTY: a terminal device never becomes ours.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw CFileNotFoundException(path);

    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw CFileNotFoundException(path);
    }
    m_size = static_cast<std::uint64_t>(status.st_size);
    if (m_size == 0) {
        ::close(fd);
        return;
    }

    void* mapping = ::mmap(nullptr, static_cast<size_t>(m_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd); // the mapping stays valid without the descriptor
    if (mapping == MAP_FAILED) {
        m_size = 0;
        throw CFileNotFoundException(path);
    }
    if (access == Sequential) {
        // Advice values are not flags: one call each.
        ::madvise(mapping, static_cast<size_t>(m_size), MADV_SEQUENTIAL);
        ::madvise(mapping, static_cast<size_t>(m_size), MADV_WILLNEED);
    }
    m_data = static_cast<const char*>(mapping);
}

void CMappedFile::release(const char* begin, const char* end) const {
    if (m_data == nullptr || end <= begin) return;
    static const std::uint64_t pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t limit = m_size;
    auto offsetOf = [this, limit](const char* p) {
        if (p <= m_data) return std::uint64_t(0);
        const std::uint64_t offset = static_cast<std::uint64_t>(p - m_data);
        return offset < limit ? offset : limit;
    };
    // The mapping starts on a page boundary.
    const std::uint64_t first = offsetOf(begin) / pageSize * pageSize;
    const std::uint64_t last = offsetOf(end) / pageSize * pageSize;
    if (last > first) ::madvise(const_cast<char*>(m_data) + first, static_cast<size_t>(last - first), MADV_DONTNEED);
}

CMappedFile::~CMappedFile() {
    if (m_data != nullptr) ::munmap(const_cast<char*>(m_data), static_cast<size_t>(m_size));
}
