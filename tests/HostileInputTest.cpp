// SPDX-License-Identifier: MIT
// Hostile and odd inputs: files that users download from anywhere, fed to the
// OBJ reader, the MTL parser and the image loader. Each case states what must
// happen: a clear exception before anything is read, or the reading the rules
// give, with every statement the rules keep still there. Meshes read from
// wrong indices are then drawn on real GL, where the sanitizer build proves
// that nothing outside the arrays is touched.
//
// Names that leave the model's directory with "..": the format names
// libraries and textures by relative path, and a model's files commonly sit
// in sibling directories ("../textures/wood.png"). Such a name is resolved as
// written and loaded when it names a file; it is not confined to the model's
// directory. Only what is not a regular file is refused.
#include "Exception.h"
#include "Image.h"
#include "Logger.h"
#include "Mesh.h"
#include "MeshRenderer.h"
#include "MtlParser.h"
#include "ObjMeshParser.h"
#include "Texture.h"

#include "GlTestContext.h"
#include "TempDir.h"
#include "TestImages.h"
#include "Corpus.h"
#include "reliability/ReliabilitySupport.h"
#include "ObjComparisonLoads.h"
#include "ObjPieceLoad.h"
#include "Sanitizer.h"
#include "SameLoad.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unistd.h>

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kTriangle = "v 10 10 0\nv 50 10 0\nv 30 50 0\n";

std::string garbage(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string millionCornerFace() {
    std::string text = kTriangle + "f";
    text.reserve(text.size() + 2000000 + 1);
    for (int corner = 0; corner < 1000000; ++corner) {
        text += ' ';
        text += static_cast<char>('1' + corner % 3);
    }
    return text + "\nv 1 1 1\n";
}

void expectVertex(const SVertex& vertex, float x, float y, float z) {
    EXPECT_EQ(vertex.x, x);
    EXPECT_EQ(vertex.y, y);
    EXPECT_EQ(vertex.z, z);
}

std::vector<int> corners(const SPolygonFace& face) { return face.vertIndices; }

// A string literal with its NUL bytes.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// ---------------------------------------------------------------------------
// OBJ text: loads, with the reading the rules give.

struct SObjTextCase {
    const char* name;
    std::function<std::string()> bytes;
    int vertices;
    int texCoords;
    int normals;
    int faces;
    std::function<void(const CMesh&)> check; // may be empty
};

std::ostream& operator<<(std::ostream& out, const SObjTextCase& c) { return out << c.name; }

const std::vector<SObjTextCase>& objTextCases() {
    static const std::vector<SObjTextCase> cases = {
        {"BinaryGarbage", [] { return garbage(1 << 16, 7); }, -1, -1, -1, -1, nullptr},
        {"GarbageThenStatements", [] { return garbage(4096, 11) + "\n#\n" + kTriangle + "f 1 2 3\n"; }, -1, -1, -1, -1,
         [](const CMesh& mesh) {
             // The comment line after the garbage ends any statement it left open.
             ASSERT_GE(mesh.m_vertices.size(), 4u);
             const SVertex& last = mesh.m_vertices.back();
             expectVertex(last, 30, 50, 0);
             ASSERT_FALSE(mesh.m_faces.empty());
             EXPECT_EQ(corners(mesh.m_faces.back()).size(), 3u);
         }},
        {"NulInsideVertexLine", [] { return bytes("v 1 2\0 3\nv 4 5 6\n"); }, 2, 0, 0, 0,
         [](const CMesh& mesh) {
             expectVertex(mesh.m_vertices[1], 1, 2, 0);
             expectVertex(mesh.m_vertices[2], 4, 5, 6);
         }},
        {"NulInsideFaceLine", [] { return kTriangle + bytes("f 1 2\0 3\nf 3 2 1\n"); }, 3, 0, 0, 2,
         [](const CMesh& mesh) {
             EXPECT_EQ(corners(mesh.m_faces[0]), (std::vector<int>{1, 2}));
             EXPECT_EQ(corners(mesh.m_faces[1]), (std::vector<int>{3, 2, 1}));
         }},
        {"NulInsideComment", [] { return bytes("# a\0b\nv 1 2 3\n"); }, 1, 0, 0, 0,
         [](const CMesh& mesh) { expectVertex(mesh.m_vertices[1], 1, 2, 3); }},
        {"ByteOrderMark", [] { return "\xEF\xBB\xBFv 1 2 3\nv 4 5 6\n"; }, 2, 0, 0, 0,
         [](const CMesh& mesh) { expectVertex(mesh.m_vertices[1], 1, 2, 3); }},
        {"ByteOrderMarkBeforeComment", [] { return "\xEF\xBB\xBF# exported\nv 1 2 3\n"; }, 1, 0, 0, 0, nullptr},
        {"ByteOrderMarkNotAtStart", [] { return "v 1 2 3\n\xEF\xBB\xBFv 4 5 6\nv 7 8 9\n"; }, 2, 0, 0, 0,
         [](const CMesh& mesh) { expectVertex(mesh.m_vertices[2], 7, 8, 9); }},
        {"CommentOfFourMegabytes", [] { return "# " + std::string(4 << 20, 'x') + "\nv 1 2 3\n"; }, 1, 0, 0, 0,
         nullptr},
        {"IgnoredStatementOfFourMegabytes", [] { return "g " + std::string(4 << 20, 'g') + "\nv 1 2 3\n"; }, 1, 0, 0, 0,
         nullptr},
        {"FourMegabytesOfBlanksInsideAVertex", [] { return "v 1" + std::string(4 << 20, ' ') + "2 3\nv 4 5 6\n"; }, 2,
         0, 0, 0, [](const CMesh& mesh) { expectVertex(mesh.m_vertices[1], 1, 2, 3); }},
        {"NumberOfFourMegabytesOfDigits", [] { return "v " + std::string(4 << 20, '7') + " 2 3\nv 4 5 6\n"; }, 2, 0, 0,
         0,
         [](const CMesh& mesh) {
             // Overflow stores the largest float and fails; the rest of that
             // line is an unknown statement.
             expectVertex(mesh.m_vertices[1], FLT_MAX, 0, 0);
             expectVertex(mesh.m_vertices[2], 4, 5, 6);
         }},
        {"AMillionCornerFace", millionCornerFace, 4, 0, 0, 1,
         [](const CMesh& mesh) {
             ASSERT_EQ(mesh.m_faces[0].vertIndices.size(), 1000000u);
             EXPECT_EQ(mesh.m_faces[0].vertIndices[999999], 1);
             EXPECT_EQ(mesh.m_faces[0].normIndices[999999], -1);
         }},
        {"IndicesOutsideTheArrays",
         [] {
             return kTriangle + "vt 0.25 0.75\nvn 0 0 1\n"
                                "f 1/1/1 2/1/1 3/1/1 99999/99999/99999 0/0/0 2147483647/2147483647/2147483647\n"
                                "f -2000000000/-2000000000/-2000000000 -2147483648/-2147483648/-2147483648 "
                                "-1/-1/-1\n";
         },
         3, 1, 1, 2,
         [](const CMesh& mesh) {
             EXPECT_EQ(mesh.m_faces[0].vertIndices, (std::vector<int>{1, 2, 3, 99999, 0, 2147483647}));
             EXPECT_EQ(mesh.m_faces[0].texIndices, (std::vector<int>{1, 1, 1, 99999, 0, 2147483647}));
             // Relative indices reaching before the first entry name the placeholder.
             EXPECT_EQ(mesh.m_faces[1].vertIndices, (std::vector<int>{0, 0, 3}));
             EXPECT_EQ(mesh.m_faces[1].texIndices, (std::vector<int>{0, 0, 1}));
             EXPECT_EQ(mesh.m_faces[1].normIndices, (std::vector<int>{0, 0, 1}));
         }},
        {"IntOverflowEndsTheFace", [] { return kTriangle + "f 1 2 99999999999 3\nf 1 2 -99999999999\nv 5 5 5\n"; }, 4,
         0, 0, 2,
         [](const CMesh& mesh) {
             EXPECT_EQ(corners(mesh.m_faces[0]), (std::vector<int>{1, 2}));
             EXPECT_EQ(corners(mesh.m_faces[1]), (std::vector<int>{1, 2}));
             expectVertex(mesh.m_vertices[4], 5, 5, 5);
         }},
        {"FloatOverflowAndUnderflow", [] { return "v 1e39 2 3\nv -1e39 0 0\nv 1e-50 5 6\nv 4 5 6\n"; }, 4, 0, 0, 0,
         [](const CMesh& mesh) {
             expectVertex(mesh.m_vertices[1], FLT_MAX, 0, 0);
             expectVertex(mesh.m_vertices[2], -FLT_MAX, 0, 0);
             expectVertex(mesh.m_vertices[3], 0, 5, 6); // underflow is no failure
             expectVertex(mesh.m_vertices[4], 4, 5, 6);
         }},
        {"NormalOverflowLosesNoStatement", [] { return "vn 1 2 1e39\nv 7 8 9\n"; }, 1, 0, 1, 0,
         [](const CMesh& mesh) {
             expectVertex(mesh.m_normals[1], 0, 0, 0);
             expectVertex(mesh.m_vertices[1], 7, 8, 9);
         }},
        {"CarriageReturnsOnly", [] { return "# c\rv 1 2 3\rg x\rv 4 5 6\rf 1 2\r"; }, 2, 0, 0, 1,
         [](const CMesh& mesh) {
             EXPECT_EQ(corners(mesh.m_faces[0]), (std::vector<int>{1, 2}));
         }},
        {"CarriageReturnLineFeed", [] { return "# c\r\nv 1 2 3\r\ng x\r\nv 4 5 6\r\nf 1 2\r\n"; }, 2, 0, 0, 1,
         [](const CMesh& mesh) {
             EXPECT_EQ(corners(mesh.m_faces[0]), (std::vector<int>{1, 2}));
         }},
        {"MixedLineEnds", [] { return "# c\r\nv 1 2 3\rg x\nv 4 5 6\r\n# d\rf 1 2\n\r\n\rv 7 8 9"; }, 3, 0, 0, 1,
         [](const CMesh& mesh) { expectVertex(mesh.m_vertices[3], 7, 8, 9); }},
        // As exported by Rhino: "usemtl" with no name must not take the
        // next line's keyword, or that position is lost and every later
        // index names the wrong vertex.
        {"BareUsemtlKeepsTheNextStatement",
         [] { return "usemtl \r\nv 1 2 3\nusemtl\nv 4 5 6\rusemtl\t\rf 1 2\nusemtl"; }, 2, 0, 0, 1,
         [](const CMesh& mesh) {
             expectVertex(mesh.m_vertices[1], 1, 2, 3);
             expectVertex(mesh.m_vertices[2], 4, 5, 6);
             EXPECT_EQ(corners(mesh.m_faces[0]), (std::vector<int>{1, 2}));
         }},
        {"OnlyLineEndsAndBlanks", [] { return std::string(" \r\n\t\r\r\n\n  "); }, 0, 0, 0, 0, nullptr},
        // Repetition that once cost time in the square of the file's size: a
        // file that is a model and a library at once and names itself as its
        // library on every line (the library grammar skips "mtllib"), and a
        // line that names one missing library millions of times. Each library
        // is read, or reported, once per load.
        {"FileNamingItselfAsItsLibrary40000Times",
         [] {
             std::string text = "# both\nnewmtl self\n";
             for (int i = 0; i < 40000; ++i) text += "mtllib model.obj\n";
             return text + kTriangle + "usemtl self\nf 1 2 3\n";
         },
         3, 0, 0, 1, [](const CMesh& mesh) { EXPECT_EQ(mesh.m_material.name, "self"); }},
        {"MtllibLineNamingAMissingLibraryTwoMillionTimes",
         [] {
             std::string text = "mtllib";
             text.reserve(4000000 + 100);
             for (int i = 0; i < 2000000; ++i) text += " a";
             return text + "\n" + kTriangle + "f 1 2 3\n";
         },
         3, 0, 0, 1, nullptr},
    };
    return cases;
}

class ObjText : public testing::TestWithParam<SObjTextCase> {};

TEST_P(ObjText, LoadsWithTheReadingTheRulesGive) {
    const SObjTextCase& c = GetParam();
    CTempDir dir;
    const std::string path = dir.write("model.obj", c.bytes());
    boost::shared_ptr<CMesh> mesh(new CMesh);

    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(CObjMeshParser::parse(mesh, path));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("File \"" + path + "\" fully parsed.\n"), std::string::npos) << log.substr(0, 2000);

    if (c.vertices >= 0) {
        EXPECT_EQ(mesh->m_vertices.size() - CMesh::FIRST_INDEX, static_cast<size_t>(c.vertices));
    }
    if (c.texCoords >= 0) {
        EXPECT_EQ(mesh->m_texCoords.size() - CMesh::FIRST_INDEX, static_cast<size_t>(c.texCoords));
    }
    if (c.normals >= 0) {
        EXPECT_EQ(mesh->m_normals.size() - CMesh::FIRST_INDEX, static_cast<size_t>(c.normals));
    }
    if (c.faces >= 0) {
        EXPECT_EQ(mesh->m_faces.size(), static_cast<size_t>(c.faces));
    }
    for (const SPolygonFace& face : mesh->m_faces) {
        ASSERT_EQ(face.texIndices.size(), face.vertIndices.size());
        ASSERT_EQ(face.normIndices.size(), face.vertIndices.size());
    }
    if (c.check && !HasFailure()) c.check(*mesh);

    // Whatever was read, drawing stays inside the arrays (the sanitizer
    // build checks each read) and leaves GL without error.
    CGlTestContext gl(32, 32);
    REQUIRE_GL(gl);
    {
        // The renderer takes the faces as read, bad indices and all.
        CMeshRenderer renderer(*mesh);
        renderer.draw();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    mesh->generateFlatNormals();
    mesh->draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Hostile, ObjText, testing::ValuesIn(objTextCases()),
                         [](const testing::TestParamInfo<SObjTextCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Drawing a face whose indices point outside the arrays, with a texture.

// A side x side context whose picture spans object coordinates 0 to 64.
template <int Side>
class COrthoGlTest : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL(m_gl);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 64, 0, 64, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    CGlTestContext m_gl{Side, Side};
    CTempDir m_dir;
};

class HostileDrawing : public COrthoGlTest<64> {};

TEST_F(HostileDrawing, SendsOnlyCornersInsideTheArraysAndPlaceholdersForBadTexCoords) {
    m_dir.write("checker.png", checkerPng(4, 4));
    const std::string path =
        m_dir.write("model.obj", kTriangle + "vt 0.25 0.75\nvn 0 0 1\n"
                                             "f 1/1/1 2/99999/1 3/1/-7 99999/1/1 2147483647/1/1 -5/1/1\n"
                                             "f 3/1/1 1/-2147483648/1 2/0/99999 -2147483648/1/1\n");
    boost::shared_ptr<CMesh> mesh(new CMesh);
    testing::internal::CaptureStderr();
    CObjMeshParser::parse(mesh, path);
    testing::internal::GetCapturedStderr();
    mesh->m_material.textureFile = m_dir.file("checker.png");
    mesh->animate(0.0f);
    ASSERT_TRUE(mesh->m_texture);

    const auto primitives = recordFeedback([&] { mesh->draw(); });
    ASSERT_FALSE(primitives.empty());
    // Window coordinates are object coordinates here; the placeholder (0, 0, 0)
    // stands for every index resolved to entry 0.
    const std::vector<std::pair<float, float>> positions = {{10, 10}, {50, 10}, {30, 50}, {0, 0}};
    const std::vector<std::pair<float, float>> texCoords = {{0.25f, 0.75f}, {0, 0}};
    int sent = 0;
    for (const SFeedbackPrimitive& primitive : primitives) {
        EXPECT_EQ(primitive.kind, SFeedbackPrimitive::Polygon);
        for (const SFeedbackVertex& vertex : primitive.vertices) {
            ++sent;
            bool known = false;
            for (const auto& p : positions)
                known = known || (std::fabs(vertex.position[0] - p.first) < 1e-3f &&
                                  std::fabs(vertex.position[1] - p.second) < 1e-3f);
            EXPECT_TRUE(known) << "drawn at " << vertex.position[0] << ", " << vertex.position[1];
            bool knownTex = false;
            for (const auto& t : texCoords)
                knownTex = knownTex || (std::fabs(vertex.texCoord[0] - t.first) < 1e-6f &&
                                        std::fabs(vertex.texCoord[1] - t.second) < 1e-6f);
            EXPECT_TRUE(knownTex) << "texture coordinate " << vertex.texCoord[0] << ", " << vertex.texCoord[1];
        }
    }
    EXPECT_GT(sent, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(HostileDrawing, AMillionCornerFaceDrawsItsTriangle) {
    const std::string path = m_dir.write("model.obj", millionCornerFace());
    boost::shared_ptr<CMesh> mesh(new CMesh);
    testing::internal::CaptureStderr();
    CObjMeshParser::parse(mesh, path);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(mesh->m_faces.size(), 1u);

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    mesh->draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<unsigned char> inside = m_gl.pixel(30, 20);
    EXPECT_EQ(inside[0], 255); // yellow
    EXPECT_EQ(inside[1], 255);
    EXPECT_EQ(m_gl.pixel(5, 60)[0], 0);

    // The renderer cuts it as a fan (too many corners to clip ears): the
    // same triangle, in the default material's white.
    glClear(GL_COLOR_BUFFER_BIT);
    CMeshRenderer renderer(*mesh);
    renderer.draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(m_gl.pixel(30, 20), (std::vector<unsigned char>{255, 255, 255, 255}));
    EXPECT_EQ(m_gl.pixel(5, 60)[0], 0);
}

// ---------------------------------------------------------------------------
// OBJ files that cannot be read: refused before a byte is read or logged.

struct SObjRefusedCase {
    const char* name;
    // Makes the thing at the path; returns the path to load.
    std::function<std::string(const CTempDir&, std::unique_ptr<CFilledFifo>&)> make;
    bool empty; // CEmptyFileException rather than CFileNotFoundException
};

std::ostream& operator<<(std::ostream& out, const SObjRefusedCase& c) { return out << c.name; }

const std::vector<SObjRefusedCase>& objRefusedCases() {
    static const std::vector<SObjRefusedCase> cases = {
        {"Directory",
         [](const CTempDir& dir, std::unique_ptr<CFilledFifo>&) {
             const std::string path = dir.file("model.obj");
             ::mkdir(path.c_str(), 0700);
             return path;
         },
         false},
        {"Fifo",
         [](const CTempDir& dir, std::unique_ptr<CFilledFifo>& fifo) {
             fifo.reset(new CFilledFifo(dir.file("model.obj"), kTriangle));
             return fifo->path();
         },
         false},
        {"DeviceOfEndlessZeros",
         [](const CTempDir&, std::unique_ptr<CFilledFifo>&) { return std::string("/dev/zero"); }, false},
        {"Missing", [](const CTempDir& dir, std::unique_ptr<CFilledFifo>&) { return dir.file("none.obj"); }, false},
        {"EmptyFile", [](const CTempDir& dir, std::unique_ptr<CFilledFifo>&) { return dir.write("model.obj", ""); },
         true},
    };
    return cases;
}

class ObjRefused : public testing::TestWithParam<SObjRefusedCase> {};

TEST_P(ObjRefused, ThrowsWithoutReadingLoggingOrTouchingTheMesh) {
    CTempDir dir;
    std::unique_ptr<CFilledFifo> fifo;
    const std::string path = GetParam().make(dir, fifo);
    boost::shared_ptr<CMesh> mesh(new CMesh);
    mesh->addVertex(SVertex{1, 2, 3});

    testing::internal::CaptureStderr();
    if (GetParam().empty) {
        EXPECT_THROW(CObjMeshParser::parse(mesh, path), CEmptyFileException);
    } else {
        try {
            CObjMeshParser::parse(mesh, path);
            ADD_FAILURE() << "no exception";
        } catch (const CFileNotFoundException& error) {
            EXPECT_EQ(std::string(error.getMessage()), "file \"" + path + "\" not found");
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(mesh->m_vertices.size(), 2u);
    if (fifo) {
        EXPECT_EQ(fifo->queuedBytes(), static_cast<int>(kTriangle.size())) << "the reader took bytes from the pipe";
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, ObjRefused, testing::ValuesIn(objRefusedCases()),
                         [](const testing::TestParamInfo<SObjRefusedCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Material libraries in odd places or with odd content, through "mtllib":
// the geometry is always kept; a library that cannot be read is reported.

const std::string kRedLibrary = "# colours\nnewmtl red\nKd 1 0 0\n";

struct SLibraryCase {
    const char* name;
    // Puts something at dir/<mtllib name>; returns the mtllib name.
    std::function<std::string(const CTempDir&, std::unique_ptr<CFilledFifo>&)> make;
    bool loaded;     // red is in the table and the mesh's material
    const char* why; // for an unloaded library: the exception message after the directory, or "" for any
};

std::ostream& operator<<(std::ostream& out, const SLibraryCase& c) { return out << c.name; }

// Every model lives in <root>/model; the makers put the library beside it.
const std::vector<SLibraryCase>& libraryCases() {
    static const std::vector<SLibraryCase> cases = {
        {"Directory",
         [](const CTempDir& root, std::unique_ptr<CFilledFifo>&) {
             ::mkdir(root.file("model/lib.mtl").c_str(), 0700);
             return std::string("lib.mtl");
         },
         false, "file \"%/lib.mtl\" not found"},
        {"Fifo",
         [](const CTempDir& root, std::unique_ptr<CFilledFifo>& fifo) {
             fifo.reset(new CFilledFifo(root.file("model/lib.mtl"), kRedLibrary));
             return std::string("lib.mtl");
         },
         false, "file \"%/lib.mtl\" not found"},
        {"Missing", [](const CTempDir&, std::unique_ptr<CFilledFifo>&) { return std::string("none.mtl"); }, false,
         "file \"%/none.mtl\" not found"},
        {"MissingInTheParentDirectory",
         [](const CTempDir&, std::unique_ptr<CFilledFifo>&) { return std::string("../none.mtl"); }, false,
         "file \"%/../none.mtl\" not found"},
        {"EmptyFile",
         [](const CTempDir& root, std::unique_ptr<CFilledFifo>&) {
             root.write("model/lib.mtl", "");
             return std::string("lib.mtl");
         },
         false, ""},
        {"BinaryGarbage",
         [](const CTempDir& root, std::unique_ptr<CFilledFifo>&) {
             root.write("model/lib.mtl", garbage(1 << 14, 3));
             return std::string("lib.mtl");
         },
         false, "parse error in file \"%/lib.mtl\" (line -1)"},
        {"ByteOrderMark",
         [](const CTempDir& root, std::unique_ptr<CFilledFifo>&) {
             root.write("model/lib.mtl", "\xEF\xBB\xBF" + kRedLibrary);
             return std::string("lib.mtl");
         },
         true, nullptr},
        {"CommentOfFourMegabytes",
         [](const CTempDir& root, std::unique_ptr<CFilledFifo>&) {
             root.write("model/lib.mtl", "# " + std::string(4 << 20, 'c') + "\nnewmtl red\nKd 1 0 0\n");
             return std::string("lib.mtl");
         },
         true, nullptr},
        {"CarriageReturnsOnly",
         [](const CTempDir& root, std::unique_ptr<CFilledFifo>&) {
             root.write("model/lib.mtl", "# colours\rnewmtl red\rKa 0 0 0\rKd 1 0 0\r");
             return std::string("lib.mtl");
         },
         true, nullptr},
        {"InTheParentDirectory",
         [](const CTempDir& root, std::unique_ptr<CFilledFifo>&) {
             root.write("shared.mtl", kRedLibrary);
             return std::string("../shared.mtl");
         },
         true, nullptr},
    };
    return cases;
}

class MaterialLibrary : public testing::TestWithParam<SLibraryCase> {
protected:
    void SetUp() override { CObjMeshParser::m_materialMap.erase("red"); }
    void TearDown() override { CObjMeshParser::m_materialMap.erase("red"); }
};

TEST_P(MaterialLibrary, KeepsTheGeometryAndReportsALibraryItCannotRead) {
    const SLibraryCase& c = GetParam();
    CTempDir root;
    ::mkdir(root.file("model").c_str(), 0700);
    std::unique_ptr<CFilledFifo> fifo;
    const std::string name = c.make(root, fifo);
    const std::string path =
        root.write("model/model.obj", "mtllib " + name + "\nusemtl red\n" + kTriangle + "f 1 2 3\n");
    boost::shared_ptr<CMesh> mesh(new CMesh);

    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(CObjMeshParser::parse(mesh, path));
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(mesh->m_vertices.size(), 4u);
    EXPECT_EQ(mesh->m_faces.size(), 1u);
    EXPECT_NE(log.find("fully parsed"), std::string::npos) << log;
    if (c.loaded) {
        EXPECT_EQ(log.find("Material library not loaded"), std::string::npos) << log;
        ASSERT_EQ(CObjMeshParser::m_materialMap.count("red"), 1u);
        EXPECT_EQ(mesh->m_material.name, "red");
        EXPECT_EQ(mesh->m_material.diffuse[0], 1.0f);
        EXPECT_EQ(mesh->m_material.diffuse[1], 0.0f);
    } else {
        std::string why = c.why;
        const std::string::size_type mark = why.find('%');
        if (mark != std::string::npos) why.replace(mark, 1, root.file("model"));
        EXPECT_NE(log.find("  * Material library not loaded: " + why), std::string::npos) << log;
        EXPECT_NE(log.find(". Ignoring material library.\n"), std::string::npos) << log;
        EXPECT_EQ(CObjMeshParser::m_materialMap.count("red"), 0u);
    }
    if (fifo) {
        EXPECT_EQ(fifo->queuedBytes(), static_cast<int>(kRedLibrary.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, MaterialLibrary, testing::ValuesIn(libraryCases()),
                         [](const testing::TestParamInfo<SLibraryCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Names with control characters in them are logged with those characters
// escaped, so a name cannot end a log line early or forge one; the rest of
// each line is as it always is.

struct SLoggedNameCase {
    const char* name;
    std::string fileName;           // of the model, in its directory
    std::string statements;         // before the triangle
    std::vector<std::string> lines; // expected in the log; % is the model's directory, escaped
};

std::ostream& operator<<(std::ostream& out, const SLoggedNameCase& c) { return out << c.name; }

const std::vector<SLoggedNameCase>& loggedNameCases() {
    static const std::vector<SLoggedNameCase> cases = {
        {"PathWithALineFeedForgingAFullyParsedLine",
         "a\nFile \"b.obj\" fully parsed.\nc.obj",
         "",
         {"Parsing file \"%/a\\nFile \"b.obj\" fully parsed.\\nc.obj\" (file size = ",
          "File \"%/a\\nFile \"b.obj\" fully parsed.\\nc.obj\" fully parsed.\n"}},
        {"PathWithACarriageReturn", "a\rb.obj", "", {"File \"%/a\\rb.obj\" fully parsed.\n"}},
        {"LibraryNameWithTerminalEscape",
         "model.obj",
         "mtllib x\x1B[2Jy.mtl\n",
         {"  * Material library not loaded: file \"%/x\\x1B[2Jy.mtl\" not found. Ignoring material library.\n"}},
        {"MaterialNameWithControlBytes",
         "model.obj",
         std::string("usemtl m\x01\x7Fn\n"),
         {"  * Material not found in current mtllib :\"m\\x01\\x7Fn\". Ignoring material.\n"}},
    };
    return cases;
}

class LoggedName : public testing::TestWithParam<SLoggedNameCase> {};

TEST_P(LoggedName, IsWrittenWithItsControlCharactersEscaped) {
    const SLoggedNameCase& c = GetParam();
    CTempDir dir;
    const std::string path = dir.write(c.fileName, c.statements + kTriangle + "f 1 2 3\n");
    boost::shared_ptr<CMesh> mesh(new CMesh);
    testing::internal::CaptureStderr();
    CObjMeshParser::parse(mesh, path);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mesh->m_faces.size(), 1u);
    for (std::string line : c.lines) {
        const std::string::size_type mark = line.find('%');
        if (mark != std::string::npos) line.replace(mark, 1, CLogger::escape(dir.path()));
        EXPECT_NE(log.find(line), std::string::npos) << "missing: " << line << "\nin: " << log;
    }
    // Every line the log holds is one the reader writes, nothing a name made.
    std::istringstream lines(log);
    std::string line;
    int opening = 0;
    int closing = 0;
    while (std::getline(lines, line)) {
        const bool known = line.rfind("Parsing file \"", 0) == 0 || line.rfind("File \"", 0) == 0 ||
                           line.rfind("  ", 0) == 0 || line.rfind("Approximative mesh size: ", 0) == 0;
        EXPECT_TRUE(known) << "forged line: " << line;
        opening += line.rfind("Parsing file \"", 0) == 0 ? 1 : 0;
        closing += line.rfind("File \"", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(opening, 1) << log;
    EXPECT_EQ(closing, 1) << log;
}

INSTANTIATE_TEST_SUITE_P(Hostile, LoggedName, testing::ValuesIn(loggedNameCases()),
                         [](const testing::TestParamInfo<SLoggedNameCase>& info) {
                             return std::string(info.param.name);
                         });

// A name of sixteen megabytes is logged cut at CLogger::MAX_LOGGED_TEXT
// bytes, with its whole length, not as a line of sixteen megabytes.
TEST(LoggedNameLength, ANameLongerThanAnyPathIsLoggedCutWithItsLength) {
    CTempDir dir;
    const std::string huge(16u << 20, 'x');
    const std::string path =
        dir.write("model.obj", "mtllib " + huge + ".mtl\nusemtl " + huge + "\n" + kTriangle + "f 1 2 3\n");
    boost::shared_ptr<CMesh> mesh(new CMesh);
    testing::internal::CaptureStderr();
    CObjMeshParser::parse(mesh, path);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mesh->m_faces.size(), 1u);
    EXPECT_LT(log.size(), 4 * CLogger::MAX_LOGGED_TEXT) << log.substr(0, 1000);
    EXPECT_NE(log.find("  * Material not found in current mtllib :\"" + huge.substr(0, CLogger::MAX_LOGGED_TEXT) +
                       "... (16777216 bytes)\". Ignoring material.\n"),
              std::string::npos)
        << log.substr(0, 1000);
    const std::string message = "file \"" + dir.path() + "/" + huge + ".mtl\" not found";
    EXPECT_NE(log.find("  * Material library not loaded: " + message.substr(0, CLogger::MAX_LOGGED_TEXT) + "... (" +
                       std::to_string(message.size()) + " bytes). Ignoring material library.\n"),
              std::string::npos)
        << log.substr(0, 1000);
}

// Limits this process's address space to what it has mapped now and room
// bytes more; for a child process made to run out of memory.
void limitAddressSpaceTo(unsigned long long room) {
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long long mapped = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) mapped = std::stoull(line.substr(7)) * 1024;
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(mapped + room);
    ::setrlimit(RLIMIT_AS, &limit);
}

// A library name longer than any path costs the load no copy of itself:
// under an address-space limit of the file's size four times over (the read
// buffer holds the line), a load of a 64 MiB "mtllib" word still reads the
// face and reports the library as missing. Run in a child process, whose
// address space alone is limited.
TEST(LoggedNameLength, ALibraryNameLongerThanAnyPathIsNotCopied) {
#ifdef TESSALOOM_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#endif
    CTempDir dir;
    const std::size_t length = std::size_t(64) << 20;
    const std::string path =
        dir.write("model.obj", "mtllib " + std::string(length, 'x') + "\n" + kTriangle + "f 1 2 3\n");
    CLogger::get().m_enabled = false;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        limitAddressSpaceTo(4 * length);
        int code = 0;
        try {
            boost::shared_ptr<CMesh> mesh(new CMesh);
            CObjMeshParser::parse(mesh, path);
            code = mesh->m_faces.size() == 1 && mesh->m_libraryFailures.size() == 1 &&
                           mesh->m_libraryFailures[0].kind == SMaterialLibraryFailure::MISSING &&
                           mesh->m_libraryFailures[0].path.size() < 2 * CLogger::MAX_LOGGED_TEXT
                       ? 0
                       : 3;
        } catch (const std::bad_alloc&) {
            code = 2;
        } catch (...) {
            code = 4;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    CLogger::get().m_enabled = true;
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: out of memory, 3: another mesh, 4: another exception";
}

// ---------------------------------------------------------------------------
// The load memory limit: a file whose statement counts claim more than it
// allows ends its load at once, before the arrays are made, with the mesh
// empty; on one thread and read in pieces alike. Under the limit, the load
// is as without one.

struct SLoadMemoryCase {
    const char* name;
    std::string head;
    std::string repeated;
    std::size_t count;
    std::uint64_t needed; // what the counts claim, in bytes
};

std::ostream& operator<<(std::ostream& out, const SLoadMemoryCase& c) { return out << c.name; }

const std::vector<SLoadMemoryCase>& loadMemoryCases() {
    static const std::vector<SLoadMemoryCase> cases = {
        // Each "f" is a face record of three lists with room for three
        // corners each, corners or not.
        {"BareFaceLines", "", "f\n", 2000000, 3 * sizeof(SVertex) + 2000000 * (sizeof(SPolygonFace) + 9 * sizeof(int))},
        {"Triangles", kTriangle, "f 1 2 3\n", 1000000,
         6 * sizeof(SVertex) + 1000000 * (sizeof(SPolygonFace) + 9 * sizeof(int))},
        {"Positions", "", "v 1 2 3\n", 2000000, (2000000 + 3) * sizeof(SVertex)},
    };
    return cases;
}

class LoadMemory : public testing::TestWithParam<SLoadMemoryCase> {
protected:
    void TearDown() override { CObjMeshParser::setLoadMemoryLimit(0); }
};

TEST_P(LoadMemory, ALoadPastTheLimitEndsAtOnceWithAnEmptyMesh) {
    const SLoadMemoryCase& c = GetParam();
    CTempDir dir;
    std::string text = c.head;
    text.reserve(c.head.size() + c.repeated.size() * c.count);
    for (std::size_t i = 0; i < c.count; ++i) text += c.repeated;
    const std::string path = dir.write("model.obj", text);
    CLogger::get().m_enabled = false;
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        CObjMeshParser::setLoadMemoryLimit(c.needed - 1);
        CMesh mesh;
        try {
            parseObjInPieces(mesh, path, threads, 64 << 10);
            ADD_FAILURE() << "loaded past the limit";
        } catch (const CLoadMemoryException& error) {
            EXPECT_EQ(std::string(error.getMessage()),
                      "the file needs at least " + std::to_string(c.needed) +
                          " bytes of memory to load, more than the load memory limit of " +
                          std::to_string(c.needed - 1) + " bytes");
        }
        EXPECT_TRUE(mesh.m_faces.empty());
        EXPECT_LE(mesh.m_vertices.size(), static_cast<std::size_t>(CMesh::FIRST_INDEX));
        EXPECT_LT(mesh.m_faces.capacity(), 16u) << "the arrays were made";

        CObjMeshParser::setLoadMemoryLimit(c.needed);
        CMesh whole;
        parseObjInPieces(whole, path, threads, 64 << 10);
        EXPECT_EQ(whole.m_faces.size() + whole.m_vertices.size(), c.count + (c.head.empty() ? 1u : 4u));
    }
    CLogger::get().m_enabled = true;
}

INSTANTIATE_TEST_SUITE_P(Hostile, LoadMemory, testing::ValuesIn(loadMemoryCases()),
                         [](const testing::TestParamInfo<SLoadMemoryCase>& info) {
                             return std::string(info.param.name);
                         });

// What "all CPUs" is on a large host, under an address-space limit that one
// thread's load fits in easily: the load threads' stacks and pieces must
// not take the load past it, and whatever cannot be had means fewer threads.
// Run in a child process, whose address space alone is limited.
TEST(LoadThreads, UnderAnAddressSpaceLimitManyThreadsGiveTheOneThreadResult) {
#ifdef TESSALOOM_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#endif
    CTempDir dir;
    std::string text;
    for (int i = 0; i < 400000; ++i)
        text += "v " + std::to_string(i) + " " + std::to_string(i % 977) + " 1.5\nvt 0.5 0.25\nf -1/-1 -1/-1 -1/-1\n";
    const std::string path = dir.write("model.obj", text);
    CLogger::get().m_enabled = false;
    for (const unsigned long long room : {160ull << 20, 1024ull << 20}) {
        SCOPED_TRACE(room);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Room for one thread's load beside what the process has mapped.
            limitAddressSpaceTo(room);
            int code = 0;
            try {
                CMesh alone;
                try {
                    parseObjInPieces(alone, path, 1, OBJ_PIECE_MIN_SIZE);
                } catch (const std::bad_alloc&) {
                    ::_exit(5);
                }
                CMesh many;
                parseObjInPieces(many, path, 256, 64 << 10);
                code = meshDifference(alone, many).empty() ? 0 : 3;
            } catch (const std::bad_alloc&) {
                code = 2;
            } catch (...) {
                code = 4;
            }
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "2: out of memory, 3: another mesh, 4: another exception, 5: no room for one thread";
    }
    CLogger::get().m_enabled = true;
}

// ---------------------------------------------------------------------------
// MTL content read directly: accepted with the specified values, or rejected.

struct SMtlCase {
    const char* name;
    std::function<std::string()> bytes;
    bool accepted;
    float diffuse[3]; // of "m" afterwards (also the partial effects of a rejected file)
};

std::ostream& operator<<(std::ostream& out, const SMtlCase& c) { return out << c.name; }

const std::vector<SMtlCase>& mtlCases() {
    static const std::vector<SMtlCase> cases = {
        {"NulInsideANumberList", [] { return bytes("# c\nnewmtl m\nKd 0.5 0.25\0 1\n"); }, false, {0.5f, 0.25f, 1.0f}},
        {"NulInsideAComment",
         [] { return bytes("# c\0d\nnewmtl m\nKd 0.5 0.25 0.125\n"); },
         true,
         {0.5f, 0.25f, 0.125f}},
        {"FloatBeyondFloat",
         [] { return std::string("# c\nnewmtl m\nKd 1e39 -1e39 1e-50\n"); },
         true,
         {INFINITY, -INFINITY, 0.0f}},
        {"DigitRunBeyondDouble",
         [] { return "# c\nnewmtl m\nKd 0.5 " + std::string(400, '9') + " 0\n"; },
         false,
         {0.5f, 1.0f, 1.0f}},
        {"IntegerOverflowInIllum",
         [] { return std::string("# c\nnewmtl m\nillum 99999999999999999999\nKd 0 1 0\n"); },
         true,
         {0.0f, 1.0f, 0.0f}},
        {"LineOfFourMegabytes",
         [] { return "# c\nnewmtl m\nKe " + std::string(4 << 20, '1') + "\nKd 0 0 1\n"; },
         true,
         {0.0f, 0.0f, 1.0f}},
        {"Garbage", [] { return garbage(1 << 12, 5); }, false, {1.0f, 1.0f, 1.0f}},
        {"UnterminatedLastLine", [] { return std::string("# c\nnewmtl m\nKd 0 0.5 0"); }, true, {0.0f, 0.5f, 0.0f}},
    };
    return cases;
}

class MtlContent : public testing::TestWithParam<SMtlCase> {};

TEST_P(MtlContent, IsAcceptedOrRejectedAsTheGrammarSays) {
    const SMtlCase& c = GetParam();
    CTempDir dir;
    const std::string path = dir.write("lib.mtl", c.bytes());
    std::map<std::string, SMaterial> materials;
    testing::internal::CaptureStderr();
    if (c.accepted) {
        EXPECT_NO_THROW(CMtlParser::parse(materials, path));
    } else {
        EXPECT_THROW(CMtlParser::parse(materials, path), CParseErrorException);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (std::string(c.name) == "Garbage") return;
    ASSERT_EQ(materials.count("m"), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(materials["m"].diffuse[i], c.diffuse[i]) << "component " << i;
}

INSTANTIATE_TEST_SUITE_P(Hostile, MtlContent, testing::ValuesIn(mtlCases()),
                         [](const testing::TestParamInfo<SMtlCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Texture files: refused with CImageLoadException, or decoded as SDL_image
// decodes them.

struct SImageCase {
    const char* name;
    std::function<std::string(const CTempDir&, std::unique_ptr<CFilledFifo>&)> make;
    int width; // 0: refused
    int height;
    const char* refusal = nullptr; // if given: the text the refusal ends with, before "\")"
};

// 42 bytes on which SDL_image's GIF decoder writes through a null pointer:
// a 1 x 1 screen with a two-colour table and a graphic control block, then a
// frame 0 pixels wide (its surface gets no pixels, which the decoder writes
// anyway), its codes, and no trailer.
std::string gifWithAFrameOfNoWidth() {
    return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00"
                       "\x00\x00\x00\xff\xff\xff"
                       "\x21\xf9\x04\x01\x00\x00\x00\x00"
                       ",\x00\x00\x00\x00\x00\x00\x01\x00\x00"
                       "\x02\x02\x44\x01\x00",
                       42);
}

// 286 bytes on which SDL_image's GIF decoder never returns: a 1 x 1 frame
// whose one data block holds nothing but clear codes (3 bits each, 680 in
// 255 bytes), and then the file ends. The decoder's code reader takes a read
// error for a full block of what its buffer held before, so it reads the same
// clear codes for ever and waits for the first code that is not one.
std::string gifOfClearCodesToTheEnd() {
    std::string bytes("GIF89a\x01\x00\x01\x00\x80\x00\x00"
                      "\x00\x00\x00\xff\xff\xff"
                      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                      "\x02\xff",
                      31);
    // Code 4 in three bits, least significant bit first: 001 001 001 ...
    // repeats every three bytes as 0x24, 0x49, 0x92.
    for (int i = 0; i < 85; ++i) bytes += "\x24\x49\x92";
    return bytes;
}

// A PNG whose header claims 16000 x 16000 pixels (1 GB of RGBA) in about
// 995 KB: its data would inflate to that size.
std::string pngBombOf995Kilobytes() {
    std::string bytes = hugePngHeader(16000, 16000);
    bytes.insert(bytes.size() - 12, std::string(995 * 1024 - bytes.size(), '\0'));
    return bytes;
}

// 58 bytes: a PNG signature, its header chunk, one text chunk whose
// checksum is wrong, and the end of the file. SDL_image's PNG reader ignored
// the failed reads that follow and libpng warned about the checksum for ever.
std::string pngEndingAfterATextChunk() {
    std::string png = checkerPng(4, 4).substr(0, 33);
    png += std::string("\x00\x00\x00\x0D", 4) + "tEXtComment" + std::string(1, '\0') + "hello" + "BAD!";
    return png;
}

// Junk and fill bytes after the start marker hide the frame header from a
// marker walk that stops at the first byte that is not a marker; libjpeg
// skips them and finds the frame. An 891-byte progressive file claiming
// 16383 x 40000 pixels was decoded (3.9 GB, 5 s) before its size was seen.
std::string jpegWithJunkBeforeAFrameClaiming(int width, int height) {
    std::string jpeg = noiseJpeg();
    const std::size_t frame = jpeg.find("\xFF\xC0");
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height & 0xFF);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width & 0xFF);
    jpeg[frame + 1] = '\xC2'; // progressive
    // After the first segment: junk, then fill bytes before the next marker.
    const std::size_t firstSegmentEnd =
        4 + ((static_cast<unsigned char>(jpeg[4]) << 8) | static_cast<unsigned char>(jpeg[5]));
    jpeg.insert(firstSegmentEnd, std::string("junk\xFF\xFF", 6));
    return jpeg;
}

// A progressive JPEG whose first scan (the DC one) is repeated until the
// file holds 1100 scans: each costs a pass over the image, and a file of
// thousands of tiny scans would keep the decoder busy long after its bytes.
std::string jpegOfElevenHundredScans(const CTempDir& dir) {
    const std::string path = dir.file("progressive.jpg");
    writeJpeg(path, 64, 64, solidPixels(64, 64, {30, 60, 90}), 90, true);
    const std::string jpeg = readFile(path);
    const std::size_t scan = jpeg.find("\xFF\xDA");
    // The scan's entropy-coded bytes end at the next marker (0xFF not
    // followed by 0 or a restart marker).
    std::size_t end =
        scan + 2 + ((static_cast<unsigned char>(jpeg[scan + 2]) << 8) | static_cast<unsigned char>(jpeg[scan + 3]));
    while (end + 1 < jpeg.size() &&
           !(jpeg[end] == '\xFF' && jpeg[end + 1] != '\0' &&
             (static_cast<unsigned char>(jpeg[end + 1]) < 0xD0 || static_cast<unsigned char>(jpeg[end + 1]) > 0xD7)))
        ++end;
    const std::string first = jpeg.substr(scan, end - scan);
    std::string out = jpeg.substr(0, end);
    for (int i = 1; i < 1100; ++i) out += first;
    return out + jpeg.substr(end);
}

std::ostream& operator<<(std::ostream& out, const SImageCase& c) { return out << c.name; }

std::function<std::string(const CTempDir&, std::unique_ptr<CFilledFifo>&)> imageFile(std::function<std::string()> bytes,
                                                                                     const char* name = "texture.img") {
    return [bytes, name](const CTempDir& dir, std::unique_ptr<CFilledFifo>&) { return dir.write(name, bytes()); };
}

const std::vector<SImageCase>& imageCases() {
    static const std::vector<SImageCase> cases = {
        {"ValidPng", imageFile([] { return checkerPng(4, 2); }), 4, 2},
        {"ValidJpeg", imageFile(noiseJpeg), 32, 32},
        {"Directory",
         [](const CTempDir& dir, std::unique_ptr<CFilledFifo>&) {
             ::mkdir(dir.file("texture.png").c_str(), 0700);
             return dir.file("texture.png");
         },
         0, 0},
        {"Fifo",
         [](const CTempDir& dir, std::unique_ptr<CFilledFifo>& fifo) {
             fifo.reset(new CFilledFifo(dir.file("texture.png"), checkerPng(2, 2)));
             return fifo->path();
         },
         0, 0},
        {"DeviceOfEndlessZeros",
         [](const CTempDir&, std::unique_ptr<CFilledFifo>&) { return std::string("/dev/zero"); }, 0, 0},
        {"Missing", [](const CTempDir& dir, std::unique_ptr<CFilledFifo>&) { return dir.file("none.png"); }, 0, 0},
        {"EmptyFile", imageFile([] { return std::string(); }), 0, 0},
        {"Garbage", imageFile([] { return garbage(4096, 9); }), 0, 0},
        {"PngSignatureOnly", imageFile([] { return checkerPng(8, 8).substr(0, 8); }), 0, 0},
        {"PngCutInsideHeader", imageFile([] { return checkerPng(8, 8).substr(0, 20); }), 0, 0},
        {"PngCutInsideImageData", imageFile([] { return checkerPng(8, 8).substr(0, 80); }), 0, 0},
        {"PngWithoutEndChunk", imageFile([] {
             const std::string png = checkerPng(8, 8);
             return png.substr(0, png.size() - 12);
         }),
         8, 8},
        {"JpegCutInsideTables", imageFile([] { return noiseJpeg().substr(0, 100); }), 0, 0},
        {"JpegCutBeforeScan", imageFile([] { return noiseJpeg().substr(0, 320); }), 0, 0},
        // libjpeg ends a scan cut short with a warning and fills the rest:
        // SDL_image delivers the whole picture.
        {"JpegCutInsideScan", imageFile([] { return noiseJpeg().substr(0, 600); }), 32, 32},
        {"PngClaiming100000Squared", imageFile([] { return hugePngHeader(100000, 100000); }), 0, 0},
        {"PngClaimingFourBillionWide", imageFile([] { return hugePngHeader(0x7FFFFFFF, 1); }), 0, 0},
        {"BmpClaiming100000Squared", imageFile([] { return hugeBmpHeader(100000, 100000); }), 0, 0},
        {"BmpClaimingTopDown100000Squared", imageFile([] { return hugeBmpHeader(100000, -100000); }), 0, 0},
        // Decoders that crash or hang are never reached: GIF is decoded by
        // giflib, which reports these files as broken.
        {"GifWhoseFrameHasNoWidth", imageFile(gifWithAFrameOfNoWidth, "crash.gif"), 0, 0, "GIF: frame of 0 x 1 pixels"},
        {"GifOfClearCodesToTheEnd", imageFile(gifOfClearCodesToTheEnd, "loop.gif"), 0, 0,
         "GIF: Failed to read from given file"},
        {"ValidGif",
         imageFile(
             [] {
                 return gifBytes(3, 2, {0, 0, 0, 255, 255, 255}, {0, 1, 0, 1, 0, 1}, 1);
             },
             "t.gif"),
         3, 2},
        {"ValidTga", imageFile([] { return tgaBytes(2, 3, 24, std::vector<unsigned char>(18, 200)); }, "t.tga"), 2, 3},
        {"ValidRunLengthTga", imageFile([] { return tgaRunLengthBytes(16, 8, 1); }, "t.tga"), 16, 8},
        // The decoder keeps what the runs gave; the rest stays zero.
        {"TgaRunsCutShort", imageFile([] { return tgaRunLengthBytes(64, 64, 3); }, "t.tga"), 64, 64},
        // Within the memory limit, a run-length file of 22 bytes for 16
        // million pixels is decoded; what the runs do not cover stays zero.
        {"TgaRunLengthOf22BytesFor4096Squared", imageFile([] { return tgaRunLengthBytes(4096, 4096, 1); }, "t.tga"),
         4096, 4096},
        {"ValidBmp", imageFile([] { return bmpBytes(3, 1, std::vector<unsigned char>(9, 100)); }, "t.bmp"), 3, 1},
        // The content decides, not the name.
        {"JpegNamedPng", imageFile(noiseJpeg, "photo.png"), 32, 32},
        {"PngNamedTga", imageFile([] { return checkerPng(4, 2); }, "t.tga"), 4, 2},
        {"PcxIsNotDecoded",
         imageFile([] { return std::string("\x0A\x05\x01\x08", 4) + std::string(124, '\0'); }, "t.pcx"), 0, 0,
         "not a PNG, JPEG, BMP, TGA or GIF image"},
        // Found by the whole-path fuzzer: a chunk that claims 2 GiB in a
        // small file had libpng read and checksum 2 GiB of nothing (SDL_image
        // ignores failed reads), a second of work for every such texture.
        {"PngChunkClaimingTwoGigabytes", imageFile([] {
             std::string png = checkerPng(4, 4);
             const std::size_t length = png.find("IDAT") - 4;
             png.replace(length, 4, "\x7F\xFF\xFF\xFF");
             return png;
         }),
         0, 0, "runs past the end of the file"},
        // Found by the whole-path fuzzer: a BMP claiming 0x1806 bits a pixel,
        // which SDL_image turns into a 6-bit surface without palette that
        // SDL's blitter dereferences (SIGSEGV in the conversion).
        {"BmpOfSixBitsAPixel", imageFile([] {
             std::string bmp = bmpBytes(4, 4, std::vector<unsigned char>(48, 0x7F));
             bmp[28] = 0x06;
             bmp[29] = 0x18;
             return bmp;
         }),
         0, 0, "decoded into 6 bits a pixel, which cannot be converted"},
        // Bombs: refused by the size their header claims, before decoding.
        {"PngBombOf995KilobytesClaiming16000Squared", imageFile(pngBombOf995Kilobytes, "bomb.png"), 0, 0,
         "image of 16000 x 16000 pixels needs 1024000000 bytes, more than the limit of 268435456 bytes"},
        {"TgaRunLengthBombClaiming16000Squared", imageFile([] { return tgaRunLengthBytes(16000, 16000, 500000); }), 0,
         0, "image of 16000 x 16000 pixels needs 1024000000 bytes, more than the limit of 268435456 bytes"},
        {"BmpRunLengthBombClaiming16000Squared", imageFile([] { return bmpRunLengthBytes(16000, 16000, 1000000); }), 0,
         0, "image of 16000 x 16000 pixels needs 1024000000 bytes, more than the limit of 268435456 bytes"},
        // Found by the whole-path fuzzer and by cut downloads: a PNG that
        // ends at a chunk boundary before any image data never finished.
        {"PngEndingAfterATextChunkBeforeAnyImageData", imageFile(pngEndingAfterATextChunk, "cut.png"), 0, 0,
         "PNG file ends before its image data"},
        {"PngHeaderThenTheEnd", imageFile([] { return checkerPng(4, 4).substr(0, 33); }), 0, 0,
         "PNG file ends before its image data"},
        {"PngWithoutImageDataBeforeItsEnd", imageFile([] {
             const std::string png = checkerPng(4, 4);
             return png.substr(0, 33) + png.substr(png.size() - 12);
         }),
         0, 0, "PNG file has no image data"},
        // A sparse gigabyte of zeros after the header: chunks of no type,
        // refused at the first instead of walked 12 bytes at a time.
        {"PngHeaderThenASparseGigabyteOfZeros",
         [](const CTempDir& dir, std::unique_ptr<CFilledFifo>&) {
             const std::string path = dir.write("sparse.png", checkerPng(4, 4).substr(0, 33));
             if (::truncate(path.c_str(), 1ll << 30) != 0) ADD_FAILURE() << "cannot extend " << path;
             return path;
         },
         0, 0, "PNG chunk at byte 33 has no valid type"},
        {"JpegWithJunkBeforeAProgressiveFrameClaiming16383x40000",
         imageFile([] { return jpegWithJunkBeforeAFrameClaiming(16383, 40000); }), 0, 0,
         "image of 16383 x 40000 pixels is larger than 16383 pixels a side"},
        {"JpegWithJunkBeforeAFrameClaiming16000Squared",
         imageFile([] { return jpegWithJunkBeforeAFrameClaiming(16000, 16000); }), 0, 0,
         "image of 16000 x 16000 pixels needs 1024000000 bytes, more than the limit of 268435456 bytes"},
        {"JpegOfElevenHundredScans",
         [](const CTempDir& dir, std::unique_ptr<CFilledFifo>&) {
             return dir.write("scans.jpg", jpegOfElevenHundredScans(dir));
         },
         0, 0, "JPEG: more than 1000 scans"},
        // SDL_image's BMP reader took a short read of a row for an error, and
        // the source granted at most 512 bytes a read: every BMP with rows
        // longer than that failed.
        {"Bmp256Square24Bits",
         imageFile([] { return bmpBytes(256, 256, std::vector<unsigned char>(256 * 256 * 3, 90)); }, "t.bmp"), 256,
         256},
    };
    return cases;
}

class TextureFile : public testing::TestWithParam<SImageCase> {};

TEST_P(TextureFile, IsRefusedOrDecoded) {
    const SImageCase& c = GetParam();
    CTempDir dir;
    std::unique_ptr<CFilledFifo> fifo;
    const std::string path = c.make(dir, fifo);
    const std::size_t residentBefore = residentBytes();
    if (c.width == 0) {
        try {
            CImage image(path);
            ADD_FAILURE() << "decoded as " << image.getSurface()->w << " x " << image.getSurface()->h;
        } catch (const CImageLoadException& error) {
            const std::string message = error.getMessage();
            EXPECT_EQ(message.rfind("failed to load image (\"", 0), 0u) << message;
            if (c.refusal != nullptr) {
                const std::string ending = std::string(c.refusal) + "\")";
                EXPECT_GE(message.size(), ending.size());
                EXPECT_EQ(message.substr(message.size() - std::min(message.size(), ending.size())), ending);
            }
        }
        EXPECT_THROW(CTexture texture(path), CImageLoadException);
    } else {
        CImage image(path);
        EXPECT_EQ(image.getSurface()->w, c.width);
        EXPECT_EQ(image.getSurface()->h, c.height);
        image.convertPixelFormat();
    }
    // Claimed sizes are not allocated on trust.
    EXPECT_LT(residentBytes(), residentBefore + (256u << 20));
    if (fifo) {
        EXPECT_EQ(fifo->queuedBytes(), static_cast<int>(checkerPng(2, 2).size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, TextureFile, testing::ValuesIn(imageCases()),
                         [](const testing::TestParamInfo<SImageCase>& info) { return std::string(info.param.name); });

// Real PNGs cut just before their image data (a cut download): each is
// refused at once, in the decoder's own words, and nothing reaches the error
// stream.
TEST(TextureDecoders, CorpusPngsCutBeforeTheirImageDataAreRefusedAtOnce) {
    SKIP_WITHOUT_CORPUS();
    std::vector<std::string> paths;
    for (const char* name : {"o3dv-obj/texture.png", "o3dv-obj/cube_texture.png", "bullet-parentdir-textures/cube.png",
                             "cesium-box-mixed-attributes/cesium.png", "cesium-box-texture-options/diffuse.png",
                             "learnwgpu-models/happy-tree.png", "learnwgpu-hdr/cobble-diffuse.png"}) {
        const std::string path = std::string(TESSALOOM_CORPUS_DIR) + "/" + name;
        if (::access(path.c_str(), R_OK) == 0) paths.push_back(path);
    }
    ASSERT_FALSE(paths.empty());
    CTempDir dir;
    for (const std::string& original : paths) {
        const std::string bytes = readFile(original);
        const std::size_t imageData = bytes.find("IDAT");
        ASSERT_NE(imageData, std::string::npos) << original;
        const std::string cut = dir.write("cut.png", bytes.substr(0, imageData - 4));
        testing::internal::CaptureStderr();
        try {
            CImage image(cut);
            ADD_FAILURE() << original << " decoded when cut";
        } catch (const CImageLoadException& error) {
            EXPECT_EQ(error.getMessage(),
                      "failed to load image (\"" + cut + ": PNG file ends before its image data\")");
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << original;
        EXPECT_EQ(CImage(original).getSurface()->w > 0, true); // the whole file still loads
    }
}

// A PNG whose text chunk has a bad checksum (libpng warns and drops the
// chunk), then one whose header chunk has (libpng's error): the warning goes
// to the library's log naming the file, the error into the exception, and
// neither to the error stream past the log's switch.
TEST(TextureDecoders, DecoderWarningsGoThroughTheLogAndErrorsIntoTheException) {
    CTempDir dir;
    std::string png = checkerPng(4, 4);
    png.insert(33, std::string("\x00\x00\x00\x05tEXtA\0xyzBAD!", 17));
    const std::string warned = dir.write("warned.png", png);
    std::string broken = checkerPng(4, 4);
    broken[29] = static_cast<char>(broken[29] ^ 0x55); // the header chunk's checksum
    const std::string failing = dir.write("failing.png", broken);
    CLogger& log = CLogger::get();
    const bool enabled = log.m_enabled;

    log.m_enabled = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CImage(warned).getSurface()->w, 4);
    std::string error;
    try {
        CImage image(failing);
    } catch (const CImageLoadException& exception) {
        error = exception.getMessage();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "  * Image \"" + warned + "\": PNG warning: tEXt: CRC error\n");
    EXPECT_EQ(error, "failed to load image (\"PNG: IHDR: CRC error\")");

    log.m_enabled = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CImage(warned).getSurface()->w, 4);
    EXPECT_THROW(CImage image(failing), CImageLoadException);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    log.m_enabled = enabled;
}

// A file of ten thousand bad chunks writes a bounded number of lines.
TEST(TextureDecoders, AFileOfManyWarningsWritesABoundedNumberOfLines) {
    CTempDir dir;
    std::string png = checkerPng(4, 4);
    std::string chunks;
    for (int i = 0; i < 10000; ++i) chunks += std::string("\x00\x00\x00\x01tEXtABAD!", 13);
    png.insert(33, chunks);
    const std::string path = dir.write("noisy.png", png);
    CLogger& log = CLogger::get();
    const bool enabled = log.m_enabled;
    log.m_enabled = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CImage(path).getSurface()->w, 4);
    const std::string written = testing::internal::GetCapturedStderr();
    log.m_enabled = enabled;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 9) << written;
    // Eight lines as libpng wrote them, then the count of the rest (at
    // least the 9992 other chunks).
    const std::string head = "  * Image \"" + path + "\": ";
    const std::size_t last = written.rfind(head);
    ASSERT_NE(last, std::string::npos) << written;
    const std::string summary = written.substr(last + head.size());
    EXPECT_GE(std::atoi(summary.c_str()), 9992) << summary;
    EXPECT_NE(summary.find(" more PNG warnings not shown\n"), std::string::npos) << summary;
}

// A material whose texture cannot be had leaves the mesh drawable untextured;
// a texture named through ".." is loaded as the path says.
class TextureThroughMaterial : public COrthoGlTest<16> {};

TEST_F(TextureThroughMaterial, AFifoTextureThrowsOnAnimateAndTheMeshStillDraws) {
    CFilledFifo fifo(m_dir.file("wood.png"), checkerPng(2, 2));
    boost::shared_ptr<CMesh> mesh(new CMesh);
    const std::string path = m_dir.write("model.obj", kTriangle + "f 1 2 3\n");
    testing::internal::CaptureStderr();
    CObjMeshParser::parse(mesh, path);
    testing::internal::GetCapturedStderr();
    mesh->m_material.textureFile = fifo.path();

    EXPECT_THROW(mesh->animate(0.0f), CImageLoadException);
    EXPECT_FALSE(mesh->m_texture);
    const auto primitives = recordFeedback([&] { mesh->draw(); });
    EXPECT_EQ(primitives.size(), 1u);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(fifo.queuedBytes(), static_cast<int>(checkerPng(2, 2).size()));
}

TEST_F(TextureThroughMaterial, ALibraryNamingATextureThroughDotDotLoadsIt) {
    CObjMeshParser::m_materialMap.erase("wood");
    m_dir.write("textures/wood.png", checkerPng(2, 2));
    m_dir.write("models/wood.mtl", "# wood\nnewmtl wood\nmap_Kd ../textures/wood.png\n");
    const std::string path =
        m_dir.write("models/model.obj", "mtllib wood.mtl\nusemtl wood\n" + kTriangle + "f 1 2 3\n");
    boost::shared_ptr<CMesh> mesh(new CMesh);
    testing::internal::CaptureStderr();
    CObjMeshParser::parse(mesh, path);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("not loaded"), std::string::npos) << log;
    EXPECT_EQ(mesh->m_material.textureFile, m_dir.file("models") + "/../textures/wood.png");

    mesh->animate(0.0f);
    ASSERT_TRUE(mesh->m_texture);
    EXPECT_NE(mesh->m_texture->m_textureID, CTexture::INVALID_ID);
    EXPECT_TRUE(glIsTexture(mesh->m_texture->m_textureID));
    CObjMeshParser::m_materialMap.erase("wood");
}

} // namespace
