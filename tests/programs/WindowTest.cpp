// SPDX-License-Identifier: MIT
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <functional>
#include <sstream>
#include <cstdlib>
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

    void startViewer(const std::string& model, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {
            kView, "--resolution=" + std::to_string(kWidth) + "," + std::to_string(kHeight), "--background=0,0,0"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(model);
        ASSERT_TRUE(m_viewer.start(argv, displayEnvironment(), m_dir.file("viewer")));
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
        return withoutMessageRows(readPng(file));
    }

    // The bottom rows are where the window shows a key's message until the
    // next key; the tests read the messages on the terminal, and compare and
    // measure the pictures above them.
    static SPngImage withoutMessageRows(SPngImage image) {
        const int kMessageRows = 28;
        if (image.valid)
            for (int y = std::max(0, image.height - kMessageRows); y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                    for (int c = 0; c < 3; ++c) image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4 + c] = 0;
        return image;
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

    // Waits at most twenty seconds for the viewer to write the text.
    bool waitForText(const std::string& text, bool onOutput) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if ((onOutput ? m_viewer.out() : m_viewer.err()).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    bool key(const std::string& name) { return xdotool({"key", "--window", m_window, name}); }

    // Presses the key and returns the picture once it has changed from
    // before and settled.
    SPngImage pictureAfter(const std::string& name, const SPngImage& before) {
        EXPECT_TRUE(key(name)) << name;
        captureUntil([&](const SPngImage& image) { return differences(before, image) > 0; });
        return settledPicture();
    }

    void quit() {
        ASSERT_TRUE(key("q"));
        ASSERT_TRUE(m_viewer.wait(20.0)) << "Q did not quit";
        EXPECT_EQ(0, m_viewer.exitCode()) << m_viewer.err();
    }

    // A cube of side 2 with a small block on its +X, +Y, +Z corner, so that
    // every side of it looks different.
    std::string markedCube(const std::string& name, const std::string& mtl) {
        std::string obj = cubeObj("mtllib " + mtl + ".mtl\nusemtl " + mtl + "\n", false);
        const float corners[8][3] = {{0.4f, 0.4f, 0.4f}, {1.4f, 0.4f, 0.4f}, {1.4f, 1.4f, 0.4f}, {0.4f, 1.4f, 0.4f},
                                     {0.4f, 0.4f, 1.4f}, {1.4f, 0.4f, 1.4f}, {1.4f, 1.4f, 1.4f}, {0.4f, 1.4f, 1.4f}};
        std::ostringstream block;
        for (const auto& c : corners) block << "v " << c[0] << " " << c[1] << " " << c[2] << "\n";
        const int faces[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 5, 8, 4}, {2, 3, 7, 6}, {4, 8, 7, 3}, {1, 2, 6, 5}};
        for (int f = 0; f < 6; ++f) {
            block << "f";
            for (int k = 0; k < 4; ++k) block << " " << (faces[f][k] + 8) << "//" << (f + 1);
            block << "\n";
        }
        return m_dir.write(name, obj + block.str());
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
    for (int x = 90; x <= 160; x += 10)
        ASSERT_TRUE(xdotool({"mousemove", "--window", m_window, std::to_string(x), "90"}));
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
    const SPngImage resized = captureUntil(
        [](const SPngImage& image) { return image.width == 320 && image.height == 300 && centreLit(image); });
    ASSERT_TRUE(resized.valid) << resized.error;
    EXPECT_EQ(320, resized.width);
    EXPECT_EQ(300, resized.height);
    EXPECT_TRUE(centreLit(resized)) << "not redrawn at the new size";
    ASSERT_TRUE(xdotool({"key", "--window", m_window, "Escape"}));
    ASSERT_TRUE(m_viewer.wait(20.0)) << "Escape did not quit";
    EXPECT_EQ(0, m_viewer.exitCode()) << m_viewer.err();
}

TEST_F(WindowTest, ResizedToATallWindowTheModelStillFitsAcross) {
    startViewer(m_model, {"--no-axes"});
    ASSERT_TRUE(settledPicture().valid);
    ASSERT_TRUE(xdotool({"windowsize", "--sync", m_window, "90", "300"}));
    const SPngImage tall = captureUntil(
        [](const SPngImage& image) { return image.width == 90 && image.height == 300 && centreLit(image); });
    ASSERT_EQ(90, tall.width);
    // Nothing of the model touches the left or right edge.
    int atEdges = 0;
    int covered = 0;
    for (int y = 0; y < tall.height; ++y) {
        for (int x = 0; x < tall.width; ++x) {
            if (tall.pixel(x, y)[0] <= 20) continue;
            ++covered;
            if (x == 0 || x == tall.width - 1) ++atEdges;
        }
    }
    EXPECT_EQ(0, atEdges) << "the model is cut off at the sides";
    EXPECT_GT(covered, tall.width * tall.width / 8) << "the model is lost in the window";
    quit();
}

TEST_F(WindowTest, TextureThatCannotBeLoadedIsReportedOnce) {
    m_dir.write("lost.mtl", colourMtl("lost", 1, 0, 0, "nowhere.png"));
    const std::string model = m_dir.write("lost.obj", cubeObj("mtllib lost.mtl\nusemtl lost\n", true));
    startViewer(model);
    ASSERT_TRUE(settledPicture().valid);
    // Every key below makes a new frame, each with its animation step.
    for (const char* key : {"x", "x", "l", "l", "t", "t", "h"})
        ASSERT_TRUE(xdotool({"key", "--window", m_window, key}));
    ASSERT_TRUE(xdotool({"key", "--window", m_window, "q"}));
    ASSERT_TRUE(m_viewer.wait(20.0));
    const std::string err = m_viewer.err();
    const std::string::size_type first = err.find("tessaloom-view: cannot load the texture");
    ASSERT_NE(std::string::npos, first) << err;
    EXPECT_EQ(first, err.rfind("tessaloom-view: cannot load the texture")) << err;
    EXPECT_NE(std::string::npos, m_viewer.out().find("Keys and mouse:\n")) << "H printed no keys";
    EXPECT_NE(std::string::npos, m_viewer.out().find("axes and grid off\n"));
}

struct SViewKey {
    const char* key;
    const char* view;
};

TEST_F(WindowTest, ViewKeysShowEverySideAndTheThreeQuarterView) {
    startViewer(markedCube("marked.obj", "red"));
    const SPngImage start = settledPicture();
    ASSERT_TRUE(start.valid) << start.error;
    const SViewKey keys[] = {{"1", "front"}, {"ctrl+1", "back"},   {"3", "right"},   {"ctrl+3", "left"},
                             {"7", "top"},   {"ctrl+7", "bottom"}, {"KP_1", "front"}};
    std::vector<SPngImage> views;
    SPngImage previous = start;
    for (const SViewKey& view : keys) {
        views.push_back(pictureAfter(view.key, previous));
        if (views.size() < 7)
            previous = views.back();
        else
            ASSERT_TRUE(key("0")); // the keypad's 1 after the main row's 1: no change to wait for
    }
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_GT(differences(start, views[i]), 200) << keys[i].view << " looks like the starting view";
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_GT(differences(views[i], views[j]), 200) << keys[i].view << " looks like " << keys[j].view;
    }
    EXPECT_EQ(0, differences(views[0], views[6])) << "the keypad's 1 is not the front view";

    // 0: the three-quarter view, which is also where the window starts.
    const SPngImage threeQuarter = captureUntil([&](const SPngImage& image) { return differences(start, image) == 0; });
    EXPECT_EQ(0, differences(start, threeQuarter));
    // 9 turns to the opposite side: from the front to the back.
    const SPngImage front = pictureAfter("1", threeQuarter);
    const SPngImage opposite = pictureAfter("9", front);
    EXPECT_EQ(0, differences(views[1], opposite)) << "9 after the front view is not the back view";
    quit();
}

TEST_F(WindowTest, KeyListShowsOverTheModelAndHidesAgain) {
    startViewer(m_model);
    const SPngImage start = settledPicture();
    ASSERT_TRUE(start.valid) << start.error;
    const SPngImage shown = pictureAfter("h", start);
    // A panel at the top left with white text on it.
    const int panel = countDifferentPixels(start, shown, 8, 0, 0, kWidth / 2, kHeight / 2);
    EXPECT_GT(panel, kWidth * kHeight / 16) << "no panel at the top left";
    int white = 0;
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x)
            if (shown.pixel(x, y)[0] > 240 && shown.pixel(x, y)[1] > 240 && shown.pixel(x, y)[2] > 240) ++white;
    EXPECT_GT(white, 100) << "no text on the panel";
    const SPngImage hidden = pictureAfter("h", shown);
    EXPECT_EQ(0, differences(start, hidden)) << "H again did not hide the keys";
    quit();
    EXPECT_NE(std::string::npos, m_viewer.out().find("F12")) << "H printed no keys on the terminal";
}

TEST_F(WindowTest, LightingOffShowsTheMaterialsColour) {
    startViewer(m_model);
    const SPngImage start = settledPicture();
    ASSERT_TRUE(start.valid) << start.error;
    const SPngImage unlit = pictureAfter("l", start);
    const unsigned char* centre = unlit.pixel(kWidth / 2, kHeight / 2);
    EXPECT_GT(centre[0], 240);
    EXPECT_LT(centre[1], 16) << "not the red of the material";
    EXPECT_LT(centre[2], 16);
    const SPngImage lit = pictureAfter("l", unlit);
    EXPECT_EQ(0, differences(start, lit));
    quit();
}

TEST_F(WindowTest, UpKeySwitchesTheUpAxis) {
    m_dir.write("post.obj", "mtllib red.mtl\nusemtl red\n"
                            "v -0.5 -0.5 -2\nv 0.5 -0.5 -2\nv 0.5 0.5 -2\nv -0.5 0.5 -2\n"
                            "v -0.5 -0.5 2\nv 0.5 -0.5 2\nv 0.5 0.5 2\nv -0.5 0.5 2\n"
                            "f 1 4 3 2\nf 5 6 7 8\nf 1 5 8 4\nf 2 3 7 6\nf 4 8 7 3\nf 1 2 6 5\n");
    startViewer(m_dir.file("post.obj"), {"--no-axes"});
    const SPngImage lying = pictureAfter("1", settledPicture());
    const SPngImage standing = pictureAfter("u", lying);
    // Seen from the front, the post along Z shows its end with +Y up and
    // stands upright, taller than wide, with +Z up.
    auto extent = [](const SPngImage& image, bool vertical) {
        int lo = 1 << 30;
        int hi = -1;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (image.pixel(x, y)[0] > 20) {
                    lo = std::min(lo, vertical ? y : x);
                    hi = std::max(hi, vertical ? y : x);
                }
        return hi - lo;
    };
    EXPECT_LT(extent(lying, true), extent(lying, false) * 5 / 4);
    EXPECT_GT(extent(standing, true), extent(standing, false) * 2);
    const SPngImage back = pictureAfter("u", standing);
    EXPECT_EQ(0, differences(lying, back));
    quit();
}

// E draws the faces' edges, 5 switches to an orthographic projection and
// back, 2, 4, 6 and 8 turn the model a quarter; each says so in the window
// (the picture changes with the message) and on the terminal.
TEST_F(WindowTest, EdgesProjectionAndQuarterTurnKeys) {
    startViewer(m_model, {"--no-axes"});
    const SPngImage start = settledPicture();
    ASSERT_TRUE(start.valid);
    const SPngImage edged = pictureAfter("e", start);
    EXPECT_TRUE(waitForText("edges on\n", true)) << m_viewer.out();
    // Dark lines across the red faces.
    int dark = 0;
    for (int y = 0; y < edged.height; ++y)
        for (int x = 0; x < edged.width; ++x) {
            const unsigned char* was = start.pixel(x, y);
            const unsigned char* now = edged.pixel(x, y);
            if (was[0] > 60 && now[0] < 40 && now[1] < 40) ++dark;
        }
    EXPECT_GT(dark, 50) << "no edges drawn over the faces";
    const SPngImage flat = pictureAfter("5", edged);
    EXPECT_TRUE(waitForText("orthographic projection\n", true)) << m_viewer.out();
    const SPngImage perspective = pictureAfter("5", flat);
    EXPECT_TRUE(waitForText("perspective projection\n", true)) << m_viewer.out();
    const SPngImage turned = pictureAfter("6", perspective);
    EXPECT_TRUE(waitForText("turned a quarter right\n", true)) << m_viewer.out();
    const SPngImage back = pictureAfter("4", turned);
    EXPECT_TRUE(waitForText("turned a quarter left\n", true)) << m_viewer.out();
    // A quarter right and a quarter left: the view as it was (the message
    // aside, which the next key clears).
    const SPngImage cleared = pictureAfter("e", back);
    EXPECT_TRUE(waitForText("edges off\n", true)) << m_viewer.out();
    EXPECT_LT(differences(start, cleared), start.width * start.height / 100);
    quit();
}

TEST_F(WindowTest, ScreenshotKeyWritesNumberedFilesAndOverwritesNothing) {
    // A file of the first name is already there.
    const std::string taken = m_dir.write("red-view-1.png", "not mine");
    startViewer(m_model);
    const SPngImage start = settledPicture();
    ASSERT_TRUE(start.valid) << start.error;
    // Keys sent to a window carry no time, and SDL takes a press queued
    // right behind a release of the same key for the keyboard's own repeat
    // and drops it. The program writes its line before it reads the first
    // release, so the second press waits a little beyond that line.
    ASSERT_TRUE(key("F12"));
    EXPECT_TRUE(waitForText("red-view-2.png", true)) << m_viewer.out();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(key("F12"));
    EXPECT_TRUE(waitForText("red-view-3.png", true)) << m_viewer.out();
    quit();
    const std::string out = m_viewer.out();
    for (const char* name : {"red-view-2.png", "red-view-3.png"}) {
        EXPECT_NE(std::string::npos, out.find("tessaloom-view: saved the view as " + m_dir.file(name) + "\n")) << out;
        const SPngImage shot = withoutMessageRows(readPng(m_dir.file(name)));
        ASSERT_TRUE(shot.valid) << name << ": " << shot.error;
        EXPECT_EQ(kWidth, shot.width);
        EXPECT_EQ(kHeight, shot.height);
        EXPECT_LT(differences(start, shot), kWidth * kHeight / 100) << name << " is not the view";
    }
    std::ifstream kept(taken);
    EXPECT_EQ("not mine", std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()));
}

// Opened from the desktop entry (--wait-on-error), a model that cannot be
// read leaves its window open with the reason in it until a key; exit 1.
TEST_F(WindowTest, WaitOnErrorKeepsTheWindowWithTheReasonUntilAKey) {
    const std::string empty = m_dir.write("empty.obj", "");
    startViewer(empty, {"--wait-on-error"});
    EXPECT_TRUE(waitForText("empty file", false)) << m_viewer.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(m_viewer.wait(0.5)) << "the window vanished";
    // The reason is drawn in the window's bottom rows, in the message's
    // yellow (captures here blank those rows: this one is read as it is).
    const std::string file = m_dir.file("error.png");
    ASSERT_EQ(0, runProgram({"import", "-display", m_display, "-window", m_window, "png24:" + file},
                            displayEnvironment(), 20.0)
                     .exitCode);
    const SPngImage shown = readPng(file);
    ASSERT_TRUE(shown.valid);
    int yellow = 0;
    for (int y = shown.height - 30; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const unsigned char* p = shown.pixel(x, y);
            if (p[0] > 150 && p[1] > 130 && p[2] < 140) ++yellow;
        }
    EXPECT_GT(yellow, 20) << "no message in the window";
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(m_viewer.wait(20.0)) << "a key did not close the window";
    EXPECT_EQ(1, m_viewer.exitCode());
}

// The window takes several models: Right and Left go through them, each
// read as F5 reads one and shown in its starting view, the title naming it.
TEST_F(WindowTest, LeftAndRightGoThroughTheModels) {
    m_dir.write("green.mtl", colourMtl("green", 0, 1, 0));
    const std::string green = m_dir.write("green.obj", cubeObj("mtllib green.mtl\nusemtl green\n", false));
    // startViewer puts its own argument last: red first, then green.
    startViewer(green, {"--no-axes", m_model});
    const SPngImage red = settledPicture();
    ASSERT_TRUE(red.valid);
    EXPECT_GT(red.pixel(kWidth / 2, kHeight / 2)[0], 40);
    ASSERT_TRUE(key("Right"));
    const SPngImage second =
        captureUntil([](const SPngImage& image) { return image.pixel(kWidth / 2, kHeight / 2)[1] > 40; });
    EXPECT_GT(second.pixel(kWidth / 2, kHeight / 2)[1], 40) << "Right did not show the second model";
    EXPECT_TRUE(waitForText("tessaloom-view: showing " + green + "\n", true)) << m_viewer.out();
    const SRunResult title = runProgram({"xdotool", "getwindowname", m_window}, displayEnvironment());
    EXPECT_EQ("tessaloom-view - green.obj\n", title.out);
    // Past the last model comes the first again; Left goes back.
    ASSERT_TRUE(key("Right"));
    const SPngImage wrapped =
        captureUntil([](const SPngImage& image) { return image.pixel(kWidth / 2, kHeight / 2)[0] > 40; });
    EXPECT_GT(wrapped.pixel(kWidth / 2, kHeight / 2)[0], 40) << "Right after the last did not show the first";
    ASSERT_TRUE(key("Left"));
    const SPngImage back =
        captureUntil([](const SPngImage& image) { return image.pixel(kWidth / 2, kHeight / 2)[1] > 40; });
    EXPECT_GT(back.pixel(kWidth / 2, kHeight / 2)[1], 40) << "Left did not go back";
    quit();
}

// --watch reads the model again by itself once another program has
// written it, as F5 would.
TEST_F(WindowTest, WatchReadsTheModelAgainWhenItChanges) {
    m_dir.write("green.mtl", colourMtl("green", 0, 1, 0));
    startViewer(m_model, {"--no-axes", "--watch"});
    const SPngImage red = settledPicture();
    ASSERT_TRUE(red.valid);
    EXPECT_GT(red.pixel(kWidth / 2, kHeight / 2)[0], 40);
    const std::string green = cubeObj("mtllib green.mtl\nusemtl green\n", false);
    {
        std::ofstream writer(m_model, std::ios::binary | std::ios::trunc);
        writer << green;
    }
    const SPngImage reloaded =
        captureUntil([](const SPngImage& image) { return image.pixel(kWidth / 2, kHeight / 2)[1] > 40; });
    EXPECT_GT(reloaded.pixel(kWidth / 2, kHeight / 2)[1], 40) << "the changed model was not read again";
    EXPECT_TRUE(waitForText("read red.obj again\n", true)) << m_viewer.out();
    quit();
}

TEST_F(WindowTest, ReloadWaitsForTheWriterKeepsTheViewAndSurvivesABadFile) {
    m_dir.write("green.mtl", colourMtl("green", 0, 1, 0));
    startViewer(m_model);
    const SPngImage start = settledPicture();
    ASSERT_TRUE(start.valid) << start.error;
    // Zoomed in: a view of the user's own that a reload must keep.
    ASSERT_TRUE(xdotool({"mousemove", "--window", m_window, std::to_string(kWidth / 2), std::to_string(kHeight / 2)}));
    ASSERT_TRUE(xdotool({"click", "4"}));
    const SPngImage zoomed = captureUntil([&](const SPngImage& image) { return differences(start, image) > 100; });
    const SPngImage red = settledPicture();
    auto covered = [](const SPngImage& image) {
        int count = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (image.pixel(x, y)[0] > 20 || image.pixel(x, y)[1] > 20) ++count;
        return count;
    };

    // Another program rewrites the model: half of it is on disk when F5 comes.
    const std::string green = cubeObj("mtllib green.mtl\nusemtl green\n", false);
    std::ofstream writer(m_model, std::ios::binary | std::ios::trunc);
    writer << green.substr(0, green.size() / 2) << std::flush;
    ASSERT_TRUE(key("F5"));
    ASSERT_TRUE(key("x")); // a frame after F5 was handled
    const SPngImage waiting = captureUntil([&](const SPngImage& image) { return differences(red, image) > 0; });
    EXPECT_GT(waiting.pixel(kWidth / 2, kHeight / 2)[0], 40) << "the half-written model was read";
    writer << green.substr(green.size() / 2);
    writer.close();
    const SPngImage reloaded =
        captureUntil([](const SPngImage& image) { return image.pixel(kWidth / 2, kHeight / 2)[1] > 40; });
    EXPECT_GT(reloaded.pixel(kWidth / 2, kHeight / 2)[1], 40) << "not read again once complete";
    ASSERT_TRUE(key("x"));
    const SPngImage greenView = captureUntil([&](const SPngImage& image) { return differences(reloaded, image) > 0; });
    EXPECT_NEAR(covered(red), covered(greenView), covered(red) / 50) << "the zoomed view was not kept";

    // A file that cannot be read keeps the model on screen.
    m_dir.write("red.obj", "");
    ASSERT_TRUE(key("F5"));
    const std::string failure =
        "tessaloom-view: cannot read the model: empty file; still showing the model as it was\n";
    EXPECT_TRUE(waitForText(failure, false)) << m_viewer.err();
    const SPngImage kept = settledPicture();
    EXPECT_GT(kept.pixel(kWidth / 2, kHeight / 2)[1], 40) << "the model is gone";
    quit();
    EXPECT_NE(std::string::npos, m_viewer.out().find(" is being written; reading it once it is complete"))
        << m_viewer.out();
    (void)zoomed;
}

TEST_F(WindowTest, LargeModelShowsProgressAndQuitsDuringTheLoad) {
    // About 400 MB of vertices, the same block of lines written again and
    // again, read with one thread: half a second on a fast machine, while
    // the window opens and its first picture is taken. Where that was enough
    // for the whole load (Q found the model shown, so Q during a load was
    // never tried), the file grows to four times that and the window is
    // tried once more: the size of the fixture follows the machine, the
    // expectations stay.
    const std::string big = m_dir.file("big.obj");
    std::string block;
    char line[64];
    for (int i = 0; i < 32768; ++i) {
        const int length =
            std::snprintf(line, sizeof line, "v %d.123456 %d.654321 0.%06d\n", i % 1000, i % 997, i % 999983);
        block.append(line, length);
    }
    {
        std::ofstream out(big, std::ios::binary);
        out << "f 1 2 3\n";
    }
    int written = 0;
    for (const int blocks : {400, 1600}) {
        {
            std::ofstream out(big, std::ios::binary | std::ios::app);
            for (; written < blocks; ++written) out.write(block.data(), static_cast<std::streamsize>(block.size()));
            ASSERT_TRUE(out.good()) << "cannot write " << big;
        }
        // One load thread, so that the reading is still going on when Q
        // arrives: with every CPU the file is read before the key gets there.
        ASSERT_EQ(0, ::setenv("TESSALOOM_LOAD_THREADS", "1", 1));
        startViewer(big);
        ::unsetenv("TESSALOOM_LOAD_THREADS");
        // From the first picture on, the window is never black: it shows the bar.
        const SPngImage first = capture();
        ASSERT_TRUE(first.valid) << first.error;
        auto barShown = [](const SPngImage& image) {
            int bar = 0;
            for (int x = 0; x < image.width; ++x) {
                const unsigned char* p = image.pixel(x, image.height / 2);
                if (p[2] > 200 && p[0] > 80 && p[0] < 160)
                    ++bar;
                else if (p[0] > 10 || p[1] > 10 || p[2] > 10)
                    ++bar; // the bar's empty part and frame
            }
            return bar > image.width / 2;
        };
        const bool loadOverBeforeQ = m_viewer.out().find("showing") != std::string::npos;
        if (!loadOverBeforeQ) {
            EXPECT_TRUE(barShown(first)) << "no loading bar in the first picture";
        }
        ASSERT_TRUE(key("q"));
        ASSERT_TRUE(m_viewer.wait(20.0)) << "Q did not quit during the load";
        EXPECT_EQ(0, m_viewer.exitCode()) << m_viewer.err();
        if (m_viewer.out().find("showing") == std::string::npos) return;
        std::cerr << "the load of " << blocks << " blocks was over before Q\n";
    }
    ADD_FAILURE() << "the load was over before Q, even at four times the size";
}

// Asked for (a benchmark's setting), the window says on the standard output,
// once, when the model's first frame is on the screen, whatever the
// verbosity; Q still ends it with status 0.
TEST_F(WindowTest, FirstFrameIsReportedOnceWhenAsked) {
    ASSERT_EQ(0, ::setenv("TESSALOOM_REPORT_FIRST_FRAME", "1", 1));
    startViewer(m_model, {"--quiet"});
    ::unsetenv("TESSALOOM_REPORT_FIRST_FRAME");
    ASSERT_TRUE(waitForText("first frame after ", true)) << m_viewer.out() << m_viewer.err();
    const SPngImage shown = settledPicture();
    EXPECT_TRUE(centreLit(shown));
    pictureAfter("x", shown);
    quit();
    const std::string out = m_viewer.out();
    EXPECT_TRUE(std::regex_match(out, std::regex("tessaloom-view: first frame after [0-9]+\\.[0-9]{3} s\n"))) << out;
}

TEST_F(WindowTest, ModelWithNothingToShowEndsTheWindowWithStatusOne) {
    const std::string empty = m_dir.write("points.obj", "v 0 0 0\nv 1 0 0\n");
    ASSERT_TRUE(m_viewer.start({kView, "--quiet", empty}, displayEnvironment(), m_dir.file("viewer")));
    ASSERT_TRUE(m_viewer.wait(30.0));
    EXPECT_EQ(1, m_viewer.exitCode());
    EXPECT_EQ("tessaloom-view: " + empty + " holds no faces: nothing to show\n", m_viewer.err());
}

} // namespace
