// SPDX-License-Identifier: MIT
// CMeshRenderer on a real GL context: models written to disk, loaded by the
// reader with their libraries and images, and checked by their pictures,
// by what reaches GL (feedback mode) and by the state left behind.
// The host side of the state test binds buffer objects of its own (GL 1.5).
#define GL_GLEXT_PROTOTYPES 1
#include "Exception.h"
#include "GlTestContext.h"
#include "Image.h"
#include "Logger.h"
#include "Mesh.h"
#include "MeshRenderer.h"
#include "ObjComparisonLoads.h"
#include "ObjMeshParser.h"
#include "TempDir.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <boost/shared_ptr.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<unsigned char> rgba(int r, int g, int b, int a) {
    return {static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
            static_cast<unsigned char>(a)};
}

GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

const CMeshRenderer::EStorage kStorages[] = {CMeshRenderer::BUFFER_OBJECTS, CMeshRenderer::CLIENT_ARRAYS};

std::string storageName(CMeshRenderer::EStorage storage) {
    return storage == CMeshRenderer::BUFFER_OBJECTS ? "BufferObjects" : "ClientArrays";
}

// A 64 x 64 context with identity matrices, so a position (x, y) lands at
// window (32 (x + 1), 32 (y + 1)); lighting, texturing and depth test off.
// Models are written to a temporary directory and loaded by the reader.
class MeshRendererTest : public testing::Test {
protected:
    explicit MeshRendererTest(int size = 64) : m_gl(size, size) {}

    void SetUp() override {
        REQUIRE_GL(m_gl);
        CObjMeshParser::m_materialMap.clear();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override { CObjMeshParser::m_materialMap.clear(); }

    // Loads the OBJ text (with the files written beside it before), quietly.
    boost::shared_ptr<CMesh> load(const std::string& obj) {
        boost::shared_ptr<CMesh> mesh(new CMesh);
        CLogger::get().m_enabled = false;
        CObjMeshParser::parse(mesh, m_dir.write("model.obj", obj));
        CLogger::get().m_enabled = true;
        return mesh;
    }

    // Draws with GL_REPLACE, so a textured pixel shows the texel itself.
    void drawTextured(const CMeshRenderer& renderer) {
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        renderer.draw();
        glDisable(GL_TEXTURE_2D);
    }

    CGlTestContext m_gl;
    CTempDir m_dir;
};

// --- Every face in its own material --------------------------------------------

// Three quads side by side: the left one before any "usemtl" (the default
// material, white), the middle one red without a texture, the right one in
// a material with a green texture; a fourth quad at the top goes back to
// the textured material's neighbour, blue with its own texture.
const char kThreeMaterials[] = "mtllib colours.mtl\n"
                               "v -0.9 -0.9 0\nv -0.4 -0.9 0\nv -0.4 -0.4 0\nv -0.9 -0.4 0\n"
                               "v -0.3 -0.9 0\nv 0.2 -0.9 0\nv 0.2 -0.4 0\nv -0.3 -0.4 0\n"
                               "v 0.3 -0.9 0\nv 0.8 -0.9 0\nv 0.8 -0.4 0\nv 0.3 -0.4 0\n"
                               "v -0.9 0.3 0\nv -0.4 0.3 0\nv -0.4 0.8 0\nv -0.9 0.8 0\n"
                               "vt 0.25 0.25\nvt 0.75 0.25\nvt 0.75 0.75\nvt 0.25 0.75\n"
                               "f 1 2 3 4\n"
                               "usemtl red\nf 5 6 7 8\n"
                               "usemtl green\nf 9/1 10/2 11/3 12/4\n"
                               "usemtl blue\nf 13/1 14/2 15/3 16/4\n";

const char kColours[] = "# three colours\n"
                        "newmtl red\nKd 1 0 0\n"
                        "newmtl green\nKd 1 1 1\nmap_Kd green.png\n"
                        "newmtl blue\nKd 1 1 1\nmap_Kd blue.png\n";

class MeshRendererStorage : public MeshRendererTest, public testing::WithParamInterface<CMeshRenderer::EStorage> {};

TEST_P(MeshRendererStorage, EachFaceShowsTheColourAndTextureOfItsOwnMaterial) {
    m_dir.write("colours.mtl", kColours);
    writeRgbPng(m_dir.file("green.png"), 4, 4, solidPixels(4, 4, {0, 255, 0}));
    writeRgbPng(m_dir.file("blue.png"), 4, 4, solidPixels(4, 4, {0, 0, 255}));
    const boost::shared_ptr<CMesh> mesh = load(kThreeMaterials);
    ASSERT_EQ(mesh->m_material.name, "blue") << "draw's one material stays the last";

    CMeshRenderer renderer(*mesh, GetParam());
    EXPECT_EQ(renderer.usesBufferObjects(), GetParam() == CMeshRenderer::BUFFER_OBJECTS);
    ASSERT_EQ(renderer.getGroups().size(), 4u);
    EXPECT_TRUE(renderer.getTextureFailures().empty());
    // Lighting off, texturing on, modulated: the material's diffuse colour
    // times its texture.
    glEnable(GL_TEXTURE_2D);
    renderer.draw();
    glDisable(GL_TEXTURE_2D);
    EXPECT_EQ(m_gl.pixel(11, 11), rgba(255, 255, 255, 255)) << "before any usemtl: the default material";
    EXPECT_EQ(m_gl.pixel(27, 11), rgba(255, 0, 0, 255)) << "red";
    EXPECT_EQ(m_gl.pixel(43, 11), rgba(0, 255, 0, 255)) << "green texture";
    EXPECT_EQ(m_gl.pixel(11, 50), rgba(0, 0, 255, 255)) << "blue texture";
    EXPECT_EQ(m_gl.pixel(60, 60), rgba(0, 0, 0, 0)) << "outside every face";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// With lighting on, each face is lit in its own material: one light along
// +z with white diffuse and no ambient gives each vertex its diffuse colour.
TEST_P(MeshRendererStorage, EachFaceIsLitInItsOwnMaterial) {
    m_dir.write("lit.mtl", "# lit\nnewmtl red\nKd 1 0 0\nKa 0 0 0\nKs 0 0 0\n"
                           "newmtl teal\nKd 0 0.5 0.5\nKa 0 0 0\nKs 0 0 0\n");
    const boost::shared_ptr<CMesh> mesh = load("mtllib lit.mtl\nv -1 -1 0\nv 0 -1 0\nv 0 0 0\nv 1 1 0\nv 0 1 0\n"
                                               "vn 0 0 1\nusemtl red\nf 1//1 2//1 3//1\n"
                                               "usemtl teal\nf 3//1 4//1 5//1\n");
    CMeshRenderer renderer(*mesh, GetParam());
    const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float alongZ[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_POSITION, alongZ);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    const auto primitives = recordFeedback([&] { renderer.draw(); });
    glDisable(GL_LIGHTING);
    ASSERT_EQ(primitives.size(), 2u);
    const float expected[2][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.5f}};
    for (size_t p = 0; p < primitives.size(); ++p) {
        for (const SFeedbackVertex& vertex : primitives[p].vertices) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(vertex.colour[c], expected[p][c], 1e-3f) << "face " << p;
        }
    }
}

// The renderer leaves the host's GL state as it found it, apart from the
// material and current colour of its last group, as draw leaves its own.
TEST_P(MeshRendererStorage, RestoresBindingsAndArraysAndSwitchesNothing) {
    m_dir.write("colours.mtl", kColours);
    writeRgbPng(m_dir.file("green.png"), 4, 4, solidPixels(4, 4, {0, 255, 0}));
    writeRgbPng(m_dir.file("blue.png"), 4, 4, solidPixels(4, 4, {0, 0, 255}));
    const boost::shared_ptr<CMesh> mesh = load(kThreeMaterials);

    GLuint hostTexture = 0;
    glGenTextures(1, &hostTexture);
    glBindTexture(GL_TEXTURE_2D, hostTexture);
    GLuint hostBuffers[2] = {0, 0};
    glGenBuffers(2, hostBuffers);
    glBindBuffer(GL_ARRAY_BUFFER, hostBuffers[0]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, hostBuffers[1]);
    glEnableClientState(GL_COLOR_ARRAY); // would be read for our vertices if left on
    glColorPointer(4, GL_FLOAT, 0, nullptr);

    CMeshRenderer renderer(*mesh, GetParam());
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(hostTexture)) << "after building";
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(hostBuffers[0])) << "after building";
    EXPECT_EQ(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(hostBuffers[1])) << "after building";

    for (bool on : {false, true}) {
        for (GLenum capability : {GL_LIGHTING, GL_TEXTURE_2D, GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE})
            on ? glEnable(capability) : glDisable(capability);
        renderer.draw();
        for (GLenum capability : {GL_LIGHTING, GL_TEXTURE_2D, GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE})
            EXPECT_EQ(glIsEnabled(capability), on ? GL_TRUE : GL_FALSE) << "capability " << capability;
    }
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(hostTexture));
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(hostBuffers[0]));
    EXPECT_EQ(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(hostBuffers[1]));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    float diffuse[4] = {0, 0, 0, 0};
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_EQ(std::vector<float>(diffuse, diffuse + 4), (std::vector<float>{1, 1, 1, 1})) << "the last group's";
    glDisableClientState(GL_COLOR_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, hostBuffers);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Storage, MeshRendererStorage, testing::ValuesIn(kStorages),
                         [](const testing::TestParamInfo<CMeshRenderer::EStorage>& info) {
                             return storageName(info.param);
                         });

// --- Textures ------------------------------------------------------------------------

// An image red in its top half and blue in its bottom half.
void writeHalves(const std::string& path, int width, int height) {
    std::vector<unsigned char> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {static_cast<unsigned char>(y < height / 2 ? 255 : 0), 0,
                                   static_cast<unsigned char>(y < height / 2 ? 0 : 255)});
    writeRgbPng(path, width, height, rgb);
}

TEST_F(MeshRendererTest, ImageTopShowsAtTheTopOfAQuadWithVOneThere) {
    m_dir.write("halves.mtl", "# halves\nnewmtl halves\nmap_Kd halves.png\n");
    writeHalves(m_dir.file("halves.png"), 8, 8);
    const boost::shared_ptr<CMesh> mesh = load("mtllib halves.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                                               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl halves\nf 1/1 2/2 3/3 4/4\n");
    CMeshRenderer renderer(*mesh);
    drawTextured(renderer);
    EXPECT_EQ(m_gl.pixel(32, 48), rgba(255, 0, 0, 255)) << "top of the quad: the image's top";
    EXPECT_EQ(m_gl.pixel(32, 16), rgba(0, 0, 255, 255)) << "bottom of the quad: the image's bottom";
}

// A texture file is loaded and uploaded once however many materials name
// it; one that cannot be loaded is reported once and its faces are drawn in
// their material's colour.
TEST_F(MeshRendererTest, EachTextureFileIsLoadedOnceAndAFailureReportedOnce) {
    m_dir.write("shared.mtl", "# shared and missing\n"
                              "newmtl a\nKd 1 1 1\nmap_Kd green.png\nnewmtl b\nKd 1 1 0\nmap_Kd green.png\n"
                              "newmtl c\nKd 1 0 0\nmap_Kd missing.png\nnewmtl d\nKd 0 0 1\nmap_Kd missing.png\n");
    writeRgbPng(m_dir.file("green.png"), 4, 4, solidPixels(4, 4, {0, 255, 0}));
    const boost::shared_ptr<CMesh> mesh =
        load("mtllib shared.mtl\nv -1 -1 0\nv 0 -1 0\nv 0 0 0\nv -1 0 0\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
             "vt 0.5 0.5\nusemtl a\nf 1/1 2/1 3/1\nusemtl b\nf 1/1 3/1 4/1\n"
             "usemtl c\nf 5/1 6/1 7/1\nusemtl d\nf 5/1 7/1 8/1\n");
    testing::internal::CaptureStderr();
    CMeshRenderer renderer(*mesh);
    const std::string log = testing::internal::GetCapturedStderr();

    const std::vector<CMeshRenderer::SGroup>& groups = renderer.getGroups();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_NE(groups[0].textureID, 0u);
    EXPECT_EQ(groups[0].textureID, groups[1].textureID) << "one upload for one file";
    EXPECT_EQ(groups[2].textureID, 0u);
    EXPECT_EQ(groups[3].textureID, 0u);
    ASSERT_EQ(renderer.getTextureFailures().size(), 1u);
    const std::string missing = m_dir.file("missing.png");
    EXPECT_EQ(renderer.getTextureFailures()[0].path, missing);
    const std::string line = "  * Texture \"" + missing + "\" not loaded: ";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "reported once: " << log;
    EXPECT_NE(log.find(". Drawing its faces untextured.\n"), std::string::npos) << log;

    glEnable(GL_TEXTURE_2D);
    renderer.draw();
    glDisable(GL_TEXTURE_2D);
    EXPECT_EQ(m_gl.pixel(16, 16), rgba(0, 255, 0, 255)) << "the shared texture";
    EXPECT_EQ(m_gl.pixel(56, 40), rgba(255, 0, 0, 255)) << "untextured, in its own colour";
    EXPECT_EQ(m_gl.pixel(40, 56), rgba(0, 0, 255, 255)) << "untextured, in its own colour";
}

// Seven quads in a row, one a material. Materials that draw alike (the same
// colours and the same texture file, however it is spelt) are one group,
// drawn in the first one's material; a file under any spelling, or through
// a link, is one texture.
TEST_F(MeshRendererTest, MaterialsThatDrawAlikeShareOneGroupAndAFileUnderAnySpellingOneTexture) {
    m_dir.write("sub/.keep", "");
    m_dir.write("alike.mtl", "# alike\n"
                             "newmtl red1\nKd 1 0 0\nnewmtl green\nKd 0 1 0\nnewmtl red2\nKd 1 0 0\n"
                             "newmtl tex1\nKd 1 1 1\nmap_Kd green.png\nnewmtl tex2\nKd 1 1 1\nmap_Kd ./green.png\n"
                             "newmtl tex3\nKd 1 1 0\nmap_Kd sub/../green.png\n"
                             "newmtl linked\nKd 0 1 1\nmap_Kd link.png\n");
    writeRgbPng(m_dir.file("green.png"), 4, 4, solidPixels(4, 4, {0, 255, 0}));
    ASSERT_EQ(::symlink("green.png", m_dir.file("link.png").c_str()), 0);
    std::string obj = "mtllib alike.mtl\nvt 0.5 0.5\n";
    const char* const order[] = {"red1", "green", "red2", "tex1", "tex2", "tex3", "linked"};
    for (int i = 0; i < 7; ++i) {
        const float left = -1.0f + 0.28f * static_cast<float>(i);
        const float right = left + 0.25f;
        obj += "v " + std::to_string(left) + " -0.5 0\nv " + std::to_string(right) + " -0.5 0\nv " +
               std::to_string(right) + " 0.5 0\nv " + std::to_string(left) + " 0.5 0\n";
        obj += std::string("usemtl ") + order[i] + "\n";
        const int v = 4 * i;
        obj += "f " + std::to_string(v + 1) + "/1 " + std::to_string(v + 2) + "/1 " + std::to_string(v + 3) + "/1 " +
               std::to_string(v + 4) + "/1\n";
    }
    const boost::shared_ptr<CMesh> mesh = load(obj);
    ASSERT_EQ(mesh->m_usedMaterials.size(), 7u);

    CMeshRenderer renderer(*mesh);
    const std::vector<CMeshRenderer::SGroup>& groups = renderer.getGroups();
    ASSERT_EQ(groups.size(), 5u);
    const char* const names[] = {"red1", "green", "tex1", "tex3", "linked"};
    const std::size_t triangles[] = {4, 2, 4, 2, 2};
    for (std::size_t g = 0; g < 5; ++g) {
        EXPECT_EQ(groups[g].material.name, names[g]);
        EXPECT_EQ(groups[g].indexCount, 3 * triangles[g]) << names[g];
    }
    EXPECT_EQ(groups[0].textureID, 0u);
    EXPECT_NE(groups[2].textureID, 0u);
    EXPECT_EQ(groups[3].textureID, groups[2].textureID) << "one texture for one file";
    EXPECT_EQ(groups[4].textureID, groups[2].textureID) << "one texture for one file";
    EXPECT_TRUE(renderer.getTextureFailures().empty());

    glEnable(GL_TEXTURE_2D);
    renderer.draw();
    glDisable(GL_TEXTURE_2D);
    const std::vector<unsigned char> expected[] = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), rgba(255, 0, 0, 255),
                                                   rgba(0, 255, 0, 255), rgba(0, 255, 0, 255), rgba(0, 255, 0, 255),
                                                   rgba(0, 255, 0, 255)};
    for (int i = 0; i < 7; ++i) {
        const int x = static_cast<int>(32.0f * (0.125f + 0.28f * static_cast<float>(i)));
        EXPECT_EQ(m_gl.pixel(x, 32), expected[i]) << order[i];
    }
}

// The texture memory limit bounds all the textures of one renderer
// together: a texture that would take them past it is reported and its
// faces drawn untextured; a file named twice counts once.
TEST_F(MeshRendererTest, TheTexturesOfOneRendererStayWithinTheTextureMemoryLimit) {
    m_dir.write("three.mtl", "# three textures of 32 x 32\n"
                             "newmtl a\nmap_Kd a.png\nnewmtl again\nKd 1 1 0\nmap_Kd ./a.png\n"
                             "newmtl b\nmap_Kd b.png\nnewmtl c\nmap_Kd c.png\n");
    writeRgbPng(m_dir.file("a.png"), 32, 32, solidPixels(32, 32, {0, 255, 0}));
    writeRgbPng(m_dir.file("b.png"), 32, 32, solidPixels(32, 32, {0, 0, 255}));
    writeRgbPng(m_dir.file("c.png"), 32, 32, solidPixels(32, 32, {255, 0, 0}));
    const boost::shared_ptr<CMesh> mesh =
        load("mtllib three.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nvt 0.5 0.5\n"
             "usemtl a\nf 1/1 2/1 3/1\nusemtl again\nf 1/1 2/1 3/1\nusemtl b\nf 1/1 2/1 3/1\n"
             "usemtl c\nf 1/1 2/1 3/1\n");
    const std::uint64_t previous = CImage::getMemoryLimit();
    CImage::setMemoryLimit(2 * 32 * 32 * 4 + 100); // two of them
    testing::internal::CaptureStderr();
    CMeshRenderer renderer(*mesh);
    const std::string log = testing::internal::GetCapturedStderr();
    CImage::setMemoryLimit(previous);

    const std::vector<CMeshRenderer::SGroup>& groups = renderer.getGroups();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_NE(groups[0].textureID, 0u);
    EXPECT_EQ(groups[1].textureID, groups[0].textureID);
    EXPECT_NE(groups[2].textureID, 0u);
    EXPECT_EQ(groups[3].textureID, 0u) << "past the limit";
    ASSERT_EQ(renderer.getTextureFailures().size(), 1u);
    EXPECT_EQ(renderer.getTextureFailures()[0].path, m_dir.file("c.png"));
    EXPECT_EQ(renderer.getTextureFailures()[0].message,
              "its 32 x 32 pixels would take the model's textures past the texture memory limit of 8292 bytes "
              "(8192 bytes in use)");
    EXPECT_NE(log.find("  * Texture \"" + m_dir.file("c.png") + "\" not loaded: its 32 x 32 pixels"), std::string::npos)
        << log;
}

// A model whose bytes come only when released: a load reading it waits in
// its first read, holding the load lock, until then.
class CHeldBackModel : public std::streambuf {
public:
    explicit CHeldBackModel(std::string text) : m_text(std::move(text)) {}

    void waitUntilRead() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_reading; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool released() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_released;
    }

protected:
    int_type underflow() override {
        if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (m_served) return traits_type::eof();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_reading = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        m_served = true;
        char* base = &m_text[0];
        setg(base, base + m_position, base + m_text.size());
        return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode) override {
        const off_type current = m_served ? gptr() - eback() : m_position;
        const off_type size = static_cast<off_type>(m_text.size());
        return seekpos(pos_type(way == std::ios_base::beg   ? offset
                                : way == std::ios_base::end ? size + offset
                                                            : current + offset),
                       std::ios_base::in);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode) override {
        m_position = static_cast<std::size_t>(off_type(position));
        if (m_served) setg(eback(), eback() + m_position, egptr());
        return position;
    }

private:
    std::string m_text;
    std::size_t m_position = 0;
    bool m_served = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reading = false;
    bool m_released = false;
};

// A drawing thread reports a texture it cannot load while a load runs on
// another thread: its log line waits only for the log, never for the load
// to end, and comes out whole.
TEST_F(MeshRendererTest, ATextureFailureIsLoggedWhileALoadOnAnotherThreadIsStillReading) {
    m_dir.write("missing.mtl", "# missing texture\nnewmtl m\nmap_Kd missing.png\n");
    const boost::shared_ptr<CMesh> mesh = load("mtllib missing.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n");
    CObjMeshParser::m_materialMap.clear();

    testing::internal::CaptureStderr();
    CHeldBackModel held("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    std::thread loader([&held] {
        std::istream in(&held);
        CMesh loaded;
        parseObjStream(loaded, in, "held.obj");
    });
    // Should the renderer wait for the load after all, this lets it go on,
    // so that the test fails rather than hangs.
    std::thread watchdog([&held] {
        for (int i = 0; i < 600 && !held.released(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held.release();
    });
    held.waitUntilRead();
    bool releasedBeforeTheRendererWasBuilt = true;
    {
        CMeshRenderer renderer(*mesh);
        releasedBeforeTheRendererWasBuilt = held.released();
        EXPECT_EQ(renderer.getTextureFailures().size(), 1u);
    }
    held.release();
    loader.join();
    watchdog.join();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(releasedBeforeTheRendererWasBuilt) << "the renderer waited for the load";

    const std::size_t opening = log.find("Parsing file \"held.obj\"");
    const std::size_t texture = log.find("\n  * Texture \"" + m_dir.file("missing.png") + "\" not loaded: ");
    const std::size_t closing = log.find("File \"held.obj\" fully parsed.\n");
    ASSERT_NE(opening, std::string::npos) << log;
    ASSERT_NE(texture, std::string::npos) << log;
    ASSERT_NE(closing, std::string::npos) << log;
    EXPECT_LT(opening, texture) << log;
    EXPECT_LT(texture, closing) << log;
    const std::size_t lineEnd = log.find('\n', texture + 1);
    EXPECT_EQ(log.compare(lineEnd - 31, 31, ". Drawing its faces untextured."), 0) << log;
}

// A model past the renderer's bounds is refused with a message before
// anything is made: more groups than MAX_GROUPS, or drawing data above the
// memory limit. At the bound it is drawn.
TEST_F(MeshRendererTest, AModelPastTheRenderersBoundsIsRefusedWithAMessage) {
    // Built by hand: a file of so many materials would take seconds to read.
    auto distinctMaterials = [](std::size_t count) {
        CMesh mesh;
        mesh.m_vertices.resize(4);
        mesh.m_vertices[2].set(1, 0, 0);
        mesh.m_vertices[3].set(0, 1, 0);
        SPolygonFace face;
        face.vertIndices = {1, 2, 3};
        face.texIndices = {-1, -1, -1};
        face.normIndices = {-1, -1, -1};
        for (std::size_t f = 0; f < count; ++f) {
            SMaterial material;
            material.name = "m" + std::to_string(f);
            material.diffuse[0] = static_cast<float>(f) / 1048576.0f;
            mesh.useMaterialFrom(f, material);
            mesh.m_faces.push_back(face);
        }
        return mesh;
    };
    {
        const CMesh mesh = distinctMaterials(CMeshRenderer::MAX_GROUPS);
        CMeshRenderer renderer(mesh, CMeshRenderer::CLIENT_ARRAYS);
        EXPECT_EQ(renderer.getGroups().size(), CMeshRenderer::MAX_GROUPS);
    }
    try {
        const CMesh mesh = distinctMaterials(CMeshRenderer::MAX_GROUPS + 1);
        CMeshRenderer renderer(mesh);
        ADD_FAILURE() << "not refused";
    } catch (const CException& error) {
        EXPECT_STREQ(error.getMessage(),
                     "the model has 262145 materials that draw differently, more than the 262144 a renderer draws");
    }

    const boost::shared_ptr<CMesh> quads =
        load("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf 1 2 3 4\n"); // flat: 8 vertices, 12 indices
    const std::uint64_t needed = 8 * sizeof(CMeshRenderer::SVertexData) + 12 * 4;
    const std::uint64_t previous = CMeshRenderer::getMemoryLimit();
    for (const std::uint64_t limit : {needed, needed - 1, std::uint64_t(40)}) {
        CMeshRenderer::setMemoryLimit(limit);
        try {
            CMeshRenderer renderer(*quads, CMeshRenderer::BUFFER_OBJECTS, 0.0f);
            EXPECT_EQ(limit, needed) << "drawn past the limit";
            EXPECT_EQ(static_cast<std::uint64_t>(renderer.getByteSize()), needed);
        } catch (const CException& error) {
            EXPECT_NE(limit, needed) << error.getMessage();
            EXPECT_EQ(std::string(error.getMessage()),
                      "the model's vertex and index data would take more than the renderer's memory limit of " +
                          std::to_string(limit) + " bytes");
        }
    }
    CMeshRenderer::setMemoryLimit(previous);
}

// --- Polygons as written ------------------------------------------------------------

// Whether the window point (x, y) lies inside the outline, by the even-odd
// rule: a slit that goes in and comes back out cancels itself.
bool insideOutline(const std::vector<std::pair<float, float>>& outline, float x, float y) {
    bool inside = false;
    for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const float xi = outline[i].first, yi = outline[i].second;
        const float xj = outline[j].first, yj = outline[j].second;
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

struct SOutlineCase {
    const char* name;
    std::vector<std::pair<float, float>> outline; // window coordinates, 0..64
};

void PrintTo(const SOutlineCase& c, std::ostream* os) { *os << c.name; }

class MeshRendererOutline : public MeshRendererTest, public testing::WithParamInterface<SOutlineCase> {};

// Every pixel whose centre lies inside the polygon is covered and no other.
// Corners lie on whole window coordinates and slanted edges rise by two a
// step, so no pixel centre lies on an edge. One face, written as one polygon,
// without normals.
TEST_P(MeshRendererOutline, ConcavePolygonCoversExactlyItsOwnPixels) {
    const std::vector<std::pair<float, float>>& outline = GetParam().outline;
    std::string obj;
    for (const auto& corner : outline)
        obj += "v " + std::to_string(corner.first / 32.0f - 1.0f) + " " + std::to_string(corner.second / 32.0f - 1.0f) +
               " 0\n";
    obj += "f";
    for (size_t i = 0; i < outline.size(); ++i) obj += " " + std::to_string(i + 1);
    obj += "\n";
    const boost::shared_ptr<CMesh> mesh = load(obj);
    CMeshRenderer renderer(*mesh);
    renderer.draw();

    const std::vector<unsigned char> pixels = m_gl.readPixels();
    int wrong = 0;
    std::string first;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool covered = pixels[(static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 4 + 3] != 0;
            const bool inside = insideOutline(outline, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            if (covered != inside && wrong++ == 0)
                first = std::to_string(x) + "," + std::to_string(y) + (inside ? " not covered" : " covered");
        }
    }
    EXPECT_EQ(wrong, 0) << "first wrong pixel " << first;
}

const SOutlineCase kOutlineCases[] = {
    {"LShape", {{8, 8}, {56, 8}, {56, 24}, {24, 24}, {24, 56}, {8, 56}}},
    // A fan from the first corner would reach outside.
    {"LShapeStartingBesideTheNotch", {{56, 24}, {24, 24}, {24, 56}, {8, 56}, {8, 8}, {56, 8}}},
    {"Comb",
     {{8, 8},
      {56, 8},
      {56, 56},
      {48, 56},
      {48, 16},
      {40, 16},
      {40, 56},
      {32, 56},
      {32, 16},
      {24, 16},
      {24, 56},
      {16, 56},
      {16, 16},
      {8, 16}}},
    // Outer square anticlockwise, in along a slit, the hole clockwise, and
    // back out along the same slit: the corners of the slit come twice.
    {"RingCutOpen", {{8, 8}, {56, 8}, {56, 56}, {8, 56}, {8, 8}, {24, 24}, {24, 40}, {40, 40}, {40, 24}, {24, 24}}},
    {"Chevron", {{8, 56}, {24, 24}, {40, 56}, {32, 56}, {24, 40}, {16, 56}}},
    {"Clockwise", {{8, 56}, {24, 56}, {24, 24}, {56, 24}, {56, 8}, {8, 8}}},
    {"StraightCornersOnTheEdges", {{8, 8}, {32, 8}, {56, 8}, {56, 24}, {40, 24}, {24, 24}, {24, 56}, {8, 56}, {8, 32}}},
};

INSTANTIATE_TEST_SUITE_P(Outlines, MeshRendererOutline, testing::ValuesIn(kOutlineCases),
                         [](const testing::TestParamInfo<SOutlineCase>& info) { return info.param.name; });

// --- Normals ---------------------------------------------------------------------

struct SNormalCase {
    const char* name;
    std::string normals; // "vn" lines
    std::string face;    // the triangle (-0.5, -0.5), (0.5, -0.5), (0, 0.5)
    float lit;           // the lit red, light diffuse 0.5 along +z
};

void PrintTo(const SNormalCase& c, std::ostream* os) { *os << c.name; }

class MeshRendererNormals : public MeshRendererTest, public testing::WithParamInterface<SNormalCase> {};

// A corner without a usable normal takes its face's flat normal; the given
// ones are made unit length, so the light's strength decides the brightness.
TEST_P(MeshRendererNormals, EveryFaceIsLitWithAUnitNormal) {
    const SNormalCase& c = GetParam();
    const boost::shared_ptr<CMesh> mesh = load("v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0 0.5 0\n" + c.normals + c.face + "\n");
    CMeshRenderer renderer(*mesh);
    const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const float alongZ[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, half);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightfv(GL_LIGHT0, GL_POSITION, alongZ);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glNormal3f(0.0f, 0.0f, 0.0f); // what draw would light a face without normals with
    const auto primitives = recordFeedback([&] { renderer.draw(); });
    glDisable(GL_LIGHTING);
    ASSERT_EQ(primitives.size(), 1u);
    for (const SFeedbackVertex& vertex : primitives[0].vertices) EXPECT_NEAR(vertex.colour[0], c.lit, 1e-3f);
}

const SNormalCase kNormalCases[] = {
    {"GivenUnitNormal", "vn 0 0 1\n", "f 1//1 2//1 3//1", 0.5f},
    {"GivenNormalOfLengthFour", "vn 0 0 4\n", "f 1//1 2//1 3//1", 0.5f},
    {"NoNormalIndexInAModelWithNormals", "vn 1 0 0\n", "f 1 2 3", 0.5f},
    {"NoNormalsAtAll", "", "f 1 2 3", 0.5f},
    {"ZeroNormal", "vn 0 0 0\n", "f 1//1 2//1 3//1", 0.5f},
    {"NormalIndexPastTheEnd", "vn 0 0 1\n", "f 1//7 2//7 3//7", 0.5f},
    {"AwayFromTheLight", "vn 0 0 -1\n", "f 1//1 2//1 3//1", 0.0f},
};

INSTANTIATE_TEST_SUITE_P(Normals, MeshRendererNormals, testing::ValuesIn(kNormalCases),
                         [](const testing::TestParamInfo<SNormalCase>& info) { return info.param.name; });

// --- Smooth normals ----------------------------------------------------------------

// A UV sphere of radius 0.9 without normals: stacks rings of quads between
// two poles of triangles, every point written once, wound outwards.
std::string lowPolySphere(int stacks, int slices) {
    std::string obj = "v 0 0.9 0\n";
    for (int i = 1; i < stacks; ++i) {
        const double theta = M_PI * i / stacks;
        for (int j = 0; j < slices; ++j) {
            const double phi = 2.0 * M_PI * j / slices;
            obj += "v " + std::to_string(0.9 * std::sin(theta) * std::cos(phi)) + " " +
                   std::to_string(0.9 * std::cos(theta)) + " " + std::to_string(0.9 * std::sin(theta) * std::sin(phi)) +
                   "\n";
        }
    }
    obj += "v 0 -0.9 0\n";
    auto at = [slices](int ring, int j) { return std::to_string(2 + (ring - 1) * slices + (j % slices)); };
    const std::string bottom = std::to_string(2 + (stacks - 1) * slices);
    for (int j = 0; j < slices; ++j) {
        obj += "f 1 " + at(1, j + 1) + " " + at(1, j) + "\n";
        for (int i = 1; i + 1 < stacks; ++i)
            obj += "f " + at(i, j) + " " + at(i, j + 1) + " " + at(i + 1, j + 1) + " " + at(i + 1, j) + "\n";
        obj += "f " + bottom + " " + at(stacks - 1, j) + " " + at(stacks - 1, j + 1) + "\n";
    }
    return obj;
}

// Two squares of height 1 folded along the y axis by angle degrees: the
// left one facing the viewer (+z), the right one turned away from it.
std::string fold(double angle) {
    const double a = angle * M_PI / 180.0;
    const std::string x = std::to_string(0.9 * std::cos(a)), z = std::to_string(-0.9 * std::sin(a));
    return "v -0.9 -0.5 0\nv 0 -0.5 0\nv 0 0.5 0\nv -0.9 0.5 0\nv " + x + " -0.5 " + z + "\nv " + x + " 0.5 " + z +
           "\nf 1 2 3 4\nf 2 5 6 3\n";
}

// A unit cube about the origin, each side a quad wound outwards.
const char kBox[] = "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv -0.5 0.5 -0.5\nv 0.5 0.5 -0.5\n"
                    "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv -0.5 0.5 0.5\nv 0.5 0.5 0.5\n"
                    "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";

// Pictures at a size users see, lit by one white light along +z (no
// ambient, no specular), depth-tested, the model turned by a rotation.
class MeshRendererShading : public MeshRendererTest {
protected:
    static const int kSize = 256;
    MeshRendererShading() : MeshRendererTest(kSize) {}

    std::vector<unsigned char> drawLit(const CMesh& mesh, float creaseAngle, float turnX = 0.0f, float turnY = 0.0f) {
        CMeshRenderer renderer(*&mesh, CMeshRenderer::BUFFER_OBJECTS, creaseAngle);
        const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float alongZ[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1.0, 1.0, -1.0, 1.0, -3.0, 3.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
        glLightfv(GL_LIGHT0, GL_AMBIENT, none);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_SPECULAR, none);
        glLightfv(GL_LIGHT0, GL_POSITION, alongZ);
        glRotatef(turnX, 1.0f, 0.0f, 0.0f);
        glRotatef(turnY, 0.0f, 1.0f, 0.0f);
        glEnable(GL_LIGHT0);
        glEnable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        renderer.draw();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glLoadIdentity();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return m_gl.readPixels();
    }

    static int red(const std::vector<unsigned char>& pixels, int x, int y) {
        return pixels[(static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4];
    }
    static bool covered(const std::vector<unsigned char>& pixels, int x, int y) {
        return pixels[(static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4 + 3] != 0;
    }
    // The largest step in red between neighbouring covered pixels of a row,
    // within radius pixels of the middle (a sphere's shade is steep at its
    // outline, however smooth).
    static int largestStep(const std::vector<unsigned char>& pixels, int radius = kSize) {
        int largest = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 1; x < kSize; ++x)
                if (covered(pixels, x - 1, y) && covered(pixels, x, y) &&
                    (x - kSize / 2) * (x - kSize / 2) + (y - kSize / 2) * (y - kSize / 2) <= radius * radius)
                    largest = std::max(largest, std::abs(red(pixels, x, y) - red(pixels, x - 1, y)));
        return largest;
    }
    // The largest difference of any channel between two pictures.
    static int largestDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        int largest = 0;
        for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
        return largest;
    }
};

// A sphere of 12 x 24 faces without normals: flat, each face is one shade
// and neighbours step by its facets' angle; smooth (the renderer's default),
// the shade runs on without steps, over exactly the same pixels, and where the
// sphere faces the light it is as bright as a sphere is there.
TEST_F(MeshRendererShading, ALowPolySphereWithoutNormalsIsSmooth) {
    const boost::shared_ptr<CMesh> mesh = load(lowPolySphere(12, 24));
    const std::vector<unsigned char> flat = drawLit(*mesh, 0.0f);
    const std::vector<unsigned char> smooth = drawLit(*mesh, CMeshRenderer::DEFAULT_CREASE_ANGLE);
    int coverageDiffers = 0, coveredPixels = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            coverageDiffers += covered(flat, x, y) != covered(smooth, x, y);
            coveredPixels += covered(smooth, x, y);
        }
    EXPECT_EQ(coverageDiffers, 0) << "the same silhouette";
    EXPECT_GT(coveredPixels, 30000);
    // Within 0.8 of the outline's radius (115 pixels).
    EXPECT_GE(largestStep(flat, 92), 20) << "flat: facets";
    EXPECT_LE(largestStep(smooth, 92), 4) << "smooth: no facets";
    // Halfway out along x the sphere's normal is 30 degrees off the view.
    EXPECT_NEAR(red(smooth, 128 + 58, 128), 255.0 * std::cos(M_PI / 6.0), 6.0);
    EXPECT_GE(red(smooth, 128, 128), 250);
}

// A box keeps its edges: smooth at the default crease angle draws exactly
// what flat normals draw.
TEST_F(MeshRendererShading, ABoxWithoutNormalsKeepsItsEdges) {
    const boost::shared_ptr<CMesh> mesh = load(kBox);
    const std::vector<unsigned char> flat = drawLit(*mesh, 0.0f, 25.0f, 35.0f);
    const std::vector<unsigned char> smooth = drawLit(*mesh, CMeshRenderer::DEFAULT_CREASE_ANGLE, 25.0f, 35.0f);
    EXPECT_LE(largestDifference(flat, smooth), 1);
    EXPECT_GE(largestStep(flat), 30) << "three sides in three shades";
    // Fully smooth, the box is a blob: its edges are gone.
    EXPECT_LE(largestStep(drawLit(*mesh, 180.0f, 25.0f, 35.0f)), 10);
}

struct SCreaseCase {
    const char* name;
    double fold;
    float creaseAngle;
    bool smooth;
};

void PrintTo(const SCreaseCase& c, std::ostream* os) { *os << c.name; }

class MeshRendererCrease : public MeshRendererShading, public testing::WithParamInterface<SCreaseCase> {};

// The fold is drawn as one bend (no step at the fold line, and unlike the
// flat picture) when it is within the crease angle, and as two flat faces
// (the flat picture itself) when it is sharper.
TEST_P(MeshRendererCrease, AFoldSmoothsOnlyWithinTheCreaseAngle) {
    const SCreaseCase& c = GetParam();
    const boost::shared_ptr<CMesh> mesh = load(fold(c.fold));
    const std::vector<unsigned char> flat = drawLit(*mesh, 0.0f);
    const std::vector<unsigned char> drawn = drawLit(*mesh, c.creaseAngle);
    // The fold line is the middle column; look two pixels either side.
    ASSERT_TRUE(covered(drawn, 126, 128) && covered(drawn, 130, 128));
    const int step = std::abs(red(drawn, 130, 128) - red(drawn, 126, 128));
    EXPECT_GE(std::abs(red(flat, 130, 128) - red(flat, 126, 128)), 100) << "flat: a step at the fold";
    if (c.smooth) {
        EXPECT_LE(step, 8) << "no step at the fold";
        EXPECT_NEAR(red(drawn, 128, 128), 255.0 * std::cos(c.fold * M_PI / 360.0), 4.0) << "halfway between the faces";
        EXPECT_GE(largestDifference(flat, drawn), 40);
    } else {
        EXPECT_LE(largestDifference(flat, drawn), 1) << "the flat picture";
    }
}

const SCreaseCase kCreaseCases[] = {
    {"FiftyNineDegreesAtTheDefault", 59.0, CMeshRenderer::DEFAULT_CREASE_ANGLE, true},
    {"SixtyOneDegreesAtTheDefault", 61.0, CMeshRenderer::DEFAULT_CREASE_ANGLE, false},
    {"SixtyOneDegreesAtSixtyTwo", 61.0, 62.0f, true},
    {"FiftyNineDegreesAtZero", 59.0, 0.0f, false},
    {"NotANumberIsZero", 59.0, NAN, false},
};

INSTANTIATE_TEST_SUITE_P(Creases, MeshRendererCrease, testing::ValuesIn(kCreaseCases),
                         [](const testing::TestParamInfo<SCreaseCase>& info) { return info.param.name; });

// Corners at one position with different texture coordinates (a seam) are
// different vertices with one smooth normal.
TEST_F(MeshRendererTest, ASeamOfTextureCoordinatesStaysSmooth) {
    const boost::shared_ptr<CMesh> mesh =
        load("v -0.9 -0.5 0\nv 0 -0.5 0\nv 0 0.5 0\nv -0.9 0.5 0\nv 0.6 -0.5 -0.6\nv 0.6 0.5 -0.6\n"
             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n"
             "f 1/1 2/2 3/3 4/4\nf 2/5 5/5 6/5 3/5\n");
    CMeshRenderer renderer(*mesh);
    EXPECT_EQ(renderer.getVertexCount(), 8u) << "four corners each; none shared across the seam";
    const auto primitives = recordFeedback([&] {
        glEnable(GL_LIGHTING);
        const float alongZ[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
        glLightfv(GL_LIGHT0, GL_AMBIENT, none);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_SPECULAR, none);
        glLightfv(GL_LIGHT0, GL_POSITION, alongZ);
        glEnable(GL_LIGHT0);
        renderer.draw();
        glDisable(GL_LIGHTING);
    });
    // The lit red at each feedback vertex, by its window position: the two
    // fold corners (window x 32) are lit alike from both sides, halfway
    // between the faces' cos 0 and cos 45 degrees.
    std::vector<float> atFold;
    for (const SFeedbackPrimitive& primitive : primitives)
        for (const SFeedbackVertex& vertex : primitive.vertices)
            if (std::fabs(vertex.position[0] - 32.0f) < 0.01f) atFold.push_back(vertex.colour[0]);
    EXPECT_EQ(atFold.size(), 6u) << "the fold points of all four triangles";
    for (float lit : atFold) EXPECT_NEAR(lit, std::cos(M_PI / 8.0), 2e-3f);
}

// --- Lines --------------------------------------------------------------------------

// A model's "l" elements, kept by the reader on request, in the materials
// they were read in.
class MeshRendererLines : public MeshRendererTest {
protected:
    void SetUp() override {
        MeshRendererTest::SetUp();
        m_readLines = CObjMeshParser::getReadLineElements();
        CObjMeshParser::setReadLineElements(true);
    }
    void TearDown() override {
        CObjMeshParser::setReadLineElements(m_readLines);
        MeshRendererTest::TearDown();
    }
    // One white light along +z, lighting and texturing on, as a host draws.
    void lightAndTexture() {
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float alongZ[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_POSITION, alongZ);
        glEnable(GL_LIGHT0);
        glEnable(GL_LIGHTING);
        glEnable(GL_TEXTURE_2D);
    }
    bool m_readLines = false;
};

// A file of lines only (a wireframe square and a polyline, in two
// materials) is drawn as lines: GL_LINE_TOKEN in feedback, each segment in
// its material's colour whatever the host's lighting and texturing, which
// are as the host left them afterwards; and the lines show in the picture.
TEST_F(MeshRendererLines, AFileOfLinesOnlyIsDrawnAsUnlitLinesInTheirMaterials) {
    m_dir.write("lines.mtl", "# lines\nnewmtl red\nKd 1 0 0\nKa 0 0 0\nnewmtl green\nKd 0 1 0\n");
    // Corners on pixel centres: the square's edges run along window rows
    // and columns 16 and 48.
    const boost::shared_ptr<CMesh> mesh =
        load("mtllib lines.mtl\nv -0.484375 -0.484375 0\nv 0.515625 -0.484375 0\nv 0.515625 0.515625 0\n"
             "v -0.484375 0.515625 0\nv -0.9 0.8 0\nv 0.9 0.8 0\nusemtl red\nl 1 2 3 4 1\nusemtl green\nl 5 6\n");
    ASSERT_TRUE(mesh->m_faces.empty());
    CMeshRenderer renderer(*mesh);
    EXPECT_EQ(renderer.getTriangleCount(), 0u);
    EXPECT_EQ(renderer.getLineSegmentCount(), 5u);
    ASSERT_EQ(renderer.getLineGroups().size(), 2u);
    EXPECT_EQ(renderer.getByteSize(), static_cast<std::int64_t>(10 * sizeof(SVertex)));

    lightAndTexture();
    glColor4f(0.2f, 0.3f, 0.4f, 1.0f);
    const auto primitives = recordFeedback([&] { renderer.draw(); });
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    float colour[4] = {0, 0, 0, 0};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[2], 0.4f) << "the host's current colour is kept";
    ASSERT_EQ(primitives.size(), 5u);
    for (std::size_t p = 0; p < primitives.size(); ++p) {
        EXPECT_EQ(primitives[p].kind, SFeedbackPrimitive::Line);
        for (const SFeedbackVertex& vertex : primitives[p].vertices) {
            EXPECT_NEAR(vertex.colour[0], p < 4 ? 1.0f : 0.0f, 1e-3f) << "segment " << p;
            EXPECT_NEAR(vertex.colour[1], p < 4 ? 0.0f : 1.0f, 1e-3f) << "segment " << p;
        }
    }

    renderer.draw();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    EXPECT_EQ(m_gl.pixel(32, 16), rgba(255, 0, 0, 255)) << "the square's bottom edge";
    EXPECT_EQ(m_gl.pixel(16, 32), rgba(255, 0, 0, 255)) << "its left edge";
    EXPECT_EQ(m_gl.pixel(32, 57), rgba(0, 255, 0, 255)) << "the polyline at y = 0.8";
    EXPECT_EQ(m_gl.pixel(32, 32), rgba(0, 0, 0, 0)) << "inside the square: nothing";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// In a file of faces and lines both are drawn: the faces lit and textured
// as ever, then the lines; points outside the positions are left out and
// their neighbours joined.
TEST_F(MeshRendererLines, FacesAndLinesOfOneFileAreBothDrawn) {
    for (CMeshRenderer::EStorage storage : kStorages) {
        SCOPED_TRACE(storageName(storage));
        const boost::shared_ptr<CMesh> mesh = load("v -1 -1 0\nv 0 -1 0\nv 0 0 0\nv -1 0 0\nv 0.2 0.2 0\nv 0.8 0.8 0\n"
                                                   "f 1 2 3 4\nl 5 99 6\nl -1 -2\nl 5 0\n");
        ASSERT_EQ(mesh->m_lines.size(), 3u);
        CMeshRenderer renderer(*mesh, storage);
        EXPECT_EQ(renderer.getTriangleCount(), 2u);
        EXPECT_EQ(renderer.getLineSegmentCount(), 3u) << "5-6 (99 left out), 6-5, 5 to the placeholder 0";
        glClear(GL_COLOR_BUFFER_BIT);
        const auto primitives = recordFeedback([&] { renderer.draw(); });
        int polygons = 0, lines = 0;
        for (const SFeedbackPrimitive& primitive : primitives) {
            polygons += primitive.kind == SFeedbackPrimitive::Polygon;
            lines += primitive.kind == SFeedbackPrimitive::Line;
        }
        EXPECT_EQ(polygons, 2);
        EXPECT_EQ(lines, 3);
        renderer.draw();
        EXPECT_EQ(m_gl.pixel(16, 16), rgba(255, 255, 255, 255)) << "the face";
        EXPECT_EQ(m_gl.pixel(48, 48), rgba(255, 255, 255, 255)) << "the line 5-6 along the diagonal";
        EXPECT_EQ(m_gl.pixel(48, 16), rgba(0, 0, 0, 0));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Lines a host wrote by hand: a material index past the used materials is
// the default material, points outside the positions or not finite are
// left out, and nothing is read outside an array.
TEST_F(MeshRendererLines, LinesChangedByHandAreReadSafely) {
    boost::shared_ptr<CMesh> mesh = load("v 0 0 0\nv 0.5 0 0\nv 0.5 0.5 0\nl 1 2 3\n");
    mesh->m_lines[0].material = 7;
    mesh->m_vertices[2].y = NAN;
    SLineElement odd;
    odd.vertIndices = {-5, 3, 1 << 30, 1};
    mesh->m_lines.push_back(odd);
    CMeshRenderer renderer(*mesh);
    ASSERT_EQ(renderer.getLineGroups().size(), 1u);
    EXPECT_EQ(renderer.getLineGroups()[0].material.name, "");
    EXPECT_EQ(renderer.getLineSegmentCount(), 2u) << "1-3 around the point that is not a number, and 3-1";
    const auto primitives = recordFeedback([&] { renderer.draw(); });
    EXPECT_EQ(primitives.size(), 2u);
}

// --- Untrusted indices and degenerate faces --------------------------------------------

struct SFaceCase {
    const char* name;
    std::string faces;
    std::size_t triangles;
};

void PrintTo(const SFaceCase& c, std::ostream* os) { *os << c.name; }

class MeshRendererFaces : public MeshRendererTest, public testing::WithParamInterface<SFaceCase> {};

// Positions 1 to 4 form a unit square. Nothing reads outside an array, and
// what is left of a face is drawn if it still has an area.
TEST_P(MeshRendererFaces, BadIndicesAndDegenerateFacesNeverCrashAndDrawWhatIsLeft) {
    const boost::shared_ptr<CMesh> mesh =
        load("v 0 0 0\nv 0.5 0 0\nv 0.5 0.5 0\nv 0 0.5 0\nvt 0.5 0.5\nvn 0 0 1\n" + GetParam().faces);
    CMeshRenderer renderer(*mesh);
    EXPECT_EQ(renderer.getTriangleCount(), GetParam().triangles);
    const auto primitives = recordFeedback([&] { renderer.draw(); });
    EXPECT_EQ(primitives.size(), GetParam().triangles);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

const SFaceCase kFaceCases[] = {
    {"Quad", "f 1/1/1 2/1/1 3/1/1 4/1/1\n", 2},
    {"PositionPastTheEndLeavesTheCornerOut", "f 1 2 9 3\n", 1},
    {"TexCoordAndNormalPastTheEnd", "f 1/5/5 2/-9/9 3/2147483647/1\n", 1},
    {"OnlyTwoCornersLeft", "f 1 9 2 10\n", 0},
    {"AllCornersAtOnePoint", "f 1 1 1 1\n", 0},
    {"ThreeCornersOnALine", "v 1 0 0\nf 1 2 5\n", 0},
    {"RepeatedCornersAreOneCorner", "f 1 2 2 3 3 4 1\n", 2},
    {"PlaceholderPositionZeroCounts", "f 0 2 3\n", 1},
    {"NoCorners", "f\n", 0},
    {"BowTieWithoutArea", "f 1 3 2 4\n", 0},
};

INSTANTIATE_TEST_SUITE_P(Faces, MeshRendererFaces, testing::ValuesIn(kFaceCases),
                         [](const testing::TestParamInfo<SFaceCase>& info) { return info.param.name; });

// A host may write the records by hand: runs naming no used material, or
// lists of unequal length, read nothing outside.
TEST_F(MeshRendererTest, RecordsChangedByHandAreReadSafely) {
    boost::shared_ptr<CMesh> mesh = load("v 0 0 0\nv 0.5 0 0\nv 0.5 0.5 0\nf 1 2 3\nf 1 2 3\n");
    SMaterial red;
    red.name = "red";
    red.diffuse[1] = red.diffuse[2] = 0.0f;
    mesh->useMaterialFrom(0, red);
    mesh->m_materialRuns.push_back(SMaterialRun{1, 99});
    mesh->m_faces[0].normIndices.resize(2);
    CMeshRenderer renderer(*mesh);
    ASSERT_EQ(renderer.getGroups().size(), 1u) << "the first face lost a corner";
    EXPECT_EQ(renderer.getGroups()[0].material.name, "") << "an unknown material is the default";

    mesh->m_faces[0].normIndices.resize(3);
    mesh->m_vertices[2].x = NAN;
    mesh->m_vertices[3].y = INFINITY;
    CMeshRenderer notFinite(*mesh);
    EXPECT_EQ(notFinite.getTriangleCount(), 0u) << "faces with coordinates that are not finite are left out";
}

// Building keeps nothing of the mesh, and a renderer whose context is gone
// forgets its names instead of deleting them in another context.
// The two steps a program takes to build while its context is being made:
// the drawing data on a thread with no context at all, the textures and
// buffers in the context afterwards. The renderer is the constructor's.
TEST_F(MeshRendererTest, PreparedWithoutAContextAndFinishedInOneItIsTheConstructorsRenderer) {
    m_dir.write("colours.mtl", std::string(kColours) + "newmtl lost\nKd 1 1 0\nmap_Kd missing.png\n");
    writeRgbPng(m_dir.file("green.png"), 4, 4, solidPixels(4, 4, {0, 255, 0}));
    writeRgbPng(m_dir.file("blue.png"), 4, 4, solidPixels(4, 4, {0, 0, 255}));
    boost::shared_ptr<CMesh> mesh =
        load(std::string(kThreeMaterials) + "v 0.3 0.3 0\nv 0.8 0.3 0\nv 0.8 0.8 0\nusemtl lost\nf 17/1 18/2 19/3\n");
    CLogger::get().m_enabled = false;
    const CMeshRenderer direct(*mesh);
    std::vector<CMeshRenderer::SVertexData> directVertices;
    std::vector<std::uint32_t> directIndices;
    direct.readDrawingData(directVertices, directIndices);
    glClear(GL_COLOR_BUFFER_BIT);
    drawTextured(direct);
    std::vector<std::vector<unsigned char>> directPixels;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) directPixels.push_back(m_gl.pixel(x, y));

    std::unique_ptr<CMeshRenderer> prepared;
    std::thread([&] {
        prepared = CMeshRenderer::prepare(*mesh);
        // Made and dropped where no context ever was: no GL is called.
        CMeshRenderer::prepare(*mesh).reset();
    }).join();
    mesh.reset(); // the mesh may go once prepared
    ASSERT_TRUE(prepared);
    glClear(GL_COLOR_BUFFER_BIT);
    drawTextured(*prepared);
    EXPECT_EQ(m_gl.pixel(16, 16), rgba(0, 0, 0, 0)) << "nothing drawn before it is finished";

    prepared->finishInContext();
    CLogger::get().m_enabled = true;
    std::vector<CMeshRenderer::SVertexData> vertices;
    std::vector<std::uint32_t> indices;
    prepared->readDrawingData(vertices, indices);
    ASSERT_EQ(vertices.size(), directVertices.size());
    EXPECT_EQ(std::memcmp(vertices.data(), directVertices.data(), vertices.size() * sizeof(vertices[0])), 0);
    EXPECT_EQ(indices, directIndices);
    EXPECT_EQ(prepared->getByteSize(), direct.getByteSize());
    ASSERT_EQ(prepared->getGroups().size(), direct.getGroups().size());
    for (std::size_t g = 0; g < direct.getGroups().size(); ++g) {
        const CMeshRenderer::SGroup& a = prepared->getGroups()[g];
        const CMeshRenderer::SGroup& b = direct.getGroups()[g];
        EXPECT_EQ(a.firstIndex, b.firstIndex);
        EXPECT_EQ(a.indexCount, b.indexCount);
        EXPECT_EQ(a.textureID != 0, b.textureID != 0) << "group " << g;
        EXPECT_EQ(std::memcmp(a.center, b.center, sizeof a.center), 0) << "group " << g;
    }
    ASSERT_EQ(prepared->getTextureFailures().size(), 1u);
    EXPECT_EQ(prepared->getTextureFailures()[0].path, direct.getTextureFailures()[0].path);
    glClear(GL_COLOR_BUFFER_BIT);
    drawTextured(*prepared);
    std::size_t differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            differing += m_gl.pixel(x, y) != directPixels[static_cast<std::size_t>(y * 64 + x)];
    EXPECT_EQ(differing, 0u) << "the same picture";

    const unsigned int texture = prepared->getGroups()[2].textureID;
    prepared->finishInContext();
    EXPECT_EQ(prepared->getGroups()[2].textureID, texture) << "a second finish does nothing";
    EXPECT_TRUE(glIsTexture(texture));
    prepared.reset();
    EXPECT_FALSE(glIsTexture(texture)) << "deleted with the renderer";

    // Past the renderer's bounds, the refusal comes from the first step.
    const boost::shared_ptr<CMesh> quad = load("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
    const std::uint64_t previous = CMeshRenderer::getMemoryLimit();
    CMeshRenderer::setMemoryLimit(40);
    EXPECT_THROW(CMeshRenderer::prepare(*quad), CException);
    CMeshRenderer::setMemoryLimit(previous);
}

TEST_F(MeshRendererTest, OutlivesItsMeshAndForgetsItsNamesWhenTold) {
    m_dir.write("colours.mtl", kColours);
    writeRgbPng(m_dir.file("green.png"), 4, 4, solidPixels(4, 4, {0, 255, 0}));
    writeRgbPng(m_dir.file("blue.png"), 4, 4, solidPixels(4, 4, {0, 0, 255}));
    boost::shared_ptr<CMesh> mesh = load(kThreeMaterials);
    GLuint texture = 0;
    {
        CMeshRenderer renderer(*mesh);
        mesh.reset();
        texture = renderer.getGroups()[2].textureID;
        EXPECT_TRUE(glIsTexture(texture));
        EXPECT_EQ(renderer.getVertexCount(), 16u);
        EXPECT_EQ(renderer.getTriangleCount(), 8u);
        EXPECT_EQ(renderer.getByteSize(), 16 * 32 + 8 * 3 * 4);
        glEnable(GL_TEXTURE_2D);
        renderer.draw();
        glDisable(GL_TEXTURE_2D);
        EXPECT_EQ(m_gl.pixel(43, 11), rgba(0, 255, 0, 255));
    }
    EXPECT_FALSE(glIsTexture(texture)) << "deleted with the renderer";

    mesh = load(kThreeMaterials);
    CMeshRenderer forgotten(*mesh);
    texture = forgotten.getGroups()[2].textureID;
    forgotten.forgetGL();
    glClear(GL_COLOR_BUFFER_BIT);
    forgotten.draw();
    EXPECT_EQ(m_gl.pixel(27, 11), rgba(0, 0, 0, 0)) << "draws nothing once forgotten";
    {
        CMeshRenderer other(*mesh);
        other.forgetGL();
    }
    EXPECT_TRUE(glIsTexture(texture)) << "not deleted";
}

} // namespace
