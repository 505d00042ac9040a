/*
 * Opens the surfaceless EGL display and initialises it, then picks a config, creates a context and
 * a pbuffer of the requested size, and makes both current. Each step up to the pbuffer needs the
 * one before, so the first that fails stores a message in m_error and returns with m_context
 * unset, which is what valid() tests. The destructor works from the same handles, whose EGL_NO_
 * values mark what was not made.
 */
#include "BenchGlContext.h"

#include <EGL/eglext.h>
#include <GL/gl.h>

CBenchGlContext::CBenchGlContext(int width, int height)
    : m_width(width), m_height(height), m_display(EGL_NO_DISPLAY), m_context(EGL_NO_CONTEXT),
      m_surface(EGL_NO_SURFACE) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        m_error = "eglGetPlatformDisplayEXT is missing";
        return;
    }
    m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (m_display == EGL_NO_DISPLAY) {
        m_error = "no surfaceless EGL display";
        return;
    }
    EGLint major = 0;
    EGLint minor = 0;
    // EGL's current API starts out as OpenGL ES, so desktop OpenGL has to be bound before
    // eglCreateContext.
    if (!eglInitialize(m_display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
        m_error = "cannot initialise EGL for desktop OpenGL";
        return;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                       EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24,
                                       EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    if (!eglChooseConfig(m_display, configAttributes, &config, 1, &configCount) || configCount < 1) {
        m_error = "no RGBA8 pbuffer config with depth";
        return;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttributes);
    if (m_context == EGL_NO_CONTEXT) {
        m_error = "eglCreateContext failed";
        return;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    m_surface = eglCreatePbufferSurface(m_display, config, surfaceAttributes);
    // valid() looks only at m_context, so the context is destroyed and reset here; otherwise the
    // object would count as usable without a surface.
    if (m_surface == EGL_NO_SURFACE) {
        eglDestroyContext(m_display, m_context);
        m_context = EGL_NO_CONTEXT;
        m_error = "eglCreatePbufferSurface failed";
        return;
    }
    eglMakeCurrent(m_display, m_surface, m_surface, m_context);
    glViewport(0, 0, width, height);
}

CBenchGlContext::~CBenchGlContext() {
    if (m_display == EGL_NO_DISPLAY) return;
    // EGL puts off destroying a context or surface that is still current, so both are released
    // first.
    if (eglGetCurrentContext() == m_context) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
}
