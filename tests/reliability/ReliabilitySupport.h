// SPDX-License-Identifier: MIT
// ReliabilitySupport.h - fixtures for the hostile-input, soak, big-file and
// corpus tests: image files made byte by byte, a fifo with queued bytes,
// memory and disk figures of this process and machine.
#ifndef TESSALOOM_TEST_RELIABILITYSUPPORT_H
#define TESSALOOM_TEST_RELIABILITYSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A valid 8-bit RGBA PNG of the given pixels (rows top first), stored
// uncompressed so that any cut lands in known data.
std::string pngBytes(int width, int height, const std::vector<unsigned char>& rgba);
// An opaque two-colour checkerboard PNG.
std::string checkerPng(int width, int height);
// A well-formed PNG header claiming the given size, followed by 64 bytes of
// image data and the end chunk.
std::string hugePngHeader(std::uint32_t width, std::uint32_t height);
// A 24-bit BMP header claiming the given size, followed by a few pixels.
std::string hugeBmpHeader(std::int32_t width, std::int32_t height);
// A 32 x 32 baseline JPEG (825 bytes; its scan data starts at byte 328).
std::string noiseJpeg();

// Resident set size of this process.
std::size_t residentBytes();
// Bytes the process holds from malloc, in every arena and in mapped blocks:
// what a leak adds to, while thread stacks, freshly touched pages and
// allocator fragmentation, which move the resident size, do not count.
std::size_t heapBytesInUse();
// Bytes an unprivileged writer may still use on the file system of directory.
std::uint64_t freeBytesAt(const std::string& directory);

// A named pipe holding bytes that nobody has read: a reader that opens it
// neither blocks nor meets end of input, and queuedBytes() shows whether
// anything was taken out.
class CFilledFifo {
public:
    CFilledFifo(const std::string& path, const std::string& bytes);
    ~CFilledFifo();
    CFilledFifo(const CFilledFifo&) = delete;
    CFilledFifo& operator=(const CFilledFifo&) = delete;

    const std::string& path() const { return m_path; }
    int queuedBytes() const;

private:
    std::string m_path;
    int m_fd;
};

#endif
