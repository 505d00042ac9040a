// SPDX-License-Identifier: MIT
// The mesh model: placeholders, bounds, trimming, sizes, flat normals.
#include "Logger.h"
#include "Mesh.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

SVertex vec(float x, float y, float z) {
    SVertex v;
    v.set(x, y, z);
    return v;
}

// EXPECT_FLOAT_EQ allows four units in the last place, and NaN equals nothing, so a NaN that
// reached a checked component fails here as well.
void expectVertex(const SVertex& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// The -1 given for texture and normal marks a corner that has neither. Corner numbers start at 1,
// because slot 0 of the vertex array holds a placeholder.
SPolygonFace face(std::initializer_list<int> corners) {
    SPolygonFace f;
    for (int v : corners) f.addVertTexNorm(v, -1, -1);
    return f;
}

// Adds up the lists by size(), not by capacity(), and includes no share for the CMesh object
// itself. getByteSize() can therefore match this sum only once no list has spare room.
std::int64_t sizeFromEntries(const CMesh& mesh) {
    std::int64_t size =
        static_cast<std::int64_t>(mesh.m_vertices.size() + mesh.m_texCoords.size() + mesh.m_normals.size()) *
        static_cast<std::int64_t>(sizeof(SVertex));
    size += static_cast<std::int64_t>(mesh.m_faces.size() * sizeof(SPolygonFace));
    for (const auto& f : mesh.m_faces)
        size += static_cast<std::int64_t>((f.vertIndices.size() + f.texIndices.size() + f.normIndices.size()) *
                                          sizeof(int));
    return size;
}

} // namespace

TEST(Material, Defaults) {
    SMaterial m;
    EXPECT_EQ(m.name, "");
    EXPECT_EQ(m.textureFile, "");
    EXPECT_EQ(m.shininess, 32.0f);
    const float ambient[4] = {0, 0, 0, 1};
    const float diffuse[4] = {1, 1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.ambient[i], ambient[i]);
        EXPECT_EQ(m.diffuse[i], diffuse[i]);
    }
    // The bit pattern pins the exact float: exponent field 126 gives 2^-1 and the fraction gives
    // 1.6, so the value is 0.8 rounded to the nearest float. Copying with memcpy reads the bits
    // without breaking the aliasing rules.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &m.specular[0], sizeof bits);
    EXPECT_EQ(bits, 0x3F4CCCCDu);
    EXPECT_EQ(m.specular[1], 0.8f);
    EXPECT_EQ(m.specular[2], 0.8f);
    EXPECT_EQ(m.specular[3], 1.0f);
    EXPECT_EQ(m.illum, 2);
    EXPECT_EQ(m.dissolve, 1.0f);
}

TEST(Material, ResetKeepsNameOnlyAndCopiesCopyEverything) {
    SMaterial m;
    m.name = "red";
    m.textureFile = "wood.png";
    m.diffuse[0] = 0.25f;
    m.shininess = 3.0f;
    m.illum = 7;
    // The copy has to be taken before reset(), while the fields still differ from their defaults;
    // otherwise a field that was not copied would go unnoticed.
    SMaterial copy(m);
    EXPECT_EQ(copy.name, "red");
    EXPECT_EQ(copy.textureFile, "wood.png");
    EXPECT_EQ(copy.illum, 7);
    m.reset();
    EXPECT_EQ(m.name, "red");
    EXPECT_EQ(m.textureFile, "");
    EXPECT_EQ(m.diffuse[0], 1.0f);
    EXPECT_EQ(m.shininess, 32.0f);
    EXPECT_EQ(m.illum, 2);
}

TEST(PolygonFace, ReservesThreeAndAppendsAllLists) {
    SPolygonFace f;
    EXPECT_TRUE(f.vertIndices.empty());
    EXPECT_GE(f.vertIndices.capacity(), 3u);
    EXPECT_GE(f.texIndices.capacity(), 3u);
    EXPECT_GE(f.normIndices.capacity(), 3u);
    f.addVertTexNorm(1, 2, 3);
    // A -1 is stored like any other index. The three lists thus stay equally long, and entry i of
    // each belongs to corner i.
    f.addVertTexNorm(4, -1, -1);
    EXPECT_EQ(f.vertIndices, (std::vector<int>{1, 4}));
    EXPECT_EQ(f.texIndices, (std::vector<int>{2, -1}));
    EXPECT_EQ(f.normIndices, (std::vector<int>{3, -1}));
}

// The reader makes every polygon of more than three corners this way, so
// that its lists are never grown nor trimmed.
TEST(PolygonFace, MadeForCornersHasExactlyThatRoom) {
    // The 0 case shows that this constructor does not start from the room for three that a default
    // face reserves.
    for (const std::size_t corners : {std::size_t(0), std::size_t(4), std::size_t(24)}) {
        SCOPED_TRACE(corners);
        const SPolygonFace f(corners);
        EXPECT_TRUE(f.vertIndices.empty() && f.texIndices.empty() && f.normIndices.empty());
        EXPECT_EQ(f.vertIndices.capacity(), corners);
        EXPECT_EQ(f.texIndices.capacity(), corners);
        EXPECT_EQ(f.normIndices.capacity(), corners);
    }
}

TEST(Mesh, NewMeshHasPlaceholdersAndInvertedBounds) {
    CMesh mesh;
    // The single entry is the placeholder in slot 0. It lets indices that count from 1 address the
    // arrays directly, without subtracting one.
    ASSERT_EQ(mesh.m_vertices.size(), 1u);
    ASSERT_EQ(mesh.m_texCoords.size(), 1u);
    ASSERT_EQ(mesh.m_normals.size(), 1u);
    expectVertex(mesh.m_vertices[0], 0, 0, 0);
    expectVertex(mesh.m_texCoords[0], 0, 0, 0);
    expectVertex(mesh.m_normals[0], 0, 0, 0);
    EXPECT_TRUE(mesh.m_faces.empty());
    EXPECT_FALSE(mesh.m_texture);
    // With the minimum at FLT_MAX and the maximum at -FLT_MAX, the first real vertex replaces
    // both, whatever its sign.
    EXPECT_EQ(mesh.m_min.x, FLT_MAX);
    EXPECT_EQ(mesh.m_min.z, FLT_MAX);
    EXPECT_EQ(mesh.m_max.y, -FLT_MAX);
    EXPECT_EQ(CMesh::FIRST_INDEX, 1);
}

TEST(Mesh, BoundsFollowAddVertexAndIgnoreNaN) {
    CMesh mesh;
    mesh.addVertex(vec(1, 2, 3));
    // The minimum is (1, 2, 3) and not (0, 0, 0), so the placeholder vertex takes no part in the
    // bounds.
    expectVertex(mesh.m_min, 1, 2, 3);
    expectVertex(mesh.m_max, 1, 2, 3);
    // Components are judged one by one: x = -1 and y = 5 widen the bounds although z is NaN. The z
    // range then runs from 3, of the first vertex, to 9, of the third.
    mesh.addVertex(vec(-1, 5, NAN));
    mesh.addVertex(vec(0, -4, 9));
    expectVertex(mesh.m_min, -1, -4, 3);
    expectVertex(mesh.m_max, 1, 5, 9);
    EXPECT_EQ(mesh.m_vertices.size(), 4u);
}

TEST(Mesh, DumpBoundsFormats) {
    CMesh empty;
    // Capturing has to start before the call, and fetching the text ends it; only one capture of
    // stderr may be active at a time.
    testing::internal::CaptureStderr();
    empty.dumpBounds();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh bounds: (3.40282e+38, 3.40282e+38, 3.40282e+38) , "
                                                      "(-3.40282e+38, -3.40282e+38, -3.40282e+38).\n");
    CMesh mesh;
    // Numbers print with six significant digits, so 1234567 becomes 1.23457e+06. The smallest z
    // comes from the second vertex and the largest from this one, since each component has its own
    // bounds.
    mesh.addVertex(vec(-1.5f, 0.125f, 1234567.0f));
    mesh.addVertex(vec(2, 3, 4));
    testing::internal::CaptureStderr();
    mesh.dumpBounds();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh bounds: (-1.5, 0.125, 4) , (2, 3, 1.23457e+06).\n");
}

TEST(Mesh, ClearKeepsMaterialTextureAndStorage) {
    CMesh mesh;
    mesh.m_material.name = "kept";
    for (int i = 0; i < 100; ++i) mesh.addVertex(vec(static_cast<float>(i), 0, 0));
    mesh.m_faces.push_back(face({1, 2, 3}));
    // Read before clear(), so that the later comparison shows the allocation was kept for
    // refilling.
    const size_t capacity = mesh.m_vertices.capacity();
    mesh.clear();
    EXPECT_EQ(mesh.m_material.name, "kept");
    EXPECT_EQ(mesh.m_vertices.size(), 1u);
    EXPECT_EQ(mesh.m_texCoords.size(), 1u);
    EXPECT_EQ(mesh.m_normals.size(), 1u);
    EXPECT_TRUE(mesh.m_faces.empty());
    EXPECT_EQ(mesh.m_vertices.capacity(), capacity);
    EXPECT_EQ(mesh.m_min.x, FLT_MAX);
    EXPECT_EQ(mesh.m_max.x, -FLT_MAX);
}

TEST(Mesh, ShrinkToFitMakesByteSizeCountEntries) {
    CMesh mesh;
    for (int i = 0; i < 37; ++i) mesh.addVertex(vec(static_cast<float>(i), 1, 2));
    for (int i = 0; i < 5; ++i) mesh.m_normals.push_back(vec(0, 0, 1));
    for (int i = 0; i < 11; ++i) mesh.m_faces.push_back(face({1, 2, 3, 4, 5}));
    // Appending one by one makes the vectors grow ahead of need, so the byte size, which counts
    // reserved room, must exceed the sum of the entries.
    const std::int64_t before = mesh.getByteSize();
    EXPECT_GT(before, sizeFromEntries(mesh));
    mesh.shrinkToFit();
    // The standard treats shrink_to_fit() as a mere request, so this equality demands that the
    // spare room is really gone, also inside the lists of each face.
    EXPECT_EQ(mesh.getByteSize(), sizeFromEntries(mesh));
    EXPECT_EQ(mesh.m_vertices.capacity(), mesh.m_vertices.size());
    EXPECT_EQ(mesh.m_faces[3].vertIndices.capacity(), 5u);
    EXPECT_EQ(mesh.m_faces[3].vertIndices, (std::vector<int>{1, 2, 3, 4, 5}));
    expectVertex(mesh.m_vertices[0], 0, 0, 0);
}

TEST(Mesh, ByteSizeIsSixtyFourBit) {
    CMesh mesh;
    // 200 million reserved vertices are 2.4 GB: past a 32-bit count.
    mesh.m_vertices.reserve(200u * 1000u * 1000u);
    // 200,000,000 vertices of 12 bytes make 2,400,000,000, above the signed 32-bit limit of
    // 2,147,483,647. The strict comparison holds because the other placeholders add a few bytes
    // more.
    EXPECT_GT(mesh.getByteSize(), std::int64_t(2400) * 1000 * 1000);
}

TEST(Mesh, FlatNormalsForTrianglesAndDegenerateFaces) {
    CMesh mesh;
    mesh.addVertex(vec(0, 0, 0));
    mesh.addVertex(vec(1, 0, 0));
    mesh.addVertex(vec(0, 1, 0));
    mesh.addVertex(vec(0, 0, 2));
    mesh.m_faces.push_back(face({1, 2, 3}));
    mesh.m_faces.push_back(face({1, 1, 1}));    // one point: zero normal
    mesh.m_faces.push_back(face({1, 2}));       // too few corners
    mesh.m_faces.push_back(face({1, 2, 99}));   // index outside the array
    mesh.m_faces.push_back(face({1, -5, 3}));   // negative index
    mesh.m_faces.push_back(face({1, 4, 2, 3})); // first three corners decide
    mesh.generateFlatNormals();
    // Six faces give six normals after the placeholder. Faces without a usable plane get a zero
    // normal instead of being skipped, so face k keeps normal k + 1.
    ASSERT_EQ(mesh.m_normals.size(), 7u);
    expectVertex(mesh.m_normals[1], 0, 0, 1);
    for (int k = 2; k <= 5; ++k) expectVertex(mesh.m_normals[k], 0, 0, 0);
    // Corners 1, 4 and 2 give the edges (0, 0, 2) and (1, 0, 0). Their cross product is (0, 2, 0),
    // which normalises to (0, 1, 0).
    expectVertex(mesh.m_normals[6], 0, 1, 0);
    for (size_t k = 0; k < mesh.m_faces.size(); ++k)
        for (int n : mesh.m_faces[k].normIndices) EXPECT_EQ(n, static_cast<int>(k) + CMesh::FIRST_INDEX);
}

TEST(Mesh, FlatNormalsNeverReplaceExistingNormals) {
    CMesh mesh;
    mesh.addVertex(vec(0, 0, 0));
    mesh.addVertex(vec(1, 0, 0));
    mesh.addVertex(vec(0, 1, 0));
    // This normal differs on purpose from the (0, 0, 1) that the triangle's geometry would give,
    // so a replacement would show.
    mesh.m_normals.push_back(vec(1, 0, 0));
    SPolygonFace f;
    f.addVertTexNorm(1, -1, 1);
    f.addVertTexNorm(2, -1, 1);
    f.addVertTexNorm(3, -1, 1);
    mesh.m_faces.push_back(f);
    mesh.generateFlatNormals();
    ASSERT_EQ(mesh.m_normals.size(), 2u);
    expectVertex(mesh.m_normals[1], 1, 0, 0);
}
