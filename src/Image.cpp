// SPDX-License-Identifier: MIT
#include "Image.h"

#include "ImageDecoderLog.h"
#include "Exception.h"
#include "ImageGifDecoder.h"
#include "ImageHeader.h"
#include "ImageSource.h"
#include "ImageJpegDecoder.h"
#include "ImagePngDecoder.h"

#include "SdlFunctions.h"
#include "SdlImageFunctions.h"
#include "GifFunctions.h"
#include "JpegFunctions.h"
#include "PngFunctions.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const int CImage::MAX_SIDE;
const std::uint64_t CImage::DEFAULT_MEMORY_LIMIT;
const int CImage::DEFAULT_DECODE_SECONDS;

namespace {

std::atomic<std::uint64_t> g_memoryLimit(CImage::DEFAULT_MEMORY_LIMIT);
std::atomic<double> g_decodeTimeLimit(CImage::DEFAULT_DECODE_SECONDS);
std::atomic<std::uint64_t> g_fileSizeLimit(0);

// SDL 1.2 keeps one error text for the whole process: a call that may set it
// and the read of what it set are made under this lock, so that a decode on
// another thread cannot put its own text (another file's name) in between.
// Only SDL_image's BMP and TGA decoders, opening a path and the conversion's
// surface go through SDL's error text; the other decoders give their own.
std::mutex g_sdlErrorLock;

std::string sideText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels is larger than " +
           std::to_string(CImage::MAX_SIDE) + " pixels a side";
}

// Why an image of these sides is not decoded; empty when it may be.
std::string sizeRefusal(const std::string& path, std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        return path + ": image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is empty";
    if (width > CImage::MAX_SIDE || height > CImage::MAX_SIDE) return path + ": image of " + sideText(width, height);
    const std::uint64_t limit = CImage::getMemoryLimit();
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    if (limit > 0 && bytes > limit) {
        return path + ": image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
               std::to_string(bytes) + " bytes, more than the limit of " + std::to_string(limit) + " bytes";
    }
    return std::string();
}

class CFileCloser {
public:
    explicit CFileCloser(int fd) : m_fd(fd) {}
    ~CFileCloser() { ::close(m_fd); }
    CFileCloser(const CFileCloser&) = delete;
    CFileCloser& operator=(const CFileCloser&) = delete;

private:
    int m_fd;
};

// Opens what the path names without blocking (a FIFO would wait for a
// writer) and refuses what must not reach a decoder: anything but a regular
// file (a device or pipe could block or never end), and an empty file. The
// decoder then reads exactly the file that was checked, even if the path is
// replaced meanwhile. A path that cannot be opened is reported in SDL's own
// words, as SDL's file source gives them.
int openCheckedImage(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::unique_lock<std::mutex> lock(g_sdlErrorLock);
        SDL_RWops* probe = SDL_RWFromFile(path.c_str(), "rb");
        if (probe == nullptr) throw CImageLoadException(std::string(SDL_GetError()));
        lock.unlock();
        SDL_RWclose(probe); // it appeared meanwhile: not the file we looked at
        throw CImageLoadException(path + ": cannot be opened");
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw CImageLoadException(path + ": not a regular file");
    }
    if (status.st_size == 0) {
        ::close(fd);
        throw CImageLoadException(path + ": empty file");
    }
    const std::uint64_t limit = CImage::getFileSizeLimit();
    if (limit > 0 && static_cast<std::uint64_t>(status.st_size) > limit) {
        ::close(fd);
        throw CImageLoadException(path + ": file of " + std::to_string(static_cast<long long>(status.st_size)) +
                                  " bytes, more than the limit of " + std::to_string(limit) + " bytes");
    }
    return fd;
}

// Whether SDL can blit the surface into the RGBA layout: a decoder given a
// header with an odd depth (a BMP claiming 6 bits a pixel) can hand back a
// surface without palette that SDL's blitter then dereferences.
bool isConvertible(const SDL_Surface* surface) {
    const SDL_PixelFormat* format = surface->format;
    if (format == nullptr || surface->pixels == nullptr) return false;
    switch (format->BitsPerPixel) {
    case 8:
        return format->BytesPerPixel == 1 && format->palette != nullptr && format->palette->colors != nullptr &&
               format->palette->ncolors > 0;
    case 15:
    case 16: return format->BytesPerPixel == 2;
    case 24: return format->BytesPerPixel == 3;
    case 32: return format->BytesPerPixel == 4;
    default: return false;
    }
}

// Decodes with the decoder of the format the content showed.
SDL_Surface* decode(EImageFormat format, SImageDecoding& decoding, std::string& error) {
    switch (format) {
    case IMAGE_PNG: return decodePng(decoding, error);
    case IMAGE_JPEG: return decodeJpeg(decoding, error);
    case IMAGE_GIF: return decodeGif(decoding.source, decoding.memoryLimit, CImage::MAX_SIDE, error);
    case IMAGE_BMP:
    case IMAGE_TGA: break;
    case IMAGE_UNKNOWN: return nullptr;
    }
    SDL_RWops* rwops = decoding.source.rwops();
    if (rwops == nullptr) {
        error = "out of memory for the image source";
        return nullptr;
    }
    const std::lock_guard<std::mutex> lock(g_sdlErrorLock);
    SDL_Surface* surface = format == IMAGE_BMP ? IMG_LoadBMP_RW(rwops) : IMG_LoadTGA_RW(rwops);
    if (surface == nullptr) error = SDL_GetError();
    return surface;
}

// SDL_image's TGA decoder hands rows out in the order the file stores them,
// whatever the origin the file names: a file whose bottom row comes first
// (most TGA files) would come out upside down. False when the one row of
// room it needs cannot be had.
bool flipRows(SDL_Surface* surface) {
    if (surface->h < 2) return true;
    unsigned char* pixels = static_cast<unsigned char*>(surface->pixels);
    const std::size_t pitch = surface->pitch;
    std::unique_ptr<unsigned char[]> spare(new (std::nothrow) unsigned char[pitch]);
    if (!spare) return false;
    for (int top = 0, bottom = surface->h - 1; top < bottom; ++top, --bottom) {
        unsigned char* upper = pixels + pitch * std::size_t(top);
        unsigned char* lower = pixels + pitch * std::size_t(bottom);
        std::memcpy(spare.get(), upper, pitch);
        std::memcpy(upper, lower, pitch);
        std::memcpy(lower, spare.get(), pitch);
    }
    return true;
}

} // namespace

void CImage::setMemoryLimit(std::uint64_t bytes) { g_memoryLimit.store(bytes); }
std::uint64_t CImage::getMemoryLimit() { return g_memoryLimit.load(); }
void CImage::setFileSizeLimit(std::uint64_t bytes) { g_fileSizeLimit.store(bytes); }
std::uint64_t CImage::getFileSizeLimit() { return g_fileSizeLimit.load(); }
void CImage::setDecodeTimeLimit(double seconds) { g_decodeTimeLimit.store(seconds > 0.0 ? seconds : 0.0); }
double CImage::getDecodeTimeLimit() { return g_decodeTimeLimit.load(); }

namespace {

template <typename Table>
void bindImageLibrary(const Table& (*functions)()) {
    try {
        functions();
    } catch (const CImageLoadException&) {
        throw;
    } catch (const CException& error) {
        throw CImageLoadException(error.getMessage());
    }
}

} // namespace

CImage::CImage(const std::string& path) : m_pSurface(nullptr) {
    // The first image opens SDL, and the first of each format its decoder's
    // library (SDL_image for BMP and TGA): bound before any decoder runs, so
    // that a missing library fails this image as any other image failure
    // does, and never unwinds through a decoder.
    bindImageLibrary(sdlFunctions);
    const int fd = openCheckedImage(path);
    const CFileCloser closer(fd);
    const SImageHeader header = readImageHeader(fd);
    if (header.format == IMAGE_UNKNOWN) throw CImageLoadException(path + ": not a PNG, JPEG, BMP, TGA or GIF image");
    if (header.format == IMAGE_BMP || header.format == IMAGE_TGA) bindImageLibrary(sdlImageFunctions);
    if (header.format == IMAGE_PNG) bindImageLibrary(pngFunctions);
    if (header.format == IMAGE_JPEG) bindImageLibrary(jpegFunctions);
    if (header.format == IMAGE_GIF) bindImageLibrary(gifFunctions);
    if (header.sizeKnown) {
        const std::string refusal = sizeRefusal(path, header.width, header.height);
        if (!refusal.empty()) throw CImageLoadException(refusal);
    }

    // The deadline covers everything from here: the walk over a PNG's
    // chunks as much as the decoding.
    const double seconds = getDecodeTimeLimit();
    CImageSource source(fd, seconds);
    CImageDecoderLog log(path, imageFormatName(header.format));
    SImageDecoding decoding{
        source, log, [&path](std::int64_t width, std::int64_t height) { return sizeRefusal(path, width, height); },
        getMemoryLimit()};
    std::string error;
    if (header.format == IMAGE_PNG) {
        const std::string refusal = walkPngChunks(decoding);
        if (!refusal.empty()) throw CImageLoadException(path + ": " + refusal);
    }
    if (!source.expired()) m_pSurface = decode(header.format, decoding, error);
    if (source.expired()) {
        if (m_pSurface != nullptr) SDL_FreeSurface(m_pSurface);
        m_pSurface = nullptr;
        std::ostringstream text;
        text << path << ": decoding took longer than " << seconds << " seconds";
        throw CImageLoadException(text.str());
    }
    if (m_pSurface == nullptr) throw CImageLoadException(error);
    // A decoder that sized its surface from a header we could not read may
    // have wrapped the pitch or passed the limits; such a surface must not be
    // converted or kept.
    const std::int64_t rowBits = std::int64_t(m_pSurface->w) * m_pSurface->format->BitsPerPixel;
    std::string refusal = sizeRefusal(path, m_pSurface->w, m_pSurface->h);
    if (refusal.empty() && !isConvertible(m_pSurface))
        refusal = path + ": decoded into " + std::to_string(m_pSurface->format->BitsPerPixel) +
                  " bits a pixel, which cannot be converted";
    if (refusal.empty() && std::int64_t(m_pSurface->pitch) * 8 < rowBits)
        refusal = path + ": image of " + sideText(m_pSurface->w, m_pSurface->h);
    if (!refusal.empty()) {
        SDL_FreeSurface(m_pSurface);
        m_pSurface = nullptr;
        throw CImageLoadException(refusal);
    }
    if (header.format == IMAGE_TGA && header.bottomRowFirst && !flipRows(m_pSurface)) {
        SDL_FreeSurface(m_pSurface);
        m_pSurface = nullptr;
        throw CImageLoadException("Out of memory");
    }
    testInvariant();
}

CImage::~CImage() {
    SDL_FreeSurface(m_pSurface);
    m_pSurface = nullptr;
}

bool CImage::isTransparent() const {
    testInvariant();
    // The key's value, not the flag that it is in use: a key of pixel value
    // 0 counts as no key.
    const SDL_PixelFormat* format = m_pSurface->format;
    return format->Amask != 0 || format->colorkey != 0;
}

namespace {

// One pixel's raw value, for any depth SDL 1.2 surfaces come in (1, 2 and 4
// bits are packed most significant bit first, as SDL blits them).
Uint32 pixelValue(const SDL_Surface* surface, int x, int y) {
    const Uint8* row = static_cast<const Uint8*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch;
    switch (surface->format->BitsPerPixel) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 0x1u;
    case 2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 0x3u;
    case 4: return (row[x >> 1] >> (4 - 4 * (x & 1))) & 0xFu;
    case 8: return row[x];
    case 16: {
        Uint16 value;
        std::memcpy(&value, row + 2 * static_cast<std::size_t>(x), sizeof value);
        return value;
    }
    case 24: {
        const Uint8* p = row + 3 * static_cast<std::size_t>(x);
        return SDL_BYTEORDER == SDL_LIL_ENDIAN ? Uint32(p[0]) | (Uint32(p[1]) << 8) | (Uint32(p[2]) << 16)
                                               : (Uint32(p[0]) << 16) | (Uint32(p[1]) << 8) | Uint32(p[2]);
    }
    default: {
        Uint32 value;
        std::memcpy(&value, row + 4 * static_cast<std::size_t>(x), sizeof value);
        return value;
    }
    }
}

} // namespace

bool CImage::holdsTransparentPixel() const {
    testInvariant();
    const SDL_PixelFormat* format = m_pSurface->format;
    const Uint32 alphaMask = format->Amask;
    // A key is skipped by the conversion's blit only while it is in use.
    const bool keyed = (m_pSurface->flags & SDL_SRCCOLORKEY) != 0;
    if (alphaMask == 0 && !keyed) return false;
    if (SDL_MUSTLOCK(m_pSurface) && SDL_LockSurface(m_pSurface) != 0) return true; // cannot tell: keep the flag
    bool found = false;
    for (int y = 0; y < m_pSurface->h && !found; ++y) {
        for (int x = 0; x < m_pSurface->w; ++x) {
            const Uint32 value = pixelValue(m_pSurface, x, y);
            if ((alphaMask != 0 && (value & alphaMask) != alphaMask) || (keyed && value == format->colorkey)) {
                found = true;
                break;
            }
        }
    }
    if (SDL_MUSTLOCK(m_pSurface)) SDL_UnlockSurface(m_pSurface);
    return found;
}

void CImage::convertPixelFormat() {
    // Copy alpha values in the blit instead of blending with them.
    SDL_SetAlpha(m_pSurface, 0, 0);
    testInvariant();
    const SDL_PixelFormat* format = m_pSurface->format;
    if (format->BitsPerPixel == 32 && format->Rmask == 0x000000FF && format->Gmask == 0x0000FF00 &&
        format->Bmask == 0x00FF0000 && format->Amask == 0xFF000000 && (m_pSurface->flags & SDL_SRCCOLORKEY) == 0 &&
        m_pSurface->pitch == m_pSurface->w * 4 && m_pSurface->flags == 0)
        return;
    SDL_Surface* converted =
        SDL_CreateRGBSurface(0, m_pSurface->w, m_pSurface->h, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    // SDL's only reason here is memory (the sides were checked at loading);
    // its text is given in its words, not read back from its one error
    // buffer, which a decode on another thread may be writing.
    if (converted == nullptr) throw CImageLoadException("Out of memory");
    // Pixels equal to a colour key in use are skipped and keep the new
    // surface's zeroed contents: transparent black.
    SDL_UpperBlit(m_pSurface, nullptr, converted, nullptr);
    SDL_FreeSurface(m_pSurface);
    m_pSurface = converted;
}

void CImage::testInvariant() const { assert(NULL != m_pSurface); }

SDL_Surface* CImage::getSurface() const {
    testInvariant();
    return m_pSurface;
}
