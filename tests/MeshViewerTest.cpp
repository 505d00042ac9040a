// SPDX-License-Identifier: MIT
// The viewer: framing, projection, lights, one frame with axes and grid, and
// the starting view, all checked through a real GL context.
#include "Exception.h"
#include "MeshHandleCell.h"
#include "MeshViewer.h"
#include "TempDir.h"
#include "Tessaloom.h"
#include "ViewTestSupport.h"

#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Expected where a mesh has no usable size: the logarithm of a radius of 0 is minus infinity, and
// inverted bounds overflow to plus infinity.
const float kInfinity = std::numeric_limits<float>::infinity();

// Matrices are in OpenGL's column-major order, so elements 12 to 14 hold the translation. The size
// checks come first because the loop indexes both vectors without bounds checks.
void expectMatrixNear(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance) {
    ASSERT_EQ(actual.size(), 16u);
    ASSERT_EQ(expected.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// Fits the parameters with four components used here. The -7 filling makes a value that GL did not
// write stand out from a real 0 or 1. GL_POSITION comes back in eye coordinates, as transformed by
// the modelview matrix when it was set.
std::vector<float> lightParameter(GLenum light, GLenum parameter) {
    std::vector<float> values(4, -7.0f);
    glGetLightfv(light, parameter, values.data());
    return values;
}

void expectNearVertex(const SVertex& actual, float x, float y, float z, float tolerance) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

// Exact comparison works because the colours used, 0, 0.5 and 1, have exact float values. Alpha is
// not compared.
void expectColour(const SFeedbackVertex& fed, float r, float g, float b) {
    EXPECT_EQ(fed.colour[0], r);
    EXPECT_EQ(fed.colour[1], g);
    EXPECT_EQ(fed.colour[2], b);
}

// The view has to be the one that was in force while the feedback was recorded, so callers build
// it first and record afterwards.
std::vector<SVertex> decoded(const CTopView& view, const SFeedbackPrimitive& primitive) {
    std::vector<SVertex> corners;
    for (const SFeedbackVertex& fed : primitive.vertices) corners.push_back(view.decode(fed));
    return corners;
}

// Yellow origin, red, green and blue axis ends and axes, then the grey grid:
// the colours as sent, so nothing lit or textured them.
void expectAxesColours(const std::vector<SFeedbackPrimitive>& primitives) {
    // The 4 points are the origin and three axis ends; the 45 lines are 3 axes and 2 * 21 grid
    // lines. A failed ASSERT leaves only this helper, not the calling test.
    const auto points = primitivesOfKind(primitives, SFeedbackPrimitive::Point);
    const auto lines = primitivesOfKind(primitives, SFeedbackPrimitive::Line);
    ASSERT_EQ(points.size(), 4u);
    ASSERT_EQ(lines.size(), 45u);
    const float colours[4][3] = {{1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        expectColour(points[i].vertices[0], colours[i][0], colours[i][1], colours[i][2]);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        for (const SFeedbackVertex& fed : lines[i].vertices) {
            if (i < 3)
                expectColour(fed, colours[i + 1][0], colours[i + 1][1], colours[i + 1][2]);
            else
                expectColour(fed, 0.5f, 0.5f, 0.5f);
        }
    }
}

// A mesh whose bounds run from -halfExtent to +halfExtent on X: radius
// halfExtent, centre at the origin.
boost::shared_ptr<CMesh> barMesh(float halfExtent) {
    // Two points suffice, as framing needs only the bounds; without faces the mesh adds no
    // polygons to what is recorded.
    return meshWithPoints({vertex(-halfExtent, 0, 0), vertex(halfExtent, 0, 0)});
}

// Eye at the origin looking down -Z: the look-at is the identity, so what
// draw sends can be decoded with a CTopView.
void lookWithIdentity(CMeshViewer& viewer) {
    // Call this after setMesh(), which places the camera itself and would overwrite both points.
    viewer.m_camera.position.set(0.0f, 0.0f, 0.0f);
    viewer.m_camera.target.set(0.0f, 0.0f, -1.0f);
}

// Gives each test its own 64 x 64 context and a fresh viewer. The context is declared before the
// viewer, so it is created first and destroyed last, and the viewer never outlives it.
class ViewerGl : public testing::Test {
protected:
    ViewerGl() : m_gl(64, 64) {}

    void SetUp() override {
        // A fatal failure in SetUp() keeps GoogleTest from running the test body, so no test goes
        // on without a context.
        ASSERT_TRUE(m_gl.valid()) << m_gl.error();
        // Light positions are transformed by the current modelview matrix, so the tests start from
        // the identity with that matrix selected.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    CGlTestContext m_gl;
    CMeshViewer m_viewer;
};

} // namespace

TEST(MeshViewer, StartsWithTheInitialValues) {
    // Built outside the ViewerGl fixture, so construction has to work without a GL context. Eye
    // and target both start at the origin; setMesh() is what separates them.
    const CMeshViewer viewer;
    EXPECT_EQ(viewer.m_windowWidth, 400);
    EXPECT_EQ(viewer.m_windowHeight, 300);
    EXPECT_EQ(viewer.m_windowX, 100);
    EXPECT_EQ(viewer.m_windowY, 100);
    EXPECT_EQ(viewer.m_axesOffsetX, 0.0f);
    EXPECT_EQ(viewer.m_axesOffsetY, 0.0f);
    EXPECT_EQ(viewer.m_axesExponent, 0.0f);
    EXPECT_EQ(viewer.m_camera.position.z, 0.0f);
    EXPECT_EQ(viewer.m_camera.target.z, 0.0f);
    EXPECT_EQ(viewer.m_camera.fovy, 45.0f);
    EXPECT_EQ(viewer.m_camera.zNear, 1.0f);
    EXPECT_EQ(viewer.m_camera.zFar, 100.0f);
    EXPECT_FALSE(viewer.m_sceneObject.m_mesh);
    EXPECT_EQ(viewer.m_sceneObject.m_rotation.y, 0.0f);
}

// The only test that touches the process-wide instance.
TEST(MeshViewer, GetInstanceBuildsOneViewerWithoutGl) {
    // With a context current, a GL call made while building the instance could go unnoticed, so
    // the test insists on having none.
    ASSERT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    std::vector<CMeshViewer*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Eight threads race for the first call. Each writes only its own element of a vector that is
    // not resized, so no lock is needed, and joining them all comes before the results are read.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &CMeshViewer::getInstance(); });
    for (std::thread& thread : threads) thread.join();
    CMeshViewer& viewer = CMeshViewer::getInstance();
    for (CMeshViewer* other : seen) EXPECT_EQ(other, &viewer);
    EXPECT_EQ(viewer.m_windowWidth, 400);
    EXPECT_EQ(viewer.m_windowHeight, 300);
    EXPECT_EQ(viewer.m_camera.fovy, 45.0f);
    EXPECT_FALSE(viewer.m_sceneObject.m_mesh);
}

TEST_F(ViewerGl, SetMeshFramesTheMesh) {
    // The bounds have their centre at (3, 4, 5) and radius 1, whose decimal logarithm is 0, the
    // expected axes exponent.
    m_viewer.setMesh(meshWithPoints({vertex(2, 4, 5), vertex(4, 4, 5)}));
    EXPECT_EQ(m_viewer.m_axesExponent, 0.0f);
    EXPECT_EQ(m_viewer.m_camera.target.x, 3.0f);
    EXPECT_EQ(m_viewer.m_camera.target.y, 4.0f);
    EXPECT_EQ(m_viewer.m_camera.target.z, 5.0f);
    EXPECT_EQ(m_viewer.m_camera.position.x, 3.0f);
    EXPECT_EQ(m_viewer.m_camera.position.y, 4.0f);
    // The eye sits on the -Z side of the centre at radius / sin(fovy / 2): 1 / sin 22.5 degrees =
    // 2.613126. Here zNear comes out one radius shorter than that distance, and zFar three times
    // as long.
    EXPECT_NEAR(m_viewer.m_camera.position.z, 5.0f - 2.613126f, 1e-6f);
    EXPECT_NEAR(m_viewer.m_camera.zNear, 1.613126f, 1e-6f);
    EXPECT_NEAR(m_viewer.m_camera.zFar, 7.839377f, 1e-5f);

    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    // The projection matrix stays selected after setMesh(), so a caller must select the modelview
    // matrix again before changing it.
    EXPECT_EQ(mode, GL_PROJECTION);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    // The viewport follows the viewer's window fields, 400 x 300 by default, not the 64 x 64
    // surface of the test context.
    EXPECT_EQ(viewport[2], 400);
    EXPECT_EQ(viewport[3], 300);
    // Lights are switched on, lighting itself is the host's.
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

// --- Projection -------------------------------------------------------------

namespace {

// One window shape and lens. The radius changes only the clipping distances, while width, height
// and fovy decide the scale of the picture.
struct SProjectionCase {
    const char* name;
    int width;
    int height;
    float fovy;
    float radius;
    float aspect; // what the projection must be built with
};
TESSALOOM_PRINT_CASE_NAME(SProjectionCase)

class ViewerProjection : public ViewerGl, public testing::WithParamInterface<SProjectionCase> {};

} // namespace

TEST_P(ViewerProjection, MatchesGluPerspectiveOfTheCamera) {
    const SProjectionCase& param = GetParam();
    // Window size and angle have to be in place before setMesh(), because that call builds the
    // viewport and the projection from them.
    m_viewer.m_windowWidth = param.width;
    m_viewer.m_windowHeight = param.height;
    m_viewer.m_camera.fovy = param.fovy;
    m_viewer.setMesh(barMesh(param.radius));
    // Read before the reference projection is built below, which overwrites the same GL matrix.
    const std::vector<float> actual = matrix(GL_PROJECTION_MATRIX);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], param.width);
    EXPECT_EQ(viewport[3], param.height);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The clipping distances are taken from the viewer's camera, so this comparison checks how the
    // projection is built, not how the distances are chosen.
    gluPerspective(param.fovy, param.aspect, m_viewer.m_camera.zNear, m_viewer.m_camera.zFar);
    const std::vector<float> expected = matrix(GL_PROJECTION_MATRIX);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << "element " << i;

    // And independently of GLU: the focal length over the aspect ratio.
    const double focal = 1.0 / std::tan(param.fovy * M_PI / 360.0);
    // Multiplying by pi / 360 turns the full angle in degrees into half the angle in radians. For
    // 45 degrees the focal length is 2.414214, and at 400 x 300 element 0 is 2.414214 * 300 / 400
    // = 1.810660.
    EXPECT_NEAR(actual[5], focal, focal * 1e-6);
    EXPECT_NEAR(actual[0], focal / param.aspect, focal / param.aspect * 1e-6);
}

// In the last case a height of 0 leaves width / height undefined; the projection is then expected
// to use the finite aspect ratio 10000.
INSTANTIATE_TEST_SUITE_P(MeshViewer, ViewerProjection,
                         testing::Values(SProjectionCase{"Default400x300", 400, 300, 45.0f, 1.0f, 400.0f / 300.0f},
                                         SProjectionCase{"Square", 64, 64, 60.0f, 250.0f, 1.0f},
                                         SProjectionCase{"Tall", 3, 1000, 20.0f, 0.05f, 3.0f / 1000.0f},
                                         SProjectionCase{"ZeroHeight", 300, 0, 45.0f, 1.0f, 10000.0f}),
                         [](const testing::TestParamInfo<SProjectionCase>& info) { return info.param.name; });

TEST_F(ViewerGl, AdaptViewportTakesTheNewWindowSize) {
    m_viewer.setMesh(barMesh(1.0f));
    m_viewer.m_windowWidth = 640;
    m_viewer.m_windowHeight = 160;
    // Selecting the modelview matrix first makes the later check meaningful: adaptViewport()
    // itself has to switch to the projection matrix.
    glMatrixMode(GL_MODELVIEW);
    m_viewer.adaptViewport();
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 160);
    const std::vector<float> projection = matrix(GL_PROJECTION_MATRIX);
    // Element 5 is the focal length and element 0 the focal length over the aspect ratio, so their
    // quotient is 640 / 160 = 4.
    EXPECT_NEAR(projection[5] / projection[0], 4.0f, 1e-5f);
}

// --- Lights -----------------------------------------------------------------

namespace {

// The fourth position component is 0 in these cases, which makes each light directional: only
// rotation affects it, not translation.
struct SLightCase {
    const char* name;
    GLenum light;
    float diffuse[4];
    float position[4];
    // The position as stored after a frame of the camera that init places,
    // looking along +Z: X and Z flip.
    float positionAfterDraw[4];
};
TESSALOOM_PRINT_CASE_NAME(SLightCase)

class ViewerLights : public ViewerGl, public testing::WithParamInterface<SLightCase> {};

} // namespace

TEST_P(ViewerLights, AreSetAndSwitchedOn) {
    const SLightCase& param = GetParam();
    // The modelview matrix is still the identity here, so GL stores the positions unchanged and
    // exact comparison is possible.
    m_viewer.setMesh(barMesh(1.0f));
    const std::vector<float> white = {1, 1, 1, 1};
    const std::vector<float> noAmbient = {0, 0, 0, 1};
    EXPECT_EQ(lightParameter(param.light, GL_SPECULAR), white);
    EXPECT_EQ(lightParameter(param.light, GL_DIFFUSE), std::vector<float>(param.diffuse, param.diffuse + 4));
    EXPECT_EQ(lightParameter(param.light, GL_POSITION), std::vector<float>(param.position, param.position + 4));
    EXPECT_EQ(lightParameter(param.light, GL_AMBIENT), noAmbient);
    EXPECT_TRUE(glIsEnabled(param.light));
}

// setMesh() sets the lights under whatever modelview matrix is current. The first call sees the
// identity; draw() then leaves its look-at behind, and the second call sends the same positions
// through that.
TEST_P(ViewerLights, PositionsGoThroughTheLastFramesLookAt) {
    const SLightCase& param = GetParam();
    const boost::shared_ptr<CMesh> mesh = barMesh(1.0f);
    m_viewer.setMesh(mesh);
    m_viewer.m_axesOffsetX = 3.0f; // a translation must not move directions
    m_viewer.draw();
    m_viewer.setMesh(mesh);
    const std::vector<float> stored = lightParameter(param.light, GL_POSITION);
    // For light 0, (-414, 0, 0.414) becomes (414, 0, -0.414). The offset of 3 is multiplied by the
    // fourth component, 0, and so adds nothing.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(stored[i], param.positionAfterDraw[i], 1e-4f) << "component " << i;
}

// The camera's turn is about the Y axis, so it flips the two side lights but leaves the one from
// above as it was.
INSTANTIATE_TEST_SUITE_P(
    MeshViewer, ViewerLights,
    testing::Values(
        SLightCase{
            "Light0FromTheLeft", GL_LIGHT0, {0.8f, 0.8f, 1.0f, 1.0f}, {-414.0f, 0, 0.414f, 0}, {414.0f, 0, -0.414f, 0}},
        SLightCase{"Light1FromTheRight",
                   GL_LIGHT1,
                   {1.0f, 1.0f, 0.8f, 1.0f},
                   {414.0f, 0, 0.414f, 0},
                   {-414.0f, 0, -0.414f, 0}},
        SLightCase{"Light3FromAbove", GL_LIGHT3, {0.5f, 0.5f, 0.8f, 1.0f}, {0, 1, 0, 0}, {0, 1, 0, 0}}),
    [](const testing::TestParamInfo<SLightCase>& info) { return info.param.name; });

TEST_F(ViewerGl, LeavesLightTwoAndTheLightingSwitchAlone) {
    m_viewer.setupLights();
    EXPECT_FALSE(glIsEnabled(GL_LIGHT2));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    // These are the initial GL values of lights other than light 0, so a host can use light 2
    // without finding it changed.
    EXPECT_EQ(lightParameter(GL_LIGHT2, GL_DIFFUSE), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(lightParameter(GL_LIGHT2, GL_SPECULAR), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(lightParameter(GL_LIGHT2, GL_POSITION), (std::vector<float>{0, 0, 1, 0}));
}

// --- One frame --------------------------------------------------------------

TEST_F(ViewerGl, DrawLeavesTheLookAtFollowedByTheAxesOffset) {
    m_viewer.setMesh(barMesh(1.0f));
    // Different values on X and Y, one of them negative, reveal swapped axes or a wrong sign.
    m_viewer.m_axesOffsetX = 0.25f;
    m_viewer.m_axesOffsetY = -0.5f;
    m_viewer.draw();
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    // This also matters for the check below, which loads its reference matrix without selecting a
    // mode itself.
    EXPECT_EQ(mode, GL_MODELVIEW);
    const std::vector<float> actual = matrix(GL_MODELVIEW_MATRIX);

    // Eye at (0, 0, -k) looking along +Z: X and Z flip, then the eye distance.
    const float k = 2.613126f;
    // The offset is applied after the look-at and so passes through it: x = 0.25 flips to -0.25,
    // while y = -0.5 stays. The origin lies at -k in front of the eye.
    expectMatrixNear(actual, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -0.25f, -0.5f, -k, 1}, 1e-5f);

    glLoadIdentity();
    const SCamera& camera = m_viewer.m_camera;
    gluLookAt(camera.position.x, camera.position.y, camera.position.z, camera.target.x, camera.target.y,
              camera.target.z, 0, 1, 0);
    glTranslatef(0.25f, -0.5f, 0.0f);
    // Exact equality is justified because the reference makes the same GLU and GL calls with the
    // same numbers in the same order.
    EXPECT_EQ(actual, matrix(GL_MODELVIEW_MATRIX));

    GLfloat pointSize = 0.0f;
    glGetFloatv(GL_POINT_SIZE, &pointSize);
    // Point size and the grey of the grid remain set after a frame, so a host that draws next has
    // to set its own values.
    EXPECT_EQ(pointSize, 5.0f);
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 0.5f);
    EXPECT_EQ(colour[1], 0.5f);
    EXPECT_EQ(colour[2], 0.5f);
}

TEST_F(ViewerGl, FreshViewerClearsAndDrawsTheUnitGrid) {
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    // Covers the whole surface in red under the identity matrices. Finding blue near the corner
    // afterwards proves that draw() clears, with the clear colour the host chose.
    glRectf(-1, -1, 1, 1);
    m_viewer.draw();
    EXPECT_EQ(m_gl.pixel(1, 1), (std::vector<unsigned char>{0, 0, 255, 255}));

    // Eye and target both at the origin: every vertex collapses, but all of
    // the axes and grid are still sent.
    const auto primitives = recordFeedback([&] { m_viewer.draw(); });
    EXPECT_EQ(primitivesOfKind(primitives, SFeedbackPrimitive::Point).size(), 4u);
    EXPECT_EQ(primitivesOfKind(primitives, SFeedbackPrimitive::Line).size(), 45u);

    // The grid of a viewer without mesh runs from -1 to 1.
    glMatrixMode(GL_MODELVIEW);
    // draw() has left its collapsed look-at in this matrix. drawAxes() uses the matrix as it finds
    // it, so the identity has to be restored first.
    glLoadIdentity();
    const CTopView view(2.0f);
    const auto grid = primitivesOfKind(recordFeedback([&] { m_viewer.drawAxes(); }), SFeedbackPrimitive::Line);
    ASSERT_EQ(grid.size(), 45u);
    expectNearVertex(view.decode(grid[3].vertices[0]), 1, 0, -1, view.tolerance());
    expectNearVertex(view.decode(grid[3].vertices[1]), -1, 0, -1, view.tolerance());
    const auto points = primitivesOfKind(recordFeedback([&] { m_viewer.drawAxes(); }), SFeedbackPrimitive::Point);
    ASSERT_EQ(points.size(), 4u);
    expectNearVertex(view.decode(points[1].vertices[0]), 0.1f, 0, 0, view.tolerance());
}

// --- Axes and grid ----------------------------------------------------------

namespace {

// The exponent is the decimal logarithm of the radius, rounded up, and the extent is ten to that
// power. Radius 250 has logarithm 2.398, hence exponent 3 and a grid reaching 1000.
struct SGridCase {
    const char* name;
    float radius;
    float exponent;
    float extent; // L
};
TESSALOOM_PRINT_CASE_NAME(SGridCase)

class ViewerGrid : public ViewerGl, public testing::WithParamInterface<SGridCase> {};

} // namespace

TEST_P(ViewerGrid, ScalesAxesAndGridByPowersOfTen) {
    const SGridCase& param = GetParam();
    m_viewer.setMesh(barMesh(param.radius));
    EXPECT_EQ(m_viewer.m_axesExponent, param.exponent);
    lookWithIdentity(m_viewer);
    // The view reaches twice as far as the grid in each direction, so no line is clipped and both
    // ends can be decoded.
    const CTopView view(2.0f * param.extent);
    const auto primitives = recordFeedback([&] { m_viewer.draw(); });
    const auto points = primitivesOfKind(primitives, SFeedbackPrimitive::Point);
    const auto lines = primitivesOfKind(primitives, SFeedbackPrimitive::Line);
    ASSERT_EQ(points.size(), 4u);
    ASSERT_EQ(lines.size(), 45u);
    // Nothing but axes and grid may be sent, because this mesh has points but no faces.
    EXPECT_EQ(points.size() + lines.size(), primitives.size());

    const float L = param.extent;
    const float u = L / 10.0f;
    const float tolerance = view.tolerance();

    // A yellow origin, then a red, green and blue point one cell along X, Y, Z.
    expectAxesColours(primitives);
    expectNearVertex(view.decode(points[0].vertices[0]), 0, 0, 0, tolerance);
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        const float* dir = axes[axis];
        expectNearVertex(view.decode(points[1 + axis].vertices[0]), dir[0] * u, dir[1] * u, dir[2] * u, tolerance);
        const SFeedbackPrimitive& line = lines[axis];
        expectNearVertex(view.decode(line.vertices[0]), 0, 0, 0, tolerance);
        expectNearVertex(view.decode(line.vertices[1]), dir[0] * u, dir[1] * u, dir[2] * u, tolerance);
    }

    // 21 grey lines along X and 21 along Z, interleaved, from -L to L in
    // steps of one cell.
    for (int k = 0; k <= 20; ++k) {
        SCOPED_TRACE(k);
        const float e = -L + k * u;
        const SFeedbackPrimitive& alongX = lines[3 + 2 * k];
        const SFeedbackPrimitive& alongZ = lines[4 + 2 * k];
        expectNearVertex(view.decode(alongX.vertices[0]), L, 0, e, tolerance);
        expectNearVertex(view.decode(alongX.vertices[1]), -L, 0, e, tolerance);
        expectNearVertex(view.decode(alongZ.vertices[0]), e, 0, L, tolerance);
        expectNearVertex(view.decode(alongZ.vertices[1]), e, 0, -L, tolerance);
    }
    // The outermost lines lie on the edges of the grid.
    EXPECT_NEAR(view.decode(lines[3].vertices[0]).z, -L, tolerance);
    EXPECT_NEAR(view.decode(lines[43].vertices[0]).z, L, tolerance);
}

// Radius 10 has logarithm exactly 1 and keeps the grid at 10; at 10.0001 rounding up gives 2 and
// the grid jumps to 100. The grid thus never falls short of the radius in these cases.
INSTANTIATE_TEST_SUITE_P(
    MeshViewer, ViewerGrid,
    testing::Values(SGridCase{"Radius1", 1.0f, 0.0f, 1.0f}, SGridCase{"Radius0_5", 0.5f, 0.0f, 1.0f},
                    SGridCase{"Radius1_5", 1.5f, 1.0f, 10.0f}, SGridCase{"Radius0_05", 0.05f, -1.0f, 0.1f},
                    SGridCase{"Radius250", 250.0f, 3.0f, 1000.0f}, SGridCase{"RadiusExactly10", 10.0f, 1.0f, 10.0f},
                    SGridCase{"RadiusJustAbove10", 10.0001f, 2.0f, 100.0f}),
    [](const testing::TestParamInfo<SGridCase>& info) { return info.param.name; });

TEST_F(ViewerGl, AxesOffsetMovesOnlyTheAxesAndGrid) {
    // The mesh has a real face, so the frame holds a polygon whose place can be compared with that
    // of the axes.
    m_viewer.setMesh(polygonMesh({vertex(-1, 0, 0), vertex(1, 0, 0), vertex(0, 0, 1)}, true));
    m_viewer.m_axesOffsetX = 3.0f;
    m_viewer.m_axesOffsetY = -2.0f;
    lookWithIdentity(m_viewer);
    const CTopView view(8.0f);
    const auto primitives = recordFeedback([&] { m_viewer.draw(); });
    const auto polygons = primitivesOfKind(primitives, SFeedbackPrimitive::Polygon);
    const auto points = primitivesOfKind(primitives, SFeedbackPrimitive::Point);
    ASSERT_EQ(polygons.size(), 1u);
    expectSameCorners(decoded(view, polygons[0]), {vertex(-1, 0, 0), vertex(1, 0, 0), vertex(0, 0, 1)},
                      view.tolerance());
    ASSERT_EQ(points.size(), 4u);
    // The origin point moves by the full offset while the polygon stays put, so draw() must not
    // apply the offset to the mesh.
    expectNearVertex(view.decode(points[0].vertices[0]), 3, -2, 0, view.tolerance());
}

namespace {

// The two host switches as set before a frame. The cases cover all four combinations, as restoring
// one must not depend on the other.
struct SSwitchCase {
    const char* name;
    bool lighting;
    bool texturing;
};
TESSALOOM_PRINT_CASE_NAME(SSwitchCase)

class ViewerSwitches : public ViewerGl, public testing::WithParamInterface<SSwitchCase> {};

} // namespace

TEST_P(ViewerSwitches, AxesAreDrawnUnlitAndUntexturedAndTheSwitchesComeBack) {
    const SSwitchCase& param = GetParam();
    // The viewport must match the real surface, because a pixel is read back below; setMesh()
    // picks up these sizes, so they come first.
    m_viewer.m_windowWidth = m_gl.width();
    m_viewer.m_windowHeight = m_gl.height();
    m_viewer.setMesh(boost::shared_ptr<CMesh>());
    // Without a mesh setMesh() leaves the exponent at minus infinity, which would shrink the grid
    // to a point, so it is set by hand afterwards.
    m_viewer.m_axesExponent = 0.0f; // L = 1, u = 0.1
    lookWithIdentity(m_viewer);
    const CTopView view(1.0f); // the whole grid; one cell is 3.2 pixels

    // A red texture would turn the green Y axis end (seen end-on at the
    // origin) black if texturing stayed on.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char red[4] = {255, 0, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    // The default minifying filter expects mipmaps. With only one level the texture would be
    // incomplete and not applied, and the test could not notice texturing left on.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexCoord2f(0.5f, 0.5f);
    glEnable(GL_LIGHT0);
    if (param.lighting) glEnable(GL_LIGHTING);
    if (param.texturing) glEnable(GL_TEXTURE_2D);

    const auto primitives = recordFeedback([&] { m_viewer.draw(); });
    // With no mesh to draw, the frame is 4 points and 45 lines.
    EXPECT_EQ(primitives.size(), 49u);
    expectAxesColours(primitives);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING) == GL_TRUE, param.lighting);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D) == GL_TRUE, param.texturing);

    // Feedback mode produces no pixels, and its colours do not show texturing, so a second,
    // ordinary frame is needed to check that.
    m_viewer.draw();
    // Inside the 5-pixel green point, off every line and the other points.
    const std::vector<unsigned char> yAxisEnd = m_gl.pixel(30, 30);
    // Pixel 30 has its centre at 30.5, which is 1.5 from the middle of the window at 32 and within
    // the point's half size of 2.5. The next grid line lies at 32 - 3.2 = 28.8.
    EXPECT_EQ(yAxisEnd[0], 0);
    EXPECT_EQ(yAxisEnd[1], 255);
    EXPECT_EQ(yAxisEnd[2], 0);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING) == GL_TRUE, param.lighting);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D) == GL_TRUE, param.texturing);
    glDeleteTextures(1, &texture);
}

INSTANTIATE_TEST_SUITE_P(MeshViewer, ViewerSwitches,
                         testing::Values(SSwitchCase{"BothOff", false, false}, SSwitchCase{"LightingOn", true, false},
                                         SSwitchCase{"TexturingOn", false, true}, SSwitchCase{"BothOn", true, true}),
                         [](const testing::TestParamInfo<SSwitchCase>& info) { return info.param.name; });

TEST_F(ViewerGl, MeshWithoutNormalsIsDrawnUnlitUnderHostLighting) {
    m_viewer.setMesh(polygonMesh({vertex(-1, 0, 0), vertex(1, 0, 0), vertex(0, 0, 1)}, false));
    lookWithIdentity(m_viewer);
    const CTopView view(4.0f);
    glEnable(GL_LIGHTING);
    const auto polygons = primitivesOfKind(recordFeedback([&] { m_viewer.draw(); }), SFeedbackPrimitive::Polygon);
    ASSERT_EQ(polygons.size(), 1u);
    // The default material has a white diffuse colour, so this yellow is not taken from the
    // material, nor has the host's lighting changed it.
    for (const SFeedbackVertex& fed : polygons[0].vertices) expectColour(fed, 1, 1, 0);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

// --- Degenerate meshes ------------------------------------------------------

namespace {

// The mesh comes from a function rather than an object, so it is built when the test runs and not
// when the cases are registered.
struct SDegenerateCase {
    const char* name;
    boost::shared_ptr<CMesh> (*make)();
    float exponent;
    float eyeZ;
    float clipping; // zNear and zFar
};
TESSALOOM_PRINT_CASE_NAME(SDegenerateCase)

boost::shared_ptr<CMesh> noMesh() { return boost::shared_ptr<CMesh>(); }
// Holds only the placeholder, so its bounds are still inverted. FLT_MAX and -FLT_MAX add up to a
// centre of 0, while their difference overflows to infinity.
boost::shared_ptr<CMesh> noVertices() { return boost::shared_ptr<CMesh>(new CMesh); }
boost::shared_ptr<CMesh> onePoint() { return meshWithPoints({vertex(0, 0, 0), vertex(0, 0, 0)}); }

class ViewerDegenerate : public ViewerGl, public testing::WithParamInterface<SDegenerateCase> {};

} // namespace

// Pushes an empty or infinite framing through each operation in turn; the calls have to return,
// and the host's lighting switch has to survive them.
TEST_P(ViewerDegenerate, EveryOperationStillReturns) {
    const SDegenerateCase& param = GetParam();
    m_viewer.setMesh(param.make());
    EXPECT_EQ(m_viewer.m_axesExponent, param.exponent);
    EXPECT_EQ(m_viewer.m_camera.target.z, 0.0f);
    EXPECT_EQ(m_viewer.m_camera.position.z, param.eyeZ);
    EXPECT_EQ(m_viewer.m_camera.zNear, param.clipping);
    EXPECT_EQ(m_viewer.m_camera.zFar, param.clipping);

    glEnable(GL_LIGHTING);
    m_viewer.animate(0.1f);
    m_viewer.draw();
    m_viewer.drawAxes();
    m_viewer.adaptViewport();
    m_viewer.setupLights();
    m_viewer.resetScene();
    m_viewer.draw();
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    // resetScene() frames the camera again but leaves the exponent as setMesh() computed it.
    EXPECT_EQ(m_viewer.m_axesExponent, param.exponent);

    // With a radius of 0 everything that is sent lies at the origin.
    if (param.exponent < 0) {
        lookWithIdentity(m_viewer);
        const CTopView view(1.0f);
        const auto primitives = recordFeedback([&] { m_viewer.draw(); });
        EXPECT_EQ(primitivesOfKind(primitives, SFeedbackPrimitive::Point).size(), 4u);
        for (const SFeedbackPrimitive& primitive : primitives)
            for (const SFeedbackVertex& fed : primitive.vertices)
                expectNearVertex(view.decode(fed), 0, 0, 0, view.tolerance());
    }
}

INSTANTIATE_TEST_SUITE_P(MeshViewer, ViewerDegenerate,
                         testing::Values(SDegenerateCase{"NoMesh", noMesh, -kInfinity, 0.0f, 0.0f},
                                         SDegenerateCase{"NoVertices", noVertices, kInfinity, -kInfinity, kInfinity},
                                         SDegenerateCase{"AllAtOnePoint", onePoint, -kInfinity, 0.0f, 0.0f}),
                         [](const testing::TestParamInfo<SDegenerateCase>& info) { return info.param.name; });

// --- Starting view ----------------------------------------------------------

TEST_F(ViewerGl, SecondSetMeshKeepsThePlacementResetSceneClearsIt) {
    const boost::shared_ptr<CMesh> first = barMesh(1.0f);
    const boost::shared_ptr<CMesh> second = meshWithPoints({vertex(10, 0, 0), vertex(30, 0, 0)});
    m_viewer.setMesh(first);
    m_viewer.m_sceneObject.m_rotation.set(10.0f, 20.0f, 30.0f);
    m_viewer.m_sceneObject.m_position.set(1.0f, 2.0f, 3.0f);
    m_viewer.m_axesOffsetX = 0.5f;
    m_viewer.m_axesOffsetY = 0.25f;
    // Set between the two meshes, so the second framing has to use 60 degrees instead of the
    // initial 45.
    m_viewer.m_camera.fovy = 60.0f;

    m_viewer.setMesh(second);
    // Only the test's own pointer is left, so the viewer gave up its share of the old mesh when it
    // took the new one.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(m_viewer.m_sceneObject.m_mesh, second);
    EXPECT_EQ(m_viewer.m_sceneObject.m_rotation.y, 20.0f);
    EXPECT_EQ(m_viewer.m_sceneObject.m_position.z, 3.0f);
    EXPECT_EQ(m_viewer.m_axesOffsetX, 0.5f);
    EXPECT_EQ(m_viewer.m_axesOffsetY, 0.25f);
    EXPECT_EQ(m_viewer.m_axesExponent, 1.0f);
    // The second mesh spans 10 to 30 on X: centre 20, radius 10, exponent 1. Half of 60 degrees
    // has sine 0.5, so the eye stands 10 / 0.5 = 20 away.
    EXPECT_EQ(m_viewer.m_camera.target.x, 20.0f);
    EXPECT_EQ(m_viewer.m_camera.fovy, 60.0f);
    EXPECT_NEAR(m_viewer.m_camera.position.z, -20.0f, 1e-4f); // 10 / sin 30
    // Kept as a copy, since the lines below spoil the live camera; resetScene() has to arrive at
    // these values again.
    const SCamera framed = m_viewer.m_camera;

    // The host moves the camera and the axes exponent; reset frames again
    // without any GL call.
    m_viewer.m_camera.position.set(5.0f, 5.0f, 5.0f);
    m_viewer.m_camera.target.set(-1.0f, -1.0f, -1.0f);
    m_viewer.m_camera.zNear = 0.125f;
    m_viewer.m_axesExponent = 4.0f;
    glMatrixMode(GL_MODELVIEW);
    // Makes the modelview matrix differ from what the viewer would load, so any change made by
    // resetScene() would show in the comparison.
    glTranslatef(1.0f, 2.0f, 3.0f);
    const std::vector<float> modelview = matrix(GL_MODELVIEW_MATRIX);
    const std::vector<float> projection = matrix(GL_PROJECTION_MATRIX);

    m_viewer.resetScene();
    EXPECT_EQ(m_viewer.m_axesOffsetX, 0.0f);
    EXPECT_EQ(m_viewer.m_axesOffsetY, 0.0f);
    EXPECT_EQ(m_viewer.m_sceneObject.m_rotation.x, 0.0f);
    EXPECT_EQ(m_viewer.m_sceneObject.m_rotation.y, 0.0f);
    EXPECT_EQ(m_viewer.m_sceneObject.m_rotation.z, 0.0f);
    EXPECT_EQ(m_viewer.m_sceneObject.m_position.x, 0.0f);
    EXPECT_EQ(m_viewer.m_sceneObject.m_position.y, 0.0f);
    EXPECT_EQ(m_viewer.m_sceneObject.m_position.z, 0.0f);
    EXPECT_EQ(m_viewer.m_sceneObject.m_mesh, second);
    EXPECT_EQ(m_viewer.m_camera.position.x, framed.position.x);
    EXPECT_EQ(m_viewer.m_camera.position.y, framed.position.y);
    EXPECT_EQ(m_viewer.m_camera.position.z, framed.position.z);
    EXPECT_EQ(m_viewer.m_camera.target.x, framed.target.x);
    EXPECT_EQ(m_viewer.m_camera.target.z, framed.target.z);
    EXPECT_EQ(m_viewer.m_camera.zNear, framed.zNear);
    EXPECT_EQ(m_viewer.m_camera.zFar, framed.zFar);
    // The angle is an input to framing and not part of the placement, so it survives. Going back
    // to 45 degrees would also have moved the eye to about 26.13 from the target.
    EXPECT_EQ(m_viewer.m_camera.fovy, 60.0f);
    // The host's 4 stays, although framing this mesh gave 1: the exponent is set by setMesh() and
    // not by a reset.
    EXPECT_EQ(m_viewer.m_axesExponent, 4.0f);
    EXPECT_EQ(m_viewer.m_windowWidth, 400);
    EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), modelview);
    EXPECT_EQ(matrix(GL_PROJECTION_MATRIX), projection);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

// --- Ownership and animation ------------------------------------------------

TEST_F(ViewerGl, KeepsTheMeshAliveAfterItsHandleIsReleased) {
    CTempDir dir;
    const std::string path = dir.write("triangle.obj", "v -1 0 0\nv 1 0 0\nv 0 0 1\nvn 0 1 0\nf 1//1 2//1 3//1\n");
    MeshHandle handle = meshCreateFromFile(path.c_str());
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->m_pMesh);
    // A weak pointer watches the mesh without keeping it alive, so the counts below show the real
    // owners only.
    const boost::weak_ptr<CMesh> watch = handle->m_pMesh;
    m_viewer.setMesh(handle->m_pMesh);
    meshRelease(&handle);
    ASSERT_FALSE(watch.expired());
    // The one remaining owner is the viewer, which holds its own share and does not depend on the
    // handle.
    EXPECT_EQ(watch.use_count(), 1);

    lookWithIdentity(m_viewer);
    const CTopView view(4.0f);
    const auto polygons = primitivesOfKind(recordFeedback([&] { m_viewer.draw(); }), SFeedbackPrimitive::Polygon);
    ASSERT_EQ(polygons.size(), 1u);
    expectSameCorners(decoded(view, polygons[0]), {vertex(-1, 0, 0), vertex(1, 0, 0), vertex(0, 0, 1)},
                      view.tolerance());

    // Setting an empty pointer drops the viewer's share. It was the last one, so the mesh is
    // destroyed at once.
    m_viewer.setMesh(boost::shared_ptr<CMesh>());
    EXPECT_TRUE(watch.expired());
}

TEST_F(ViewerGl, AnimateReachesTheMeshAndLetsItsFailureThrough) {
    CTempDir dir;
    const boost::shared_ptr<CMesh> mesh = barMesh(1.0f);
    // The path lies in the fresh temporary directory and nothing writes that file, so loading it
    // is bound to fail.
    mesh->m_material.textureFile = dir.file("missing.png");
    m_viewer.setMesh(mesh);
    m_viewer.m_sceneObject.m_rotation.set(0.0f, 45.0f, 0.0f);
    const SCamera before = m_viewer.m_camera;
    EXPECT_THROW(m_viewer.animate(0.04f), CImageLoadException);
    // The second call has to fail as well: a failed load is tried again and not remembered as
    // done.
    EXPECT_THROW(m_viewer.animate(0.04f), CImageLoadException);
    // The exception must leave rotation and camera as they were, so a host can catch it and go on.
    EXPECT_EQ(m_viewer.m_sceneObject.m_rotation.y, 45.0f);
    EXPECT_EQ(m_viewer.m_camera.position.z, before.position.z);

    // Without a texture name there is nothing to load, so the same mesh animates without an
    // exception and its texture pointer stays empty.
    mesh->m_material.textureFile.clear();
    m_viewer.animate(0.04f);
    EXPECT_FALSE(mesh->m_texture);
}
