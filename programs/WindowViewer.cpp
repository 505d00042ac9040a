// WindowViewer.cpp - SDL 1.2 window, mouse and keys around the library's viewer.
//
// Frames are drawn when something changed (an event, the first frame), each
// one animate then draw, so an idle viewer uses no processor time.
#include "WindowViewer.h"

#include <tessaloom/MeshViewer.h>
#include "Options.h"
#include "SceneRenderer.h"

#include <SDL/SDL.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace {

const char* const kProgram = "tessaloom-view";
const Uint32 kVideoFlags = SDL_OPENGL | SDL_RESIZABLE;

// Degrees per pixel of a turning drag, and the zoom factor per wheel step.
const float kDegreesPerPixel = 0.5f;
const float kZoomStep = 0.9f;

enum EDrag { DRAG_NONE, DRAG_TURN, DRAG_MOVE };


std::string baseName(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class CWindowLoop {
public:
    CWindowLoop(const SViewOptions& options, CMeshViewer& viewer)
        : m_options(options), m_viewer(viewer), m_renderer(viewer), m_drag(DRAG_NONE), m_running(true),
          m_redraw(true), m_context(nullptr) {
        m_background[0] = options.background[0];
        m_background[1] = options.background[1];
        m_background[2] = options.background[2];
        m_background[3] = 1.0f;
    }

    int run(const boost::shared_ptr<CMesh>& mesh) {
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        const std::string title = std::string(kProgram) + " - " + baseName(m_options.modelPath);
        SDL_WM_SetCaption(title.c_str(), kProgram);
        if (SDL_SetVideoMode(m_options.width, m_options.height, 0, kVideoFlags) == nullptr) {
            std::cerr << kProgram << ": cannot open an OpenGL window: " << SDL_GetError()
                      << "; use --output=FILE.png to render without a display\n";
            return kExitFailure;
        }
        m_context = glXGetCurrentContext();
        m_renderer.m_showAxes = m_options.showAxes;
        m_renderer.prepareContext(m_background);
        m_renderer.show(mesh, m_options.width, m_options.height, m_options.rotation);
        if (!m_options.quiet) std::cout << kProgram << ": showing " << m_options.modelPath << " (H prints the keys)\n"
                                        << std::flush;

        Uint32 last = SDL_GetTicks();
        while (m_running) {
            SDL_Event event;
            if (!m_redraw) {
                if (!SDL_WaitEvent(&event)) break;
                handle(event);
            }
            while (m_running && SDL_PollEvent(&event)) handle(event);
            if (!m_running || !m_redraw) continue;
            const Uint32 now = SDL_GetTicks();
            m_renderer.step(static_cast<float>(now - last) / 1000.0f, kProgram);
            last = now;
            m_renderer.drawFrame();
            SDL_GL_SwapBuffers();
            m_redraw = false;
        }
        return m_exitCode;
    }

private:
    void say(const char* text) {
        if (!m_options.quiet) std::cout << text << std::flush;
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT:
            m_running = false;
            break;
        case SDL_VIDEOEXPOSE:
            m_redraw = true;
            break;
        case SDL_VIDEORESIZE:
            resize(event.resize.w, event.resize.h);
            break;
        case SDL_KEYDOWN:
            key(event.key.keysym.sym);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_WHEELUP) {
                m_renderer.zoom(kZoomStep);
                m_redraw = true;
            } else if (event.button.button == SDL_BUTTON_WHEELDOWN) {
                m_renderer.zoom(1.0f / kZoomStep);
                m_redraw = true;
            } else if (event.button.button == SDL_BUTTON_LEFT) {
                m_drag = (SDL_GetModState() & KMOD_SHIFT) ? DRAG_MOVE : DRAG_TURN;
            } else if (event.button.button == SDL_BUTTON_RIGHT) {
                m_drag = DRAG_MOVE;
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT || event.button.button == SDL_BUTTON_RIGHT) m_drag = DRAG_NONE;
            break;
        case SDL_MOUSEMOTION:
            if (m_drag != DRAG_NONE && (event.motion.xrel != 0 || event.motion.yrel != 0)) {
                drag(event.motion.xrel, event.motion.yrel);
                m_redraw = true;
            }
            break;
        default:
            break;
        }
    }

    // The camera looks along +Z with +Y up, so the screen's right is world -X
    // and the screen's down is world -Y. Turning: a drag to the right brings
    // the near side of the model to the right (about Y), a drag down brings
    // it down (about X).
    void drag(int dx, int dy) {
        SVertex& rotation = m_viewer.m_sceneObject.m_rotation;
        if (m_drag == DRAG_TURN) {
            rotation.y = std::fmod(rotation.y + kDegreesPerPixel * static_cast<float>(dx), 360.0f);
            rotation.x = std::fmod(rotation.x - kDegreesPerPixel * static_cast<float>(dy), 360.0f);
            return;
        }
        // Moving: one pixel is the height of the view at the target's
        // distance divided by the window height, so the model follows the pointer.
        const SCamera& camera = m_viewer.m_camera;
        const float distance = std::fabs(camera.target.z - camera.position.z);
        const float halfAngle = camera.fovy * 3.14159265f / 360.0f;
        const int height = m_viewer.m_windowHeight > 0 ? m_viewer.m_windowHeight : 1;
        const float unitsPerPixel = 2.0f * distance * std::tan(halfAngle) / static_cast<float>(height);
        if (!std::isfinite(unitsPerPixel)) return;
        SVertex& position = m_viewer.m_sceneObject.m_position;
        position.x -= unitsPerPixel * static_cast<float>(dx);
        position.y -= unitsPerPixel * static_cast<float>(dy);
    }

    void resize(int width, int height) {
        if (width < 1) width = 1;
        if (height < 1) height = 1;
        if (SDL_SetVideoMode(width, height, 0, kVideoFlags) == nullptr) {
            std::cerr << kProgram << ": cannot resize the window: " << SDL_GetError() << "\n";
            m_exitCode = kExitFailure;
            m_running = false;
            return;
        }
        // X11 keeps the GL context across a new video mode; other platforms of
        // SDL 1.2 make a new one, which starts with default state and no textures.
        GLXContext context = glXGetCurrentContext();
        if (context != m_context) {
            m_context = context;
            m_renderer.recoverContext(m_background);
        }
        m_renderer.resize(width, height);
        m_redraw = true;
    }

    void key(SDLKey sym) {
        switch (sym) {
        case SDLK_q:
        case SDLK_ESCAPE:
            m_running = false;
            return;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_r:
            m_renderer.resetView();
            break;
        case SDLK_l:
            m_renderer.setLighting(!m_renderer.lighting());
            say(m_renderer.lighting() ? "lighting on\n" : "lighting off\n");
            break;
        case SDLK_t:
            m_renderer.setTexturing(!m_renderer.texturing());
            say(m_renderer.texturing() ? "texturing on\n" : "texturing off\n");
            break;
        case SDLK_x:
            m_renderer.m_showAxes = !m_renderer.m_showAxes;
            say(m_renderer.m_showAxes ? "axes and grid on\n" : "axes and grid off\n");
            break;
        case SDLK_h:
            std::cout << "Keys and mouse:\n" << viewerKeys() << std::flush;
            return;
        default:
            return;
        }
        m_redraw = true;
    }

    const SViewOptions& m_options;
    CMeshViewer& m_viewer;
    CSceneRenderer m_renderer;
    float m_background[4];
    EDrag m_drag;
    bool m_running;
    bool m_redraw;
    int m_exitCode = kExitOk;
    GLXContext m_context;
};

} // namespace

bool openDisplay(std::string& reason) {
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if ((display == nullptr || *display == '\0') && (driver == nullptr || *driver == '\0')) {
        reason = "no display to open a window on (DISPLAY is not set)";
        return false;
    }
    // With a display named, do not let SDL fall back to a text-mode driver
    // that cannot give an OpenGL window anyway.
    if (driver == nullptr || *driver == '\0') setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0) {
        reason = std::string("cannot open the display");
        if (display != nullptr && *display != '\0') reason += std::string(" ") + display;
        reason += std::string(": ") + SDL_GetError();
        return false;
    }
    return true;
}

int runWindow(const SViewOptions& options, const boost::shared_ptr<CMesh>& mesh) {
    CWindowLoop loop(options, CMeshViewer::getInstance());
    // No SDL_Quit: it unloads the GL library and its driver while they still
    // own memory, which then shows up as leaks of unknown origin; the process
    // ends right after and the window closes with it.
    return loop.run(mesh);
}
