// SPDX-License-Identifier: MIT
// CMeshRenderer's shared corners and its build on several threads, on a
// real GL context: what is built is read back from GL's buffers and
// compared, vertex for vertex and index for index, with the build on one
// thread; the corners' sharing is checked by what reaches GL.
#define GL_GLEXT_PROTOTYPES 1
#include "Exception.h"
#include "GlTestContext.h"
#include "Logger.h"
#include "Mesh.h"
#include "MeshRenderer.h"
#include "ObjMeshParser.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

class MeshRendererPiecesTest : public testing::Test {
protected:
    MeshRendererPiecesTest() : m_gl(64, 64) {}

    void SetUp() override {
        REQUIRE_GL(m_gl);
        CObjMeshParser::m_materialMap.clear();
    }
    void TearDown() override {
        CMeshRenderer::setBuildThreads(1);
        CObjMeshParser::m_materialMap.clear();
    }

    boost::shared_ptr<CMesh> load(const std::string& obj, const std::string& mtl = std::string()) {
        if (!mtl.empty()) m_dir.write("pieces.mtl", mtl);
        boost::shared_ptr<CMesh> mesh(new CMesh);
        CLogger::get().m_enabled = false;
        CObjMeshParser::parse(mesh, m_dir.write("model.obj", obj));
        CLogger::get().m_enabled = true;
        return mesh;
    }

    CGlTestContext m_gl;
    CTempDir m_dir;
};

// What a build made, as GL holds it.
struct SBuilt {
    std::vector<CMeshRenderer::SVertexData> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<CMeshRenderer::SGroup> groups;
};

SBuilt built(const CMesh& mesh, unsigned threads, float creaseAngle, CMeshRenderer::EStorage storage) {
    CMeshRenderer::setBuildThreads(threads);
    CMeshRenderer renderer(mesh, storage, creaseAngle);
    SBuilt result;
    renderer.readDrawingData(result.vertices, result.indices);
    result.groups = renderer.getGroups();
    EXPECT_EQ(result.vertices.size(), renderer.getVertexCount());
    EXPECT_EQ(result.indices.size(), 3 * renderer.getTriangleCount());
    // Each group's middle is that of the bounds of every vertex it draws
    // (the blended groups are sorted by it), however the indices were cut
    // up to measure them.
    for (const CMeshRenderer::SGroup& group : result.groups) {
        float low[3] = {INFINITY, INFINITY, INFINITY};
        float high[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (std::size_t i = group.firstIndex; i < group.firstIndex + group.indexCount; ++i)
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], result.vertices[result.indices[i]].position[k]);
                high[k] = std::max(high[k], result.vertices[result.indices[i]].position[k]);
            }
        for (int k = 0; k < 3; ++k) EXPECT_EQ(group.center[k], 0.5f * low[k] + 0.5f * high[k]) << threads << " threads";
    }
    return result;
}

void expectSame(const SBuilt& one, const SBuilt& many, const std::string& what) {
    ASSERT_EQ(one.vertices.size(), many.vertices.size()) << what;
    ASSERT_EQ(one.indices.size(), many.indices.size()) << what;
    EXPECT_EQ(std::memcmp(one.vertices.data(), many.vertices.data(),
                          one.vertices.size() * sizeof(CMeshRenderer::SVertexData)),
              0)
        << what << ": the vertices differ";
    EXPECT_TRUE(one.indices == many.indices) << what << ": the indices differ";
    ASSERT_EQ(one.groups.size(), many.groups.size()) << what;
    for (std::size_t g = 0; g < one.groups.size(); ++g) {
        EXPECT_EQ(one.groups[g].material.name, many.groups[g].material.name) << what << ", group " << g;
        EXPECT_EQ(one.groups[g].firstIndex, many.groups[g].firstIndex) << what << ", group " << g;
        EXPECT_EQ(one.groups[g].indexCount, many.groups[g].indexCount) << what << ", group " << g;
        EXPECT_EQ(one.groups[g].minVertex, many.groups[g].minVertex) << what << ", group " << g;
        EXPECT_EQ(one.groups[g].maxVertex, many.groups[g].maxVertex) << what << ", group " << g;
        EXPECT_EQ(std::memcmp(one.groups[g].center, many.groups[g].center, sizeof one.groups[g].center), 0)
            << what << ", group " << g << ": the middle of the bounds differs";
    }
}

// An n x n grid of cells, each written one of several ways, so that every
// piece boundary falls among them: quads with all three indices, triangles
// without texture coordinates on the same positions, corners with no
// normal, a zero normal or a texture coordinate index outside its array,
// a seam (a column whose positions carry a second texture coordinate),
// faces that draw nothing (collinear, or a position outside the array),
// and concave pentagons; the material changes every few faces among three,
// two of which draw alike and share a group. allNormals: every corner
// has a usable normal of the file's.
std::string grid(int n, bool allNormals) {
    std::ostringstream obj;
    obj << "mtllib pieces.mtl\n";
    const int side = n + 1;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            obj << "v " << j * 0.01 << ' ' << i * 0.01 << ' ' << ((i * 7 + j * 3) % 5) * 0.001 << '\n';
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) obj << "vt " << j / double(n) << ' ' << i / double(n) << '\n';
    obj << "vt 0.5 0.5\n"; // the seam's second coordinate: index side * side + 1
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) obj << "vn " << 0.1 * ((i + j) % 3) << ' ' << 0.1 * (j % 2) << " 1\n";
    obj << "vn 0 0 0\n"; // index side * side + 1
    const int seamTex = side * side + 1;
    const int zeroNormal = side * side + 1;
    const char* const materials[] = {"red", "blue", "alsoRed"};
    int face = 0;
    auto corner = [&](int index, int tex, int normal) {
        obj << ' ' << index;
        if (tex == 0 && normal == 0) return;
        obj << '/';
        if (tex != 0) obj << tex;
        if (normal != 0) obj << '/' << normal;
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (face % 7 == 0) obj << "usemtl " << materials[(face / 7) % 3] << '\n';
            ++face;
            const int a = 1 + i * side + j;
            const int b = a + 1;
            const int c = a + side + 1;
            const int d = a + side;
            const int kind = (i * 5 + j) % 12;
            const int na = allNormals ? a : 0;
            if (kind <= 3) {
                obj << 'f';
                for (int v : {a, b, c, d}) corner(v, j == n / 2 && v == a ? seamTex : v, v);
                obj << '\n';
            } else if (kind == 4) {
                obj << 'f';
                for (int v : {a, b, c}) corner(v, 0, v);
                obj << "\nf";
                for (int v : {a, c, d}) corner(v, 0, v);
                obj << '\n';
            } else if (kind == 5) {
                obj << 'f';
                for (int v : {a, b, c, d}) corner(v, v, allNormals ? v : 0);
                obj << '\n';
            } else if (kind == 6) {
                obj << 'f';
                for (int v : {a, b, c, d}) corner(v, v, allNormals ? v : zeroNormal);
                obj << '\n';
            } else if (kind == 7) {
                obj << 'f';
                for (int v : {a, b, c, d}) corner(v, v == c ? 999999 : v, v);
                obj << '\n';
            } else if (kind == 8) {
                obj << 'f';
                for (int v : {a, b, a}) corner(v, v, v);
                obj << "\nf";
                for (int v : {a, b, 999999}) corner(v, v, v);
                obj << '\n';
            } else if (kind == 9) {
                // A pentagon with a notch: b, its middle pulled in.
                obj << 'f';
                for (int v : {a, b, c}) corner(v, v, v);
                corner(a + side / 2 > c ? a : a, 0, na);
                corner(d, d, d);
                obj << '\n';
            } else {
                obj << 'f';
                for (int v : {d, c, b, a}) corner(v, v, v);
                obj << '\n';
            }
        }
    }
    return obj.str();
}

const char kMaterials[] = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\nnewmtl alsoRed\nKd 1 0 0\n";

TEST_F(MeshRendererPiecesTest, ABuildOnManyThreadsIsTheBuildOnOneBitForBit) {
    struct SCase {
        const char* name;
        bool allNormals;
        float creaseAngle;
    };
    const SCase cases[] = {
        {"file's normals everywhere, default crease", true, CMeshRenderer::DEFAULT_CREASE_ANGLE},
        {"some corners flat (crease 0)", false, 0.0f},
        {"some corners smooth", false, CMeshRenderer::DEFAULT_CREASE_ANGLE},
    };
    for (const SCase& test : cases) {
        const boost::shared_ptr<CMesh> mesh = load(grid(110, test.allNormals), kMaterials);
        ASSERT_GT(mesh->m_faces.size(), 10000u);
        for (CMeshRenderer::EStorage storage : {CMeshRenderer::BUFFER_OBJECTS, CMeshRenderer::CLIENT_ARRAYS}) {
            const SBuilt one = built(*mesh, 1, test.creaseAngle, storage);
            ASSERT_EQ(one.groups.size(), 2u) << test.name << ": red and alsoRed draw alike";
            for (unsigned threads : {2u, 5u, 0u}) {
                expectSame(one, built(*mesh, threads, test.creaseAngle, storage),
                           std::string(test.name) + ", " + std::to_string(threads) + " threads");
            }
        }
    }
}

// Runs written by hand, out of order and naming no used material, are
// read by every piece as the walk from the first face reads them.
TEST_F(MeshRendererPiecesTest, RunsWrittenByHandAreReadAsOnOneThread) {
    for (bool allNormals : {true, false}) {
        const boost::shared_ptr<CMesh> mesh = load(grid(100, allNormals), kMaterials);
        const std::size_t faces = mesh->m_faces.size();
        mesh->m_materialRuns = {SMaterialRun{faces / 2, 1}, SMaterialRun{faces / 5, 0}, SMaterialRun{faces / 3, 99},
                                SMaterialRun{faces - 3, 2}, SMaterialRun{faces + 10, 1}};
        const SBuilt one = built(*mesh, 1, 60.0f, CMeshRenderer::BUFFER_OBJECTS);
        expectSame(one, built(*mesh, 7, 60.0f, CMeshRenderer::BUFFER_OBJECTS),
                   allNormals ? "runs by hand" : "runs by hand, smooth normals");
    }
}

// The memory limit refuses the same models: the least limit a build on one
// thread takes, found by bisection, is the least on many.
TEST_F(MeshRendererPiecesTest, TheMemoryLimitRefusesTheSameModelsOnManyThreads) {
    const boost::shared_ptr<CMesh> mesh = load(grid(100, true), kMaterials);
    auto builds = [&](unsigned threads, std::uint64_t limit) {
        CMeshRenderer::setBuildThreads(threads);
        CMeshRenderer::setMemoryLimit(limit);
        bool made = true;
        try {
            CMeshRenderer renderer(*mesh);
        } catch (const CException&) {
            made = false;
        }
        CMeshRenderer::setMemoryLimit(0);
        return made;
    };
    CMeshRenderer::setBuildThreads(1);
    std::uint64_t high = 2 * static_cast<std::uint64_t>(CMeshRenderer(*mesh).getByteSize());
    std::uint64_t low = 1;
    ASSERT_TRUE(builds(1, high));
    ASSERT_FALSE(builds(1, low));
    while (high - low > 1) {
        const std::uint64_t middle = low + (high - low) / 2;
        (builds(1, middle) ? high : low) = middle;
    }
    for (unsigned threads : {3u, 8u}) {
        EXPECT_TRUE(builds(threads, high)) << threads << " threads, limit " << high;
        EXPECT_FALSE(builds(threads, low)) << threads << " threads, limit " << low;
    }
}

// A software driver is made to finish every TRIANGLES_PER_FINISH
// triangles, so that the draws are cut in parts within and across groups:
// every triangle reaches GL once, in order (feedback mode reports each
// with its window coordinates).
TEST_F(MeshRendererPiecesTest, DrawnInPartsEveryTriangleReachesGLOnceInOrder) {
    const int n = 300; // 180,000 triangles in two groups of 90,000
    std::ostringstream obj;
    obj << "mtllib pieces.mtl\n";
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) obj << "v " << -0.9 + 1.8 * j / n << ' ' << -0.9 + 1.8 * i / n << " 0\n";
    for (int i = 0; i < n; ++i) {
        if (i == 0 || i == n / 2) obj << "usemtl " << (i == 0 ? "red" : "blue") << '\n';
        for (int j = 0; j < n; ++j) {
            const int a = 1 + i * (n + 1) + j;
            obj << "f " << a << ' ' << a + 1 << ' ' << a + n + 2 << ' ' << a + n + 1 << '\n';
        }
    }
    const boost::shared_ptr<CMesh> mesh = load(obj.str(), kMaterials);
    CMeshRenderer renderer(*mesh);
    ASSERT_GT(renderer.getTriangleCount(),
              CMeshRenderer::TRIANGLES_PER_FINISH + 3 * CMeshRenderer::TRIANGLES_PER_FINISH / 4);
    std::vector<CMeshRenderer::SVertexData> vertices;
    std::vector<std::uint32_t> indices;
    renderer.readDrawingData(vertices, indices);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Per triangle: the polygon token, its corner count, and x, y, z each corner.
    std::vector<GLfloat> feedback(indices.size() / 3 * 11 + 16);
    glFeedbackBuffer(static_cast<GLsizei>(feedback.size()), GL_3D, feedback.data());
    glRenderMode(GL_FEEDBACK);
    renderer.draw();
    const GLint floats = glRenderMode(GL_RENDER);
    ASSERT_EQ(floats, static_cast<GLint>(indices.size() / 3 * 11)) << "one polygon of three corners a triangle";
    std::size_t wrong = 0;
    for (std::size_t t = 0; t < indices.size() / 3; ++t) {
        const GLfloat* polygon = &feedback[t * 11];
        bool same = polygon[0] == GL_POLYGON_TOKEN && polygon[1] == 3.0f;
        for (int k = 0; k < 3 && same; ++k) {
            const float* position = vertices[indices[3 * t + k]].position;
            same = std::fabs(polygon[2 + 3 * k] - 32.0f * (position[0] + 1.0f)) < 1e-3f &&
                   std::fabs(polygon[3 + 3 * k] - 32.0f * (position[1] + 1.0f)) < 1e-3f;
        }
        wrong += same ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0u) << "triangles out of place";
}

} // namespace
