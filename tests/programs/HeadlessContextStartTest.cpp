// SPDX-License-Identifier: MIT
// The headless context made on a thread of its own and drawn with on another.
#include "HeadlessContextStart.h"

#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GL/gl.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Made beside other work, the context is current on the thread that
// finishes the start, and nowhere else: it clears and reads back at the
// programs' picture size, and a thread of its own sees no current context.
TEST(HeadlessContextStart, MadeOnAnotherThreadDrawsOnTheFinishingOne) {
    CHeadlessContextStart start;
    start.start(800, 600, 4);
    std::string error;
    ASSERT_TRUE(start.finish(error)) << error;
    EXPECT_EQ(start.context().context(), eglGetCurrentContext());
    EXPECT_EQ(start.context().surface(), eglGetCurrentSurface(EGL_DRAW));
    EGLContext elsewhere = start.context().context();
    std::thread([&elsewhere] { elsewhere = eglGetCurrentContext(); }).join();
    EXPECT_EQ(EGL_NO_CONTEXT, elsewhere);

    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const std::vector<unsigned char> pixels = start.context().readPixelsTopFirst();
    ASSERT_EQ(800u * 600u * 4u, pixels.size());
    for (std::size_t at : {std::size_t(0), pixels.size() / 2, pixels.size() - 4}) {
        EXPECT_EQ(0, pixels[at]) << at;
        EXPECT_EQ(255, pixels[at + 1]) << at;
        EXPECT_EQ(0, pixels[at + 2]) << at;
    }
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
}

// What EGL refuses (here a size no program asks for: the driver takes any
// positive one and allocates lazily) is reported by finish with create's
// own reason, and leaves no context current.
TEST(HeadlessContextStart, ARefusedContextIsReportedByFinish) {
    CHeadlessContextStart start;
    start.start(-1, -1, 0);
    std::string error;
    ASSERT_FALSE(start.finish(error));
    EXPECT_EQ("cannot create a -1 x -1 pixel image buffer (EGL_BAD_PARAMETER)", error);
    EXPECT_EQ(EGL_NO_CONTEXT, eglGetCurrentContext());
}

// A start that is never finished (the model could not be read) is waited
// for and its context released with the object.
TEST(HeadlessContextStart, AStartNeverFinishedEndsWithTheObject) {
    for (int i = 0; i < 3; ++i) {
        CHeadlessContextStart start;
        start.start(64, 48, 0);
    }
    CHeadlessContextStart start;
    start.start(64, 48, 0);
    std::string error;
    EXPECT_TRUE(start.finish(error)) << error;
}

} // namespace
