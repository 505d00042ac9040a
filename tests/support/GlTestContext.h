// SPDX-License-Identifier: MIT
// GlTestContext.h - a real OpenGL context without a display.
//
// Mesa's llvmpipe through EGL on the surfaceless platform: a compatibility-
// profile context (immediate mode, GLU, feedback mode) with a pbuffer of the
// asked size, current on the calling thread while the object lives.
#ifndef TESSALOOM_TEST_GLTESTCONTEXT_H
#define TESSALOOM_TEST_GLTESTCONTEXT_H

#include "HeadlessContext.h"

#include <EGL/egl.h>

#include <string>
#include <vector>

// The programs' headless context, made in the constructor, with the
// viewport set to the whole pbuffer and reads in GL's own row order.
class CGlTestContext {
public:
    CGlTestContext(int width = 64, int height = 64);

    // False (with error()) when no context could be made.
    bool valid() const { return m_valid; }
    const std::string& error() const { return m_error; }

    void makeCurrent() const { m_headless.makeCurrent(); }
    int width() const { return m_width; }
    int height() const { return m_height; }

    EGLDisplay display() const { return m_headless.display(); }
    EGLContext context() const { return m_headless.context(); }
    EGLSurface surface() const { return m_headless.surface(); }
    // The config of the context and its pbuffer, for making more surfaces.
    EGLConfig config() const { return m_headless.config(); }

    // RGBA bytes of the colour buffer, bottom row first (glReadPixels order).
    std::vector<unsigned char> readPixels() const;
    // The RGBA value at (x, y), y counted from the bottom.
    std::vector<unsigned char> pixel(int x, int y) const;

private:
    int m_width;
    int m_height;
    CHeadlessContext m_headless;
    std::string m_error;
    bool m_valid;
};

// Records what the drawing calls of body send, with GL feedback mode
// (GL_4D_COLOR_TEXTURE: x, y, z, w, r, g, b, a, s, t, r, q per vertex).
struct SFeedbackVertex {
    float position[4];
    float colour[4];
    float texCoord[4];
};
struct SFeedbackPrimitive {
    enum Kind { Point, Line, Polygon, Bitmap, Other } kind;
    std::vector<SFeedbackVertex> vertices;
};

template <typename Body>
std::vector<SFeedbackPrimitive> recordFeedback(Body body, int bufferFloats = 1 << 20);

std::vector<SFeedbackPrimitive> parseFeedback(const std::vector<float>& buffer, int count);

#include <GL/gl.h>

template <typename Body>
std::vector<SFeedbackPrimitive> recordFeedback(Body body, int bufferFloats) {
    std::vector<float> buffer(static_cast<size_t>(bufferFloats));
    glFeedbackBuffer(bufferFloats, GL_4D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    body();
    const int count = glRenderMode(GL_RENDER);
    return parseFeedback(buffer, count);
}

// Fails the current test (and returns) when no GL context can be had.
#define REQUIRE_GL(ctx)                                                \
    do {                                                               \
        if (!(ctx).valid()) {                                          \
            FAIL() << "no headless OpenGL context: " << (ctx).error(); \
        }                                                              \
    } while (0)

#endif
