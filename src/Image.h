// Image.h - one decoded image file, as an SDL surface, until its upload.
#ifndef TESSALOOM_IMAGE_H
#define TESSALOOM_IMAGE_H

#include "Export.h"

#include <string>

struct SDL_Surface;

class TESSALOOM_API CImage {
public:
    // Loads the file with IMG_Load; throws CImageLoadException with SDL's text.
    explicit CImage(const std::string& path);
    ~CImage();

    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Whether the surface in its current layout has an alpha mask or a
    // non-zero colour key.
    bool isTransparent() const;

    // Replaces the surface by a copy in 32-bit RGBA (bytes R, G, B, A).
    void convertPixelFormat();

    void testInvariant() const;
    SDL_Surface* getSurface() const;

private:
    SDL_Surface* m_pSurface;
};

#endif
