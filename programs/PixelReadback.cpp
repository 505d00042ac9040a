// SPDX-License-Identifier: MIT
// PixelReadback.cpp - reading the frame back, rows turned top first.
#include "PixelReadback.h"

#include "GlFunctions.h"

#include <cstddef>
#include <cstring>

// Copies the current read buffer into RGBA bytes and reverses the row order, so the last row GL
// returns comes first. A separate in-place pass can then divide the colours by their alpha.
std::vector<unsigned char> readPixelsTopFirst(int width, int height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<unsigned char> bottomFirst(rowBytes * static_cast<std::size_t>(height));
    // Rows must be packed without padding: at an alignment of 8, three pixels (12 bytes) would
    // take 16 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomFirst.data());
    std::vector<unsigned char> topFirst(bottomFirst.size());
    for (int row = 0; row < height; ++row) {
        std::memcpy(&topFirst[static_cast<std::size_t>(row) * rowBytes],
                    &bottomFirst[static_cast<std::size_t>(height - 1 - row) * rowBytes], rowBytes);
    }
    return topFirst;
}

void unpremultiply(std::vector<unsigned char>& rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned alpha = rgba[i + 3];
        if (alpha == 0 || alpha == 255) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding half of alpha rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) /
            // 128 = 128. A colour above its alpha would pass 255, hence the clamp.
            const unsigned value = (rgba[i + c] * 255u + alpha / 2) / alpha;
            rgba[i + c] = static_cast<unsigned char>(value > 255u ? 255u : value);
        }
    }
}
