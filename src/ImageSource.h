// SPDX-License-Identifier: MIT
// ImageSource.h - the bytes of one open image file as the decoders read them,
// with a deadline.
//
// Decoders read through this source only. Once the deadline has passed every
// read returns nothing, which ends any decoder that still needs input (PNG,
// BMP, TGA and GIF stop with an error, JPEG fills the rest and finishes), and
// expired() tells the caller to refuse whatever came out. Decoders that can
// spend long on little input (a JPEG of thousands of tiny scans, a PNG of
// many rows from a few bytes) also ask pastDeadline() as they go. The file is
// read in blocks of kBlockSize, whatever size the decoder asks for.
#ifndef TESSALOOM_IMAGESOURCE_H
#define TESSALOOM_IMAGESOURCE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

struct SDL_RWops;

class CImageSource {
public:
    // Reads fd (which stays the caller's) from its start up to the size it has
    // now. A seconds value of 0 or less sets no deadline.
    CImageSource(int fd, double seconds);
    ~CImageSource();
    CImageSource(const CImageSource&) = delete;
    CImageSource& operator=(const CImageSource&) = delete;

    // Copies up to count bytes from the current position; returns how many
    // (0 at the end of the file, after a read error, or past the deadline).
    std::size_t read(void* bytes, std::size_t count);

    // Moves the position to an offset from the start (past the end, reads
    // return nothing).
    void seek(std::int64_t position) { m_position = position < 0 ? 0 : position; }
    std::int64_t position() const { return m_position; }
    std::int64_t size() const { return m_fileSize; }

    // SDL's view of the same source, for SDL_image's decoders; owned here.
    SDL_RWops* rwops();

    // Whether the deadline has passed (asks the clock, once it has not yet).
    bool pastDeadline();
    bool expired() const { return m_expired; }

private:
    static int seekRw(SDL_RWops* context, int offset, int whence);
    static int readRw(SDL_RWops* context, void* bytes, int size, int count);
    static int writeRw(SDL_RWops* context, const void* bytes, int size, int count);
    static int closeRw(SDL_RWops* context);

    bool fill();

    static constexpr std::size_t kBlockSize = 64 * 1024;

    int m_fd;
    std::int64_t m_fileSize; // at construction; reads stop there
    bool m_hasDeadline;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_expired;
    std::int64_t m_position;   // of the next byte handed out
    std::int64_t m_blockStart; // file offset of m_block[0]
    std::unique_ptr<unsigned char[]> m_block;
    std::size_t m_blockSize; // bytes of m_block that hold the file
    SDL_RWops* m_pRwops;
};

#endif
