// SPDX-License-Identifier: MIT
#include "ImageSource.h"

#include "SdlFunctions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

CImageSource::CImageSource(int fd, double seconds)
    : m_fd(fd), m_fileSize(0), m_hasDeadline(seconds > 0.0), m_expired(false), m_position(0), m_blockStart(0),
      m_block(new unsigned char[kBlockSize]), m_blockSize(0), m_pRwops(nullptr) {
    struct stat status;
    if (::fstat(fd, &status) == 0) m_fileSize = status.st_size;
    if (m_hasDeadline) {
        // Beyond what a steady clock can add, a deadline is as good as none.
        const double capped = std::min(seconds, 1.0e9);
        m_deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(capped));
    }
}

CImageSource::~CImageSource() {
    if (m_pRwops != nullptr) SDL_FreeRW(m_pRwops);
}

bool CImageSource::pastDeadline() {
    if (!m_expired && m_hasDeadline && std::chrono::steady_clock::now() >= m_deadline) m_expired = true;
    return m_expired;
}

// Makes m_block hold the bytes from m_position on; false at the end or on
// an error. Decoders that ignore a failed read and read on (one call a
// pixel) cost nothing more past the end: nothing is read there.
bool CImageSource::fill() {
    m_blockStart = m_position;
    m_blockSize = 0;
    if (m_position >= m_fileSize) return false;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(kBlockSize, m_fileSize - m_position));
    ssize_t got;
    do {
        got = ::pread(m_fd, m_block.get(), wanted, static_cast<off_t>(m_position));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        m_fileSize = m_position; // shorter than it was: ends here
        return false;
    }
    m_blockSize = static_cast<std::size_t>(got);
    return true;
}

std::size_t CImageSource::read(void* bytes, std::size_t count) {
    std::size_t done = 0;
    unsigned char* out = static_cast<unsigned char*>(bytes);
    while (done < count) {
        if (pastDeadline()) break;
        const std::int64_t inBlock = m_position - m_blockStart;
        if (inBlock < 0 || inBlock >= static_cast<std::int64_t>(m_blockSize)) {
            if (!fill()) break;
            continue;
        }
        const std::size_t available = m_blockSize - static_cast<std::size_t>(inBlock);
        const std::size_t take = std::min(available, count - done);
        std::memcpy(out + done, m_block.get() + inBlock, take);
        done += take;
        m_position += static_cast<std::int64_t>(take);
    }
    return done;
}

SDL_RWops* CImageSource::rwops() {
    if (m_pRwops == nullptr) {
        m_pRwops = SDL_AllocRW();
        if (m_pRwops == nullptr) return nullptr;
        m_pRwops->seek = seekRw;
        m_pRwops->read = readRw;
        m_pRwops->write = writeRw;
        m_pRwops->close = closeRw;
        m_pRwops->hidden.unknown.data1 = this;
    }
    return m_pRwops;
}

int CImageSource::seekRw(SDL_RWops* context, int offset, int whence) {
    CImageSource* source = static_cast<CImageSource*>(context->hidden.unknown.data1);
    std::int64_t base = 0;
    if (whence == RW_SEEK_CUR) {
        base = source->m_position;
    } else if (whence == RW_SEEK_END) {
        base = source->m_fileSize;
    } else if (whence != RW_SEEK_SET) {
        return -1;
    }
    const std::int64_t target = base + offset;
    // SDL's positions are ints: a file past 2 GiB is no image of ours.
    if (target < 0 || target > 0x7FFFFFFF) {
        SDL_SetError("seek outside the image file");
        return -1;
    }
    source->m_position = target;
    return static_cast<int>(target);
}

int CImageSource::readRw(SDL_RWops* context, void* bytes, int size, int count) {
    CImageSource* source = static_cast<CImageSource*>(context->hidden.unknown.data1);
    if (size <= 0 || count <= 0) return 0;
    // Whole objects only, as SDL's own sources hand them out, and all of
    // them when the file has them: SDL_image's BMP reader takes a short read
    // of a row for a broken file.
    const std::size_t objects = static_cast<std::size_t>(count);
    const std::int64_t start = source->m_position;
    const std::size_t got = source->read(bytes, objects * static_cast<std::size_t>(size));
    const std::size_t whole = got / static_cast<std::size_t>(size);
    source->m_position = start + static_cast<std::int64_t>(whole * static_cast<std::size_t>(size));
    return static_cast<int>(whole);
}

int CImageSource::writeRw(SDL_RWops*, const void*, int, int) {
    SDL_SetError("image sources are read-only");
    return -1;
}

// The decoders are never asked to close the source; it dies with its owner.
int CImageSource::closeRw(SDL_RWops*) { return 0; }
