// SPDX-License-Identifier: MIT
// WindowViewer.cpp - SDL 1.2 window, mouse and keys around the library's viewer.
//
// The model starts loading on a worker thread (the reader touches no GL)
// before the window opens, while the main thread, which owns the GL context,
// opens it, draws a bar from the library's progress lines and keeps
// answering the window's events, so quitting works during a long load. Afterwards
// frames are drawn when something changed (an event, the first frame), each
// one animate then draw, so an idle viewer uses no processor time.
#include "WindowViewer.h"

#include "FileWatch.h"
#include "LogFilter.h"
#include "ModelLoader.h"
#include "Options.h"
#include "PixelReadback.h"
#include "PngWriter.h"
#include "ProcessEnd.h"
#include "SceneRenderer.h"
#include "WindowOverlay.h"

#include <tessaloom/Exception.h>
#include <tessaloom/MeshViewer.h>

#include <GL/gl.h>
#include <sys/stat.h>

// SDL, Xlib and GLX, bound when the window opens.
#include "WindowFunctions.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

const char* const kProgram = "tessaloom-view";
const Uint32 kVideoFlags = SDL_OPENGL | SDL_RESIZABLE;

// Degrees per pixel of a turning drag, and the zoom factor per wheel step.
const float kDegreesPerPixel = 0.5f;
const float kZoomStep = 0.9f;
// How often the loading bar is drawn again, and how often a file being
// written is looked at, in milliseconds.
const Uint32 kWaitingFrameInterval = 40;
// How often --watch looks at the model's file while nothing happens.
const Uint32 kWatchInterval = 100;

// The view keys' turns (degrees about X, Y, Z). The camera looks along +Z at
// the model's -Z side: half a turn about Y shows its front, a quarter turn
// its right (+X) side, and a quarter turn about X its top, front downwards.
const SVertex kFrontView = {0.0f, 180.0f, 0.0f};
const SVertex kBackView = {0.0f, 0.0f, 0.0f};
const SVertex kRightView = {0.0f, 90.0f, 0.0f};
const SVertex kLeftView = {0.0f, -90.0f, 0.0f};
const SVertex kTopView = {-90.0f, 180.0f, 0.0f};
const SVertex kBottomView = {90.0f, 180.0f, 0.0f};

enum EDrag { DRAG_NONE, DRAG_TURN, DRAG_MOVE };

std::string baseName(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The key panel's lines: the keys as the help lists them, one indent less.
std::vector<std::string> keyPanelLines() {
    std::vector<std::string> lines = splitLines("Keys and mouse:\n" + viewerKeys());
    for (std::string& line : lines)
        if (line.compare(0, 2, "  ") == 0) line = line.substr(2);
    return lines;
}

bool exists(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

// A model read on a worker thread. The result is handed over once done()
// says so; the thread is then joined.
class CBackgroundLoad {
public:
    CBackgroundLoad() : m_done(false), m_ok(false) {}
    ~CBackgroundLoad() {
        // A load still running when the window closes is left to the
        // process's end (see quitNow); joining would wait for it.
        if (m_thread.joinable()) m_thread.detach();
    }

    void start(const std::string& path) {
        m_done = false;
        m_thread = std::thread([this, path] {
            m_ok = loadShowableModel(path, m_mesh, m_reason);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done = true;
            }
            m_ended.notify_all();
        });
    }
    bool running() const { return m_thread.joinable(); }
    bool done() const { return m_done; }
    // Waits at most milliseconds for the load to end; whether it has.
    bool waitDone(Uint32 milliseconds) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_done.load(); });
    }
    // After done(): joins the thread and hands over the outcome.
    bool finish(boost::shared_ptr<CMesh>& mesh, std::string& reason) {
        m_thread.join();
        mesh = m_mesh;
        m_mesh.reset();
        reason = m_reason;
        return m_ok;
    }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::atomic<bool> m_done;
    bool m_ok;
    boost::shared_ptr<CMesh> m_mesh;
    std::string m_reason;
};

// Ends the process at once, with the streams flushed: a load may still be
// running on the worker thread, and the library's static state it uses must
// not be torn down under it.
[[noreturn]] void quitNow(int code) { endProcessNow(code); }

// The first model's load, started before the window opens (see openDisplay)
// and taken over by the window. Never destroyed: a load still running is left
// to the process's end.
CBackgroundLoad& firstLoad() {
    static CBackgroundLoad* load = new CBackgroundLoad;
    return *load;
}

// When the program started, for the first frame's report.
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

// TESSALOOM_REPORT_FIRST_FRAME set (not empty): the line that a benchmark
// waits for once the model's first frame is on the screen.
bool firstFrameReported() {
    const char* value = std::getenv("TESSALOOM_REPORT_FIRST_FRAME");
    return value != nullptr && *value != '\0';
}

class CWindowLoop {
public:
    CWindowLoop(const SViewOptions& options, CMeshViewer& viewer)
        : m_options(options), m_viewer(viewer), m_renderer(viewer), m_drag(DRAG_NONE), m_running(true), m_redraw(true),
          m_context(nullptr), m_width(options.width), m_height(options.height), m_showKeys(false), m_loading(false),
          m_reloading(false), m_reloadWaiting(false), m_screenshotsPending(0) {
        m_background[0] = options.background[0];
        m_background[1] = options.background[1];
        m_background[2] = options.background[2];
        m_background[3] = 1.0f;
    }

    int run() {
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        const std::string title = std::string(kProgram) + " - " + baseName(modelPath());
        SDL_WM_SetCaption(title.c_str(), kProgram);
        if (SDL_SetVideoMode(m_width, m_height, 0, kVideoFlags) == nullptr) {
            std::cerr << kProgram << ": cannot open an OpenGL window: " << SDL_GetError()
                      << "; use --output=FILE.png to render without a display\n";
            return kExitFailure;
        }
        m_context = glXGetCurrentContext();
        loadFont();
        m_renderer.m_showAxes = m_options.showAxes;
        m_renderer.setUpAxis(m_options.up);
        m_renderer.setOrthographic(m_options.orthographic);
        m_renderer.setTextureReports(m_options.verbosity >= VERBOSITY_WARNING);
        m_renderer.setLights(m_options.lights);
        m_renderer.setCreaseAngle(m_options.creaseAngle);
        m_renderer.setShading(m_options.fixedFunction ? CMeshRenderer::SHADING_FIXED_FUNCTION
                                                      : CMeshRenderer::SHADING_AUTO);
        m_renderer.setModelPath(modelPath());
        m_renderer.prepareContext(m_background);
        m_watch.watch(modelPath());
        m_loading = true;
        // Started by openDisplay, before the window opened.
        if (!m_load.running()) m_load.start(modelPath());
        while (m_loading) {
            waitForLoad();
            if (!m_running) quitNow(m_exitCode);
        }
        if (!m_running) return m_exitCode;
        if (m_options.verbosity >= VERBOSITY_INFO)
            std::cout << kProgram << ": showing " << modelPath() << " (H shows the keys)\n" << std::flush;

        Uint32 last = SDL_GetTicks();
        bool shadingSaid = false;
        while (m_running) {
            SDL_Event event;
            if (m_reloading || m_reloadWaiting) {
                followReload();
                SDL_Delay(kWaitingFrameInterval);
            } else if (!m_redraw && m_options.watch) {
                // --watch: F5 by itself when the file changes, looked at
                // between the window's events.
                if (!SDL_PollEvent(&event)) {
                    SDL_Delay(kWatchInterval);
                    if (m_watch.changedSince()) startReload();
                    continue;
                }
                handle(event);
            } else if (!m_redraw) {
                if (!SDL_WaitEvent(&event)) break;
                handle(event);
            }
            while (m_running && SDL_PollEvent(&event)) handle(event);
            if (!m_running || !m_redraw) continue;
            const Uint32 now = SDL_GetTicks();
            m_renderer.step(static_cast<float>(now - last) / 1000.0f, kProgram);
            if (!shadingSaid) {
                shadingSaid = true;
                say(std::string(kProgram) + ": " + m_renderer.shadingDescription());
            }
            last = now;
            drawWindow();
            m_redraw = false;
            if (m_reportFirstFrame) reportFirstFrame();
        }
        // F12 pressed just before quitting still gets its file.
        if (m_screenshotsPending > 0 && m_exitCode == kExitOk) drawWindow();
        if (m_load.running()) quitNow(m_exitCode);
        return m_exitCode;
    }

private:
    const std::string& modelPath() const { return m_options.modelPaths[m_index]; }

    // "NAME" or, with several models, "NAME (2 of 3)".
    std::string modelLabel() const {
        std::string label = baseName(modelPath());
        if (m_options.modelPaths.size() > 1)
            label += " (" + std::to_string(m_index + 1) + " of " + std::to_string(m_options.modelPaths.size()) + ")";
        return label;
    }

    // Left, Right: the previous or next model of the command line, read on
    // the worker thread as F5 reads one, and shown in its own starting view.
    void switchModel(int step) {
        const std::size_t count = m_options.modelPaths.size();
        if (count < 2 || m_reloading) return;
        m_reloadWaiting = false;
        m_index = (m_index + count + static_cast<std::size_t>(step < 0 ? count - 1 : 1)) % count;
        const std::string title = std::string(kProgram) + " - " + baseName(modelPath());
        SDL_WM_SetCaption(title.c_str(), kProgram);
        m_renderer.setModelPath(modelPath());
        m_watch.watch(modelPath());
        m_watch.changedSince();
        m_switching = true;
        m_reloading = true;
        m_message = "reading " + modelLabel();
        m_redraw = true;
        m_load.start(modelPath());
    }

    // Once, after the model's first frame is swapped: the time since the
    // program started, on the standard output whatever the verbosity.
    void reportFirstFrame() {
        m_reportFirstFrame = false;
        glFinish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - kProgramStart).count();
        char line[96];
        std::snprintf(line, sizeof line, "%s: first frame after %.3f s\n", kProgram, seconds);
        std::cout << line << std::flush;
    }

    void say(const std::string& text) {
        if (m_options.verbosity >= VERBOSITY_INFO) std::cout << text << "\n" << std::flush;
    }

    // A switch's new state: in the window, where the user looks, until the
    // next key, and on the terminal as before.
    void tell(const std::string& text) {
        m_message = text;
        say(text);
    }

    void loadFont() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11) return;
        info.info.x11.lock_func();
        m_overlay.loadFont(info.info.x11.display);
        info.info.x11.unlock_func();
    }

    // While the model loads: the bar, the window's events, nothing else.
    void waitForLoad() {
        SDL_Event event;
        while (m_running && SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN &&
                                           (event.key.keysym.sym == SDLK_q || event.key.keysym.sym == SDLK_ESCAPE))) {
                m_running = false;
            } else if (event.type == SDL_VIDEORESIZE) {
                resizeWindow(event.resize.w, event.resize.h);
            }
        }
        if (!m_running) return;
        if (m_load.done()) {
            boost::shared_ptr<CMesh> mesh;
            std::string reason;
            m_loading = false;
            if (!m_load.finish(mesh, reason)) {
                std::cerr << kProgram << ": " << reason << "\n";
                m_exitCode = kExitFailure;
                m_running = false;
                if (m_options.waitOnError) showErrorUntilKey(reason);
                return;
            }
            // The picture of a large model takes a while: the window shows
            // the full bar meanwhile, not an empty frame.
            drawLoading(1.0f);
            m_renderer.show(mesh, m_width, m_height, m_options.rotation);
            m_redraw = true;
            return;
        }
        drawLoading(static_cast<float>(CLogFilter::install().progress()) / 100.0f);
        // Woken by the load's end, so that its picture follows at once.
        m_load.waitDone(kWaitingFrameInterval);
    }

    // Opened from the desktop, nobody sees the error stream: the reason
    // stays in the window until a key is pressed or the window is closed.
    void showErrorUntilKey(const std::string& reason) {
        m_message = reason + " (a key closes the window)";
        for (;;) {
            glViewport(0, 0, m_width, m_height);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            m_overlay.drawMessage(m_message, m_width, m_height);
            SDL_GL_SwapBuffers();
            SDL_Event event;
            if (!SDL_WaitEvent(&event) || event.type == SDL_QUIT || event.type == SDL_KEYDOWN) return;
            if (event.type == SDL_VIDEORESIZE) resizeWindow(event.resize.w, event.resize.h);
        }
    }

    void drawLoading(float fraction) {
        glViewport(0, 0, m_width, m_height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_overlay.drawProgress(fraction, "reading " + baseName(modelPath()), m_width, m_height);
        SDL_GL_SwapBuffers();
    }

    void drawWindow() {
        m_renderer.drawFrame();
        // Each F12 pressed since the last frame gets a file of its own.
        for (; m_screenshotsPending > 0; --m_screenshotsPending) saveScreenshot();
        if (m_showKeys) m_overlay.drawPanel(m_keyLines, m_width, m_height);
        if (!m_message.empty()) m_overlay.drawMessage(m_message, m_width, m_height);
        SDL_GL_SwapBuffers();
    }

    // The frame just drawn (before any overlay), from the back buffer.
    void saveScreenshot() {
        glReadBuffer(GL_BACK);
        const std::vector<unsigned char> topFirst = readPixelsTopFirst(m_width, m_height);
        // Next to the model, or in the working directory where the model's
        // directory cannot be written; numbered so nothing is overwritten.
        const std::string& model = modelPath();
        const std::string::size_type slash = model.rfind('/');
        const std::string name = outputPathFor("{model}", model, 0);
        const std::string places[] = {slash == std::string::npos ? std::string() : model.substr(0, slash + 1),
                                      std::string()};
        std::string error;
        for (const std::string& place : places) {
            for (int number = 1; number < 100000; ++number) {
                const std::string path = place + name + "-view-" + std::to_string(number) + ".png";
                if (exists(path)) continue;
                if (writePng(path, m_width, m_height, topFirst, false, error)) {
                    m_message = "saved the view as " + path;
                    if (m_options.verbosity > VERBOSITY_QUIET)
                        std::cout << kProgram << ": " << m_message << "\n" << std::flush;
                    return;
                }
                break;
            }
        }
        m_message = "cannot save the view: " + error;
        std::cerr << kProgram << ": " << m_message << "\n";
    }

    // F5: read the model again, once whoever writes it has finished; F5
    // again while waiting for that reads the file as it is.
    void startReload() {
        if (m_reloading) return;
        if (m_watch.beingWritten() && !m_reloadWaiting) {
            m_reloadWaiting = true;
            m_message = baseName(modelPath()) + " is being written; reading it once it is complete (F5: now)";
            say(std::string(kProgram) + ": " + m_message);
            m_redraw = true;
            return;
        }
        m_reloadWaiting = false;
        m_watch.changedSince();
        m_reloading = true;
        m_message = "reading " + baseName(modelPath()) + " again";
        m_redraw = true;
        m_load.start(modelPath());
    }

    void followReload() {
        if (m_reloadWaiting) {
            if (!m_watch.beingWritten()) {
                m_reloadWaiting = false;
                startReload();
            }
            return;
        }
        if (!m_load.done()) return;
        boost::shared_ptr<CMesh> mesh;
        std::string reason;
        m_reloading = false;
        const bool ok = m_load.finish(mesh, reason);
        // Written to again while it was read: what was read may be half of it.
        if (m_watch.changedSince()) {
            m_reloadWaiting = m_watch.beingWritten();
            if (!m_reloadWaiting) startReload();
            return;
        }
        const bool switching = m_switching;
        m_switching = false;
        if (!ok && switching) {
            m_message = reason + "; still showing the model before it";
            std::cerr << kProgram << ": " << m_message << "\n";
        } else if (!ok) {
            m_message = reason + "; still showing the model as it was";
            std::cerr << kProgram << ": " << m_message << "\n";
        } else if (switching) {
            m_renderer.show(mesh, m_width, m_height, m_options.rotation);
            m_message = "showing " + modelLabel();
            say(std::string(kProgram) + ": showing " + modelPath());
        } else {
            m_renderer.replaceMesh(mesh);
            m_message = "read " + baseName(modelPath()) + " again";
            say(std::string(kProgram) + ": " + m_message);
        }
        m_redraw = true;
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT: m_running = false; break;
        case SDL_VIDEOEXPOSE: m_redraw = true; break;
        case SDL_VIDEORESIZE:
            resizeWindow(event.resize.w, event.resize.h);
            m_renderer.resize(m_width, m_height);
            break;
        case SDL_KEYDOWN: key(event.key.keysym.sym, event.key.keysym.mod); break;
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
        default: break;
        }
    }

    // The camera looks along +Z with +Y up, so the screen's right is world -X
    // and the screen's down is world -Y. Turning: a drag to the right brings
    // the near side of the model to the right (about Y), a drag down brings
    // it down (about X).
    void drag(int dx, int dy) {
        SVertex& rotation = m_renderer.turn();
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

    void resizeWindow(int width, int height) {
        if (width < 1) width = 1;
        if (height < 1) height = 1;
        if (SDL_SetVideoMode(width, height, 0, kVideoFlags) == nullptr) {
            std::cerr << kProgram << ": cannot resize the window: " << SDL_GetError() << "\n";
            m_exitCode = kExitFailure;
            m_running = false;
            return;
        }
        m_width = width;
        m_height = height;
        // X11 keeps the GL context across a new video mode; other platforms of
        // SDL 1.2 make a new one, which starts with default state and no textures.
        GLXContext context = glXGetCurrentContext();
        if (context != m_context) {
            m_context = context;
            loadFont();
            if (m_loading)
                m_renderer.prepareContext(m_background);
            else
                m_renderer.recoverContext(m_background);
        }
        m_redraw = true;
    }

    void key(SDLKey sym, SDLMod mod) {
        const bool ctrl = (mod & KMOD_CTRL) != 0;
        // A message stays until the next key.
        if (!m_message.empty() && !m_reloading && !m_reloadWaiting) {
            m_message.clear();
            m_redraw = true;
        }
        switch (sym) {
        case SDLK_q:
        case SDLK_ESCAPE: m_running = false; return;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_r:
            m_renderer.resetView();
            tell("starting view");
            break;
        case SDLK_1:
        case SDLK_KP1:
            m_renderer.setView(ctrl ? kBackView : kFrontView);
            tell(ctrl ? "back view" : "front view");
            break;
        case SDLK_3:
        case SDLK_KP3:
            m_renderer.setView(ctrl ? kLeftView : kRightView);
            tell(ctrl ? "left view" : "right view");
            break;
        case SDLK_7:
        case SDLK_KP7:
            m_renderer.setView(ctrl ? kBottomView : kTopView);
            tell(ctrl ? "bottom view" : "top view");
            break;
        case SDLK_2:
        case SDLK_KP2:
        case SDLK_4:
        case SDLK_KP4:
        case SDLK_6:
        case SDLK_KP6:
        case SDLK_8:
        case SDLK_KP8: turnQuarter(sym); break;
        case SDLK_5:
        case SDLK_KP5:
            m_renderer.setOrthographic(!m_renderer.orthographic());
            tell(m_renderer.orthographic() ? "orthographic projection" : "perspective projection");
            break;
        case SDLK_e:
            m_renderer.setEdges(!m_renderer.edges());
            tell(m_renderer.edges() ? "edges on" : "edges off");
            break;
        case SDLK_9:
        case SDLK_KP9: {
            const SVertex turn = m_renderer.turn();
            SVertex opposite;
            opposite.set(-turn.x, std::fmod(turn.y + 180.0f, 360.0f), turn.z);
            m_renderer.turn() = opposite;
            tell("opposite side");
            break;
        }
        case SDLK_0:
        case SDLK_KP0:
            m_renderer.setView(kDefaultViewRotation);
            tell("three-quarter view");
            break;
        case SDLK_u:
            m_renderer.setUpAxis(m_renderer.upAxis() == UP_Y ? UP_Z : UP_Y);
            tell(std::string("up axis ") + upAxisName(m_renderer.upAxis()));
            break;
        case SDLK_l:
            m_renderer.setLighting(!m_renderer.lighting());
            tell(m_renderer.lighting() ? "lighting on" : "lighting off");
            break;
        case SDLK_t:
            m_renderer.setTexturing(!m_renderer.texturing());
            tell(m_renderer.texturing() ? "texturing on" : "texturing off");
            break;
        case SDLK_x:
            m_renderer.m_showAxes = !m_renderer.m_showAxes;
            tell(m_renderer.m_showAxes ? "axes and grid on" : "axes and grid off");
            break;
        case SDLK_h:
            m_showKeys = !m_showKeys;
            if (m_showKeys && m_options.verbosity >= VERBOSITY_INFO)
                std::cout << "Keys and mouse:\n" << viewerKeys() << std::flush;
            break;
        case SDLK_F5: startReload(); break;
        case SDLK_RIGHT: switchModel(1); break;
        case SDLK_LEFT: switchModel(-1); break;
        case SDLK_F12: ++m_screenshotsPending; break;
        default: return;
        }
        m_redraw = true;
    }

    // 2, 4, 6, 8 (the keypad's arrows): the model a quarter turn down, left,
    // right or up, about the screen's axes, whatever the turn so far.
    void turnQuarter(SDLKey sym) {
        const bool vertical = sym == SDLK_2 || sym == SDLK_KP2 || sym == SDLK_8 || sym == SDLK_KP8;
        const bool positive = sym == SDLK_6 || sym == SDLK_KP6 || sym == SDLK_2 || sym == SDLK_KP2;
        m_renderer.turnAboutScreen(vertical ? 0 : 1, positive ? 90.0 : -90.0);
        tell(vertical ? (positive ? "turned a quarter down" : "turned a quarter up")
                      : (positive ? "turned a quarter right" : "turned a quarter left"));
    }

    const SViewOptions& m_options;
    CMeshViewer& m_viewer;
    CSceneRenderer m_renderer;
    CWindowOverlay m_overlay;
    CBackgroundLoad& m_load = firstLoad();
    CFileWatch m_watch;
    float m_background[4];
    EDrag m_drag;
    bool m_running;
    bool m_redraw;
    int m_exitCode = kExitOk;
    GLXContext m_context;
    int m_width;
    int m_height;
    bool m_showKeys;
    const std::vector<std::string> m_keyLines = keyPanelLines();
    bool m_loading;
    bool m_reloading;
    bool m_reloadWaiting;
    int m_screenshotsPending;
    std::string m_message;
    std::size_t m_index = 0;  // the model shown, of the command line's
    bool m_switching = false; // the load running is another model's (Left, Right)
    bool m_reportFirstFrame = firstFrameReported();
};

} // namespace

bool openDisplay(const std::string& firstModel, std::string& reason) {
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if ((display == nullptr || *display == '\0') && (driver == nullptr || *driver == '\0')) {
        reason = "no display to open a window on (DISPLAY is not set)";
        return false;
    }
    // With a display named, do not let SDL fall back to a text-mode driver
    // that cannot give an OpenGL window anyway.
    if (driver == nullptr || *driver == '\0') setenv("SDL_VIDEODRIVER", "x11", 1);
    int initialised = -1;
    try {
        initialised = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE);
    } catch (const CException& missing) {
        // SDL, Xlib or GLX is not installed: no window on any display.
        reason = std::string("cannot open a window: ") + missing.getMessage();
        return false;
    }
    if (initialised != 0) {
        reason = std::string("cannot open the display");
        if (display != nullptr && *display != '\0') reason += std::string(" ") + display;
        reason += std::string(": ") + SDL_GetError();
        return false;
    }
    // The model loads while the window opens (the reader touches no GL).
    // Only now: a display that cannot be opened is still the one line said,
    // without the library's loading report before it.
    firstLoad().start(firstModel);
    return true;
}

int runWindow(const SViewOptions& options) {
    CWindowLoop loop(options, CMeshViewer::getInstance());
    // No SDL_Quit: it unloads the GL library and its driver while they still
    // own memory, which then shows up as leaks of unknown origin; the process
    // ends right after and the window closes with it. Nor is the model freed:
    // the process ends here, before the loop's destructor.
    return endProcess(loop.run());
}
