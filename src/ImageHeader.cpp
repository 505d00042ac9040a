// SPDX-License-Identifier: MIT
#include "ImageHeader.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include <sys/types.h>
#include <unistd.h>

namespace {

class CHeaderReader {
public:
    explicit CHeaderReader(int fd) : m_fd(fd) {}

    // Reads count bytes at offset; false when the file is shorter.
    bool read(std::int64_t offset, unsigned char* bytes, std::size_t count) const {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(m_fd, bytes + done, count - done, static_cast<off_t>(offset + done));
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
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
    const std::uint32_t value =
        std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    return static_cast<std::int32_t>(value);
}

bool isJpegFrameMarker(unsigned char marker) {
    // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

void readJpegSize(const CHeaderReader& reader, SImageHeader& header) {
    std::int64_t offset = 2;
    // Walking the segment lengths up to the frame header reads a few bytes a
    // segment; a file that never gets there is left to the decoder.
    for (int segment = 0; segment < 256; ++segment) {
        unsigned char head[4];
        if (!reader.read(offset, head, 2) || head[0] != 0xFF) return;
        const unsigned char marker = head[1];
        if (marker == 0xFF) { // fill byte
            ++offset;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length
            offset += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return; // image data before any frame
        if (!reader.read(offset + 2, head + 2, 2)) return;
        const std::int64_t length = bigEndian16(head + 2);
        if (length < 2) return;
        if (isJpegFrameMarker(marker)) {
            unsigned char frame[5];
            if (!reader.read(offset + 4, frame, sizeof frame)) return;
            header.sizeKnown = true;
            header.width = bigEndian16(frame + 3);
            header.height = bigEndian16(frame + 1);
            return;
        }
        offset += 2 + length;
    }
}

bool isBmpInfoSize(std::int64_t size) {
    // OS/2 1.x and 2.x, Windows 3 to 5 (with and without the mask fields).
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
           size == 124;
}

// The consistency rules of the TGA header (no signature to go by).
bool isTgaHeader(const unsigned char* head) {
    const unsigned mapType = head[1];
    const unsigned imageType = head[2];
    const std::int64_t mapLength = littleEndian16(head + 5);
    const unsigned mapEntryBits = head[7];
    const unsigned depth = head[16];
    const unsigned descriptor = head[17];
    const bool mapped = imageType == 1 || imageType == 9;
    const bool trueColour = imageType == 2 || imageType == 10;
    const bool grey = imageType == 3 || imageType == 11;
    if (!mapped && !trueColour && !grey) return false;
    if (mapType > 1 || (mapped && mapType != 1)) return false;
    if (mapType == 1 &&
        (mapLength == 0 || (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)))
        return false;
    if (mapped && depth != 8 && depth != 16) return false;
    if (trueColour && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    if (grey && depth != 8 && depth != 16) return false;
    if ((descriptor & 0xC0) != 0 || (descriptor & 0x0F) > 8) return false; // interleaving, alpha bits
    return littleEndian16(head + 12) > 0 && littleEndian16(head + 14) > 0;
}

} // namespace

SImageHeader readImageHeader(int fd) {
    SImageHeader header = {IMAGE_UNKNOWN, false, 0, 0, false};
    const CHeaderReader reader(fd);
    unsigned char head[26] = {};
    if (!reader.read(0, head, 3)) return header;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        header.format = IMAGE_JPEG;
        readJpegSize(reader, header);
        return header;
    }
    // Short files can still be GIF or BMP headers cut short: the decoder
    // reports those in its own words.
    const bool whole = reader.read(0, head, sizeof head);
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const unsigned char gif87[6] = {'G', 'I', 'F', '8', '7', 'a'};
    static const unsigned char gif89[6] = {'G', 'I', 'F', '8', '9', 'a'};
    if (std::equal(pngSignature, pngSignature + 8, head)) {
        header.format = IMAGE_PNG;
        if (whole && std::equal(head + 12, head + 16, "IHDR")) {
            header.sizeKnown = true;
            header.width = bigEndian32(head + 16);
            header.height = bigEndian32(head + 20);
        }
    } else if (std::equal(gif87, gif87 + 6, head) || std::equal(gif89, gif89 + 6, head)) {
        header.format = IMAGE_GIF;
        if (whole) {
            // The logical screen; each frame's own size is checked by the decoder.
            header.sizeKnown = true;
            header.width = littleEndian16(head + 6);
            header.height = littleEndian16(head + 8);
        }
    } else if (head[0] == 'B' && head[1] == 'M' && whole && isBmpInfoSize(littleEndianSigned32(head + 14))) {
        header.format = IMAGE_BMP;
        header.sizeKnown = true;
        if (littleEndianSigned32(head + 14) == 12) { // OS/2 core header: 16-bit sides
            header.width = littleEndian16(head + 18);
            header.height = littleEndian16(head + 20);
        } else { // height is negative for top-down rows
            header.width = std::llabs(littleEndianSigned32(head + 18));
            header.height = std::llabs(littleEndianSigned32(head + 22));
        }
    } else if (reader.read(0, head, 18) && isTgaHeader(head)) {
        header.format = IMAGE_TGA;
        header.sizeKnown = true;
        header.width = littleEndian16(head + 12);
        header.height = littleEndian16(head + 14);
        header.bottomRowFirst = (head[17] & 0x20) == 0;
    }
    return header;
}

const char* imageFormatName(EImageFormat format) {
    switch (format) {
    case IMAGE_PNG: return "PNG";
    case IMAGE_JPEG: return "JPEG";
    case IMAGE_GIF: return "GIF";
    case IMAGE_BMP: return "BMP";
    case IMAGE_TGA: return "TGA";
    case IMAGE_UNKNOWN: break;
    }
    return "unknown";
}
