// SPDX-License-Identifier: MIT
// The headless GL fixture itself: a compatibility context that draws and
// reads back, so GL-based tests fail here first when the machine lacks Mesa.
#include "GlTestContext.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <string>

TEST(GlTestContext, CompatibilityContextDrawsImmediateModeAndFeedback) {
    CGlTestContext gl(16, 16);
    REQUIRE_GL(gl);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);

    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    const std::vector<unsigned char> centre = gl.pixel(8, 8);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[2], 0);

    const auto primitives = recordFeedback([] {
        glBegin(GL_POINTS);
        glColor3f(0.0f, 1.0f, 0.0f);
        glVertex2f(0, 0);
        glEnd();
    });
    ASSERT_EQ(primitives.size(), 1u);
    EXPECT_EQ(primitives[0].kind, SFeedbackPrimitive::Point);
    EXPECT_FLOAT_EQ(primitives[0].vertices[0].position[0], 8.0f);
    EXPECT_FLOAT_EQ(primitives[0].vertices[0].colour[1], 1.0f);
}
