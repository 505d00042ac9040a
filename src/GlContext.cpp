// SPDX-License-Identifier: MIT
#include "GlContext.h"

#include <EGL/egl.h>
#include <GL/glx.h>

#include <dlfcn.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <tuple>

// What makes a captured context current again. The pointer that the host
// holds is the address of one element of the interned table below.
struct SCGLContext {
    enum ESystem { EGL_SYSTEM, GLX_SYSTEM };

    ESystem m_system;
    void* m_display;       // EGLDisplay, or the X Display
    std::uintptr_t m_draw; // EGLSurface, or GLXDrawable (an XID)
    std::uintptr_t m_read; // likewise, for reading
    void* m_context;       // EGLContext, or GLXContext
    unsigned int m_eglApi; // the EGL client API bound when captured; 0 for GLX

    bool operator<(const SCGLContext& other) const {
        return std::tie(m_system, m_display, m_draw, m_read, m_context, m_eglApi) <
               std::tie(other.m_system, other.m_display, other.m_draw, other.m_read, other.m_context, other.m_eglApi);
    }
};

namespace {

// The window-system functions are looked up, not linked against, so a host
// that never loads one of EGL and GLX still works with the other. A library
// that the process has not loaded cannot hold the current context, so it is
// not loaded here either (RTLD_NOLOAD); the handle kept pins it.
void* findLibrary(const char* const* names) {
    for (const char* const* name = names; *name != nullptr; ++name) {
        if (void* library = dlopen(*name, RTLD_LAZY | RTLD_NOLOAD)) return library;
    }
    return nullptr;
}

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    void* symbol = library != nullptr ? dlsym(library, name) : nullptr;
    if (symbol == nullptr) symbol = dlsym(RTLD_DEFAULT, name);
    function = reinterpret_cast<Function>(symbol);
    return function != nullptr;
}

struct SEglFunctions {
    EGLContext (*getCurrentContext)();
    EGLDisplay (*getCurrentDisplay)();
    EGLSurface (*getCurrentSurface)(EGLint);
    EGLenum (*queryApi)();
    EGLBoolean (*bindApi)(EGLenum);
    EGLBoolean (*makeCurrent)(EGLDisplay, EGLSurface, EGLSurface, EGLContext);
};

struct SGlxFunctions {
    GLXContext (*getCurrentContext)();
    Display* (*getCurrentDisplay)();
    GLXDrawable (*getCurrentDrawable)();
    GLXDrawable (*getCurrentReadDrawable)(); // GLX 1.3; may be missing
    Bool (*makeCurrent)(Display*, GLXDrawable, GLXContext);
    Bool (*makeContextCurrent)(Display*, GLXDrawable, GLXDrawable, GLXContext); // GLX 1.3; may be missing
};

std::mutex g_lookupMutex;

// Null while the process has no EGL; looked up again on the next call, in
// case the host loads it later.
const SEglFunctions* eglFunctions() {
    static SEglFunctions functions;
    static bool found = false;
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    if (found) return &functions;
    static const char* const names[] = {"libEGL.so.1", "libEGL.so", nullptr};
    void* library = findLibrary(names);
    found = resolve(library, "eglGetCurrentContext", functions.getCurrentContext) &&
            resolve(library, "eglGetCurrentDisplay", functions.getCurrentDisplay) &&
            resolve(library, "eglGetCurrentSurface", functions.getCurrentSurface) &&
            resolve(library, "eglQueryAPI", functions.queryApi) && resolve(library, "eglBindAPI", functions.bindApi) &&
            resolve(library, "eglMakeCurrent", functions.makeCurrent);
    return found ? &functions : nullptr;
}

const SGlxFunctions* glxFunctions() {
    static SGlxFunctions functions;
    static bool found = false;
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    if (found) return &functions;
    static const char* const names[] = {"libGLX.so.0", "libGL.so.1", "libGL.so", nullptr};
    void* library = findLibrary(names);
    found = resolve(library, "glXGetCurrentContext", functions.getCurrentContext) &&
            resolve(library, "glXGetCurrentDisplay", functions.getCurrentDisplay) &&
            resolve(library, "glXGetCurrentDrawable", functions.getCurrentDrawable) &&
            resolve(library, "glXMakeCurrent", functions.makeCurrent);
    if (found) {
        resolve(library, "glXGetCurrentReadDrawable", functions.getCurrentReadDrawable);
        resolve(library, "glXMakeContextCurrent", functions.makeContextCurrent);
    }
    return found ? &functions : nullptr;
}

// One element per distinct context and surfaces ever captured. Never freed:
// handles stay valid until the process ends, also for hosts that draw from
// their own static destructors.
CGLContextObj intern(const SCGLContext& key) {
    static std::mutex mutex;
    static std::set<SCGLContext>* table = new std::set<SCGLContext>;
    std::lock_guard<std::mutex> lock(mutex);
    // Elements of a set never move, so their addresses serve as handles.
    return const_cast<SCGLContext*>(&*table->insert(key).first);
}

CGLContextObj captureEgl(const SEglFunctions& egl) {
    const EGLenum bound = egl.queryApi();
    EGLenum api = bound;
    EGLContext context = egl.getCurrentContext();
    if (context == EGL_NO_CONTEXT && bound != EGL_OPENGL_API && egl.bindApi(EGL_OPENGL_API)) {
        // Fixed-function drawing wants desktop GL, which the host may have
        // made current before binding another API.
        api = EGL_OPENGL_API;
        context = egl.getCurrentContext();
    }
    SCGLContext key;
    key.m_system = SCGLContext::EGL_SYSTEM;
    key.m_eglApi = api;
    key.m_context = context;
    if (context != EGL_NO_CONTEXT) {
        key.m_display = egl.getCurrentDisplay();
        key.m_draw = reinterpret_cast<std::uintptr_t>(egl.getCurrentSurface(EGL_DRAW));
        key.m_read = reinterpret_cast<std::uintptr_t>(egl.getCurrentSurface(EGL_READ));
    }
    if (api != bound) egl.bindApi(bound);
    return context != EGL_NO_CONTEXT ? intern(key) : nullptr;
}

CGLContextObj captureGlx(const SGlxFunctions& glx) {
    GLXContext context = glx.getCurrentContext();
    if (context == nullptr) return nullptr;
    SCGLContext key;
    key.m_system = SCGLContext::GLX_SYSTEM;
    key.m_eglApi = 0;
    key.m_display = glx.getCurrentDisplay();
    key.m_draw = glx.getCurrentDrawable();
    key.m_read = glx.getCurrentReadDrawable != nullptr ? glx.getCurrentReadDrawable() : key.m_draw;
    key.m_context = context;
    return intern(key);
}

// A thread holds one current context across the window systems (the GL
// dispatch is shared), so the other system's is released before switching.
void releaseEgl() {
    const SEglFunctions* egl = eglFunctions();
    if (egl == nullptr) return;
    const EGLenum bound = egl->queryApi();
    const EGLenum apis[] = {EGL_OPENGL_API, EGL_OPENGL_ES_API};
    for (EGLenum api : apis) {
        if (egl->bindApi(api) && egl->getCurrentContext() != EGL_NO_CONTEXT)
            egl->makeCurrent(egl->getCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    egl->bindApi(bound);
}

void releaseGlx() {
    const SGlxFunctions* glx = glxFunctions();
    if (glx == nullptr || glx->getCurrentContext() == nullptr) return;
    glx->makeCurrent(glx->getCurrentDisplay(), None, nullptr);
}

int makeEglCurrent(const SCGLContext& target) {
    const SEglFunctions* egl = eglFunctions();
    if (egl == nullptr) return 1;
    EGLSurface draw = reinterpret_cast<EGLSurface>(target.m_draw);
    EGLSurface read = reinterpret_cast<EGLSurface>(target.m_read);
    // Already current (the usual case, once a frame): a make-current would
    // only flush.
    if (egl->queryApi() == target.m_eglApi && egl->getCurrentContext() == target.m_context &&
        egl->getCurrentDisplay() == target.m_display && egl->getCurrentSurface(EGL_DRAW) == draw &&
        egl->getCurrentSurface(EGL_READ) == read)
        return 0;
    releaseGlx();
    if (egl->queryApi() != target.m_eglApi && !egl->bindApi(target.m_eglApi)) return 1;
    return egl->makeCurrent(target.m_display, draw, read, target.m_context) ? 0 : 1;
}

int makeGlxCurrent(const SCGLContext& target) {
    const SGlxFunctions* glx = glxFunctions();
    if (glx == nullptr) return 1;
    Display* display = static_cast<Display*>(target.m_display);
    GLXContext context = static_cast<GLXContext>(target.m_context);
    const GLXDrawable draw = target.m_draw;
    const GLXDrawable read = target.m_read;
    if (glx->getCurrentContext() == context && glx->getCurrentDisplay() == display &&
        glx->getCurrentDrawable() == draw &&
        (glx->getCurrentReadDrawable == nullptr || glx->getCurrentReadDrawable() == read))
        return 0;
    releaseEgl();
    // glXMakeCurrent serves every GLX version; the separate read drawable
    // needs GLX 1.3.
    if (read != draw && glx->makeContextCurrent != nullptr)
        return glx->makeContextCurrent(display, draw, read, context) ? 0 : 1;
    return glx->makeCurrent(display, draw, context) ? 0 : 1;
}

} // namespace

extern "C" CGLContextObj CGLGetCurrentContext(void) {
    if (const SEglFunctions* egl = eglFunctions()) {
        if (CGLContextObj context = captureEgl(*egl)) return context;
    }
    if (const SGlxFunctions* glx = glxFunctions()) {
        if (CGLContextObj context = captureGlx(*glx)) return context;
    }
    return nullptr;
}

extern "C" int CGLSetCurrentContext(CGLContextObj context) {
    if (context == nullptr) return 1;
    return context->m_system == SCGLContext::EGL_SYSTEM ? makeEglCurrent(*context) : makeGlxCurrent(*context);
}
