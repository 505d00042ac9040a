// SPDX-License-Identifier: MIT
// MaterialMaps.h - the pixel work on a material's maps beyond what CTexture
// uploads as it is: how a texture's alpha is to be drawn, an alpha map laid
// into a diffuse texture's alpha, a height map turned into a normal map, and
// the upload of pixels prepared here.
//
// Pixels are RGBA bytes, rows back to back, top row first (as images are
// decoded); the upload turns them bottom row first, as CTexture does, so
// that every map is sampled at the same texture coordinates.
#ifndef TESSALOOM_MATERIALMAPS_H
#define TESSALOOM_MATERIALMAPS_H

#include <cstddef>
#include <string>
#include <vector>

struct SRgbaPixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes; // width * height * 4
};

// How a texture's alpha asks to be drawn.
enum EAlphaUse {
    ALPHA_USE_OPAQUE,  // every texel opaque
    ALPHA_USE_CUT_OUT, // texels are opaque or fully transparent: an alpha test
    ALPHA_USE_BLENDED  // some texel is partly transparent: blending
};

// Decodes the image file into RGBA bytes; throws CImageLoadException (and
// std::bad_alloc when the copy cannot be had).
SRgbaPixels loadRgbaPixels(const std::string& path);

// The alpha bytes of count RGBA pixels, judged; alpha within 8 of either
// end counts as that end.
EAlphaUse alphaUseOf(const unsigned char* rgba, std::size_t count);

// Multiplies the alpha of the width x height RGBA pixels by the alpha map's
// coverage at the same place (the map scaled to fit by its nearest texel):
// its alpha channel where that is not opaque everywhere, else its
// luminance, as exporters write either.
void applyAlphaMap(unsigned char* rgba, int width, int height, const SRgbaPixels& map);

// Whether every pixel has equal red, green and blue: a height map, never a
// normal map (whose flat texel is (128, 128, 255)).
bool isGreyscale(const SRgbaPixels& pixels);

// Replaces a height map (its luminance) by the tangent-space normal map of
// its slopes, a texel's neighbours on either side giving the slope. The
// image wraps at its edges, as a repeated texture does.
void heightToNormalMap(SRgbaPixels& pixels);

// Uploads the pixels as a new texture in the current context (repeated,
// linear filtering, power-of-two sides as CTexture makes them) and frees
// them. Leaves the new texture bound. Throws CImageLoadException when memory
// runs out.
unsigned int uploadRgbaPixels(SRgbaPixels& pixels);

#endif
