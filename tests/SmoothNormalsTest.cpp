// SPDX-License-Identifier: MIT
// CSmoothNormals: which corners smooth together (shared edges within the
// crease angle, whatever the indices of their points), with what weights,
// and that no input makes a normal that is not unit length. The pictures
// these normals give are checked in MeshRendererTest.cpp.
#include "SmoothNormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

SVertex v3(double x, double y, double z) {
    SVertex v;
    v.set(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return v;
}

double dot(const SVertex& a, const SVertex& b) {
    return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
}

// Triangles given by their corners' positions; each triangle's normal from
// its winding, as the renderer's polygons give them.
struct SMesh {
    std::vector<SVertex> positions;
    std::vector<std::uint32_t> corners;
    std::vector<SVertex> normals;

    std::uint32_t add(const SVertex& p) {
        positions.push_back(p);
        return static_cast<std::uint32_t>(positions.size() - 1);
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        corners.insert(corners.end(), {a, b, c});
        const SVertex& p = positions[a];
        const SVertex& q = positions[b];
        const SVertex& r = positions[c];
        const double u[3] = {q.x - p.x, q.y - p.y, q.z - p.z};
        const double w[3] = {r.x - p.x, r.y - p.y, r.z - p.z};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        normals.push_back(length > 0.0 ? v3(n[0] / length, n[1] / length, n[2] / length) : v3(0, 0, 1));
    }
    CSmoothNormals smooth(float crease) const {
        CSmoothNormals normals;
        normals.compute(positions.data(), positions.size(), corners.data(), this->normals.data(), this->normals.size(),
                        crease);
        return normals;
    }
};

void expectUnit(const CSmoothNormals& normals, std::size_t corners) {
    for (std::size_t c = 0; c < corners; ++c) {
        const SVertex& n = normals.normalOf(c);
        ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << "corner " << c;
        EXPECT_NEAR(dot(n, n), 1.0, 1e-5) << "corner " << c;
    }
}

// Two unit squares folded along the y axis: the left one in the plane z = 0
// (normal +z), the right one turned down about the fold by angle degrees.
// Corners 0..5 are the left square's two triangles, 6..11 the right's.
SMesh fold(double angle, bool repeatFoldPoints = false) {
    SMesh mesh;
    const double a = angle * M_PI / 180.0;
    const std::uint32_t p0 = mesh.add(v3(-1, 0, 0)), p1 = mesh.add(v3(0, 0, 0)), p2 = mesh.add(v3(0, 1, 0)),
                        p3 = mesh.add(v3(-1, 1, 0));
    // The right square's fold corners are the same points; a file may give
    // them indices of their own (a seam).
    const std::uint32_t q1 = repeatFoldPoints ? mesh.add(v3(0, 0, 0)) : p1;
    const std::uint32_t q2 = repeatFoldPoints ? mesh.add(v3(0, 1, 0)) : p2;
    const std::uint32_t p4 = mesh.add(v3(std::cos(a), 0, -std::sin(a))),
                        p5 = mesh.add(v3(std::cos(a), 1, -std::sin(a)));
    mesh.triangle(p0, p1, p2);
    mesh.triangle(p0, p2, p3);
    mesh.triangle(q1, p4, p5);
    mesh.triangle(q1, p5, q2);
    return mesh;
}

struct SFoldCase {
    const char* name;
    double fold;  // degrees between the squares' normals
    float crease; // degrees
    bool smooth;
};

void PrintTo(const SFoldCase& c, std::ostream* os) { *os << c.name; }

class SmoothNormalsFold : public testing::TestWithParam<SFoldCase> {};

// At the fold's points the two squares' corners share one normal (halfway
// between the faces, the angles at the fold being equal on both sides) when
// the fold is within the crease angle, and keep their faces' normals when it
// is sharper. Corners away from the fold always keep their face's normal.
TEST_P(SmoothNormalsFold, TheFoldSmoothsWithinTheCreaseAngleOnly) {
    const SFoldCase& c = GetParam();
    for (bool repeated : {false, true}) {
        SCOPED_TRACE(repeated ? "fold points repeated under indices of their own" : "fold points shared");
        const SMesh mesh = fold(c.fold, repeated);
        const CSmoothNormals normals = mesh.smooth(c.crease);
        expectUnit(normals, mesh.corners.size());
        const SVertex left = mesh.normals[0], right = mesh.normals[2];
        const double half = std::cos(c.fold * M_PI / 360.0);
        // Corners at the fold: left 1, 2, 4 (the second triangle's p2), right 6, 9, 11.
        for (std::size_t corner : {1u, 2u, 4u, 6u, 9u, 11u}) {
            const SVertex& n = normals.normalOf(corner);
            const SVertex& own = corner < 6 ? left : right;
            if (c.smooth) {
                EXPECT_NEAR(dot(n, left), half, 1e-3) << "corner " << corner;
                EXPECT_NEAR(dot(n, right), half, 1e-3) << "corner " << corner;
            } else {
                EXPECT_NEAR(dot(n, own), 1.0, 1e-6) << "corner " << corner;
            }
        }
        for (std::size_t corner : {0u, 3u, 5u, 7u, 8u, 10u})
            EXPECT_NEAR(dot(normals.normalOf(corner), corner < 6 ? left : right), 1.0, 1e-6) << "corner " << corner;
        EXPECT_EQ(normals.groupOf(1) == normals.groupOf(6), c.smooth);
        EXPECT_EQ(normals.groupOf(2), normals.groupOf(4)) << "one polygon's triangles always share a corner's group";
    }
}

const SFoldCase kFoldCases[] = {
    {"FiftyNineDegreesAtSixty", 59.0, 60.0f, true},
    {"SixtyOneDegreesAtSixty", 61.0, 60.0f, false},
    {"TenDegreesAtSixty", 10.0, 60.0f, true},
    {"ARightAngleAtSixty", 90.0, 60.0f, false},
    {"NearlyFoldedFlatAtOneEighty", 170.0, 180.0f, true},
    {"OneDegreeAtZero", 1.0, 0.0f, false},
    {"OneDegreeAtHalfADegree", 1.0, 0.5f, false},
};

INSTANTIATE_TEST_SUITE_P(Folds, SmoothNormalsFold, testing::ValuesIn(kFoldCases),
                         [](const testing::TestParamInfo<SFoldCase>& info) { return info.param.name; });

// A cube of twelve triangles keeps its edges: every corner has its face's
// normal, and the corners of each side are one group, six in all.
TEST(SmoothNormals, ABoxKeepsItsEdges) {
    SMesh mesh;
    for (int i = 0; i < 8; ++i) mesh.add(v3(i & 1, (i >> 1) & 1, (i >> 2) & 1));
    const std::uint32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& s : sides) {
        mesh.triangle(s[0], s[1], s[2]);
        mesh.triangle(s[0], s[2], s[3]);
    }
    for (float crease : {60.0f, 89.0f}) {
        const CSmoothNormals normals = mesh.smooth(crease);
        EXPECT_EQ(normals.getGroupCount(), 24u) << "four corners a side";
        for (std::size_t c = 0; c < mesh.corners.size(); ++c)
            EXPECT_NEAR(dot(normals.normalOf(c), mesh.normals[c / 3]), 1.0, 1e-6) << "corner " << c;
    }
    // At more than a right angle the box is one smooth blob: each corner
    // points out along the cube's diagonal.
    const CSmoothNormals round = mesh.smooth(91.0f);
    EXPECT_EQ(round.getGroupCount(), 8u);
    for (std::size_t c = 0; c < mesh.corners.size(); ++c) {
        const SVertex& p = mesh.positions[mesh.corners[c]];
        const SVertex out =
            v3((p.x - 0.5) / std::sqrt(0.75), (p.y - 0.5) / std::sqrt(0.75), (p.z - 0.5) / std::sqrt(0.75));
        EXPECT_NEAR(dot(round.normalOf(c), out), 1.0, 1e-5) << "corner " << c;
    }
}

// Each face counts by its angle at the point, not by how many triangles it
// was cut into: a square cut in two from the shared point weighs as much as
// one cut the other way, and the shared normal is the same either way.
TEST(SmoothNormals, FacesCountByTheirAngleNotTheirTriangles) {
    auto build = [](bool cutAtTheFold) {
        SMesh mesh = fold(40.0);
        if (cutAtTheFold) {
            // The right square as four triangles fanned from the fold point (0, 0, 0).
            mesh.corners.resize(6);
            mesh.normals.resize(2);
            const double a = 40.0 * M_PI / 180.0;
            const std::uint32_t mid = mesh.add(v3(std::cos(a), 0.5, -std::sin(a)));
            const std::uint32_t top = mesh.add(v3(0.5 * std::cos(a), 1, -0.5 * std::sin(a)));
            mesh.triangle(1, 4, mid);
            mesh.triangle(1, mid, 5);
            mesh.triangle(1, 5, top);
            mesh.triangle(1, top, 2);
        }
        return mesh;
    };
    const SMesh two = build(false), many = build(true);
    const CSmoothNormals a = two.smooth(60.0f), b = many.smooth(60.0f);
    // Corner 1 is the left square's corner at (0, 0, 0) in both.
    EXPECT_NEAR(dot(a.normalOf(1), b.normalOf(1)), 1.0, 1e-6);
    expectUnit(b, many.corners.size());
}

// Degenerate triangles (all at one point, on a line, with a given normal
// but no area) add nothing and take no NaN from their angles; faces whose
// normals cancel (a sheet drawn from both sides, smoothed across everything)
// keep their own normals.
TEST(SmoothNormals, DegenerateTrianglesAndCancellingFacesNeverGiveNaN) {
    SMesh mesh = fold(30.0);
    const std::uint32_t far = mesh.add(v3(1e30, -1e30, 3e38));
    mesh.triangle(0, 0, 0);       // one point
    mesh.triangle(0, 1, 0);       // an edge there and back
    mesh.triangle(0, 1, far);     // an enormous sliver
    mesh.triangle(far, far, far); // one point, far away
    // The left square once more, wound the other way: a back face at the
    // very same points.
    mesh.triangle(2, 1, 0);
    mesh.triangle(3, 2, 0);
    for (float crease : {0.0f, 60.0f, 180.0f}) {
        SCOPED_TRACE(crease);
        const CSmoothNormals normals = mesh.smooth(crease);
        expectUnit(normals, mesh.corners.size());
    }
    const CSmoothNormals everything = mesh.smooth(180.0f);
    EXPECT_NEAR(dot(everything.normalOf(3 * 9), mesh.normals[9]), 1.0, 1e-6)
        << "the back face's corner at (-1, 1, 0) cancels its front: its own normal";
}

// -0 and +0 are one point; so are repeated indices of one point.
TEST(SmoothNormals, PointsAreComparedByTheirCoordinates) {
    SMesh mesh = fold(20.0, true);
    mesh.positions[4] = v3(-0.0, -0.0, -0.0); // q1, the right square's copy of (0, 0, 0)
    const CSmoothNormals normals = mesh.smooth(60.0f);
    EXPECT_EQ(normals.groupOf(1), normals.groupOf(6));
    EXPECT_EQ(normals.groupOf(2), normals.groupOf(11));
}

// A cone of many thin triangles around one apex (a point every triangle
// shares), and an edge shared by three faces: all smooth, nothing quadratic.
TEST(SmoothNormals, ManyTrianglesAtOnePointAndEdgesOfThreeFaces) {
    SMesh mesh;
    const int sides = 20000;
    const std::uint32_t apex = mesh.add(v3(0, 0, 1));
    for (int i = 0; i < sides; ++i) {
        const double a = 2.0 * M_PI * i / sides;
        mesh.add(v3(std::cos(a), std::sin(a), 0));
    }
    for (int i = 0; i < sides; ++i)
        mesh.triangle(apex, 1 + static_cast<std::uint32_t>(i), 1 + static_cast<std::uint32_t>((i + 1) % sides));
    // A fin on the first side edge: a third face on the edge apex-1.
    const std::uint32_t fin = mesh.add(v3(1, 0, 1));
    mesh.triangle(apex, fin, 1);
    const CSmoothNormals normals = mesh.smooth(60.0f);
    expectUnit(normals, mesh.corners.size());
    for (int i = 1; i < sides; ++i) EXPECT_EQ(normals.groupOf(0), normals.groupOf(3 * static_cast<std::size_t>(i)));
    EXPECT_NEAR(normals.normalOf(0).z, 1.0, 1e-3) << "the apex points up";
    EXPECT_NE(normals.groupOf(0), normals.groupOf(3 * static_cast<std::size_t>(sides)))
        << "the fin stands at 90 degrees";
}

} // namespace
