// tessaloom-view's window under a virtual X server: drag, reset, resize, quit.
//
// Xvfb gives the display (with Mesa's GLX), xdotool sends the pointer and
// keys, ImageMagick's import captures the window. The capture is polled,
// since the program draws asynchronously to the events it receives.
#include "ModelFixtures.h"
#include "ProgramTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kView = TESSALOOM_VIEW_PROGRAM;
const int kWidth = 240;
const int kHeight = 180;

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Xvfb picks a free display and writes its number to the pipe.
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        ASSERT_TRUE(m_server.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24",
                                    "-nolisten", "tcp", "-noreset"},
                                   {}, m_dir.file("xvfb"), fds[1]))
            << "cannot start Xvfb";
        close(fds[1]);
        std::string number;
        pollfd wait = {fds[0], POLLIN, 0};
        while (poll(&wait, 1, 20000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display: " << m_server.err();
        m_display = ":" + number;

        m_dir.write("red.mtl", colourMtl("red", 1, 0, 0));
        m_model = m_dir.write("red.obj", cubeObj("mtllib red.mtl\nusemtl red\n", false));
    }

    TEnvironment displayEnvironment() const { return {{"DISPLAY", m_display}, {"SDL_VIDEODRIVER", kUnset}}; }

    void startViewer(const std::string& model) {
        ASSERT_TRUE(m_viewer.start({kView, "--resolution=" + std::to_string(kWidth) + "," + std::to_string(kHeight),
                                    "--background=0,0,0", model},
                                   displayEnvironment(), m_dir.file("viewer")));
        const SRunResult search =
            runProgram({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^tessaloom-view - "},
                       displayEnvironment(), 30.0);
        ASSERT_EQ(0, search.exitCode) << "no window: " << search.err << m_viewer.err();
        std::istringstream ids(search.out);
        ids >> m_window;
        ASSERT_FALSE(m_window.empty());
    }

    bool xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        const SRunResult run = runProgram(args, displayEnvironment(), 20.0);
        EXPECT_EQ(0, run.exitCode) << run.err;
        return run.exitCode == 0;
    }

    SPngImage capture() {
        const std::string file = m_dir.file("capture-" + std::to_string(m_captures++) + ".png");
        const SRunResult run = runProgram({"import", "-display", m_display, "-window", m_window, "png24:" + file},
                                          displayEnvironment(), 20.0);
        if (run.exitCode != 0) {
            SPngImage none;
            none.error = "import failed: " + run.err;
            return none;
        }
        return readPng(file);
    }

    // Captures until the condition holds or ten seconds pass.
    SPngImage captureUntil(const std::function<bool(const SPngImage&)>& condition) {
        SPngImage image;
        for (int attempt = 0; attempt < 100; ++attempt) {
            image = capture();
            if (image.valid && condition(image)) return image;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return image;
    }

    static bool centreLit(const SPngImage& image) {
        if (!image.valid) return false;
        const unsigned char* p = image.pixel(image.width / 2, image.height / 2);
        return p[0] > 40;
    }

    // The first picture that a second capture confirms: the program has
    // finished drawing it.
    SPngImage settledPicture() {
        SPngImage previous = captureUntil(centreLit);
        for (int attempt = 0; attempt < 50; ++attempt) {
            SPngImage next = capture();
            if (next.valid && previous.valid &&
                countDifferentPixels(previous, next, 0, 0, 0, next.width, next.height) == 0)
                return next;
            previous = next;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return previous;
    }

    int differences(const SPngImage& a, const SPngImage& b) {
        return countDifferentPixels(a, b, 8, 0, 0, a.width, a.height);
    }

    CTempDir m_dir;
    CBackgroundProgram m_server;
    CBackgroundProgram m_viewer;
    std::string m_display;
    std::string m_model;
    std::string m_window;
    int m_captures = 0;
};

TEST_F(WindowTest, DragTurnsTheModelAndResetBringsItBack) {
    startViewer(m_model);
    const SPngImage start = settledPicture();
    ASSERT_TRUE(start.valid) << start.error;
    ASSERT_EQ(kWidth, start.width);
    ASSERT_EQ(kHeight, start.height);
    ASSERT_TRUE(centreLit(start)) << "the model does not show: " << m_viewer.err();

    // A left drag across a third of the window.
    ASSERT_TRUE(xdotool({"mousemove", "--window", m_window, "80", "90"}));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    for (int x = 90; x <= 160; x += 10) ASSERT_TRUE(xdotool({"mousemove", "--window", m_window, std::to_string(x), "90"}));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    const SPngImage turned = captureUntil([&](const SPngImage& image) { return differences(start, image) > 500; });
    EXPECT_GT(differences(start, turned), 500) << "the drag did not turn the model";

    ASSERT_TRUE(xdotool({"key", "--window", m_window, "r"}));
    const SPngImage reset = captureUntil([&](const SPngImage& image) { return differences(start, image) == 0; });
    EXPECT_EQ(0, differences(start, reset)) << "R did not return to the starting view";

    ASSERT_TRUE(xdotool({"key", "--window", m_window, "q"}));
    ASSERT_TRUE(m_viewer.wait(20.0)) << "Q did not quit";
    EXPECT_EQ(0, m_viewer.exitCode()) << m_viewer.err();
}

TEST_F(WindowTest, ResizeRedrawsAtTheNewSize) {
    startViewer(m_model);
    ASSERT_TRUE(settledPicture().valid);
    ASSERT_TRUE(xdotool({"windowsize", "--sync", m_window, "320", "300"}));
    const SPngImage resized = captureUntil([](const SPngImage& image) {
        return image.width == 320 && image.height == 300 && centreLit(image);
    });
    ASSERT_TRUE(resized.valid) << resized.error;
    EXPECT_EQ(320, resized.width);
    EXPECT_EQ(300, resized.height);
    EXPECT_TRUE(centreLit(resized)) << "not redrawn at the new size";
    ASSERT_TRUE(xdotool({"key", "--window", m_window, "Escape"}));
    ASSERT_TRUE(m_viewer.wait(20.0)) << "Escape did not quit";
    EXPECT_EQ(0, m_viewer.exitCode()) << m_viewer.err();
}

TEST_F(WindowTest, TextureThatCannotBeLoadedIsReportedOnce) {
    m_dir.write("lost.mtl", colourMtl("lost", 1, 0, 0, "nowhere.png"));
    const std::string model = m_dir.write("lost.obj", cubeObj("mtllib lost.mtl\nusemtl lost\n", true));
    startViewer(model);
    ASSERT_TRUE(settledPicture().valid);
    // Every key below makes a new frame, each with its animation step.
    for (const char* key : {"x", "x", "l", "l", "t", "t", "h"}) ASSERT_TRUE(xdotool({"key", "--window", m_window, key}));
    ASSERT_TRUE(xdotool({"key", "--window", m_window, "q"}));
    ASSERT_TRUE(m_viewer.wait(20.0));
    const std::string err = m_viewer.err();
    const std::string::size_type first = err.find("tessaloom-view: cannot load the texture");
    ASSERT_NE(std::string::npos, first) << err;
    EXPECT_EQ(first, err.rfind("tessaloom-view: cannot load the texture")) << err;
    EXPECT_NE(std::string::npos, m_viewer.out().find("Keys and mouse:\n")) << "H printed no keys";
    EXPECT_NE(std::string::npos, m_viewer.out().find("axes and grid off\n"));
}

} // namespace
