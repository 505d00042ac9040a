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

// Builds scene objects from a handful of vertices, frames them with SCamera and compares the
// resulting fields with hand-worked or recomputed numbers. With k = 1 / sin(fovy / 2) and radius
// r, the eye sits k * r before the centre, the near plane is r * (k - 1) and the far plane is
// three times the z distance from eye to target. pointAt supplies the target and closeUp the eye
// and planes, so the far plane depends on where the target stands when closeUp runs. The last
// tests feed in no mesh, an empty mesh and a single point.
const float kInfinity = std::numeric_limits<float>::infinity();

CSceneObject objectWith(const boost::shared_ptr<CMesh>& mesh) {
    CSceneObject object;
    object.setMesh(mesh);
    return object;
}

} // namespace

// The 45 degree default matters to the tests below that never set fovy.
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

TEST(Camera, UnitSphereAtFortyFiveDegrees) {
    const CSceneObject object = objectWith(meshWithPoints({vertex(-1, 0, 0), vertex(1, 0, 0)}));
    // The numbers below hold only for radius 1, so a wrong radius stops the test here.
    ASSERT_EQ(object.getRadius(), 1.0f);
    SCamera camera;
    camera.init(object);
    EXPECT_EQ(camera.target.x, 0.0f);
    EXPECT_EQ(camera.target.y, 0.0f);
    EXPECT_EQ(camera.target.z, 0.0f);
    EXPECT_EQ(camera.position.x, 0.0f);
    EXPECT_EQ(camera.position.y, 0.0f);
    // Half of 45 degrees is 22.5, its sine is 0.382683 and k is 2.613126; that gives the eye at
    // -2.613126, near at k - 1 and far at 3 * k.
    EXPECT_NEAR(camera.position.z, -2.613126f, 1e-6f);
    EXPECT_NEAR(camera.zNear, 1.613126f, 1e-6f);
    EXPECT_NEAR(camera.zFar, 7.839377f, 1e-5f);
    EXPECT_EQ(camera.fovy, 45.0f);
}

// The placement is reproducible bit for bit: the half angle rounded once from
// double, everything after it in float.
struct SCloseUpCase {
    // Becomes the test name's suffix, so it must be unique and hold only letters, digits and
    // underscores, hence "Fovy75_5".
    const char* name;
    float fovy;
    // Opposite corners of the box, and the mesh's only two vertices, so the bounds are exactly
    // these.
    SVertex min;
    SVertex max;
};
TESSALOOM_PRINT_CASE_NAME(SCloseUpCase)

class CloseUpPrecision : public testing::TestWithParam<SCloseUpCase> {};

TEST_P(CloseUpPrecision, FollowsTheSinglePrecisionRecipe) {
    const SCloseUpCase& param = GetParam();
    const CSceneObject object = objectWith(meshWithPoints({param.min, param.max}));
    SCamera camera;
    // The lens angle has to be set before init, which derives the eye distance from it.
    camera.fovy = param.fovy;
    camera.init(object);

    const float cx = (param.min.x + param.max.x) * 0.5f;
    const float cy = (param.min.y + param.max.y) * 0.5f;
    const float cz = (param.min.z + param.max.z) * 0.5f;
    const float dx = param.max.x - param.min.x;
    const float dy = param.max.y - param.min.y;
    const float dz = param.max.z - param.min.z;
    const float r = 0.5f * sqrtf(dx * dx + dy * dy + dz * dz);
    // Each volatile stores its step as a float, so no extra precision or fused multiply-add
    // carries over into the next; the exact comparisons below could otherwise miss by a last bit.
    // In Fovy60Offset, k is about 2 and r about 3.4004, so the eye lands near z 8.25 - 6.8007 =
    // 1.4493, with near about 3.4004 and far about 20.402.
    const volatile float a = static_cast<float>(static_cast<double>(param.fovy) * 3.141592653589793 / 360.0);
    const volatile float s = sinf(a);
    const volatile float k = 1.0f / s;
    const volatile float kr = k * r;
    const volatile float eyeZ = cz - kr;
    const volatile float kMinusOne = k - 1.0f;
    // Multiplying by k - 1 is not the same in float as kr - r, so the form of the expression
    // counts.
    const volatile float near = r * kMinusOne;
    // Taken back from the rounded eye position rather than from kr, because the subtraction above
    // may have dropped low bits.
    const volatile float span = cz - eyeZ;
    const volatile float far = 3.0f * span;

    EXPECT_EQ(camera.target.x, cx);
    EXPECT_EQ(camera.target.y, cy);
    EXPECT_EQ(camera.target.z, cz);
    EXPECT_EQ(camera.position.x, cx);
    EXPECT_EQ(camera.position.y, cy);
    EXPECT_EQ(camera.position.z, eyeZ);
    EXPECT_EQ(camera.zNear, near);
    EXPECT_EQ(camera.zFar, far);
    // The sphere of radius r just fills the field of view from the eye.
    EXPECT_NEAR((cz - camera.position.z) * std::sin(param.fovy * M_PI / 360.0), r, r * 1e-5);
}

// Angles run from 7 to 90 degrees and boxes from hundredths to hundreds of units. Fovy75_5 sits
// around z 100.5 with a small radius, where centre minus distance loses the most low bits of the
// distance.
INSTANTIATE_TEST_SUITE_P(Camera, CloseUpPrecision,
                         testing::Values(SCloseUpCase{"Fovy45", 45.0f, {1, 1, 1}, {3, 3, 3}},
                                         SCloseUpCase{"Fovy60Offset", 60.0f, {10, -4, 7}, {12, 2, 9.5f}},
                                         SCloseUpCase{"Fovy30Tiny", 30.0f, {-0.01f, 0, 0}, {0.01f, 0.003f, 0}},
                                         SCloseUpCase{"Fovy90Large", 90.0f, {-250, -100, -30}, {250, 100, 30}},
                                         SCloseUpCase{"Fovy7", 7.0f, {0.1f, 0.2f, 0.3f}, {0.7f, 0.5f, 0.4f}},
                                         SCloseUpCase{"Fovy50", 50.0f, {-3, -3, -3}, {1, 2, 3}},
                                         SCloseUpCase{"Fovy75_5", 75.5f, {-0.5f, 1, 100}, {0.5f, 1.25f, 101}}),
                         [](const testing::TestParamInfo<SCloseUpCase>& info) { return info.param.name; });

TEST(Camera, CloseUpAloneTakesFarPlaneFromTheMovedTarget) {
    const CSceneObject object = objectWith(meshWithPoints({vertex(-1, 0, 0), vertex(1, 0, 0)}));
    SCamera camera;
    // With target z at 5 the far plane becomes 3 * 7.613126 = 22.839378; measured from the
    // object's centre it would stay 7.839378.
    camera.target.set(7.0f, 8.0f, 5.0f);
    camera.closeUp(object);
    // The eye still follows the centre, not the target.
    EXPECT_EQ(camera.position.x, 0.0f);
    EXPECT_EQ(camera.position.y, 0.0f);
    EXPECT_NEAR(camera.position.z, -2.613126f, 1e-6f);
    EXPECT_NEAR(camera.zFar, 3.0f * (5.0f + 2.613126f), 1e-5f);
    EXPECT_EQ(camera.target.x, 7.0f);
    EXPECT_EQ(camera.target.y, 8.0f);
    EXPECT_EQ(camera.target.z, 5.0f);
}

TEST(Camera, PointAtAndCloseUpTouchOnlyTheirOwnFields) {
    const CSceneObject object = objectWith(meshWithPoints({vertex(1, 2, 3), vertex(3, 4, 7)}));
    SCamera camera;
    // Values unlike the defaults and the centre (2, 3, 5), so that a stray write to a field shows.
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

    // Moved off the centre again, so that closeUp would be caught resetting it.
    camera.target.set(9.0f, 9.0f, 9.0f);
    camera.closeUp(object);
    EXPECT_EQ(camera.target.x, 9.0f);
    EXPECT_EQ(camera.target.y, 9.0f);
    EXPECT_EQ(camera.target.z, 9.0f);
    EXPECT_EQ(camera.fovy, 33.0f);
    EXPECT_EQ(camera.position.x, 2.0f);
    EXPECT_EQ(camera.position.y, 3.0f);
    // The side is enough here, as exact distances are tested above: r is about 2.449 and the eye
    // ends near z -3.62.
    EXPECT_LT(camera.position.z, 5.0f);
}

TEST(Camera, WithoutAMeshEverythingCollapsesToTheOrigin) {
    const CSceneObject object;
    SCamera camera;
    // Non-zero starting values show that init really writes the zeros rather than leaving the
    // fields alone.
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

TEST(Camera, MeshWithoutVerticesGivesInfiniteDistances) {
    const CSceneObject object = objectWith(boost::shared_ptr<CMesh>(new CMesh));
    SCamera camera;
    camera.init(object);
    EXPECT_EQ(camera.target.x, 0.0f);
    EXPECT_EQ(camera.target.y, 0.0f);
    EXPECT_EQ(camera.target.z, 0.0f);
    EXPECT_EQ(camera.position.x, 0.0f);
    EXPECT_EQ(camera.position.y, 0.0f);
    // An infinite radius about a centre of 0 gives these values through the same formulas; a NaN
    // would fail the comparisons, since it equals nothing.
    EXPECT_EQ(camera.position.z, -kInfinity);
    EXPECT_EQ(camera.zNear, kInfinity);
    EXPECT_EQ(camera.zFar, kInfinity);
}

// Two equal vertices give radius 0, so k * r and both planes vanish, yet the centre is still the
// point itself and not the origin as without a mesh.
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
