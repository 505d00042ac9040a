// SPDX-License-Identifier: MIT
// The programs' framing arithmetic: a wide or square picture keeps the
// library's vertical field of view; a taller one widens it so that the
// horizontal field is that angle, and the model fits across as well as up.
#include "SceneRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double horizontalField(float fovy, int width, int height) {
    const double half = fovy * M_PI / 360.0;
    return 2.0 * std::atan(std::tan(half) * width / height) * 180.0 / M_PI;
}

TEST(Framing, WideAndSquarePicturesKeepTheFramingAngle) {
    const int sizes[][2] = {{800, 600}, {300, 300}, {4096, 1}, {2, 1}, {16384, 16384}};
    for (const auto& size : sizes)
        EXPECT_EQ(CSceneRenderer::fovyFor(size[0], size[1]), CSceneRenderer::kFramingFovy) << size[0] << "x" << size[1];
}

TEST(Framing, TallPicturesWidenTheVerticalFieldSoTheModelFitsAcross) {
    const int sizes[][2] = {{90, 300}, {599, 600}, {1, 2}, {300, 4000}, {1, 30}};
    for (const auto& size : sizes) {
        const float fovy = CSceneRenderer::fovyFor(size[0], size[1]);
        EXPECT_GT(fovy, CSceneRenderer::kFramingFovy) << size[0] << "x" << size[1];
        EXPECT_LT(fovy, 180.0f) << size[0] << "x" << size[1];
        EXPECT_NEAR(horizontalField(fovy, size[0], size[1]), CSceneRenderer::kFramingFovy, 1e-4)
            << size[0] << "x" << size[1];
    }
    // The narrowest picture still gets a field short of a half turn.
    EXPECT_LT(CSceneRenderer::fovyFor(1, 16384), 180.0f);
    EXPECT_GT(CSceneRenderer::fovyFor(1, 16384), 179.9f);
    // 90 by 300: twice atan(tan(22.5 degrees) * 300 / 90) is 108.17 degrees.
    EXPECT_NEAR(CSceneRenderer::fovyFor(90, 300), 108.171, 0.001);
}

TEST(Framing, ASizeOfNoWidthKeepsTheFramingAngle) {
    EXPECT_EQ(CSceneRenderer::fovyFor(0, 600), CSceneRenderer::kFramingFovy);
    EXPECT_EQ(CSceneRenderer::fovyFor(-5, 600), CSceneRenderer::kFramingFovy);
}

} // namespace
