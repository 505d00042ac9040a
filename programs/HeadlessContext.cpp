// SPDX-License-Identifier: MIT
// HeadlessContext.cpp - EGL surfaceless context with a pbuffer.
#include "HeadlessContext.h"

#include "PixelReadback.h"

#include "EglFunctions.h"
#include "Exception.h"
#include "GlFunctions.h"

namespace {

// Builds an off-screen OpenGL context on EGL's surfaceless platform and reads its pixels back. The
// create method goes from display to configuration, context and pbuffer, each needing the one
// before, and leaves the context current. A failing step returns false with a message, usually
// carrying the EGL error name, and leaves what was already made in the members for the destructor
// to free.
const char* eglErrorName(EGLint code) {
    switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    default: return "EGL error";
    }
}

// eglGetError reports on the latest EGL call in this thread and resets the code, so call this
// straight after the failing call.
std::string failure(const char* what) { return std::string(what) + " (" + eglErrorName(eglGetError()) + ")"; }

} // namespace

CHeadlessContext::CHeadlessContext()
    : m_width(0), m_height(0), m_display(EGL_NO_DISPLAY), m_context(EGL_NO_CONTEXT), m_surface(EGL_NO_SURFACE),
      m_config(nullptr) {}

CHeadlessContext::~CHeadlessContext() {
    // Contexts and surfaces are made only after a display is obtained, so without one there is
    // nothing to free.
    if (m_display == EGL_NO_DISPLAY) return;
    // Another context may be current by now (a host or test with several);
    // that one stays as it is.
    if (m_context != EGL_NO_CONTEXT && eglGetCurrentContext() == m_context)
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // EGL puts off destroying a surface or context that is still current, which is why this one is
    // released first.
    if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
    // The display stays initialised: terminating it unloads the driver, whose
    // remaining allocations leak checkers could then no longer attribute.
}

bool CHeadlessContext::create(int width, int height, int samples, std::string& error) {
    // EGL and GL are opened by the first context made: a missing one is this
    // context's failure.
    try {
        // Both calls come before any other EGL use, so a library that cannot be opened ends here
        // as an error text rather than an exception.
        eglFunctions();
        glFunctions();
    } catch (const CException& missing) {
        error = missing.getMessage();
        return false;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        error = "EGL lacks eglGetPlatformDisplayEXT";
        return false;
    }
    m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (m_display == EGL_NO_DISPLAY) {
        error = failure("no surfaceless EGL display");
        return false;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(m_display, &major, &minor)) {
        error = failure("cannot initialise EGL");
        // Resetting the display keeps the destructor and release from using one that was never
        // initialised.
        m_display = EGL_NO_DISPLAY;
        return false;
    }
    // eglCreateContext makes a context for the API bound in this thread, which is OpenGL ES unless
    // another is bound.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = failure("EGL offers no desktop OpenGL");
        return false;
    }
    // Multisampling is a preference: samples 4 tries 4 and then 0, so a driver without it still
    // yields a context. Zero or a negative value asks for 0 both times.
    const EGLint sampleCounts[] = {samples > 0 ? samples : 0, 0};
    EGLint configCount = 0;
    for (EGLint sampleCount : sampleCounts) {
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                           EGL_PBUFFER_BIT,
                                           EGL_RED_SIZE,
                                           8,
                                           EGL_GREEN_SIZE,
                                           8,
                                           EGL_BLUE_SIZE,
                                           8,
                                           EGL_ALPHA_SIZE,
                                           8,
                                           EGL_DEPTH_SIZE,
                                           24,
                                           EGL_SAMPLE_BUFFERS,
                                           sampleCount > 0 ? 1 : 0,
                                           EGL_SAMPLES,
                                           sampleCount,
                                           EGL_RENDERABLE_TYPE,
                                           EGL_OPENGL_BIT,
                                           EGL_NONE};
        // eglChooseConfig can succeed with no match, so the count is tested too. The sizes and
        // sample count are minimums; the chosen configuration may have more.
        if (eglChooseConfig(m_display, configAttributes, &m_config, 1, &configCount) && configCount > 0) break;
    }
    if (configCount < 1) {
        error = failure("no RGBA pbuffer configuration with a depth buffer");
        return false;
    }
    // The compatibility profile keeps fixed-function state such as GL_LIGHTING, which a core
    // profile rejects.
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        EGL_NONE};
    m_context = eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, contextAttributes);
    if (m_context == EGL_NO_CONTEXT) {
        error = failure("cannot create a compatibility-profile OpenGL context");
        return false;
    }
    // EGL_LARGEST_PBUFFER is not requested, so a size that cannot be allocated fails instead of
    // being quietly reduced.
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    m_surface = eglCreatePbufferSurface(m_display, m_config, surfaceAttributes);
    if (m_surface == EGL_NO_SURFACE) {
        error = failure(
            ("cannot create a " + std::to_string(width) + " x " + std::to_string(height) + " pixel image buffer")
                .c_str());
        return false;
    }
    if (!eglMakeCurrent(m_display, m_surface, m_surface, m_context)) {
        error = failure("cannot make the OpenGL context current");
        return false;
    }
    // The size is stored last, so after a failed first create both values are still 0.
    m_width = width;
    m_height = height;
    return true;
}

bool CHeadlessContext::makeCurrent() const {
    // The surface is the last object made, so having one implies a display and a context; before
    // that the answer is false without calling EGL.
    return m_surface != EGL_NO_SURFACE && eglMakeCurrent(m_display, m_surface, m_surface, m_context);
}

void CHeadlessContext::release() const {
    // This releases whichever OpenGL context is current in the calling thread, without the
    // destructor's check that it is this one.
    if (m_display != EGL_NO_DISPLAY) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::vector<unsigned char> CHeadlessContext::readPixelsTopFirst() const {
    // Reading works on the current context, so this one must be current, through create or
    // makeCurrent.
    glFinish();
    // The leading :: selects the free function; without it the name would find this member, which
    // takes no arguments.
    return ::readPixelsTopFirst(m_width, m_height);
}
