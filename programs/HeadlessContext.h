// SPDX-License-Identifier: MIT
// HeadlessContext.h - an OpenGL context without any display.
//
// Mesa's software renderer through EGL on the surfaceless platform: a
// compatibility-profile context (the library draws in immediate mode) with a
// pbuffer of the asked size. Needs no X server, no GPU and no /dev access, so
// it also works inside a thumbnailer sandbox. The test suite and the draw
// benchmark make their contexts with it too.
#ifndef TESSALOOM_PROGRAMS_HEADLESSCONTEXT_H
#define TESSALOOM_PROGRAMS_HEADLESSCONTEXT_H

#include <EGL/egl.h>

#include <string>
#include <vector>

class CHeadlessContext {
public:
    CHeadlessContext();
    ~CHeadlessContext();
    CHeadlessContext(const CHeadlessContext&) = delete;
    CHeadlessContext& operator=(const CHeadlessContext&) = delete;

    // Makes the context with a width x height pbuffer and makes it current.
    // samples > 0 asks for that many samples per pixel (smooth edges) and
    // falls back to one. Returns false with a one-line reason in error when
    // no context can be had.
    bool create(int width, int height, int samples, std::string& error);

    // Makes the context and its pbuffer current on the calling thread again;
    // false when EGL refuses.
    bool makeCurrent() const;

    // Leaves the calling thread without a current context, so that another
    // thread can make this one current.
    void release() const;

    // The colour buffer as RGBA bytes, top row first (the order of image
    // files; GL reads bottom row first).
    std::vector<unsigned char> readPixelsTopFirst() const;

    int width() const { return m_width; }
    int height() const { return m_height; }

    EGLDisplay display() const { return m_display; }
    EGLContext context() const { return m_context; }
    EGLSurface surface() const { return m_surface; }
    // The config of the context and its pbuffer, for making more surfaces.
    EGLConfig config() const { return m_config; }

private:
    int m_width;
    int m_height;
    EGLDisplay m_display;
    EGLContext m_context;
    EGLSurface m_surface;
    EGLConfig m_config;
};

#endif
