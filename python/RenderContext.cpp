// SPDX-License-Identifier: MIT
// RenderContext.cpp - the process's one headless context and the render sequence of tessaloom-view.
#include "RenderContext.h"

#include "HeadlessContext.h"
#include "PixelReadback.h"
#include "SceneRenderer.h"

#include <tessaloom/MeshViewer.h>

#include "EglFunctions.h"
#include "GlFunctions.h"

#include <iostream>
#include <list>
#include <mutex>
#include <sstream>
#include <utility>

namespace {

// tessaloom-view asks for four samples a pixel; the same config gives the same picture.
const int kSamples = 4;
// Pbuffers kept for sizes in use; the least recently used beyond these is freed.
const std::size_t kKeptSurfaces = 4;

struct SSurface {
    int width;
    int height;
    EGLSurface surface;
};

class CProcessContext {
public:
    static CProcessContext& get() {
        // Never destroyed: destroying GL objects while the interpreter exits
        // (driver threads may be gone) gains nothing.
        static CProcessContext* theContext = new CProcessContext;
        return *theContext;
    }

    std::mutex m_mutex;

    // Makes the context current on this thread with a pbuffer of that size.
    bool makeCurrent(int width, int height, std::string& error) {
        if (!m_created) {
            if (!m_context.create(width, height, kSamples, error)) {
                m_failure = error;
                return false;
            }
            m_created = true;
            m_surfaces.push_front(SSurface{width, height, m_context.surface()});
            return true;
        }
        if (!m_failure.empty()) {
            error = m_failure;
            return false;
        }
        for (auto it = m_surfaces.begin(); it != m_surfaces.end(); ++it) {
            if (it->width == width && it->height == height) {
                m_surfaces.splice(m_surfaces.begin(), m_surfaces, it);
                return bind(m_surfaces.front().surface, error);
            }
        }
        const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        EGLSurface surface = eglCreatePbufferSurface(m_context.display(), m_context.config(), attributes);
        if (surface == EGL_NO_SURFACE) {
            error = "cannot create a " + std::to_string(width) + " x " + std::to_string(height) + " pixel image buffer";
            return false;
        }
        m_surfaces.push_front(SSurface{width, height, surface});
        // The context's own first surface stays: CHeadlessContext destroys it.
        while (m_surfaces.size() > kKeptSurfaces) {
            auto last = std::prev(m_surfaces.end());
            if (last->surface == m_context.surface()) last = std::prev(last);
            eglDestroySurface(m_context.display(), last->surface);
            m_surfaces.erase(last);
        }
        return bind(surface, error);
    }

    void release() { eglMakeCurrent(m_context.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

private:
    CProcessContext() : m_created(false) {}

    bool bind(EGLSurface surface, std::string& error) {
        if (eglMakeCurrent(m_context.display(), surface, surface, m_context.context())) return true;
        error = "cannot make the OpenGL context current";
        return false;
    }

    CHeadlessContext m_context;
    bool m_created;
    std::string m_failure;          // why the context could not be made, for good
    std::list<SSurface> m_surfaces; // most recently used first
};

// Catches what the scene renderer reports on the standard error stream (a
// texture it cannot load) for the duration of a render.
class CErrorStreamCatch {
public:
    CErrorStreamCatch() : m_original(std::cerr.rdbuf(m_text.rdbuf())) {}
    ~CErrorStreamCatch() { std::cerr.rdbuf(m_original); }
    std::string text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_original;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

} // namespace

bool renderMesh(const boost::shared_ptr<CMesh>& mesh, const SRenderRequest& request, std::vector<unsigned char>& rgba,
                std::vector<std::string>& textureWarnings, std::string& error) {
    CProcessContext& context = CProcessContext::get();
    std::lock_guard<std::mutex> lock(context.m_mutex);
    if (!context.makeCurrent(request.width, request.height, error)) {
        error = "cannot render without a display: " + error;
        return false;
    }
    // The state of a fresh context, given back after the render (also when
    // it ends in an exception), so the next render starts from it again.
    struct SStateKeeper {
        CProcessContext& context;
        explicit SStateKeeper(CProcessContext& c) : context(c) {
            glPushAttrib(GL_ALL_ATTRIB_BITS);
            glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        }
        ~SStateKeeper() {
            CMeshViewer::getInstance().setMesh(boost::shared_ptr<CMesh>());
            glPopClientAttrib();
            glPopAttrib();
            for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
                glMatrixMode(mode);
                glLoadIdentity();
            }
            context.release();
        }
    } keeper(context);
    CMeshViewer& viewer = CMeshViewer::getInstance();
    {
        CErrorStreamCatch caught;
        // tessaloom-view's sequence for one model (renderToFiles).
        CSceneRenderer renderer(viewer);
        // As tessaloom-view: a transparent picture is the model alone.
        renderer.m_showAxes = request.axes && !request.transparent;
        renderer.setUpAxis(request.up);
        renderer.setLights(request.lights);
        renderer.setCreaseAngle(request.creaseAngle);
        renderer.setModelPath(request.modelPath);
        renderer.setOrthographic(request.orthographic);
        renderer.setShading(request.fixedFunction ? CMeshRenderer::SHADING_FIXED_FUNCTION
                                                  : CMeshRenderer::SHADING_AUTO);
        const float opaque[4] = {request.background[0], request.background[1], request.background[2], 1.0f};
        const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        renderer.prepareContext(request.transparent ? transparent : opaque);
        renderer.show(mesh, request.width, request.height, request.rotation);
        renderer.step(0.0f, "tessaloom");
        renderer.drawFrame();
        if (request.transparent) renderer.drawCoverageAlpha();
        glFinish();
        rgba = readPixelsTopFirst(request.width, request.height);
        // The renderer's buffers and textures go while the context is
        // current, and the viewer lets go of the mesh.
        viewer.setMesh(boost::shared_ptr<CMesh>());
        textureWarnings = linesOf(caught.text());
    }
    if (request.transparent) {
        unpremultiply(rgba);
    } else {
        // The picture is opaque, as tessaloom-view's RGB file is.
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    }
    return true;
}
