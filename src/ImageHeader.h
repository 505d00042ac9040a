// SPDX-License-Identifier: MIT
// ImageHeader.h - what an image file's first bytes say: its format and the
// size it claims, read before any decoder sees the file.
//
// Each format is recognised by its own signature: PNG by its eight-byte
// signature, JPEG by a start-of-image marker followed by a marker, GIF by
// "GIF87a" or "GIF89a", BMP by "BM" and a known info-header size. TGA has no
// signature; a file that matches none of the others is taken as TGA only when
// its 18-byte header is consistent (a known image type, a colour map exactly
// where the type needs one, a pixel depth the type allows, non-interleaved
// rows), which random bytes or other formats almost never are. Anything else
// reaches no decoder at all.
#ifndef TESSALOOM_IMAGEHEADER_H
#define TESSALOOM_IMAGEHEADER_H

#include <cstdint>

enum EImageFormat { IMAGE_UNKNOWN, IMAGE_PNG, IMAGE_JPEG, IMAGE_GIF, IMAGE_BMP, IMAGE_TGA };

struct SImageHeader {
    EImageFormat format;
    bool sizeKnown; // whether width and height were read from the header
    std::int64_t width;
    std::int64_t height;
    // TGA only: whether the file stores its bottom row first (its origin is
    // the lower left corner, as most TGA files have it).
    bool bottomRowFirst;
};

// Reads the header of the open file fd (with pread: the file position is
// left alone).
SImageHeader readImageHeader(int fd);

// The format's name for messages: "PNG", "JPEG" and so on.
const char* imageFormatName(EImageFormat format);

#endif
