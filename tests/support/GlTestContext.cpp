// SPDX-License-Identifier: MIT
#include "GlTestContext.h"

#include <cstring>

// Gives tests a headless OpenGL context, reads its pixels back and turns the raw floats of GL
// feedback mode into primitives. The constructor creates the context while initialising m_valid,
// which works because m_headless and m_error are declared earlier and already exist. The pixel
// reads act on whichever context is current, while parseFeedback() needs none and only walks the
// buffer recordFeedback() filled.
CGlTestContext::CGlTestContext(int width, int height)
    : m_width(width), m_height(height), m_valid(m_headless.create(width, height, 0, m_error)) {
    if (m_valid) glViewport(0, 0, width, height);
}

std::vector<unsigned char> CGlTestContext::readPixels() const {
    std::vector<unsigned char> pixels(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4);
    // Alignment 1 leaves no gaps between rows, so they fill width * height * 4 bytes exactly; an
    // alignment of 8 left by a test would pad rows of odd width and overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFinish();
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<unsigned char> CGlTestContext::pixel(int x, int y) const {
    std::vector<unsigned char> value(4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFinish();
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, value.data());
    return value;
}

std::vector<SFeedbackPrimitive> parseFeedback(const std::vector<float>& buffer, int count) {
    std::vector<SFeedbackPrimitive> primitives;
    const int stride = 12; // GL_4D_COLOR_TEXTURE
    auto readVertex = [&](int& i, SFeedbackPrimitive& primitive) {
        // A vertex cut off by the end is dropped, and i = count ends the loops; the primitive
        // keeps the vertices read before it.
        if (i + stride > count) {
            i = count;
            return;
        }
        SFeedbackVertex vertex;
        std::memcpy(vertex.position, &buffer[static_cast<size_t>(i)], sizeof vertex.position);
        std::memcpy(vertex.colour, &buffer[static_cast<size_t>(i) + 4], sizeof vertex.colour);
        std::memcpy(vertex.texCoord, &buffer[static_cast<size_t>(i) + 8], sizeof vertex.texCoord);
        primitive.vertices.push_back(vertex);
        i += stride;
    };
    int i = 0;
    // A negative count, which glRenderMode returns when the buffer overflowed, gives an empty
    // list.
    while (i < count) {
        const int token = static_cast<int>(buffer[static_cast<size_t>(i++)]);
        SFeedbackPrimitive primitive;
        primitive.kind = SFeedbackPrimitive::Other;
        switch (token) {
        case GL_POINT_TOKEN:
            primitive.kind = SFeedbackPrimitive::Point;
            readVertex(i, primitive);
            break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            primitive.kind = SFeedbackPrimitive::Line;
            readVertex(i, primitive);
            readVertex(i, primitive);
            break;
        case GL_POLYGON_TOKEN: {
            primitive.kind = SFeedbackPrimitive::Polygon;
            const int n = i < count ? static_cast<int>(buffer[static_cast<size_t>(i++)]) : 0;
            for (int k = 0; k < n && i < count; ++k) readVertex(i, primitive);
            break;
        }
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN:
            primitive.kind = SFeedbackPrimitive::Bitmap;
            readVertex(i, primitive);
            break;
        // One value follows this token; continue resumes the while loop, so no primitive is added.
        case GL_PASS_THROUGH_TOKEN: ++i; continue;
        default:
            i = count; // not a token: stop rather than misread
            continue;
        }
        primitives.push_back(primitive);
    }
    return primitives;
}
