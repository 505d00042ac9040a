#include "Image.h"

#include "Exception.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const int CImage::MAX_SIDE;

namespace {

// The sides that an image file's header claims, read before the decoder
// sizes its surface from them. SDL 1.2 keeps a surface's pitch in 16 bits,
// so a decoder given a wide enough image wraps the pitch and writes past the
// pixels it allocated; the header tells us cheaply for the common formats.
struct SClaimedSize {
    bool known;
    std::int64_t width;
    std::int64_t height;
};

class CHeaderReader {
public:
    explicit CHeaderReader(int fd) : m_fd(fd) {}

    // Reads count bytes at offset; false when the file is shorter.
    bool read(std::int64_t offset, unsigned char* bytes, size_t count) const {
        size_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(m_fd, bytes + done, count - done, static_cast<off_t>(offset + done));
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int m_fd;
};

std::int64_t bigEndian16(const unsigned char* p) { return (std::int64_t(p[0]) << 8) | p[1]; }
std::int64_t bigEndian32(const unsigned char* p) {
    return (std::int64_t(p[0]) << 24) | (std::int64_t(p[1]) << 16) | (std::int64_t(p[2]) << 8) | p[3];
}
std::int64_t littleEndian16(const unsigned char* p) { return (std::int64_t(p[1]) << 8) | p[0]; }
std::int64_t littleEndianSigned32(const unsigned char* p) {
    const std::uint32_t value = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                                (std::uint32_t(p[3]) << 24);
    return static_cast<std::int32_t>(value);
}

bool isJpegFrameMarker(unsigned char marker) {
    // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

SClaimedSize jpegSize(const CHeaderReader& reader) {
    const SClaimedSize unknown = {false, 0, 0};
    std::int64_t offset = 2;
    // Walking the segment lengths up to the frame header reads a few bytes a
    // segment; a file that never gets there is left to the decoder.
    for (int segment = 0; segment < 256; ++segment) {
        unsigned char head[4];
        if (!reader.read(offset, head, 2) || head[0] != 0xFF) return unknown;
        const unsigned char marker = head[1];
        if (marker == 0xFF) { // fill byte
            ++offset;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length
            offset += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return unknown; // image data before any frame
        if (!reader.read(offset + 2, head + 2, 2)) return unknown;
        const std::int64_t length = bigEndian16(head + 2);
        if (length < 2) return unknown;
        if (isJpegFrameMarker(marker)) {
            unsigned char frame[5];
            if (!reader.read(offset + 4, frame, sizeof frame)) return unknown;
            const SClaimedSize size = {true, bigEndian16(frame + 3), bigEndian16(frame + 1)};
            return size;
        }
        offset += 2 + length;
    }
    return unknown;
}

SClaimedSize claimedSize(const CHeaderReader& reader) {
    SClaimedSize size = {false, 0, 0};
    unsigned char head[26];
    if (!reader.read(0, head, 2)) return size;
    if (head[0] == 0xFF && head[1] == 0xD8) return jpegSize(reader);
    if (!reader.read(0, head, sizeof head)) return size;

    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::equal(pngSignature, pngSignature + 8, head) && std::equal(head + 12, head + 16, "IHDR")) {
        size.known = true;
        size.width = bigEndian32(head + 16);
        size.height = bigEndian32(head + 20);
    } else if (head[0] == 'G' && head[1] == 'I' && head[2] == 'F' && head[3] == '8') {
        size.known = true;
        size.width = littleEndian16(head + 6);
        size.height = littleEndian16(head + 8);
    } else if (head[0] == 'B' && head[1] == 'M') {
        const std::int64_t infoSize = littleEndianSigned32(head + 14);
        size.known = true;
        if (infoSize == 12) { // OS/2 core header: 16-bit sides
            size.width = littleEndian16(head + 18);
            size.height = littleEndian16(head + 20);
        } else { // height is negative for top-down rows
            size.width = std::llabs(littleEndianSigned32(head + 18));
            size.height = std::llabs(littleEndianSigned32(head + 22));
        }
    }
    return size;
}

std::string sideText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels is larger than " +
           std::to_string(CImage::MAX_SIDE) + " pixels a side";
}

// Refuses what must not reach the decoder: a path that names a device, pipe
// or directory (reading it could block or never end) and an image whose
// header claims sides too large. Returns the checked file, open, so that the
// decoder reads exactly what was checked even if the path is replaced
// meanwhile; -1 for a path that cannot be opened, which is left to IMG_Load
// so that a missing file is reported in SDL's own words.
int openCheckedImage(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw CImageLoadException(path + ": not a regular file");
    }
    const SClaimedSize size = claimedSize(CHeaderReader(fd));
    if (size.known && (size.width > CImage::MAX_SIDE || size.height > CImage::MAX_SIDE)) {
        ::close(fd);
        throw CImageLoadException(path + ": image of " + sideText(size.width, size.height));
    }
    return fd;
}

// IMG_Load on an already opened file: the decoder is chosen by the file
// name's extension as IMG_Load chooses it, then by the content.
SDL_Surface* loadOpenedImage(int fd, const std::string& path) {
    FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        return IMG_Load(path.c_str());
    }
    SDL_RWops* source = SDL_RWFromFP(file, 1);
    if (source == nullptr) {
        std::fclose(file);
        return nullptr;
    }
    std::string extension;
    const std::string::size_type dot = path.rfind('.');
    if (dot != std::string::npos) extension = path.substr(dot + 1);
    return IMG_LoadTyped_RW(source, 1, extension.empty() ? nullptr : &extension[0]);
}

} // namespace

CImage::CImage(const std::string& path) : m_pSurface(nullptr) {
    const int fd = openCheckedImage(path);
    m_pSurface = fd < 0 ? IMG_Load(path.c_str()) : loadOpenedImage(fd, path);
    if (m_pSurface == nullptr) throw CImageLoadException(std::string(SDL_GetError()));
    // A decoder that sized its surface from a header we could not read may
    // still have wrapped the pitch; such a surface must not be converted.
    const std::int64_t rowBits = std::int64_t(m_pSurface->w) * m_pSurface->format->BitsPerPixel;
    if (m_pSurface->w > MAX_SIDE || m_pSurface->h > MAX_SIDE || std::int64_t(m_pSurface->pitch) * 8 < rowBits) {
        const std::string text = path + ": image of " + sideText(m_pSurface->w, m_pSurface->h);
        SDL_FreeSurface(m_pSurface);
        m_pSurface = nullptr;
        throw CImageLoadException(text);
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
    SDL_Surface* converted = SDL_CreateRGBSurface(0, m_pSurface->w, m_pSurface->h, 32, 0x000000FF, 0x0000FF00,
                                                  0x00FF0000, 0xFF000000);
    if (converted == nullptr) throw CImageLoadException(std::string(SDL_GetError()));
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
