// SPDX-License-Identifier: MIT
// Texture.h - the diffuse texture of a mesh: an image until registerGL, then a GL name.
#ifndef TESSALOOM_TEXTURE_H
#define TESSALOOM_TEXTURE_H

#include "Export.h"

#include <boost/shared_ptr.hpp>

#include <string>

class CImage;

class TESSALOOM_API CTexture {
public:
    static const unsigned int INVALID_ID;

    // Loads the image at once (no GL context needed); throws CImageLoadException.
    explicit CTexture(const std::string& path);
    ~CTexture();

    // Uploads the image into the current GL context and drops it: rows
    // bottom first, so that texture coordinate (0, 0) samples the image's
    // bottom-left pixel and (0, 1) its top-left, as OBJ files mean them.
    // Does nothing on a texture that is already uploaded.
    void registerGL();

    bool operator==(const CTexture& other) const;
    void testInvariant() const;

    unsigned int m_textureID;
    // The image's format can hold transparency and some pixel really is
    // less than opaque (alpha below 255, or equal to the colour key).
    bool m_transparent;
    boost::shared_ptr<CImage> m_pImage;
};

#endif
