// Image.h - one decoded image file, as an SDL surface, until its upload.
#ifndef TESSALOOM_IMAGE_H
#define TESSALOOM_IMAGE_H

#include "Export.h"

#include <string>

struct SDL_Surface;

class TESSALOOM_API CImage {
public:
    // Largest width or height accepted. A 32-bit row of SDL 1.2 must fit its
    // 16-bit pitch, so anything wider could not be converted without the
    // pitch wrapping (and the blit writing past the pixels); patched SDL
    // builds refuse such surfaces themselves, unpatched ones do not.
    static const int MAX_SIDE = 16383;

    // Loads the file with IMG_Load. Throws CImageLoadException with SDL's
    // error text when it cannot be read or decoded, and with a text of its
    // own for a path that is not a regular file or an image whose header
    // claims a side above MAX_SIDE (both refused before decoding starts).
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
    // and CImageLoadException carries SDL's text.
    void convertPixelFormat();

    void testInvariant() const;
    SDL_Surface* getSurface() const;

private:
    SDL_Surface* m_pSurface;
};

#endif
