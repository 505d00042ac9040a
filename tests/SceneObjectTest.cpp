// SPDX-License-Identifier: MIT
// The scene object: centre and radius from the current bounds, the mesh
// turned about that centre and moved afterwards, unlit without normals.
#include "Exception.h"
#include "SceneObject.h"
#include "TempDir.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <limits>

// Checks a CSceneObject first through its getters and its shared mesh pointer, with no GL context,
// and then by drawing it in a real one and reading the result back. The drawing tests build on
// SceneObjectDraw, which owns the context and starts each test with an identity modelview. A test
// sets up the object and the view, records draw() in feedback mode, and compares the primitives
// that come back with world positions or colours from its case table. The view has to exist before
// the draw, because the same view decodes the fed back vertices.
TEST(SceneObject, StartsAtTheOriginUnrotatedWithoutMesh) {
    const CSceneObject object;
    EXPECT_EQ(object.m_position.x, 0.0f);
    EXPECT_EQ(object.m_position.y, 0.0f);
    EXPECT_EQ(object.m_position.z, 0.0f);
    EXPECT_EQ(object.m_rotation.x, 0.0f);
    EXPECT_EQ(object.m_rotation.y, 0.0f);
    EXPECT_EQ(object.m_rotation.z, 0.0f);
    EXPECT_FALSE(object.m_mesh);
    EXPECT_EQ(object.getCenterX(), 0.0f);
    EXPECT_EQ(object.getCenterY(), 0.0f);
    EXPECT_EQ(object.getCenterZ(), 0.0f);
    EXPECT_EQ(object.getRadius(), 0.0f);
}

TEST(SceneObject, CentreAndRadiusIgnoreThePlaceholder) {
    CSceneObject object;
    object.setMesh(meshWithPoints({vertex(1, 1, 1), vertex(3, 3, 3)}));
    EXPECT_EQ(object.getCenterX(), 2.0f);
    EXPECT_EQ(object.getCenterY(), 2.0f);
    EXPECT_EQ(object.getCenterZ(), 2.0f);
    EXPECT_FLOAT_EQ(object.getRadius(), std::sqrt(12.0f) / 2.0f);
}

// The mesh grows through the test's own pointer, with no second setMesh, so a centre or radius
// stored at setMesh time would be stale here. The new point makes the extents 2, 0 and 8, hence
// half of sqrt(4 + 64).
TEST(SceneObject, CentreAndRadiusFollowTheBoundsAsTheyChange) {
    const boost::shared_ptr<CMesh> mesh = meshWithPoints({vertex(0, 0, 0), vertex(2, 0, 0)});
    CSceneObject object;
    object.setMesh(mesh);
    EXPECT_EQ(object.getCenterX(), 1.0f);
    EXPECT_EQ(object.getRadius(), 1.0f);
    mesh->addVertex(vertex(0, 0, -8));
    EXPECT_EQ(object.getCenterZ(), -4.0f);
    EXPECT_FLOAT_EQ(object.getRadius(), 0.5f * std::sqrt(68.0f));
}

TEST(SceneObject, DegenerateBoundsFlowThrough) {
    CSceneObject object;
    object.setMesh(boost::shared_ptr<CMesh>(new CMesh));
    // FLT_MAX + -FLT_MAX is exactly 0; the extent overflows.
    EXPECT_EQ(object.getCenterX(), 0.0f);
    EXPECT_EQ(object.getCenterY(), 0.0f);
    EXPECT_EQ(object.getCenterZ(), 0.0f);
    // The overflow is passed on as infinity, not clamped to 0, so code that works from the radius
    // has to expect it for a mesh without points.
    EXPECT_EQ(object.getRadius(), std::numeric_limits<float>::infinity());

    // With a single point the minimum and maximum coincide: the centre is the point itself and the
    // radius exactly 0.
    object.setMesh(meshWithPoints({vertex(5, 6, 7)}));
    EXPECT_EQ(object.getCenterX(), 5.0f);
    EXPECT_EQ(object.getCenterY(), 6.0f);
    EXPECT_EQ(object.getCenterZ(), 7.0f);
    EXPECT_EQ(object.getRadius(), 0.0f);
}

// Ownership is read from the use counts: one for the local pointer, one for each object holding
// the mesh. A copied object shares the mesh instead of cloning it, and replacing the mesh releases
// the old one at once while position and rotation stay.
TEST(SceneObject, SharesItsMeshAndKeepsThePlacement) {
    const boost::shared_ptr<CMesh> first = meshWithPoints({vertex(1, 1, 1)});
    const boost::shared_ptr<CMesh> second = meshWithPoints({vertex(2, 2, 2)});
    CSceneObject object;
    object.m_position.set(1.0f, 2.0f, 3.0f);
    object.m_rotation.set(10.0f, 20.0f, 30.0f);
    object.setMesh(first);
    EXPECT_EQ(first.use_count(), 2);
    {
        const CSceneObject copy = object;
        EXPECT_EQ(copy.m_mesh, first);
        EXPECT_EQ(first.use_count(), 3);
    }
    EXPECT_EQ(first.use_count(), 2);
    object.setMesh(second);
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second.use_count(), 2);
    EXPECT_EQ(object.m_position.y, 2.0f);
    EXPECT_EQ(object.m_rotation.z, 30.0f);

    // The reset clears the rotation as well as the position, but leaves the mesh in place.
    object.resetPosition();
    EXPECT_EQ(object.m_mesh, second);
    EXPECT_EQ(object.m_position.x, 0.0f);
    EXPECT_EQ(object.m_position.y, 0.0f);
    EXPECT_EQ(object.m_position.z, 0.0f);
    EXPECT_EQ(object.m_rotation.x, 0.0f);
    EXPECT_EQ(object.m_rotation.y, 0.0f);
    EXPECT_EQ(object.m_rotation.z, 0.0f);

    object.setMesh(boost::shared_ptr<CMesh>());
    EXPECT_FALSE(object.m_mesh);
    EXPECT_EQ(second.use_count(), 1);
}

TEST(SceneObject, AnimatePassesTheMeshFailureThroughAndMovesNothing) {
    CSceneObject empty;
    empty.animate(0.5f); // nothing to reach

    CTempDir dir;
    const boost::shared_ptr<CMesh> mesh = meshWithPoints({vertex(0, 0, 0)});
    // The path lies in the fresh temporary directory, where nothing was written, so loading the
    // texture has to fail.
    mesh->m_material.textureFile = dir.file("missing.png");
    CSceneObject object;
    object.setMesh(mesh);
    object.m_rotation.set(1.0f, 2.0f, 3.0f);
    EXPECT_THROW(object.animate(0.5f), CImageLoadException);
    // The second call must throw too: a failed load is not remembered as done, and the texture
    // pointer stays null.
    EXPECT_THROW(object.animate(0.5f), CImageLoadException);
    EXPECT_FALSE(mesh->m_texture);
    EXPECT_EQ(object.m_rotation.y, 2.0f);
    EXPECT_EQ(object.m_position.x, 0.0f);
}

// --- Drawing, checked through real GL ---------------------------------------

namespace {

class SceneObjectDraw : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so no GL call is made
        // without a valid context.
        ASSERT_TRUE(m_gl.valid()) << m_gl.error();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // The corners of every triangle fed back, decoded to world coordinates.
    std::vector<SVertex> drawnCorners(const CSceneObject& object, const CTopView& view) {
        glMatrixMode(GL_MODELVIEW);
        const auto primitives = recordFeedback([&] { object.draw(); });
        std::vector<SVertex> corners;
        for (const SFeedbackPrimitive& primitive : primitives) {
            // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in
            // functions returning void.
            EXPECT_EQ(primitive.kind, SFeedbackPrimitive::Polygon);
            for (const SFeedbackVertex& fed : primitive.vertices) corners.push_back(view.decode(fed));
        }
        return corners;
    }

    // As a member the context is created before SetUp runs and outlives the locals of the test
    // body.
    CGlTestContext m_gl;
};

struct SPlacementCase {
    const char* name;
    SVertex rotation;
    SVertex position;
    // Where the corners (10, 0, 0), (12, 0, 0), (10, 1, 2) end up; the centre
    // of the bounds is (11, 0.5, 1).
    SVertex expected[3];
};
TESSALOOM_PRINT_CASE_NAME(SPlacementCase)

class SceneObjectPlacement : public SceneObjectDraw, public testing::WithParamInterface<SPlacementCase> {};

} // namespace

// Each corner p should end at position + centre + R(p - centre). For the quarter turn about Z,
// (10, 0, 0) is (-1, -0.5, -1) from the centre, turns to (0.5, -1, -1), returns to (11.5, -0.5, 0)
// and moves to (11.5, -0.5, 5).
TEST_P(SceneObjectPlacement, TurnsAboutTheCentreThenMoves) {
    const SPlacementCase& param = GetParam();
    CSceneObject object;
    object.setMesh(polygonMesh({vertex(10, 0, 0), vertex(12, 0, 0), vertex(10, 1, 2)}, true));
    object.m_rotation = param.rotation;
    object.m_position = param.position;
    // Feedback reports primitives after clipping, so the view must take in every expected corner,
    // here up to x = 12.
    const CTopView view(20.0f);

    expectSameCorners(drawnCorners(object, view), {param.expected[0], param.expected[1], param.expected[2]},
                      view.tolerance());
}

// The order of turns matters in the last case: the offset (-1, -0.5, -1) becomes (-1, -0.5, 1)
// about Y, then (-1, -1, -0.5) about X, and lands on (9, 1.5, -2.5). X before Y would give (9.5,
// 3.5, -1).
INSTANTIATE_TEST_SUITE_P(
    SceneObject, SceneObjectPlacement,
    testing::Values(SPlacementCase{"InPlace", {0, 0, 0}, {0, 0, 0}, {{10, 0, 0}, {12, 0, 0}, {10, 1, 2}}},
                    // Still spans x from 10 to 12: turned about the centre, not the origin.
                    SPlacementCase{"HalfTurnAboutY", {0, 180, 0}, {0, 0, 0}, {{12, 0, 2}, {10, 0, 2}, {12, 1, 0}}},
                    SPlacementCase{"QuarterTurnAboutX",
                                   {90, 0, 0},
                                   {0, 0, 0},
                                   {{10, 1.5f, 0.5f}, {12, 1.5f, 0.5f}, {10, -0.5f, 1.5f}}},
                    // The translation applies after the turn.
                    SPlacementCase{"QuarterTurnAboutZThenMoved",
                                   {0, 0, 90},
                                   {0, 0, 5},
                                   {{11.5f, -0.5f, 5}, {11.5f, 1.5f, 5}, {10.5f, -0.5f, 7}}},
                    // Z is applied to the mesh first, then Y, then X.
                    SPlacementCase{"TurnsComposeZThenYThenX",
                                   {90, 90, 0},
                                   {-1, 2, -3},
                                   {{9, 1.5f, -2.5f}, {9, 3.5f, -2.5f}, {11, 1.5f, -1.5f}}}),
    [](const testing::TestParamInfo<SPlacementCase>& info) { return info.param.name; });

TEST_F(SceneObjectDraw, LeavesTheModelviewAsItFoundIt) {
    CSceneObject object;
    object.setMesh(polygonMesh({vertex(10, 0, 0), vertex(12, 0, 0), vertex(10, 1, 2)}, true));
    object.m_rotation.set(30.0f, 40.0f, 50.0f);
    object.m_position.set(1.0f, 2.0f, 3.0f);
    // Starting away from identity tells a restored matrix from one merely reset with
    // glLoadIdentity.
    glTranslatef(0.5f, 0.25f, 0.125f);
    const std::vector<float> before = matrix(GL_MODELVIEW_MATRIX);
    GLint depthBefore = 0;
    // The depth is checked apart from the matrix, since an unbalanced push would use up the
    // limited stack over repeated draws.
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    object.draw();
    EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), before);
    GLint depthAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthAfter, depthBefore);
}

TEST_F(SceneObjectDraw, WithoutAMeshDrawsNothing) {
    CSceneObject object;
    // The rotation is not zero, so a turn applied and left behind despite the missing mesh would
    // show in the matrix.
    object.m_rotation.set(0.0f, 90.0f, 0.0f);
    const std::vector<float> before = matrix(GL_MODELVIEW_MATRIX);
    const auto primitives = recordFeedback([&] { object.draw(); });
    EXPECT_TRUE(primitives.empty());
    EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), before);
}

namespace {

struct SLightingCase {
    const char* name;
    bool hasNormals;
    bool lightingAtCall;
    bool drawnUnlit; // the faces come out in the mesh's flat yellow
};
TESSALOOM_PRINT_CASE_NAME(SLightingCase)

class SceneObjectLighting : public SceneObjectDraw, public testing::WithParamInterface<SLightingCase> {};

} // namespace

// Faces are lit only when the mesh has normals and the caller has lighting on. Whichever way they
// are drawn, the caller's GL_LIGHTING switch must read the same afterwards.
TEST_P(SceneObjectLighting, MeshWithoutNormalsIsDrawnUnlit) {
    const SLightingCase& param = GetParam();
    CSceneObject object;
    object.setMesh(polygonMesh({vertex(-1, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)}, param.hasNormals));
    // A dim red light, so lit faces cannot come out yellow.
    const GLfloat red[] = {0.5f, 0.0f, 0.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, red);
    glEnable(GL_LIGHT0);
    if (param.lightingAtCall)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    const CTopView view(2.0f);

    const auto primitives = recordFeedback([&] { object.draw(); });
    // Fatal, because the loop below indexes the first primitive.
    ASSERT_EQ(primitives.size(), 1u);
    for (const SFeedbackVertex& fed : primitives[0].vertices) {
        const bool yellow = fed.colour[0] == 1.0f && fed.colour[1] == 1.0f && fed.colour[2] == 0.0f;
        // Comparing against the flag checks both directions: unlit cases need yellow at every
        // vertex, and the lit case must not show it at any.
        EXPECT_EQ(yellow, param.drawnUnlit) << fed.colour[0] << " " << fed.colour[1] << " " << fed.colour[2];
    }
    EXPECT_EQ(glIsEnabled(GL_LIGHTING) == GL_TRUE, param.lightingAtCall);
}

// All four combinations are listed. NormalsLightingOff expects yellow, so draw() must not switch
// lighting on by itself just because normals exist.
INSTANTIATE_TEST_SUITE_P(SceneObject, SceneObjectLighting,
                         testing::Values(SLightingCase{"NoNormalsLightingOn", false, true, true},
                                         SLightingCase{"NoNormalsLightingOff", false, false, true},
                                         SLightingCase{"NormalsLightingOn", true, true, false},
                                         SLightingCase{"NormalsLightingOff", true, false, true}),
                         [](const testing::TestParamInfo<SLightingCase>& info) { return info.param.name; });
