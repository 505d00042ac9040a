// SPDX-License-Identifier: MIT
#include "TextureMipmapChain.h"

#include "GlFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Scales an RGBA image to power-of-two sides and hands it to GL as a full chain of levels.
// uploadMipmapChain picks the base size with nearestPowerOfTwo, shrinks it to what GL accepts and
// fills one buffer through scaleByArea. From then on the source pixels are not read again, so the
// caller may free them in release. The same buffer is then uploaded and halved in turn until the 1
// x 1 level is sent. The target texture must already be bound in a current GL context.
int nearestPowerOfTwo(int side) {
    if (side <= 1) return 1;
    int power = 1;
    unsigned value = static_cast<unsigned>(side);
    // Shift until the two top bits remain: "1" rounds down, "11" up.
    while (value != 1 && value != 3) {
        // 5 (101) shifts to 2 and then to 1 with power at 4, so it gives 4; 6 (110) shifts once to
        // 3 with power at 2, so it gives 8.
        value >>= 1;
        power *= 2;
    }
    return value == 3 ? power * 4 : power;
}

namespace {

// Averages the area of the source that each target texel covers.
void scaleByArea(const unsigned char* source, int width, int height, unsigned char* target, int targetWidth,
                 int targetHeight) {
    const double scaleX = static_cast<double>(width) / targetWidth;
    const double scaleY = static_cast<double>(height) / targetHeight;
    for (int ty = 0; ty < targetHeight; ++ty) {
        const double y0 = ty * scaleY;
        const double y1 = (ty + 1) * scaleY;
        const int firstRow = static_cast<int>(y0);
        // ceil minus one leaves out a row that only begins where the texel ends, and min keeps a
        // product rounded slightly upwards from reading past the last row.
        const int lastRow = std::min(height - 1, static_cast<int>(std::ceil(y1)) - 1);
        for (int tx = 0; tx < targetWidth; ++tx) {
            const double x0 = tx * scaleX;
            const double x1 = (tx + 1) * scaleX;
            const int firstColumn = static_cast<int>(x0);
            const int lastColumn = std::min(width - 1, static_cast<int>(std::ceil(x1)) - 1);
            double sum[4] = {0, 0, 0, 0};
            double area = 0;
            for (int y = firstRow; y <= lastRow; ++y) {
                const double wy = std::min(y1, y + 1.0) - std::max(y0, static_cast<double>(y));
                const unsigned char* row = source + static_cast<std::size_t>(y) * width * 4;
                for (int x = firstColumn; x <= lastColumn; ++x) {
                    // The weight is the part of the source pixel that the texel covers. Going from
                    // 5 columns to 4, scaleX is 1.25 and texel 1 spans 1.25 to 2.5: column 1
                    // counts 0.75 and column 2 counts 0.5.
                    const double weight = wy * (std::min(x1, x + 1.0) - std::max(x0, static_cast<double>(x)));
                    const unsigned char* p = row + static_cast<std::size_t>(x) * 4;
                    for (int c = 0; c < 4; ++c) sum[c] += weight * p[c];
                    area += weight;
                }
            }
            unsigned char* out = target + (static_cast<std::size_t>(ty) * targetWidth + tx) * 4;
            for (int c = 0; c < 4; ++c) out[c] = static_cast<unsigned char>(std::lround(sum[c] / area));
        }
    }
}

// Halves the level in place: every texel written lies at or before the
// first texel it is made from, so nothing is overwritten before it is read.
// A side of 1 stays 1 and the other is halved alone.
void halveInPlace(unsigned char* pixels, int width, int height) {
    const int halfWidth = std::max(1, width / 2);
    const int halfHeight = std::max(1, height / 2);
    // Byte offsets to the right and lower neighbours. Zero means the side is already 1 and has no
    // neighbour to read.
    const std::size_t dx = width > 1 ? 4 : 0;
    const std::size_t dy = height > 1 ? static_cast<std::size_t>(width) * 4 : 0;
    const unsigned samples = (dx ? 2u : 1u) * (dy ? 2u : 1u);
    for (int y = 0; y < halfHeight; ++y) {
        const unsigned char* row = pixels + static_cast<std::size_t>(dy ? 2 * y : y) * width * 4;
        for (int x = 0; x < halfWidth; ++x) {
            const unsigned char* p = row + static_cast<std::size_t>(dx ? 2 * x : x) * 4;
            unsigned char* out = pixels + (static_cast<std::size_t>(y) * halfWidth + x) * 4;
            for (int c = 0; c < 4; ++c) {
                unsigned sum = p[c];
                if (dx) sum += p[dx + c];
                if (dy) sum += p[dy + c];
                if (dx && dy) sum += p[dx + dy + c];
                // Adding half the sample count rounds to nearest: 1, 2, 2, 2 sum to 7, and (7 + 2)
                // / 4 gives 2 where plain division gives 1.
                out[c] = static_cast<unsigned char>((sum + samples / 2) / samples);
            }
        }
    }
}

} // namespace

void uploadMipmapChain(const unsigned char* pixels, int width, int height, const std::function<void()>& release) {
    int levelWidth = nearestPowerOfTwo(width);
    int levelHeight = nearestPowerOfTwo(height);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // The sides never drop below 1, so a limit of 0 would keep the loop below running for ever.
    if (maxSize < 1) maxSize = 1;
    while (levelWidth > maxSize || levelHeight > maxSize) {
        levelWidth = std::max(1, levelWidth / 2);
        levelHeight = std::max(1, levelHeight / 2);
    }
    // Allocated before release is called, so a bad_alloc leaves the caller's pixels in place.
    std::vector<unsigned char> level(static_cast<std::size_t>(levelWidth) * levelHeight * 4);
    scaleByArea(pixels, width, height, level.data(), levelWidth, levelHeight);
    release();

    for (int index = 0;; ++index) {
        glTexImage2D(GL_TEXTURE_2D, index, GL_RGBA, levelWidth, levelHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     level.data());
        // Tested after the upload so that the 1 x 1 level is sent too: 8 x 2 is followed by 4 x 1,
        // 2 x 1 and 1 x 1.
        if (levelWidth == 1 && levelHeight == 1) break;
        halveInPlace(level.data(), levelWidth, levelHeight);
        levelWidth = std::max(1, levelWidth / 2);
        levelHeight = std::max(1, levelHeight / 2);
    }
}
