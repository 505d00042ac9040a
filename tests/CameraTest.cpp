// SPDX-License-Identifier: MIT
// Framing a scene object: target at the centre of the bounds, eye on the -Z
// side so the bounding sphere fills the vertical field of view.
#include "Camera.h"
#include "SceneObject.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Checks where SCamera puts its eye, target and clip planes for scene objects built from a few
// points. The tests wrap a small mesh in an object, run init, pointAt or closeUp, and compare the
// camera's public fields. pointAt moves the target to the centre of the bounds; closeUp derives
// the eye and both planes from the object and the field of view, and takes the far plane from the
// target as it stands, so the target has to be set first. init gives the combined result. An
// object without a mesh, a mesh without vertices and a mesh at one point fix the results at the
// edges.
const float kInfinity = std::numeric_limits<float>::infinity();

// No further step is needed after setMesh: the tests read the radius or frame the object straight
// away.
CSceneObject objectWith(const boost::shared_ptr<CMesh>& mesh) {
    CSceneObject object;
    object.setMesh(mesh);
    return object;
}

} // namespace

// Later tests that leave fovy alone rely on the 45 degrees checked here.
TEST(Camera, StartsAtTheOriginWithDefaultLens) {
    const SCamera camera;
    EXPECT_EQ(camera.position.x, 0.0f);
    EXPECT_EQ(camera.position.y, 0.0f);
    EXPECT_EQ(camera.position.z, 0.0f);
    EXPECT_EQ(camera.fovy, 45.0f);
    EXPECT_EQ(camera.target.x, 0.0f);
    EXPECT_EQ(camera.target.y, 0.0f);
    EXPECT_EQ(camera.target.z, 0.0f);
    EXPECT_EQ(camera.zNear, 1.0f);
    EXPECT_EQ(camera.zFar, 100.0f);
}

// With radius 1 and a half angle of 22.5 degrees the eye stands 1 / sin(22.5) = 2.613126 from the
// centre. The near plane is then 2.613126 - 1 = 1.613126 and the far plane three times the
// distance, about 7.83938.
TEST(Camera, UnitSphereAtFortyFiveDegrees) {
    const CSceneObject object = objectWith(meshWithPoints({vertex(-1, 0, 0), vertex(1, 0, 0)}));
    // The expected numbers below hold for radius 1 alone, so the test stops here if the radius
    // differs.
    ASSERT_EQ(object.getRadius(), 1.0f);
    SCamera camera;
    camera.init(object);
    EXPECT_EQ(camera.target.x, 0.0f);
    EXPECT_EQ(camera.target.y, 0.0f);
    EXPECT_EQ(camera.target.z, 0.0f);
    EXPECT_EQ(camera.position.x, 0.0f);
    EXPECT_EQ(camera.position.y, 0.0f);
    EXPECT_NEAR(camera.position.z, -2.613126f, 1e-6f);
    EXPECT_NEAR(camera.zNear, 1.613126f, 1e-6f);
    EXPECT_NEAR(camera.zFar, 7.839377f, 1e-5f);
    EXPECT_EQ(camera.fovy, 45.0f);
}

// The placement is reproducible bit for bit: the half angle is rounded once
// from double, everything after it runs in float with no fused
// multiply-add. The expected values are that placement's results, written
// as they came out (hex floats, exact); a change of the arithmetic shows as
// a changed bit. Beyond the bits, the placement does what it is for: the
// bounding sphere just fills the vertical field of view, the near plane
// touches the sphere and the far plane lies three eye-to-target spans out.
struct SCloseUpCase {
    // Becomes part of the test's name, where GoogleTest takes letters, digits and underscores,
    // hence Fovy75_5 for 75.5 degrees.
    const char* name;
    // The full vertical angle in degrees; the placement uses half of it.
    float fovy;
    // min and max are opposite corners of the bounds and also the mesh's only two points.
    SVertex min;
    SVertex max;
    // The midpoint of min and max as float arithmetic gives it. In Fovy7 both y and z are about
    // 0.35, yet they differ in the last bit because their sums round differently.
    SVertex target;
    float eyeZ;
    float zNear;
    float zFar;
};
TESSALOOM_PRINT_CASE_NAME(SCloseUpCase)

class CloseUpPrecision : public testing::TestWithParam<SCloseUpCase> {};

TEST_P(CloseUpPrecision, PlacesTheEyeBitForBit) {
    const SCloseUpCase& param = GetParam();
    const CSceneObject object = objectWith(meshWithPoints({param.min, param.max}));
    SCamera camera;
    camera.fovy = param.fovy;
    camera.init(object);

    EXPECT_EQ(camera.target.x, param.target.x);
    EXPECT_EQ(camera.target.y, param.target.y);
    EXPECT_EQ(camera.target.z, param.target.z);
    EXPECT_EQ(camera.position.x, param.target.x);
    EXPECT_EQ(camera.position.y, param.target.y);
    EXPECT_EQ(camera.position.z, param.eyeZ);
    EXPECT_EQ(camera.zNear, param.zNear);
    EXPECT_EQ(camera.zFar, param.zFar);

    // The subtraction still runs in float and only its result is widened to double; the relative
    // tolerances below leave room for that rounding.
    const double dx = param.max.x - param.min.x;
    const double dy = param.max.y - param.min.y;
    const double dz = param.max.z - param.min.z;
    // Half the diagonal of the bounds. Fovy45 has sides of 2, so the radius is sqrt(12) / 2 =
    // 1.732051.
    const double radius = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
    const double distance = static_cast<double>(param.target.z) - camera.position.z;
    // Dividing by 360 halves the angle and turns it into radians in one step. For Fovy45 the
    // distance is about 4.526067, and times sin(22.5 degrees) that gives back the radius 1.732051.
    EXPECT_NEAR(distance * std::sin(param.fovy * M_PI / 360.0), radius, radius * 1e-5);
    EXPECT_NEAR(camera.zNear, distance - radius, radius * 1e-5);
    EXPECT_NEAR(camera.zFar, 3.0 * distance, distance * 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Camera, CloseUpPrecision,
    testing::Values(
        SCloseUpCase{"Fovy45", 45.0f, {1, 1, 1}, {3, 3, 3}, {2, 2, 2}, -0x1.435628p+1f, 0x1.65a25p+1f, 0x1.b2809ep+3f},
        SCloseUpCase{"Fovy60Offset",
                     60.0f,
                     {10, -4, 7},
                     {12, 2, 9.5f},
                     {11, -1, 8.25f},
                     0x1.7303p+0f,
                     0x1.b33f4p+1f,
                     0x1.466f7p+4f},
        SCloseUpCase{"Fovy30Tiny",
                     30.0f,
                     {-0.01f, 0, 0},
                     {0.01f, 0.003f, 0},
                     {0, 0x1.89374cp-10f, 0},
                     -0x1.400e38p-5f,
                     0x1.da702ap-6f,
                     0x1.e01554p-4f},
        SCloseUpCase{"Fovy90Large",
                     90.0f,
                     {-250, -100, -30},
                     {250, 100, 30},
                     {0, 0, 0},
                     -0x1.7f2516p+8f,
                     0x1.c0e1d4p+6f,
                     0x1.1f5bdp+10f},
        SCloseUpCase{"Fovy7",
                     7.0f,
                     {0.1f, 0.2f, 0.3f},
                     {0.7f, 0.5f, 0.4f},
                     {0x1.99999ap-2f, 0x1.666666p-2f, 0x1.666668p-2f},
                     -0x1.4d1c88p+2f,
                     0x1.4dced8p+2f,
                     0x1.0aa232p+4f},
        SCloseUpCase{
            "Fovy50", 50.0f, {-3, -3, -3}, {1, 2, 3}, {-1, -0.5f, 0}, -0x1.4c369ep+3f, 0x1.7fa0bcp+2f, 0x1.f251ecp+4f},
        SCloseUpCase{"Fovy75_5",
                     75.5f,
                     {-0.5f, 1, 100},
                     {0.5f, 1.25f, 101},
                     {0, 1.125f, 100.5f},
                     0x1.8d4ef4p+6f,
                     0x1.d1bf28p-2f,
                     0x1.c2648p+1f}),
    [](const testing::TestParamInfo<SCloseUpCase>& info) { return info.param.name; });

// Moving the target off the centre separates the two inputs of closeUp, which coincide after init.
TEST(Camera, CloseUpAloneTakesFarPlaneFromTheMovedTarget) {
    const CSceneObject object = objectWith(meshWithPoints({vertex(-1, 0, 0), vertex(1, 0, 0)}));
    SCamera camera;
    camera.target.set(7.0f, 8.0f, 5.0f);
    camera.closeUp(object);
    // The eye still follows the centre, not the target.
    EXPECT_EQ(camera.position.x, 0.0f);
    EXPECT_EQ(camera.position.y, 0.0f);
    EXPECT_NEAR(camera.position.z, -2.613126f, 1e-6f);
    // The far plane spans from the eye to the moved target at z = 5, giving about 22.839; measured
    // to the centre it would be 7.839.
    EXPECT_NEAR(camera.zFar, 3.0f * (5.0f + 2.613126f), 1e-5f);
    EXPECT_EQ(camera.target.x, 7.0f);
    EXPECT_EQ(camera.target.y, 8.0f);
    EXPECT_EQ(camera.target.z, 5.0f);
}

TEST(Camera, PointAtAndCloseUpTouchOnlyTheirOwnFields) {
    const CSceneObject object = objectWith(meshWithPoints({vertex(1, 2, 3), vertex(3, 4, 7)}));
    SCamera camera;
    // These values differ from the defaults and from what framing this object gives, so a stray
    // write by pointAt shows up.
    camera.position.set(-5.0f, -6.0f, -7.0f);
    camera.fovy = 33.0f;
    camera.zNear = 0.25f;
    camera.zFar = 12.0f;
    camera.pointAt(object);
    EXPECT_EQ(camera.target.x, 2.0f);
    EXPECT_EQ(camera.target.y, 3.0f);
    EXPECT_EQ(camera.target.z, 5.0f);
    EXPECT_EQ(camera.position.x, -5.0f);
    EXPECT_EQ(camera.position.y, -6.0f);
    EXPECT_EQ(camera.position.z, -7.0f);
    EXPECT_EQ(camera.fovy, 33.0f);
    EXPECT_EQ(camera.zNear, 0.25f);
    EXPECT_EQ(camera.zFar, 12.0f);

    // The target is moved away from the centre (2, 3, 5), so an eye placed by the target would
    // land at x = 9 and fail.
    camera.target.set(9.0f, 9.0f, 9.0f);
    camera.closeUp(object);
    EXPECT_EQ(camera.target.x, 9.0f);
    EXPECT_EQ(camera.target.y, 9.0f);
    EXPECT_EQ(camera.target.z, 9.0f);
    EXPECT_EQ(camera.fovy, 33.0f);
    EXPECT_EQ(camera.position.x, 2.0f);
    EXPECT_EQ(camera.position.y, 3.0f);
    // Only the side is checked: the radius is about 2.449 and the half angle 16.5 degrees, so z
    // comes to roughly -3.62.
    EXPECT_LT(camera.position.z, 5.0f);
}

// Target and position start away from zero, so the zeros must have been written by init and are
// not left over from construction.
TEST(Camera, WithoutAMeshEverythingCollapsesToTheOrigin) {
    const CSceneObject object;
    SCamera camera;
    camera.target.set(1.0f, 2.0f, 3.0f);
    camera.position.set(4.0f, 5.0f, 6.0f);
    camera.init(object);
    EXPECT_EQ(camera.target.x, 0.0f);
    EXPECT_EQ(camera.target.y, 0.0f);
    EXPECT_EQ(camera.target.z, 0.0f);
    EXPECT_EQ(camera.position.x, 0.0f);
    EXPECT_EQ(camera.position.y, 0.0f);
    EXPECT_EQ(camera.position.z, 0.0f);
    EXPECT_EQ(camera.zNear, 0.0f);
    EXPECT_EQ(camera.zFar, 0.0f);
}

// An empty mesh is not treated like a missing one: the target is still the origin, but the
// distances are infinite instead of 0. EXPECT_EQ fails on NaN, which infinity minus infinity would
// give, so no field may come out that way.
TEST(Camera, MeshWithoutVerticesGivesInfiniteDistances) {
    const CSceneObject object = objectWith(boost::shared_ptr<CMesh>(new CMesh));
    SCamera camera;
    camera.init(object);
    EXPECT_EQ(camera.target.x, 0.0f);
    EXPECT_EQ(camera.target.y, 0.0f);
    EXPECT_EQ(camera.target.z, 0.0f);
    EXPECT_EQ(camera.position.x, 0.0f);
    EXPECT_EQ(camera.position.y, 0.0f);
    EXPECT_EQ(camera.position.z, -kInfinity);
    EXPECT_EQ(camera.zNear, kInfinity);
    EXPECT_EQ(camera.zFar, kInfinity);
}

// Two equal points give radius 0, so the eye distance is 0 and the eye coincides with the target.
// Both planes follow: 0 - 0 for the near one and 3 x 0 for the far one.
TEST(Camera, MeshAtOnePointPutsTheEyeAtThatPoint) {
    const CSceneObject object = objectWith(meshWithPoints({vertex(2, -3, 4), vertex(2, -3, 4)}));
    SCamera camera;
    camera.init(object);
    EXPECT_EQ(camera.target.x, 2.0f);
    EXPECT_EQ(camera.target.y, -3.0f);
    EXPECT_EQ(camera.target.z, 4.0f);
    EXPECT_EQ(camera.position.x, 2.0f);
    EXPECT_EQ(camera.position.y, -3.0f);
    EXPECT_EQ(camera.position.z, 4.0f);
    EXPECT_EQ(camera.zNear, 0.0f);
    EXPECT_EQ(camera.zFar, 0.0f);
}
