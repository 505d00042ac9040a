// BenchGlContext.h - an OpenGL context without a display, for the drawing
// benchmark: Mesa's llvmpipe through EGL on the surfaceless platform, a
// compatibility-profile context (immediate mode) with a pbuffer, current on
// the calling thread while the object lives.
#ifndef TESSALOOM_BENCH_BENCHGLCONTEXT_H
#define TESSALOOM_BENCH_BENCHGLCONTEXT_H

#include <EGL/egl.h>

#include <string>

class CBenchGlContext {
public:
    CBenchGlContext(int width, int height);
    ~CBenchGlContext();
    CBenchGlContext(const CBenchGlContext&) = delete;
    CBenchGlContext& operator=(const CBenchGlContext&) = delete;

    // False (with error()) when no context could be made.
    bool valid() const { return m_context != EGL_NO_CONTEXT; }
    const std::string& error() const { return m_error; }

    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    int m_width;
    int m_height;
    EGLDisplay m_display;
    EGLContext m_context;
    EGLSurface m_surface;
    std::string m_error;
};

#endif
