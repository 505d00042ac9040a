// SPDX-License-Identifier: MIT
// Image.h - one decoded image file, as an SDL surface, until its upload.
#ifndef TESSALOOM_IMAGE_H
#define TESSALOOM_IMAGE_H

#include "Export.h"

#include <cstdint>
#include <string>

struct SDL_Surface;

class TESSALOOM_API CImage {
public:
    // Largest width or height accepted. A 32-bit row of SDL 1.2 must fit its
    // 16-bit pitch, so anything wider could not be converted without the
    // pitch wrapping (and the blit writing past the pixels); patched SDL
    // builds refuse such surfaces themselves, unpatched ones do not.
    static const int MAX_SIDE = 16383;

    // The memory limit that admits a texture of 8192 x 8192 pixels: the
    // size of its pixels in 32-bit RGBA.
    static const std::uint64_t DEFAULT_MEMORY_LIMIT = 8192ull * 8192ull * 4ull;
    // Time one decode may take, in seconds.
    static const int DEFAULT_DECODE_SECONDS = 20;

    // Largest size, in bytes, of an image's pixels in 32-bit RGBA (width x
    // height x 4) that is decoded; larger images are refused before decoding
    // starts. 0 sets no limit. Process-wide, for every later load; safe to
    // call from any thread.
    static void setMemoryLimit(std::uint64_t bytes);
    static std::uint64_t getMemoryLimit();

    // Largest image file, in bytes, that is read; a larger one is refused
    // before decoding. 0, the default, sets no limit. Process-wide.
    static void setFileSizeLimit(std::uint64_t bytes);
    static std::uint64_t getFileSizeLimit();

    // Longest time, in seconds, one decode may take; a decode that is not done
    // by then is refused. 0 or less sets no limit. Process-wide.
    static void setDecodeTimeLimit(double seconds);
    static double getDecodeTimeLimit();

    // Loads the file. Only PNG, JPEG, BMP, TGA and GIF files are decoded, each
    // recognised by its content (the name's extension plays no part): PNG by
    // libpng, JPEG by libjpeg, GIF by giflib, each into the surface SDL_image
    // would give for it, BMP and TGA by SDL_image's decoder for that format
    // (a TGA stored bottom row first is turned the right way up). Throws
    // CImageLoadException with the decoder's error text when the file cannot
    // be decoded, and with a text of its own (the path, then the reason) for
    // what is refused before decoding: a path that is not a regular file, an
    // empty file, a file above the file size limit, a file of any other
    // format, an image whose header claims no pixels, a side above MAX_SIDE
    // or pixels above the memory limit (for a JPEG, as libjpeg reads its
    // frame header), a PNG whose chunks run past the end of the file or that
    // ends before its image data; and after it, a decode (the PNG chunk walk
    // included) that passed the time limit. Decoder warnings go to the log.
    explicit CImage(const std::string& path);
    ~CImage();

    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Whether the surface in its current layout has an alpha mask or a
    // non-zero colour-key value (a key of pixel value 0 counts as none).
    bool isTransparent() const;

    // Whether some pixel of the surface in its current layout would come out
    // of the conversion less than fully opaque: an alpha value below the
    // full alpha mask, or a pixel equal to a colour key in use. Reads every
    // pixel in the worst case; stops at the first such pixel.
    bool holdsTransparentPixel() const;

    // Replaces the surface by a copy in 32-bit RGBA (bytes R, G, B, A, top
    // row first). When the copy cannot be made the image keeps its surface
    // and CImageLoadException carries SDL's text. A surface that is already
    // in that layout without a colour key is kept as it is (the copy would
    // hold the same bytes), so that no second copy of its pixels is made.
    void convertPixelFormat();

    void testInvariant() const;
    SDL_Surface* getSurface() const;

private:
    SDL_Surface* m_pSurface;
};

#endif
