// SPDX-License-Identifier: MIT
#include "Texture.h"

#include "Exception.h"
#include "Image.h"
#include "TextureMipmapChain.h"

#include "GlFunctions.h"
#include "SdlFunctions.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

const unsigned int CTexture::INVALID_ID = static_cast<unsigned int>(-2);

namespace {

bool isPowerOfTwo(int size) { return (size & (size - 1)) == 0; }

// OBJ texture coordinates put v = 0 at the bottom of the image, and GL puts
// t = 0 at the first row it is given: the rows go to GL bottom row first.
// Swapped in place, one row at a time, because the converted surface is
// released right after the upload and a flipped copy would hold the pixels
// a third time.
void flipRows(SDL_Surface* surface) {
    const std::size_t pitch = surface->pitch;
    std::vector<Uint8> row(pitch);
    Uint8* top = static_cast<Uint8*>(surface->pixels);
    Uint8* bottom = top + static_cast<std::size_t>(surface->h > 0 ? surface->h - 1 : 0) * pitch;
    for (; top < bottom; top += pitch, bottom -= pitch) {
        std::memcpy(row.data(), top, pitch);
        std::memcpy(top, bottom, pitch);
        std::memcpy(bottom, row.data(), pitch);
    }
}

} // namespace

CTexture::CTexture(const std::string& path) : m_textureID(INVALID_ID), m_transparent(false) {
    m_pImage.reset(new CImage(path));
    // Asked of the image as loaded: the conversion always adds an alpha mask.
    // A format that could hold transparency is not enough: most tools save
    // RGBA files whose alpha is opaque everywhere, and drawing a transparent
    // texture switches the depth test off.
    m_transparent = m_pImage->isTransparent() && m_pImage->holdsTransparentPixel();
}

CTexture::~CTexture() = default;

void CTexture::registerGL() {
    testInvariant();
    // Already uploaded: there is no image left to send, and the name stays.
    if (!m_pImage) return;

    // A name is made once: a retry after a failed conversion reuses it.
    if (m_textureID == INVALID_ID) glGenTextures(1, &m_textureID);
    glBindTexture(GL_TEXTURE_2D, m_textureID);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    m_pImage->convertPixelFormat();
    SDL_Surface* surface = m_pImage->getSurface();
    flipRows(surface);
    const int width = surface->w;
    const int height = surface->h;
    if (isPowerOfTwo(width) && isPowerOfTwo(height)) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, surface->pixels);
    } else {
        // Scaled to power-of-two sides with the whole chain of levels, as
        // gluBuild2DMipmaps would, but holding only the scaled copy besides
        // GL's: the image is released as soon as it is scaled. With the
        // GL_LINEAR minifying filter only the scaled base level is sampled.
        try {
            uploadMipmapChain(static_cast<const unsigned char*>(surface->pixels), width, height,
                              [this] { m_pImage.reset(); });
        } catch (const std::bad_alloc&) {
            flipRows(surface); // back as it was, for a later try
            throw CImageLoadException("not enough memory to scale the texture of " + std::to_string(width) + " x " +
                                      std::to_string(height) + " pixels");
        }
    }

    // The pixels now live in GL only.
    m_pImage.reset();
    testInvariant();
}

bool CTexture::operator==(const CTexture& other) const {
    return m_pImage.get() == other.m_pImage.get() && m_textureID == other.m_textureID;
}

void CTexture::testInvariant() const { assert(NULL != m_pImage || INVALID_ID != m_textureID); }
