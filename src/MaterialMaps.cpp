// SPDX-License-Identifier: MIT
#include "MaterialMaps.h"

#include "Exception.h"
#include "Image.h"
#include "TextureMipmapChain.h"

#include "GlFunctions.h"
#include "SdlFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Prepares texture pixels in memory and hands them to OpenGL. A file is decoded into packed RGBA
// rows, top row first; the steps between judge its alpha, multiply an alpha map into it or turn
// heights into normals. The upload comes last, because it flips the rows in place and then empties
// the buffer, and it needs a current OpenGL context.
bool isPowerOfTwo(int size) { return size > 0 && (size & (size - 1)) == 0; }

// Luminance of an RGB texel, 0 to 255 (Rec. 601 weights, as image tools
// turn colour into grey).
unsigned int luminance(const unsigned char* texel) {
    // The weights add up to 1000, so a grey texel keeps its value, and the 500 rounds to nearest:
    // pure red gives (76245 + 500) / 1000 = 76.
    return (299u * texel[0] + 587u * texel[1] + 114u * texel[2] + 500u) / 1000u;
}

} // namespace

SRgbaPixels loadRgbaPixels(const std::string& path) {
    CImage image(path);
    // The copy below takes 4 bytes for each pixel, so it depends on this conversion.
    image.convertPixelFormat();
    const SDL_Surface* surface = image.getSurface();
    SRgbaPixels pixels;
    pixels.width = surface->w;
    pixels.height = surface->h;
    const std::size_t row = static_cast<std::size_t>(surface->w) * 4;
    pixels.bytes.resize(row * static_cast<std::size_t>(surface->h));
    const unsigned char* source = static_cast<const unsigned char*>(surface->pixels);
    // Copied row by row, because the surface's pitch may be larger than width * 4; the result has
    // no padding.
    for (int y = 0; y < surface->h; ++y)
        std::memcpy(&pixels.bytes[row * static_cast<std::size_t>(y)],
                    source + static_cast<std::size_t>(surface->pitch) * y, row);
    return pixels;
}

EAlphaUse alphaUseOf(const unsigned char* rgba, std::size_t count) {
    // Painting tools leave a few texels of 250 or 3 along a mask's edges:
    // those are opaque and transparent as meant, not a reason to blend
    // (which draws without depth writes and in no order within the group).
    const unsigned char nearlyClear = 8;
    const unsigned char nearlyOpaque = 247;
    bool transparent = false;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char alpha = rgba[4 * i + 3];
        if (alpha >= nearlyOpaque) continue;
        // Alpha 9 to 246 settles the answer at once. Clear texels are only noted, since a later
        // one may still ask for blending. With a count of 0 the result is opaque.
        if (alpha > nearlyClear) return ALPHA_USE_BLENDED;
        transparent = true;
    }
    return transparent ? ALPHA_USE_CUT_OUT : ALPHA_USE_OPAQUE;
}

// Both buffers must hold width * height * 4 bytes for their stated sizes. The result is multiplied
// into the existing alpha, so a second call with the same map would apply it twice.
void applyAlphaMap(unsigned char* rgba, int width, int height, const SRgbaPixels& map) {
    if (map.width <= 0 || map.height <= 0 || width <= 0 || height <= 0) return;
    const std::size_t mapCount = static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height);
    bool useAlpha = false;
    // A single texel below 255 makes the whole map use its alpha channel; the choice is not made
    // per texel.
    for (std::size_t i = 0; i < mapCount && !useAlpha; ++i) useAlpha = map.bytes[4 * i + 3] != 255;
    for (int y = 0; y < height; ++y) {
        // Rounds down, so my stays below map.height: with 4 rows and a map of 2, rows 0 to 3 read
        // map rows 0, 0, 1, 1. The product is formed in size_t, where large sides do not overflow
        // an int.
        const std::size_t my =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(map.height) / static_cast<std::size_t>(height);
        for (int x = 0; x < width; ++x) {
            const std::size_t mx =
                static_cast<std::size_t>(x) * static_cast<std::size_t>(map.width) / static_cast<std::size_t>(width);
            const unsigned char* texel = &map.bytes[4 * (my * static_cast<std::size_t>(map.width) + mx)];
            const unsigned int coverage = useAlpha ? texel[3] : luminance(texel);
            unsigned char& alpha = rgba[4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) + 3];
            // Adding 127 rounds to nearest: alpha 200 under coverage 128 gives 25727 / 255 = 100.
            // Coverage 255 leaves alpha unchanged.
            alpha = static_cast<unsigned char>((alpha * coverage + 127u) / 255u);
        }
    }
}

// Alpha is ignored, and an image without pixels counts as grey.
bool isGreyscale(const SRgbaPixels& pixels) {
    const std::size_t count = pixels.bytes.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* texel = &pixels.bytes[4 * i];
        if (texel[0] != texel[1] || texel[1] != texel[2]) return false;
    }
    return true;
}

void heightToNormalMap(SRgbaPixels& pixels) {
    const int width = pixels.width;
    const int height = pixels.height;
    if (width <= 0 || height <= 0) return;
    // The heights are copied out first, because the loop below overwrites the pixels while
    // neighbouring texels still need the old values.
    std::vector<float> heights(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = luminance(&pixels.bytes[4 * i]) / 255.0f;
    auto at = [&](int x, int y) {
        // The remainder of a negative number is negative in C++, hence the second step: at width
        // 4, x = -1 becomes -1 + 4 = 3, and x = 4 becomes 0.
        x = (x % width + width) % width;
        y = (y % height + height) % height;
        return heights[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    };
    // A full step of height across two texels leans the normal by about
    // 63 degrees at strength 1; "-bm" scales it from there.
    const float steepness = 2.0f;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows run top first, and v grows upwards: the row above is +v.
            const float du = (at(x + 1, y) - at(x - 1, y)) * steepness;
            const float dv = (at(x, y - 1) - at(x, y + 1)) * steepness;
            // The normal is (-du, -dv, 1) scaled to unit length, so it leans away from the rising
            // side. The 1 keeps the root from being zero on flat ground.
            const float nx = -du;
            const float ny = -dv;
            const float scale = 1.0f / std::sqrt(nx * nx + ny * ny + 1.0f);
            unsigned char* texel = &pixels.bytes[4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                                      static_cast<std::size_t>(x))];
            // Maps -1 to 1 onto 0 to 255. Flat ground gives (128, 128, 255); a full step along x
            // (du = 2, dv = 0) gives (13, 128, 185).
            texel[0] = static_cast<unsigned char>(std::lround((nx * scale * 0.5f + 0.5f) * 255.0f));
            texel[1] = static_cast<unsigned char>(std::lround((ny * scale * 0.5f + 0.5f) * 255.0f));
            texel[2] = static_cast<unsigned char>(std::lround((scale * 0.5f + 0.5f) * 255.0f));
            texel[3] = 255;
        }
    }
}

unsigned int uploadRgbaPixels(SRgbaPixels& pixels) {
    const int width = pixels.width;
    const int height = pixels.height;
    // Bottom row first, as CTexture uploads.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<unsigned char> swap(row);
    // Swaps rows from the outside in; the middle row of an odd height stays where it is.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        unsigned char* a = &pixels.bytes[row * static_cast<std::size_t>(top)];
        unsigned char* b = &pixels.bytes[row * static_cast<std::size_t>(bottom)];
        std::memcpy(swap.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, swap.data(), row);
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // OpenGL's default minifying filter expects mipmaps; with only level 0 uploaded, as in the
    // branch below, the texture would be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (isPowerOfTwo(width) && isPowerOfTwo(height)) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.bytes.data());
    } else {
        try {
            // The callback lets the source pixels be freed from inside the call. Swapping with an
            // empty vector gives the memory back, where clear() would keep the capacity.
            uploadMipmapChain(pixels.bytes.data(), width, height,
                              [&pixels] { std::vector<unsigned char>().swap(pixels.bytes); });
        } catch (const std::bad_alloc&) {
            // The caller never learns the name when this throws, so the texture has to be deleted
            // here.
            glDeleteTextures(1, &name);
            throw CImageLoadException("not enough memory to scale the texture of " + std::to_string(width) + " x " +
                                      std::to_string(height) + " pixels");
        }
    }
    // Frees the pixels after the direct upload; if the callback has already done so, this changes
    // nothing.
    std::vector<unsigned char>().swap(pixels.bytes);
    return name;
}
