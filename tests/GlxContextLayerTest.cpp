// SPDX-License-Identifier: MIT
// The context layer with a GLX host: a GLX context on a private Xvfb server
// next to an EGL one, switched both ways by the layer. Skipped when Xvfb or
// GLX is not available on the machine.
#include "GlContext.h"
#include "GlTestContext.h"
#include "MeshHandleCell.h"
#include "Tessaloom.h"

#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An Xvfb of our own, on whatever display number it finds free; it dies
// with the test program even if that is killed.
class CXvfb {
public:
    // Forks the server and learns its display number through a pipe: Xvfb writes the number and a
    // newline to the descriptor named by -displayfd, and the loop collects it byte by byte.
    // Reading "99" and a newline gives ":99". If the pipe, the fork or the start fails, or a byte
    // takes longer than ten seconds, the loop does not run or ends, and with no digits read
    // m_display stays empty.
    CXvfb() : m_pid(-1) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            // The parent-death signal survives the exec below, so it still applies once this
            // process has become Xvfb.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            // Descriptor 3 has to match the "3" passed after -displayfd.
            dup2(fds[1], 3);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "64x64x24",
                   static_cast<char*>(nullptr));
            // Reached when the exec fails. _exit skips the exit handlers and the buffered output
            // that the child inherited from the test program.
            _exit(127);
        }
        // The parent has to close its copy of the write end. Otherwise a child that exits without
        // writing would not cause end of file, and the read loop would wait for its full timeout.
        close(fds[1]);
        std::string number;
        pollfd readable = {fds[0], POLLIN, 0};
        char c = 0;
        while (m_pid > 0 && poll(&readable, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~CXvfb() {
        // Besides having nothing to stop, a pid of 0 or -1 must not reach kill(), which would
        // signal the process group or every process it may signal.
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        // Reaps the child so that it does not remain as a zombie.
        waitpid(m_pid, nullptr, 0);
    }
    // A copy would hold the same pid, and both destructors would signal and wait for one process.
    CXvfb(const CXvfb&) = delete;
    CXvfb& operator=(const CXvfb&) = delete;

    const std::string& display() const { return m_display; } // empty when it did not start

private:
    pid_t m_pid;
    std::string m_display;
};

// Xlib's default handler ends the process on any error; a failure should
// fail the test instead.
int g_xErrors = 0;
// Records a non-fatal failure and returns, so the test goes on to its cleanup. Xlib ignores the
// returned value.
int countXError(Display*, XErrorEvent* error) {
    ++g_xErrors;
    ADD_FAILURE() << "X error " << int(error->error_code) << " on request " << int(error->request_code) << "."
                  << int(error->minor_code);
    return 0;
}

// Reads through plain GL from whichever context is current, so it also serves the GLX context,
// which has no CGlTestContext around it.
std::vector<unsigned char> pixelAt(int x, int y) {
    std::vector<unsigned char> value(4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFinish();
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, value.data());
    return value;
}

// Acts on the current context, so the caller has to make the intended one current first. The
// identity matrices it leaves put a square from -0.5 to 0.5 on pixels 4 to 12.
void clearTo(float r, float g, float b) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

class GlxContextLayer : public testing::Test {
protected:
    // The X members start out null because TearDown also runs after SetUp has skipped, and it
    // frees just what SetUp got as far as creating.
    GlxContextLayer() : m_egl(16, 16), m_x(nullptr), m_context(nullptr), m_window(0) {}

    void SetUp() override {
        REQUIRE_GL(m_egl);
        clearTo(0.0f, 1.0f, 0.0f); // the EGL context is green
        // The thread has to be free of the EGL context before the GLX one can be made current
        // further down.
        eglMakeCurrent(m_egl.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);

        if (m_xvfb.display().empty()) GTEST_SKIP() << "Xvfb is not available";
        m_x = XOpenDisplay(m_xvfb.display().c_str());
        if (m_x == nullptr) GTEST_SKIP() << "cannot open " << m_xvfb.display();
        XSetErrorHandler(countXError);
        // The counter is global and would otherwise carry errors over from an earlier test.
        g_xErrors = 0;
        const int attributes[] = {GLX_DRAWABLE_TYPE,
                                  GLX_WINDOW_BIT,
                                  GLX_RENDER_TYPE,
                                  GLX_RGBA_BIT,
                                  GLX_RED_SIZE,
                                  8,
                                  GLX_GREEN_SIZE,
                                  8,
                                  GLX_BLUE_SIZE,
                                  8,
                                  None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(m_x, DefaultScreen(m_x), attributes, &count);
        if (configs == nullptr || count < 1) GTEST_SKIP() << "no GLX config on Xvfb";
        // The config is copied out before XFree releases the array. The handle itself stays valid
        // while the display is open.
        const GLXFBConfig config = configs[0];
        XFree(configs);
        XVisualInfo* visual = glXGetVisualFromFBConfig(m_x, config);
        if (visual == nullptr) GTEST_SKIP() << "no visual for the GLX config";
        // The visual may differ from that of the root window, so the window needs a colormap made
        // for its own visual and an explicit border pixel, here the zero from this initialisation.
        // Inheriting them from the root could end in a BadMatch error.
        XSetWindowAttributes window = {};
        window.colormap = XCreateColormap(m_x, RootWindow(m_x, visual->screen), visual->visual, AllocNone);
        m_window = XCreateWindow(m_x, RootWindow(m_x, visual->screen), 0, 0, 16, 16, 0, visual->depth, InputOutput,
                                 visual->visual, CWColormap | CWBorderPixel, &window);
        XFree(visual);
        XMapWindow(m_x, m_window);
        // Waits until the server has handled the requests so far, so an error in creating the
        // window is reported here and not during a later call.
        XSync(m_x, False);
        m_context = glXCreateNewContext(m_x, config, GLX_RGBA_TYPE, nullptr, True);
        if (m_context == nullptr || !glXMakeContextCurrent(m_x, m_window, m_window, m_context))
            GTEST_SKIP() << "cannot make a GLX context current on Xvfb";
        clearTo(0.0f, 0.0f, 1.0f); // the GLX context is blue
    }

    void TearDown() override {
        if (m_x == nullptr) return;
        // Releasing a GLX context that is not current is an X error.
        eglMakeCurrent(m_egl.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (glXGetCurrentContext() != nullptr) glXMakeContextCurrent(m_x, None, None, nullptr);
        // X errors arrive asynchronously. The round trip brings in those still pending before the
        // counter is checked.
        XSync(m_x, False);
        EXPECT_EQ(g_xErrors, 0);
        // The context goes first, then the window, then the connection that both depend on. The
        // server outlives all three, since m_xvfb is destroyed with the fixture after TearDown.
        if (m_context != nullptr) glXDestroyContext(m_x, m_context);
        if (m_window != 0) XDestroyWindow(m_x, m_window);
        XCloseDisplay(m_x);
    }

    CGlTestContext m_egl;
    CXvfb m_xvfb;
    Display* m_x;
    GLXContext m_context;
    Window m_window;
};

// SetUp leaves the GLX context current, so the first capture gives its handle. The test then
// restores it from no context at all, and afterwards switches between the two APIs through the
// layer alone.
TEST_F(GlxContextLayer, GlxAndEglContextsAreCapturedAndSwitchedBothWays) {
    const CGLContextObj glx = CGLGetCurrentContext();
    ASSERT_NE(glx, nullptr);
    EXPECT_EQ(CGLGetCurrentContext(), glx);

    ASSERT_EQ(CGLSetCurrentContext(glx), 0) << "already current";
    glXMakeContextCurrent(m_x, None, None, nullptr);
    EXPECT_EQ(CGLGetCurrentContext(), nullptr);
    ASSERT_EQ(CGLSetCurrentContext(glx), 0);
    EXPECT_EQ(glXGetCurrentContext(), m_context);
    EXPECT_EQ(glXGetCurrentDrawable(), m_window);

    // From GLX to EGL: the layer releases the GLX context first.
    m_egl.makeCurrent();
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "EGL refuses while GLX holds the thread";
    ASSERT_EQ(CGLSetCurrentContext(glx), 0);
    // An EGL handle can be captured only while its context is current. Both APIs are therefore
    // released by hand, and then m_egl can take the thread.
    eglMakeCurrent(m_egl.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    glXMakeContextCurrent(m_x, None, None, nullptr);
    m_egl.makeCurrent();
    const CGLContextObj egl = CGLGetCurrentContext();
    ASSERT_NE(egl, nullptr);
    EXPECT_NE(egl, glx);

    // Each switch is checked from both sides: the wanted context is current, and the other API
    // reports none. A layer that forgot to release the old context would fail one of the two.
    ASSERT_EQ(CGLSetCurrentContext(glx), 0);
    EXPECT_EQ(glXGetCurrentContext(), m_context);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    ASSERT_EQ(CGLSetCurrentContext(egl), 0);
    EXPECT_EQ(eglGetCurrentContext(), m_egl.context());
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
}

TEST_F(GlxContextLayer, MeshDrawLandsInTheGlxContextWhileEglWasCurrent) {
    const CGLContextObj glx = CGLGetCurrentContext();
    ASSERT_NE(glx, nullptr);
    // Making the EGL context current directly does not release GLX, so the test does this itself
    // before m_egl can take the thread.
    glXMakeContextCurrent(m_x, None, None, nullptr);
    m_egl.makeCurrent();
    ASSERT_EQ(eglGetCurrentContext(), m_egl.context());

    SMeshHandle cell;
    cell.m_pMesh.reset(new CMesh);
    const float corners[][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    SPolygonFace face;
    for (const auto& c : corners) {
        SVertex v;
        v.set(c[0], c[1], 0.0f);
        cell.m_pMesh->addVertex(v);
        // The index of the vertex just added is size() - 1, taken after addVertex. The two -1
        // values leave the corner without texture coordinate and normal.
        face.addVertTexNorm(static_cast<int>(cell.m_pMesh->m_vertices.size()) - 1, -1, -1);
    }
    cell.m_pMesh->m_faces.push_back(face);

    meshDraw(glx, &cell);
    EXPECT_EQ(glXGetCurrentContext(), m_context);
    // The centre is inside the square and shows the mesh's yellow, while pixel (1, 1) keeps the
    // blue from SetUp. Both are read from the GLX context, which meshDraw left current.
    EXPECT_EQ(pixelAt(8, 8), (std::vector<unsigned char>{255, 255, 0, 255}));
    EXPECT_EQ(pixelAt(1, 1), (std::vector<unsigned char>{0, 0, 255, 255}));

    // GLX has to let go of the thread before the EGL surface can be read. Its centre must still be
    // the green from SetUp.
    glXMakeContextCurrent(m_x, None, None, nullptr);
    m_egl.makeCurrent();
    EXPECT_EQ(m_egl.pixel(8, 8), (std::vector<unsigned char>{0, 255, 0, 255})) << "nothing landed in EGL";
}

} // namespace
