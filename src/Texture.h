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

    // Uploads the image into the current GL context and drops it. Does
    // nothing on a texture that is already uploaded.
    void registerGL();

    bool operator==(const CTexture& other) const;
    void testInvariant() const;

    unsigned int m_textureID;
    bool m_transparent;
    boost::shared_ptr<CImage> m_pImage;
};

#endif
