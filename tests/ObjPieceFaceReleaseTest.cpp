// SPDX-License-Identifier: MIT
// A mesh loaded in pieces has its faces' lists freed by the load's threads
// when it is cleared or dropped. What a host does with the mesh in between
// (drops it on another thread, erases, appends or swaps out faces, copies
// it, assigns over it, loads into it again, drops it while another load
// runs) never frees a list the mesh no longer holds nor leaves one behind;
// the address and thread sanitizer stages see the frees themselves.
#include "ObjTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Enough faces for the release in parallel (at least 65,536), in pieces
// of 64 KiB: triangles with all three indices, quads of positions only,
// relative corners, a material switch between the pieces.
std::string manyFaces() {
    std::ostringstream out;
    const int side = 170;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) out << "v " << x << ' ' << y << ' ' << (x * y) % 7 << '\n';
    out << "vt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n";
    for (int y = 0; y + 1 < side; ++y) {
        if (y == side / 2) out << "usemtl second\n";
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x + 1;
            const int b = a + 1;
            const int c = a + side;
            const int d = c + 1;
            out << "f " << a << "/1/1 " << b << "/2/1 " << c << "/3/1\n";
            out << "f " << b << ' ' << d << ' ' << c << ' ' << a << '\n';
            if (x % 3 == 0) out << "f -1 -2 -" << side + 1 << '\n';
        }
    }
    return out.str();
}

std::string describeFaces(const std::vector<SPolygonFace>& faces) {
    CMesh mesh;
    mesh.m_faces = faces;
    return describeMesh(mesh);
}

class ObjPieceFaceReleaseTest : public ::testing::Test {
public:
    void SetUp() override {
        m_path = m_dir.write("many.obj", manyFaces());
        const SObjLoad alone = loadObjInPieces(m_path, 1, OBJ_PIECE_MIN_SIZE);
        m_expected = describeMesh(*alone.mesh);
        m_expectedFaces = alone.mesh->m_faces;
        ASSERT_GE(m_expectedFaces.size(), std::size_t(1) << 16);
    }

    boost::shared_ptr<CMesh> loadInPieces() const {
        boost::shared_ptr<CMesh> mesh(new CMesh);
        testing::internal::CaptureStderr();
        parseObjInPieces(*mesh, m_path, 8, 64 << 10);
        testing::internal::GetCapturedStderr();
        return mesh;
    }

protected:
    CTempDir m_dir;
    std::string m_path;
    std::string m_expected;
    std::vector<SPolygonFace> m_expectedFaces;
};

// What a host does with a mesh read in pieces, before it drops it; each
// checks what it kept afterwards.
struct SHostAction {
    const char* name;
    std::function<void(ObjPieceFaceReleaseTest&, boost::shared_ptr<CMesh>&, std::vector<std::string>&)> act;
};

TEST_F(ObjPieceFaceReleaseTest, WhateverTheHostDoesWithTheFacesWhatItKeepsStaysWhole) {
    const std::string expected = m_expected;
    const std::string expectedFaces = describeFaces(m_expectedFaces);
    const std::string path = m_path;
    const SHostAction actions[] = {
        {"dropped on a thread of its own",
         [](ObjPieceFaceReleaseTest&, boost::shared_ptr<CMesh>& mesh, std::vector<std::string>&) {
             std::thread([dropped = std::move(mesh)]() mutable { dropped.reset(); }).join();
         }},
        {"fewer faces than read", [](ObjPieceFaceReleaseTest&, boost::shared_ptr<CMesh>& mesh,
                                     std::vector<std::string>&) { mesh->m_faces.resize(mesh->m_faces.size() / 3); }},
        {"faces erased at the front",
         [](ObjPieceFaceReleaseTest&, boost::shared_ptr<CMesh>& mesh, std::vector<std::string>&) {
             mesh->m_faces.erase(mesh->m_faces.begin(), mesh->m_faces.begin() + 1000);
         }},
        {"more faces than read",
         [](ObjPieceFaceReleaseTest&, boost::shared_ptr<CMesh>& mesh, std::vector<std::string>&) {
             const std::size_t read = mesh->m_faces.size();
             for (std::size_t i = 0; i < read; ++i) mesh->m_faces.push_back(mesh->m_faces[i]);
         }},
        {"faces swapped out and kept",
         [expectedFaces](ObjPieceFaceReleaseTest&, boost::shared_ptr<CMesh>& mesh, std::vector<std::string>& kept) {
             std::vector<SPolygonFace> faces(mesh->m_faces.begin(), mesh->m_faces.begin() + 1000);
             faces.swap(mesh->m_faces);
             mesh.reset();
             kept.push_back(describeFaces(faces) == expectedFaces ? "" : "the swapped-out faces changed");
         }},
        {"copied, the copy kept",
         [expected](ObjPieceFaceReleaseTest&, boost::shared_ptr<CMesh>& mesh, std::vector<std::string>& kept) {
             const CMesh copy(*mesh);
             mesh.reset();
             kept.push_back(describeMesh(copy) == expected ? "" : "the copy changed");
         }},
        {"assigned over by a copy",
         [expected](ObjPieceFaceReleaseTest&, boost::shared_ptr<CMesh>& mesh, std::vector<std::string>& kept) {
             const CMesh copy(*mesh);
             *mesh = copy;
             kept.push_back(describeMesh(*mesh) == expected ? "" : "the assigned mesh differs");
         }},
        {"loaded into again, in pieces and on one thread",
         [expected, path](ObjPieceFaceReleaseTest&, boost::shared_ptr<CMesh>& mesh, std::vector<std::string>& kept) {
             testing::internal::CaptureStderr();
             parseObjInPieces(*mesh, path, 5, 64 << 10);
             const std::string again = describeMesh(*mesh);
             parseObjInPieces(*mesh, path, 1, OBJ_PIECE_MIN_SIZE);
             testing::internal::GetCapturedStderr();
             kept.push_back(again == expected && describeMesh(*mesh) == expected ? ""
                                                                                 : "the mesh loaded again differs");
         }},
        {"dropped while another load in pieces runs",
         [expected](ObjPieceFaceReleaseTest& test, boost::shared_ptr<CMesh>& mesh, std::vector<std::string>& kept) {
             boost::shared_ptr<CMesh> other;
             std::thread loader([&] { other = test.loadInPieces(); });
             mesh.reset();
             loader.join();
             kept.push_back(describeMesh(*other) == expected ? "" : "the other load differs");
         }},
    };
    for (const SHostAction& action : actions) {
        SCOPED_TRACE(action.name);
        boost::shared_ptr<CMesh> mesh = loadInPieces();
        ASSERT_EQ(describeMesh(*mesh), expected);
        std::vector<std::string> kept;
        action.act(*this, mesh, kept);
        for (const std::string& fault : kept) EXPECT_EQ(fault, "");
        mesh.reset();
    }
}

// A mesh loaded in pieces and cleared is empty and takes the next load
// whole, as often as a host reloads it.
TEST_F(ObjPieceFaceReleaseTest, ClearedAndLoadedAgainItIsTheOneThreadLoad) {
    boost::shared_ptr<CMesh> mesh(new CMesh);
    for (int round = 0; round < 3; ++round) {
        testing::internal::CaptureStderr();
        parseObjInPieces(*mesh, m_path, 4 + round, 64 << 10);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(describeMesh(*mesh), m_expected);
        mesh->clear();
        EXPECT_TRUE(mesh->m_faces.empty());
    }
}

} // namespace
