#include "GlTestContext.h"

#include <EGL/eglext.h>

#include <cstring>

namespace {

EGLDisplay surfacelessDisplay(std::string& error) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        error = "eglGetPlatformDisplayEXT is missing";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) error = "no surfaceless EGL display";
    return display;
}

} // namespace

CGlTestContext::CGlTestContext(int width, int height)
    : m_width(width), m_height(height), m_display(EGL_NO_DISPLAY), m_context(EGL_NO_CONTEXT),
      m_surface(EGL_NO_SURFACE), m_config(nullptr) {
    m_display = surfacelessDisplay(m_error);
    if (m_display == EGL_NO_DISPLAY) return;
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(m_display, &major, &minor)) {
        m_error = "eglInitialize failed";
        return;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        m_error = "eglBindAPI(EGL_OPENGL_API) failed";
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
    m_config = config;
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttributes);
    if (m_context == EGL_NO_CONTEXT) {
        m_error = "eglCreateContext failed";
        return;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    m_surface = eglCreatePbufferSurface(m_display, config, surfaceAttributes);
    if (m_surface == EGL_NO_SURFACE) {
        eglDestroyContext(m_display, m_context);
        m_context = EGL_NO_CONTEXT;
        m_error = "eglCreatePbufferSurface failed";
        return;
    }
    makeCurrent();
    glViewport(0, 0, width, height);
}

CGlTestContext::~CGlTestContext() {
    if (m_display == EGL_NO_DISPLAY) return;
    if (eglGetCurrentContext() == m_context) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
    // The display is shared by every context of the process; leave it initialised.
}

void CGlTestContext::makeCurrent() const {
    if (valid()) eglMakeCurrent(m_display, m_surface, m_surface, m_context);
}

std::vector<unsigned char> CGlTestContext::readPixels() const {
    std::vector<unsigned char> pixels(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4);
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
        case GL_PASS_THROUGH_TOKEN:
            ++i;
            continue;
        default:
            i = count; // not a token: stop rather than misread
            continue;
        }
        primitives.push_back(primitive);
    }
    return primitives;
}
