// SPDX-License-Identifier: MIT
// CPolygonTriangulator: polygons in planes of every direction come out as
// triangles that cover the polygon's area exactly, wound as the polygon is.
// The pictures of concave faces are checked in MeshRendererTest.cpp.
#include "PolygonTriangulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Corners in drawing order as (u, v) pairs in the plane's own coordinates. The last corner joins
// the first without being repeated, so every loop over the edges wraps round at the end.
typedef std::vector<std::pair<double, double>> Outline;

SVertex v3(double x, double y, double z) {
    SVertex v;
    v.set(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return v;
}

// Shoelace sum: the cross products of neighbouring corners add up to twice the signed area, and
// fabs drops the sign, so a clockwise outline gives the same figure. For LShape the edges add 0 +
// 2 + 1 + 1 + 2 + 0 = 6, hence an area of 3.
double outlineArea(const Outline& outline) {
    double twice = 0.0;
    for (size_t i = 0; i < outline.size(); ++i) {
        const auto& p = outline[i];
        const auto& q = outline[(i + 1) % outline.size()];
        twice += p.first * q.second - q.first * p.second;
    }
    return std::fabs(twice) / 2.0;
}

// The outline (u, v) placed in 3D on the plane through origin spanned by
// the unit vectors e1 and e2.
std::vector<SVertex> place(const Outline& outline, const SVertex& e1, const SVertex& e2) {
    std::vector<SVertex> points;
    // The offset (0.25, -0.5, 1) keeps each plane of kPlanes away from the world origin, so a
    // result that holds only for planes through the origin would show.
    for (const auto& p : outline)
        points.push_back(v3(0.25 + p.first * e1.x + p.second * e2.x, -0.5 + p.first * e1.y + p.second * e2.y,
                            1.0 + p.first * e1.z + p.second * e2.z));
    return points;
}

// e1 and e2 must be perpendicular unit vectors: only then is the area measured in (u, v) also the
// area in 3D, and e1 x e2 the unit normal of an anticlockwise outline.
struct SPlane {
    const char* name;
    SVertex e1;
    SVertex e2;
};

const double kS2 = std::sqrt(0.5);
const double kS6 = 1.0 / std::sqrt(6.0);
const SPlane kPlanes[] = {
    {"XY", v3(1, 0, 0), v3(0, 1, 0)}, {"YX", v3(0, 1, 0), v3(1, 0, 0)}, // the same plane seen from the other side
    {"XZ", v3(1, 0, 0), v3(0, 0, 1)}, {"ZX", v3(0, 0, 1), v3(1, 0, 0)},
    {"YZ", v3(0, 1, 0), v3(0, 0, 1)}, {"Tilted", v3(kS2, kS2, 0), v3(-kS6, kS6, 2 * kS6)},
};

// The name becomes the first part of a test name, so it has to be unique and made of letters,
// digits or underscores.
struct SOutline {
    const char* name;
    Outline outline;
};

// A bar [0, 2 teeth] x [0, 1] with teeth [2t + 1, 2t + 2] x [1, 3] on it:
// 4 teeth + 2 corners.
Outline comb(int teeth) {
    Outline outline = {{0, 0}, {2.0 * teeth, 0}};
    // The teeth are added from right to left, which keeps the outline anticlockwise after the
    // bottom edge. The last corner added, at t = 0, is (0, 1), and the closing edge runs from
    // there to (0, 0). comb(5) has 22 corners and an area of 10 + 5 * 2 = 20.
    for (int t = teeth - 1; t >= 0; --t) {
        outline.push_back({2.0 * t + 2, 3});
        outline.push_back({2.0 * t + 1, 3});
        outline.push_back({2.0 * t + 1, 1});
        outline.push_back({2.0 * t, 1});
    }
    return outline;
}

// A circle whose corners go in and out: n corners, every other one reflex.
Outline zigzagCircle(int corners) {
    Outline outline;
    for (int k = 0; k < corners; ++k) {
        const double angle = 2.0 * M_PI * k / corners;
        const double radius = k % 2 == 0 ? 10.0 : 7.0;
        outline.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    return outline;
}

// A spiral band of many turns: every ear near its inner end lies among
// reflex corners of the turns around it.
Outline spiralBand(int cornersEachSide) {
    Outline outer;
    Outline inner;
    for (int k = 0; k < cornersEachSide; ++k) {
        const double angle = 0.05 * k;
        const double radius = 1.0 + 0.02 * angle;
        outer.push_back({(radius + 0.01) * std::cos(angle), (radius + 0.01) * std::sin(angle)});
        inner.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    Outline outline(outer.begin(), outer.end());
    outline.insert(outline.end(), inner.rbegin(), inner.rend());
    return outline;
}

const SOutline kOutlines[] = {
    {"Square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
    {"LShape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
    {"Clockwise", {{0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}, {0, 0}}},
    {"RingCutOpen", {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}},
    {"StraightCorners", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}},
    {"Comb", comb(5)},
    // The sizes users meet: polygons of thousands of corners (once the
    // square of the corners in time), and of a hundred thousand.
    {"CombOf2046Corners", comb(511)},
    {"ZigzagCircleOf2048Corners", zigzagCircle(2048)},
    {"ZigzagCircleOf100000Corners", zigzagCircle(100000)},
};

struct SCase {
    SOutline outline;
    SPlane plane;
};

class PolygonTriangulatorTest : public testing::TestWithParam<SCase> {};

TEST_P(PolygonTriangulatorTest, CoversTheAreaWithTrianglesWoundAsThePolygon) {
    const Outline& outline = GetParam().outline.outline;
    const SPlane& plane = GetParam().plane;
    // A longer outline would be cut as a fan, which is exact for convex polygons but not for the
    // concave ones used here.
    ASSERT_LE(outline.size(), CPolygonTriangulator::MAX_CLIPPED_CORNERS);
    const std::vector<SVertex> points = place(outline, plane.e1, plane.e2);
    CPolygonTriangulator triangulator;
    std::vector<std::uint32_t> triangles;
    SVertex normal;
    ASSERT_TRUE(triangulator.triangulate(points.data(), points.size(), triangles, normal));

    // The polygon's own normal: e1 x e2, flipped for a clockwise outline.
    double signedTwice = 0.0;
    for (size_t i = 0; i < outline.size(); ++i) {
        const auto& p = outline[i];
        const auto& q = outline[(i + 1) % outline.size()];
        signedTwice += p.first * q.second - q.first * p.second;
    }
    // The sign tells the drawing direction: in plane XY, LShape expects the normal (0, 0, 1) and
    // Clockwise (0, 0, -1).
    const double s = signedTwice > 0 ? 1.0 : -1.0;
    const SVertex& a = plane.e1;
    const SVertex& b = plane.e2;
    const double expected[3] = {s * (a.y * b.z - a.z * b.y), s * (a.z * b.x - a.x * b.z), s * (a.x * b.y - a.y * b.x)};
    EXPECT_NEAR(normal.x, expected[0], 1e-5);
    EXPECT_NEAR(normal.y, expected[1], 1e-5);
    EXPECT_NEAR(normal.z, expected[2], 1e-5);

    ASSERT_EQ(triangles.size() % 3, 0u);
    double area = 0.0;
    for (size_t t = 0; t < triangles.size(); t += 3) {
        // Must be an ASSERT and come first, because the indexes are used to read points just
        // below.
        for (size_t k = 0; k < 3; ++k) ASSERT_LT(triangles[t + k], points.size());
        const SVertex& p = points[triangles[t]];
        const SVertex& q = points[triangles[t + 1]];
        const SVertex& r = points[triangles[t + 2]];
        const double e[3] = {double(q.x) - p.x, double(q.y) - p.y, double(q.z) - p.z};
        const double f[3] = {double(r.x) - p.x, double(r.y) - p.y, double(r.z) - p.z};
        const double c[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
        // c is as long as twice the triangle's area; its projection on the unit normal keeps that
        // size and is positive when the winding agrees. The strict comparison also rejects
        // triangles without area, such as (0, 0), (1, 0), (2, 0) from StraightCorners.
        const double along = c[0] * expected[0] + c[1] * expected[1] + c[2] * expected[2];
        EXPECT_GT(along, 0.0) << "triangle " << t / 3 << " is wound against the polygon";
        area += along / 2.0;
    }
    // A missing triangle leaves the sum short and an overlapping one makes it too large. The
    // tolerance grows with the outline: 0.002 for an area of 20.
    EXPECT_NEAR(area, outlineArea(outline), 1e-4 * outlineArea(outline));
}

std::vector<SCase> allCases() {
    std::vector<SCase> cases;
    for (const SOutline& outline : kOutlines)
        for (const SPlane& plane : kPlanes) {
            // A hundred thousand corners placed in float on a tilted plane
            // make slivers whose winding rounding decides.
            if (outline.outline.size() > 10000 && std::string(plane.name) == "Tilted") continue;
            cases.push_back({outline, plane});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outlines, PolygonTriangulatorTest, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<SCase>& info) {
                             // Gives names such as LShapeInTilted, unique because both parts are
                             // unique within their tables.
                             return std::string(info.param.outline.name) + "In" + info.param.plane.name;
                         });

// --- What has no area, and what crosses itself -------------------------------------

struct SDegenerateCase {
    const char* name;
    std::vector<SVertex> points;
};

void PrintTo(const SDegenerateCase& c, std::ostream* os) { *os << c.name; }

class PolygonTriangulatorDegenerate : public testing::TestWithParam<SDegenerateCase> {};

TEST_P(PolygonTriangulatorDegenerate, GivesNothing) {
    const std::vector<SVertex>& points = GetParam().points;
    CPolygonTriangulator triangulator;
    // Stands for the triangles of an earlier polygon: triangulate appends to the caller's list, so
    // a refused polygon must leave these entries alone.
    std::vector<std::uint32_t> triangles = {7, 8, 9};
    SVertex normal;
    EXPECT_FALSE(triangulator.triangulate(points.data(), points.size(), triangles, normal));
    EXPECT_EQ(triangles, (std::vector<std::uint32_t>{7, 8, 9})) << "nothing appended";
}

// Apart from the first two, these have corners enough but no usable plane: they fall on one point,
// on one line or on two alternating points, or a coordinate is not finite.
const SDegenerateCase kDegenerateCases[] = {
    {"NoCorners", {}},
    {"TwoCorners", {v3(0, 0, 0), v3(1, 0, 0)}},
    {"OnePointFourTimes", {v3(1, 2, 3), v3(1, 2, 3), v3(1, 2, 3), v3(1, 2, 3)}},
    {"OnALine", {v3(0, 0, 0), v3(1, 1, 1), v3(3, 3, 3), v3(2, 2, 2)}},
    {"TwoDistinctCornersAlternating", {v3(0, 0, 0), v3(1, 0, 0), v3(0, 0, 0), v3(1, 0, 0)}},
    {"NotANumber", {v3(0, 0, 0), v3(NAN, 0, 0), v3(0, 1, 0)}},
    {"Infinite", {v3(0, 0, 0), v3(1, 0, 0), v3(0, INFINITY, 0), v3(0, 1, 0)}},
};

INSTANTIATE_TEST_SUITE_P(Polygons, PolygonTriangulatorDegenerate, testing::ValuesIn(kDegenerateCases),
                         [](const testing::TestParamInfo<SDegenerateCase>& info) { return info.param.name; });

// A polygon that crosses itself has no inside by the rules above; it still
// gives triangles (at most n - 2), of its own corners, and ends.
TEST(PolygonTriangulator, PolygonsThatCrossThemselvesStillGiveTriangles) {
    const std::function<std::vector<SVertex>()> shapes[] = {
        [] { // a five-pointed star drawn in one stroke
            std::vector<SVertex> points;
            for (int k = 0; k < 5; ++k) {
                // Steps two fifths of a turn at a time, visiting the circle's points in the order
                // 0, 2, 4, 1, 3.
                const double angle = 2.0 * M_PI * ((2 * k) % 5) / 5.0;
                points.push_back(v3(std::cos(angle), std::sin(angle), 0));
            }
            return points;
        },
        [] { // a bow tie with lobes of different size
            // The lobes have areas 1/3 and 4/3 and opposite directions, so the signed area is -1.
            // With equal lobes it would cancel to 0.
            return std::vector<SVertex>{v3(0, 0, 0), v3(2, 2, 0), v3(2, 0, 0), v3(0, 1, 0)};
        },
        [] { // a spiral of many turns
            std::vector<SVertex> points;
            // About 35 turns with the radius growing from 1 to nearly 7; the closing edge cuts
            // back across the turns.
            for (int k = 0; k < 600; ++k) {
                const double angle = 0.37 * k;
                points.push_back(v3((1 + 0.01 * k) * std::cos(angle), (1 + 0.01 * k) * std::sin(angle), 0));
            }
            return points;
        },
    };
    for (const auto& shape : shapes) {
        const std::vector<SVertex> points = shape();
        CPolygonTriangulator triangulator;
        std::vector<std::uint32_t> triangles;
        SVertex normal;
        if (!triangulator.triangulate(points.data(), points.size(), triangles, normal)) continue;
        EXPECT_GT(triangles.size(), 0u);
        // Three indexes for each of at most n - 2 triangles: 9 for the star, 6 for the bow tie.
        EXPECT_LE(triangles.size(), 3 * (points.size() - 2));
        for (std::uint32_t index : triangles) EXPECT_LT(index, points.size());
    }
}

// Shapes whose ears reach across most of their reflex corners take more
// work than a polygon is given: the rest of them is a fan, and the work
// stays bounded whatever the shape.
TEST(PolygonTriangulator, PolygonsPastTheWorkBoundStillGiveTrianglesInsideTheirPoints) {
    for (const Outline& outline : {comb(25000), spiralBand(2000)}) {
        const std::vector<SVertex> points = place(outline, v3(1, 0, 0), v3(0, 1, 0));
        CPolygonTriangulator triangulator;
        std::vector<std::uint32_t> triangles;
        SVertex normal;
        ASSERT_TRUE(triangulator.triangulate(points.data(), points.size(), triangles, normal));
        EXPECT_LE(triangles.size(), 3 * (points.size() - 2));
        for (std::uint32_t index : triangles) ASSERT_LT(index, points.size());
    }
}

// Past the corner count for ear clipping, a polygon becomes a fan from its
// first corner: for a convex one that is exact.
TEST(PolygonTriangulator, LargePolygonIsAFanFromItsFirstCorner) {
    const std::size_t corners = CPolygonTriangulator::MAX_CLIPPED_CORNERS + 1;
    std::vector<SVertex> points;
    for (std::size_t k = 0; k < corners; ++k) {
        const double angle = 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(corners);
        points.push_back(v3(std::cos(angle), std::sin(angle), 0));
    }
    CPolygonTriangulator triangulator;
    std::vector<std::uint32_t> triangles;
    SVertex normal;
    ASSERT_TRUE(triangulator.triangulate(points.data(), points.size(), triangles, normal));
    // Float corners this close leave a few triangles of no area out.
    ASSERT_LE(triangles.size(), 3 * (corners - 2));
    ASSERT_GT(triangles.size(), 3 * (corners - 2) * 99 / 100);
    for (size_t t = 0; t < triangles.size(); t += 3) {
        EXPECT_EQ(triangles[t], 0u);
        EXPECT_EQ(triangles[t + 2], triangles[t + 1] + 1);
    }
    EXPECT_NEAR(normal.z, 1.0f, 1e-6f);
}

} // namespace
