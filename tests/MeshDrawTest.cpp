// SPDX-License-Identifier: MIT
// Drawing a mesh into a real GL context: what reaches GL (feedback mode),
// the state it leaves (queries), and the picture where depth matters.
#include "Exception.h"
#include "GlTestContext.h"
#include "Mesh.h"
#include "TempDir.h"
#include "TestImages.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <cmath>

#include <GL/gl.h>
#include <GL/glu.h>

#include <boost/shared_ptr.hpp>

#include <climits>
#include <string>
#include <vector>

namespace {

// One corner of a face as indices into the mesh's positions, texture coordinates and normals.
// Entry 0 of those arrays is a placeholder, so the first entry a test adds has index 1; -1 stands
// for no entry.
struct SCorner {
    int vert;
    int tex;
    int norm;
};

// Corners are appended in the given order to three parallel index lists of the face, which some
// tests change afterwards through vertIndices, texIndices and normIndices.
SPolygonFace makeFace(const std::vector<SCorner>& corners) {
    SPolygonFace face;
    for (const SCorner& c : corners) face.addVertTexNorm(c.vert, c.tex, c.norm);
    return face;
}

SVertex v3(float x, float y, float z) {
    SVertex v;
    v.set(x, y, z);
    return v;
}

// count must be at least the number of values GL holds for the name, such as 4 for a colour or 1
// for the point size: glGetFloatv takes no size and would write past a shorter vector.
std::vector<float> currentFloats(GLenum name, int count) {
    std::vector<float> values(static_cast<size_t>(count));
    glGetFloatv(name, values.data());
    return values;
}

// The same rule for count holds here. face must be GL_FRONT or GL_BACK, since GL answers this
// query for one side at a time; tests of both sides ask twice.
std::vector<float> materialOf(GLenum face, GLenum name, int count) {
    std::vector<float> values(static_cast<size_t>(count));
    glGetMaterialfv(face, name, values.data());
    return values;
}

// Tests bind 0 first and read the name back through this function, so a name other than 0 shows
// that the code under test bound a texture.
GLint boundTexture() {
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return name;
}

// Takes ints so that callers can write plain literals. The values must lie in 0 to 255, because
// the casts would wrap larger ones.
std::vector<unsigned char> rgba(int r, int g, int b, int a) {
    return {static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
            static_cast<unsigned char>(a)};
}

// A real context with identity matrices, so a position (x, y) lands at
// window (32 (x + 1), 32 (y + 1)); lighting, texturing and depth test off.
class MeshDraw : public testing::Test {
protected:
    // With 64 by 64 pixels, half the side is the factor 32 in the position checks: x = -0.5 lands
    // at 16 and x = 0.5 at 48.
    MeshDraw() : m_gl(64, 64) {}

    void SetUp() override {
        // The matrix calls below need a current context, so this check has to come first.
        REQUIRE_GL(m_gl);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The modelview matrix stays the current one, so a test that changes the projection has to
        // select it and then switch back.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // The image files made once per test.
    std::string opaqueFile() {
        const std::string path = m_dir.file("opaque.png");
        writeRgbPng(path, 4, 4, solidPixels(4, 4, {0, 0, 255}));
        return path;
    }
    std::string transparentFile() {
        const std::string path = m_dir.file("transparent.png");
        // Alpha 128 in all pixels is what makes the texture count as transparent; an alpha channel
        // filled with 255 would not.
        writeRgbaPng(path, 4, 4, solidPixels(4, 4, {0, 0, 255, 128}));
        return path;
    }
    // Gives a texture that is already in GL before the mesh gets it, so draw() can be tested
    // without animate(). It needs the fixture's context to be current.
    boost::shared_ptr<CTexture> uploaded(const std::string& path) {
        boost::shared_ptr<CTexture> texture(new CTexture(path));
        texture->registerGL();
        return texture;
    }

    // A unit square at depth z in corners 1..4, texture coordinates and
    // normals to go with them.
    void addSquare(float z) {
        // The size before adding is the index of the first new vertex. On a fresh mesh the
        // placeholder makes it 1, so the corners are 1 to 4, counter-clockwise from the bottom
        // left. Texture and normal indices stay -1; a test that wants texture coordinates writes
        // texIndices itself.
        const int base = static_cast<int>(m_mesh.m_vertices.size());
        m_mesh.addVertex(v3(-0.5f, -0.5f, z));
        m_mesh.addVertex(v3(0.5f, -0.5f, z));
        m_mesh.addVertex(v3(0.5f, 0.5f, z));
        m_mesh.addVertex(v3(-0.5f, 0.5f, z));
        m_mesh.m_faces.push_back(
            makeFace({{base, -1, -1}, {base + 1, -1, -1}, {base + 2, -1, -1}, {base + 3, -1, -1}}));
    }

    // Members are destroyed in reverse order, so the mesh and the textures it holds go before the
    // GL context. Moving m_gl below m_mesh would release those textures after their context is
    // gone.
    CGlTestContext m_gl;
    CTempDir m_dir;
    CMesh m_mesh;
};

// --- Faces, corners and colour ------------------------------------------------

TEST_F(MeshDraw, EachFaceIsOnePolygonOfItsCornersInYellow) {
    // A quad, a triangle and a pentagon sharing positions.
    const float positions[][2] = {{-0.9f, -0.9f}, {-0.1f, -0.9f}, {-0.1f, -0.1f}, {-0.9f, -0.1f},
                                  {0.1f, 0.1f},   {0.9f, 0.1f},   {0.5f, 0.9f},   {0.0f, -0.5f}};
    for (const auto& p : positions) m_mesh.addVertex(v3(p[0], p[1], 0.0f));
    m_mesh.m_faces.push_back(makeFace({{1, -1, -1}, {2, -1, -1}, {3, -1, -1}, {4, -1, -1}}));
    m_mesh.m_faces.push_back(makeFace({{5, -1, -1}, {6, -1, -1}, {7, -1, -1}}));
    m_mesh.m_faces.push_back(makeFace({{8, -1, -1}, {2, -1, -1}, {6, -1, -1}, {7, -1, -1}, {3, -1, -1}}));

    // Blue beforehand proves that the yellow in the feedback is set by draw() and is not left
    // over.
    glColor3f(0.0f, 0.0f, 1.0f);
    const auto primitives = recordFeedback([this] { m_mesh.draw(); });

    // Feedback reports a polygon of n corners as n - 2 triangles.
    const size_t triangles[] = {2, 1, 3};
    // The quad gives 2 triangles, the triangle 1 and the pentagon 3, together 6.
    ASSERT_EQ(primitives.size(), 6u);
    size_t next = 0;
    for (size_t f = 0; f < m_mesh.m_faces.size(); ++f) {
        const SPolygonFace& face = m_mesh.m_faces[f];
        // next runs on across faces, so the check relies on draw() handling the faces in the order
        // of m_faces.
        for (size_t t = 0; t < triangles[f]; ++t, ++next) {
            const SFeedbackPrimitive& primitive = primitives[next];
            EXPECT_EQ(primitive.kind, SFeedbackPrimitive::Polygon);
            ASSERT_EQ(primitive.vertices.size(), 3u);
            for (const SFeedbackVertex& vertex : primitive.vertices) {
                EXPECT_EQ(std::vector<float>(vertex.colour, vertex.colour + 4),
                          (std::vector<float>{1.0f, 1.0f, 0.0f, 1.0f}));
                // A triangle may start at a corner of GL's choosing, so a vertex only has to match
                // one of its face's corners. For x = -0.9 the window position is 32 * 0.1 = 3.2;
                // the tolerance absorbs float rounding.
                bool ofThisFace = false;
                for (int index : face.vertIndices) {
                    const SVertex& p = m_mesh.m_vertices[static_cast<size_t>(index)];
                    ofThisFace |= std::abs(vertex.position[0] - 32.0f * (p.x + 1.0f)) < 1e-3f &&
                                  std::abs(vertex.position[1] - 32.0f * (p.y + 1.0f)) < 1e-3f;
                }
                EXPECT_TRUE(ofThisFace) << "face " << f << " at " << vertex.position[0] << "," << vertex.position[1];
            }
        }
    }
    EXPECT_EQ(currentFloats(GL_CURRENT_COLOR, 4), (std::vector<float>{1.0f, 1.0f, 0.0f, 1.0f}));
}

TEST_F(MeshDraw, ManyFacesGiveOnePolygonEach) {
    for (int i = 0; i < 500; ++i) {
        // The last x is -0.9 + 0.0036 * 499 = 0.8964, and its second corner lies at 0.8994, still
        // inside the clip volume. No triangle is clipped, which could change what feedback
        // reports.
        const float x = -0.9f + 0.0036f * static_cast<float>(i);
        m_mesh.addVertex(v3(x, -0.5f, 0.0f));
        m_mesh.addVertex(v3(x + 0.003f, -0.5f, 0.0f));
        m_mesh.addVertex(v3(x, 0.5f, 0.0f));
        // With the placeholder at 0, triangle i owns vertices 3i + 1 to 3i + 3: 1, 2, 3 for the
        // first and 1498, 1499, 1500 for the last.
        m_mesh.m_faces.push_back(makeFace({{3 * i + 1, -1, -1}, {3 * i + 2, -1, -1}, {3 * i + 3, -1, -1}}));
    }
    const auto primitives = recordFeedback([this] { m_mesh.draw(); });
    EXPECT_EQ(primitives.size(), 500u);
}

// With lighting on and no light, the lit colour is the scene ambient times the
// material ambient: the faces must see the mesh's material, so it is set
// before them. With colour tracking on, the per-face yellow must win over the
// material, so the colour comes after it.
TEST_F(MeshDraw, MaterialIsSetBeforeTheFacesAndYellowAfterTheMaterial) {
    addSquare(0.0f);
    // The components differ from each other and between the three colours, so a mixed-up channel
    // or property gives a wrong number.
    const float ambient[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const float diffuse[4] = {0.1f, 0.3f, 0.5f, 0.75f};
    const float specular[4] = {0.9f, 0.7f, 0.5f, 1.0f};
    std::copy(ambient, ambient + 4, m_mesh.m_material.ambient);
    std::copy(diffuse, diffuse + 4, m_mesh.m_material.diffuse);
    std::copy(specular, specular + 4, m_mesh.m_material.specular);
    m_mesh.m_material.shininess = 77.0f;

    // Stale values are put in GL first. If the faces were sent before the mesh's material, the lit
    // red would come out as 0.9 instead of 0.2.
    const float stale[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, stale);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, stale);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 5.0f);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // White scene ambient times the material ambient leaves 0.2, 0.4, 0.6 unchanged, and with no
    // light enabled nothing else is added.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
    glEnable(GL_LIGHTING);

    auto primitives = recordFeedback([this] { m_mesh.draw(); });
    ASSERT_EQ(primitives.size(), 2u);
    for (const SFeedbackPrimitive& primitive : primitives) {
        for (const SFeedbackVertex& vertex : primitive.vertices) {
            EXPECT_NEAR(vertex.colour[0], 0.2f, 1e-3f);
            EXPECT_NEAR(vertex.colour[1], 0.4f, 1e-3f);
            EXPECT_NEAR(vertex.colour[2], 0.6f, 1e-3f);
            EXPECT_NEAR(vertex.colour[3], 0.75f, 1e-3f) << "alpha is the diffuse alpha";
        }
    }
    // Both sides are read, because a material set for the front only would still pass the lighting
    // check above.
    for (GLenum face : {GL_FRONT, GL_BACK}) {
        EXPECT_EQ(materialOf(face, GL_AMBIENT, 4), std::vector<float>(ambient, ambient + 4));
        EXPECT_EQ(materialOf(face, GL_DIFFUSE, 4), std::vector<float>(diffuse, diffuse + 4));
        EXPECT_EQ(materialOf(face, GL_SPECULAR, 4), std::vector<float>(specular, specular + 4));
        EXPECT_EQ(materialOf(face, GL_SHININESS, 1), std::vector<float>{77.0f});
    }

    // The tracked property is chosen before tracking is enabled, because enabling it at once
    // copies the current colour into whichever property is selected. With white scene ambient, the
    // yellow face colour then comes out as 1, 1, 0.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT);
    glEnable(GL_COLOR_MATERIAL);
    primitives = recordFeedback([this] { m_mesh.draw(); });
    ASSERT_EQ(primitives.size(), 2u);
    for (const SFeedbackPrimitive& primitive : primitives) {
        for (const SFeedbackVertex& vertex : primitive.vertices) {
            EXPECT_NEAR(vertex.colour[0], 1.0f, 1e-3f);
            EXPECT_NEAR(vertex.colour[1], 1.0f, 1e-3f);
            EXPECT_NEAR(vertex.colour[2], 0.0f, 1e-3f);
        }
    }
}

TEST_F(MeshDraw, MeshWithoutFacesSetsTextureAndMaterialAndDrawsNothing) {
    const boost::shared_ptr<CTexture> texture = uploaded(transparentFile());
    m_mesh.setTexture(texture);
    m_mesh.m_material.shininess = 12.0f;
    // Uploading may leave the texture bound, so the binding is reset; the name found after draw()
    // is then known to be set by draw().
    glBindTexture(GL_TEXTURE_2D, 0);
    // A transparent texture makes draw() switch the depth test off. It has to be on again
    // afterwards even though there is no face to draw.
    glEnable(GL_DEPTH_TEST);
    glColor3f(0.0f, 0.0f, 1.0f);

    const auto primitives = recordFeedback([this] { m_mesh.draw(); });
    EXPECT_TRUE(primitives.empty());
    EXPECT_EQ(boundTexture(), static_cast<GLint>(texture->m_textureID));
    EXPECT_EQ(materialOf(GL_FRONT, GL_SHININESS, 1), std::vector<float>{12.0f});
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(currentFloats(GL_CURRENT_COLOR, 4), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f})) << "no face, no yellow";
}

// Exporters write exponents beyond GL's [0, 128]; GL would reject them and keep
// the previous exponent, so drawing clamps instead.
TEST_F(MeshDraw, ShininessOutsideTheRangeOfGlIsClampedNotDropped) {
    // The cases cover both sides of the range, its upper end, a value inside it and NaN. NaN
    // compares false with every number, so the clamp has to be written in a way that still turns
    // it into 0.
    const struct {
        float written;
        float expected;
    } cases[] = {{250.0f, 128.0f}, {1000.0f, 128.0f}, {128.0f, 128.0f}, {-3.0f, 0.0f}, {NAN, 0.0f}, {96.0f, 96.0f}};
    for (const auto& c : cases) {
        // Resetting to 5 in each round makes a rejected value visible: the query would return 5
        // and not the result of the case before.
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 5.0f);
        m_mesh.m_material.shininess = c.written;
        m_mesh.draw();
        // glGetError also clears the error it returns, so an error found here belongs to this
        // round.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.written;
        EXPECT_EQ(materialOf(GL_FRONT, GL_SHININESS, 1), std::vector<float>{c.expected}) << c.written;
    }
}

// --- Texture coordinates only with a texture ------------------------------------

struct STexCoordCase {
    const char* name;
    bool texture;
    // When false, the mesh's array holds just its placeholder entry.
    bool texCoords;
    // Whether draw() is expected to send coordinates; it needs both the texture and real
    // coordinates.
    bool sent;
};

void PrintTo(const STexCoordCase& c, std::ostream* os) { *os << c.name; }

// MeshDraw is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class MeshDrawTexCoords : public MeshDraw, public testing::WithParamInterface<STexCoordCase> {};

TEST_P(MeshDrawTexCoords, AreSentOnlyWithATextureAndCoordinates) {
    const STexCoordCase& c = GetParam();
    addSquare(0.0f);
    if (c.texCoords) {
        // The last entry lies outside 0 to 1 on purpose: coordinates must reach GL unclamped, or
        // repeating textures would break.
        const float coords[][3] = {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}, {1.5f, -2.0f, 3.0f}};
        for (int i = 0; i < 4; ++i) {
            m_mesh.m_texCoords.push_back(v3(coords[i][0], coords[i][1], coords[i][2]));
            // The indices run backwards, so corner 0 uses entry 4 and corner 3 uses entry 1. Code
            // that used the position index for the coordinate would be caught.
            m_mesh.m_faces[0].texIndices[static_cast<size_t>(i)] = 4 - i;
        }
    }
    if (c.texture) m_mesh.setTexture(uploaded(opaqueFile()));
    // GL attaches the current coordinate to a vertex that sends none, so these values in the
    // feedback mean that draw() sent nothing.
    glTexCoord4f(0.125f, 0.25f, 0.375f, 1.0f);

    const auto primitives = recordFeedback([this] { m_mesh.draw(); });
    ASSERT_EQ(primitives.size(), 2u);
    for (const SFeedbackPrimitive& primitive : primitives) {
        for (const SFeedbackVertex& vertex : primitive.vertices) {
            const std::vector<float> coord(vertex.texCoord, vertex.texCoord + 4);
            if (!c.sent) {
                EXPECT_EQ(coord, (std::vector<float>{0.125f, 0.25f, 0.375f, 1.0f}));
                continue;
            }
            // Corner i (at square position i) uses coordinate 4 - i, all three components.
            const int corner = (vertex.position[0] > 32.0f ? 1 : 0) ^ (vertex.position[1] > 32.0f ? 3 : 0);
            // The exclusive or numbers the corners as addSquare() does: bottom left 0, bottom
            // right 1, top right 1 ^ 3 = 2, top left 3. The top right corner therefore expects
            // entry 4 - 2 = 2.
            const SVertex& expected = m_mesh.m_texCoords[static_cast<size_t>(4 - corner)];
            EXPECT_EQ(coord, (std::vector<float>{expected.x, expected.y, expected.z, 1.0f})) << "corner " << corner;
        }
    }
}

// Only the last row sends coordinates. The third row has a texture, but the mesh's array holds
// nothing beyond its placeholder, which must not count as coordinates.
const STexCoordCase kTexCoordCases[] = {
    {"NeitherTextureNorCoordinates", false, false, false},
    {"CoordinatesWithoutTexture", false, true, false},
    {"TextureWithOnlyThePlaceholder", true, false, false},
    {"TextureAndCoordinates", true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, MeshDrawTexCoords, testing::ValuesIn(kTexCoordCases),
                         [](const testing::TestParamInfo<STexCoordCase>& info) { return info.param.name; });

// --- Depth test and texture binding ---------------------------------------------

enum ETexture { NO_TEXTURE, OPAQUE_UPLOADED, TRANSPARENT_UPLOADED, TRANSPARENT_NOT_UPLOADED };

// The scene is a red square over the whole viewport with the mesh behind it, so the mesh shows
// only if it is drawn without the depth test.
struct SDepthCase {
    const char* name;
    ETexture texture;
    bool depthTestBefore;
    bool meshVisible; // in front of the nearer red square
};

void PrintTo(const SDepthCase& c, std::ostream* os) { *os << c.name; }

class MeshDrawDepth : public MeshDraw, public testing::WithParamInterface<SDepthCase> {};

TEST_P(MeshDrawDepth, TransparentTextureDrawsWithoutDepthTestAndRestoresIt) {
    const SDepthCase& c = GetParam();
    // With identity matrices and GL's default depth range, z = 0 lands at depth 0.5 and z = 0.5 at
    // 0.75. The default comparison, GL_LESS, therefore rejects the mesh while the test is on.
    addSquare(0.5f); // behind the red square at z = 0
    if (c.texture == OPAQUE_UPLOADED) m_mesh.setTexture(uploaded(opaqueFile()));
    if (c.texture == TRANSPARENT_UPLOADED) m_mesh.setTexture(uploaded(transparentFile()));
    // Passing a path loads the image but does not upload it, so the texture still has INVALID_ID
    // when draw() binds it.
    if (c.texture == TRANSPARENT_NOT_UPLOADED) m_mesh.setTexture(transparentFile());
    const GLint bindingBefore = 0;
    glBindTexture(GL_TEXTURE_2D, bindingBefore);

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // GL writes depth only while the depth test is enabled, so it must be on for the red square
    // even in the cases that draw the mesh with it off.
    glEnable(GL_DEPTH_TEST);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glEnd();
    // With the test off from the start, the mesh covers the red square whatever its texture; what
    // matters in those cases is that draw() does not switch it on.
    if (!c.depthTestBefore) glDisable(GL_DEPTH_TEST);

    m_mesh.draw();
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), c.depthTestBefore ? GL_TRUE : GL_FALSE);
    // The mesh covers window positions 16 to 48, so (32, 32) is inside it. GL_TEXTURE_2D is not
    // enabled here, so the mesh shows the plain yellow of its faces and not the blue texels.
    EXPECT_EQ(m_gl.pixel(32, 32), c.meshVisible ? rgba(255, 255, 0, 255) : rgba(255, 0, 0, 255));
    EXPECT_EQ(m_gl.pixel(2, 2), rgba(255, 0, 0, 255)) << "outside the mesh";

    // Without a texture, draw() must leave the binding alone. A texture that is not yet uploaded
    // is still bound, by its invalid name, and this must raise no GL error.
    const GLint expectedBinding = c.texture == NO_TEXTURE ? bindingBefore
                                  : c.texture == TRANSPARENT_NOT_UPLOADED
                                      ? static_cast<GLint>(CTexture::INVALID_ID)
                                      : static_cast<GLint>(m_mesh.m_texture->m_textureID);
    EXPECT_EQ(boundTexture(), expectedBinding);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The rows pair each texture state with the depth test on; the last two repeat the transparent and
// the opaque texture with it off, to show that draw() restores the earlier state and does not
// simply enable the test.
const SDepthCase kDepthCases[] = {
    {"UntexturedWithDepthTest", NO_TEXTURE, true, false},
    {"OpaqueTextureKeepsDepthTest", OPAQUE_UPLOADED, true, false},
    {"TransparentTextureSwitchesItOff", TRANSPARENT_UPLOADED, true, true},
    {"TransparentBeforeUploadSwitchesItOffAndBindsInvalidId", TRANSPARENT_NOT_UPLOADED, true, true},
    {"TransparentTextureWithDepthTestOffLeavesItOff", TRANSPARENT_UPLOADED, false, true},
    {"OpaqueTextureWithDepthTestOffLeavesItOff", OPAQUE_UPLOADED, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, MeshDrawDepth, testing::ValuesIn(kDepthCases),
                         [](const testing::TestParamInfo<SDepthCase>& info) { return info.param.name; });

// --- What a textured model looks like ---------------------------------------------

// An image red in its top half and blue in its bottom half, sides given.
std::string halvesImage(const CTempDir& dir, const std::string& name, int width, int height, bool withAlpha) {
    // Rows are stored from the top of the image down, so y = 0 is its top row. With a height of
    // 10, rows 0 to 4 are red and 5 to 9 blue.
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool top = y < height / 2;
            pixels.insert(pixels.end(),
                          {static_cast<unsigned char>(top ? 255 : 0), 0, static_cast<unsigned char>(top ? 0 : 255)});
            // Full alpha in each pixel keeps the image opaque although the file has an alpha
            // channel.
            if (withAlpha) pixels.push_back(255);
        }
    }
    const std::string path = dir.file(name);
    if (withAlpha)
        writeRgbaPng(path, width, height, pixels);
    else
        writeRgbPng(path, width, height, pixels);
    return path;
}

// A quad over the whole viewport at depth z whose corners take texture
// coordinates v0 at the bottom and v1 at the top (u from 0 to 1).
void addTexturedQuad(CMesh& mesh, float z, float v0, float v1, float size = 1.0f) {
    // Both arrays start with a placeholder, so on a fresh mesh both bases are 1. They are counted
    // apart because the arrays may differ in length. With size 0.5 the quad covers only window
    // positions 16 to 48.
    const int base = static_cast<int>(mesh.m_vertices.size());
    const int texBase = static_cast<int>(mesh.m_texCoords.size());
    mesh.addVertex(v3(-size, -size, z));
    mesh.addVertex(v3(size, -size, z));
    mesh.addVertex(v3(size, size, z));
    mesh.addVertex(v3(-size, size, z));
    mesh.m_texCoords.push_back(v3(0.0f, v0, 0.0f));
    mesh.m_texCoords.push_back(v3(1.0f, v0, 0.0f));
    mesh.m_texCoords.push_back(v3(1.0f, v1, 0.0f));
    mesh.m_texCoords.push_back(v3(0.0f, v1, 0.0f));
    mesh.m_faces.push_back(makeFace(
        {{base, texBase, -1}, {base + 1, texBase + 1, -1}, {base + 2, texBase + 2, -1}, {base + 3, texBase + 3, -1}}));
}

struct SImageSideCase {
    int width;
    int height;
};

void PrintTo(const SImageSideCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class MeshDrawOrientation : public MeshDraw, public testing::WithParamInterface<SImageSideCase> {};

// vt (0, 1) is the image's top-left corner in every OBJ exporter; a quad
// with that coordinate at its top-left shows the image upright. (Drawn upside
// down until the rows were flipped on upload.)
TEST_P(MeshDrawOrientation, ImageTopShowsAtTheTopOfAQuadWithVOneThere) {
    addTexturedQuad(m_mesh, 0.0f, 0.0f, 1.0f);
    // The texture is named through the material, so that the load and upload in animate() are
    // tested together with the drawing.
    m_mesh.m_material.textureFile = halvesImage(m_dir, "halves.png", GetParam().width, GetParam().height, false);
    // animate() has to run before draw(): it loads and uploads the file, and without it the quad
    // would be drawn untextured.
    m_mesh.animate(0.0f);
    glEnable(GL_TEXTURE_2D);
    // The texel has to replace the face's yellow. Under GL's default mode the two are multiplied,
    // and blue (0, 0, 1) times yellow (1, 1, 0) would give black.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glClear(GL_COLOR_BUFFER_BIT);
    m_mesh.draw();
    // A quarter in from the edges: the linear filter blends the rows at
    // v = 0 and v = 1 with each other under the repeat wrap.
    EXPECT_EQ(m_gl.pixel(32, 48), rgba(255, 0, 0, 255)) << "top of the quad";
    // Window row 16 samples v = 16.5 / 64, about 0.26, well inside the lower half; row 48 samples
    // about 0.76 in the upper half.
    EXPECT_EQ(m_gl.pixel(32, 16), rgba(0, 0, 255, 255)) << "bottom of the quad";
}

// 4 by 4 has sides that are powers of two and 6 by 10 does not. Both must come out the same way
// up.
const SImageSideCase kOrientationSides[] = {{4, 4}, {6, 10}};

INSTANTIATE_TEST_SUITE_P(UploadPaths, MeshDrawOrientation, testing::ValuesIn(kOrientationSides),
                         [](const testing::TestParamInfo<SImageSideCase>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// An opaque image saved with and without an alpha channel is the same
// texture: two overlapping quads show the nearer one in both cases. (With the
// alpha channel the depth test used to be switched off, so the farther quad,
// drawn second, painted over the nearer one.)
TEST_F(MeshDraw, OpaqueImageGivesTheSamePictureAsRgbAndAsRgba) {
    // Holds the whole picture of each round, so the two can be compared beyond the two pixels
    // tested in the loop.
    std::vector<std::vector<unsigned char>> pictures;
    for (bool withAlpha : {false, true}) {
        CMesh mesh;
        // Coordinates that sample texel rows of one colour only, even filtered.
        addTexturedQuad(mesh, 0.0f, 0.625f, 0.875f, 0.5f); // nearer, inside the red half
        // Counted in texel rows from the bottom, this quad spans v * 8 = 1 to 3, and the filter
        // reaches half a row further, 0.5 to 3.5, inside the blue rows 0 to 4. The nearer quad
        // spans 5 to 7 and stays within the red rows 4 to 8.
        addTexturedQuad(mesh, 0.5f, 0.125f, 0.375f, 0.8f); // farther and larger, inside the blue half
        mesh.m_material.textureFile = halvesImage(m_dir, withAlpha ? "rgba.png" : "rgb.png", 8, 8, withAlpha);
        mesh.animate(0.0f);
        ASSERT_TRUE(mesh.m_texture);
        // The flag must follow the alpha values and not the mere presence of an alpha channel;
        // otherwise the RGBA round would be drawn without the depth test.
        EXPECT_FALSE(mesh.m_texture->m_transparent) << (withAlpha ? "RGBA" : "RGB");
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        mesh.draw();
        EXPECT_EQ(m_gl.pixel(32, 32), rgba(255, 0, 0, 255)) << "the nearer quad, " << (withAlpha ? "RGBA" : "RGB");
        // The nearer quad starts at window position 16 and the farther one at 32 * (1 - 0.8) =
        // 6.4, so (8, 8) is covered by the farther quad alone.
        EXPECT_EQ(m_gl.pixel(8, 8), rgba(0, 0, 255, 255)) << "the farther quad around it";
        pictures.push_back(m_gl.readPixels());
    }
    // Comparing inside EXPECT_TRUE keeps the pixel arrays out of the failure message.
    EXPECT_TRUE(pictures[0] == pictures[1]) << "RGB and RGBA files give different pictures";
}

// --- Indices outside their arrays -------------------------------------------------

struct SExpectedCorner {
    int vert;      // index into m_vertices of a corner that is drawn
    float normalZ; // the lit colour shows the normal's z
    // The three components the corner should send; zeros stand for the placeholder entry.
    float tex[3];
};

struct SIndexCase {
    const char* name;
    // The face as given to the mesh, with indices that may lie outside the arrays.
    std::vector<SCorner> corners;
    std::vector<SExpectedCorner> drawn; // empty: nothing reaches the screen
};

void PrintTo(const SIndexCase& c, std::ostream* os) { *os << c.name; }

class MeshDrawIndices : public MeshDraw, public testing::WithParamInterface<SIndexCase> {
protected:
    // Positions 1..3 of a triangle, normals whose z is 0.5 and 0.25, one
    // texture coordinate; lit by one light along +z so that a vertex's lit
    // red is its normal's z.
    void build(const std::vector<SCorner>& corners) {
        m_mesh.addVertex(v3(-0.5f, -0.5f, 0.0f));
        m_mesh.addVertex(v3(0.5f, -0.5f, 0.0f));
        m_mesh.addVertex(v3(0.5f, 0.5f, 0.0f));
        // These normals are deliberately not of unit length. GL does not normalize them by
        // default, so the diffuse term is the normal's z itself; rescaled, both would give 1 and
        // could not be told apart.
        m_mesh.m_normals.push_back(v3(0.0f, 0.0f, 0.5f));
        m_mesh.m_normals.push_back(v3(0.0f, 0.0f, 0.25f));
        m_mesh.m_texCoords.push_back(v3(0.5f, 0.25f, 0.75f));
        m_mesh.m_faces.push_back(makeFace(corners));
        // A texture is needed here, because without one draw() sends no coordinates and the
        // texture indices would go untested.
        m_mesh.setTexture(uploaded(opaqueFile()));
        // Black ambient and specular terms leave only the diffuse light. The material's diffuse
        // colour is left at the mesh's default, so the expected reds also depend on its red
        // component being 1.
        const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float alongZ[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        m_mesh.m_material.specular[0] = m_mesh.m_material.specular[1] = m_mesh.m_material.specular[2] = 0.0f;
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
        glLightfv(GL_LIGHT0, GL_AMBIENT, none);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_SPECULAR, none);
        // The fourth component 0 makes this a direction and not a point, so the light falls the
        // same way on all vertices. GL transforms it by the modelview matrix of this moment, which
        // is still the identity.
        glLightfv(GL_LIGHT0, GL_POSITION, alongZ);
        glEnable(GL_LIGHT0);
        glEnable(GL_LIGHTING);
    }

    void expectDrawn(const std::vector<SExpectedCorner>& drawn) {
        const auto primitives = recordFeedback([this] { m_mesh.draw(); });
        if (drawn.empty()) {
            EXPECT_TRUE(primitives.empty());
            return;
        }
        ASSERT_EQ(primitives.size(), 1u);
        const std::vector<SFeedbackVertex>& vertices = primitives[0].vertices;
        ASSERT_EQ(vertices.size(), drawn.size());
        // Feedback may start the triangle at another corner; the cyclic
        // order (the winding) is kept.
        const SVertex& first = m_mesh.m_vertices[static_cast<size_t>(drawn[0].vert)];
        size_t start = 0;
        while (start < vertices.size() && vertices[start].position[0] != 32.0f * (first.x + 1.0f)) ++start;
        // start equals the size if nothing matched; stopping here keeps a missing first corner
        // from being reported as a wrong order.
        ASSERT_LT(start, vertices.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            // Wraps around the triangle: with start 2, the expected corners 0, 1, 2 are compared
            // with vertices 2, 0, 1.
            const SFeedbackVertex& vertex = vertices[(start + i) % vertices.size()];
            const SVertex& p = m_mesh.m_vertices[static_cast<size_t>(drawn[i].vert)];
            EXPECT_FLOAT_EQ(vertex.position[0], 32.0f * (p.x + 1.0f)) << "corner " << i;
            EXPECT_FLOAT_EQ(vertex.position[1], 32.0f * (p.y + 1.0f)) << "corner " << i;
            EXPECT_NEAR(vertex.colour[0], drawn[i].normalZ, 1e-3f) << "normal of corner " << i;
            EXPECT_EQ(std::vector<float>(vertex.texCoord, vertex.texCoord + 3),
                      std::vector<float>(drawn[i].tex, drawn[i].tex + 3))
                << "texture coordinate of corner " << i;
        }
    }
};

TEST_P(MeshDrawIndices, NeverReadOutsideAnArray) {
    build(GetParam().corners);
    expectDrawn(GetParam().drawn);
}

// The expected results of the valid corners {1, 1, 1}, {2, 0, 2} and {3, 1, 1}. Corner 2 uses
// texture entry 0, the placeholder, and therefore expects zeros.
const SExpectedCorner kCorner1 = {1, 0.5f, {0.5f, 0.25f, 0.75f}};
const SExpectedCorner kCorner2 = {2, 0.25f, {0.0f, 0.0f, 0.0f}};
const SExpectedCorner kCorner3 = {3, 0.5f, {0.5f, 0.25f, 0.75f}};

// Counting the placeholders, build() makes 4 positions, 2 texture coordinates and 3 normals, so 4,
// 2 and 3 are the first indices past each end. A bad texture or normal index falls back to the
// placeholder and keeps the corner; a bad position index removes the corner. A face left with
// fewer than three corners draws nothing: of 1, 9, -3, 2 only 1 and 2 remain.
const SIndexCase kIndexCases[] = {
    {"InRange", {{1, 1, 1}, {2, 0, 2}, {3, 1, 1}}, {kCorner1, kCorner2, kCorner3}},
    {"MinusOneMeansThePlaceholder", {{1, -1, -1}, {2, 0, 2}, {3, 1, 1}}, {{1, 0.0f, {0, 0, 0}}, kCorner2, kCorner3}},
    {"PastTheEndMeansThePlaceholder", {{1, 2, 3}, {2, 0, 2}, {3, 1, 1}}, {{1, 0.0f, {0, 0, 0}}, kCorner2, kCorner3}},
    {"ExtremeIndicesMeanThePlaceholder",
     {{1, INT_MAX, INT_MIN}, {2, INT_MIN, INT_MAX}, {3, -7, 1000000}},
     {{1, 0.0f, {0, 0, 0}}, {2, 0.0f, {0, 0, 0}}, {3, 0.0f, {0, 0, 0}}}},
    {"VertexPastTheEndLeavesTheCornerOut",
     {{1, 1, 1}, {2, 0, 2}, {4, 1, 2}, {3, 1, 1}},
     {kCorner1, kCorner2, kCorner3}},
    {"VertexMinusOneLeavesTheCornerOut", {{-1, 1, 2}, {1, 1, 1}, {2, 0, 2}, {3, 1, 1}}, {kCorner1, kCorner2, kCorner3}},
    {"ExtremeVertexIndicesLeaveCornersOut",
     {{INT_MIN, 1, 1}, {1, 1, 1}, {INT_MAX, 0, 0}, {2, 0, 2}, {3, 1, 1}, {-2, 1, 1}},
     {kCorner1, kCorner2, kCorner3}},
    {"VertexIndexZeroIsThePlaceholderPosition",
     {{0, 1, 1}, {2, 0, 2}, {3, 1, 1}},
     {{0, 0.5f, {0.5f, 0.25f, 0.75f}}, kCorner2, kCorner3}},
    {"TwoCornersLeftDrawNothing", {{1, 1, 1}, {9, 1, 1}, {-3, 1, 1}, {2, 0, 2}}, {}},
    {"AllCornersOutsideDrawNothing", {{5, 1, 1}, {6, 1, 1}, {7, 1, 1}}, {}},
    {"NoCornersDrawNothing", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MeshDrawIndices, testing::ValuesIn(kIndexCases),
                         [](const testing::TestParamInfo<SIndexCase>& info) { return info.param.name; });

// The arrays and index lists are public: a host may break what the reader
// guarantees. Drawing still reads nothing outside them.
TEST_F(MeshDraw, ArraysAndListsChangedByHandAreReadSafely) {
    m_mesh.addVertex(v3(-0.5f, -0.5f, 0.0f));
    m_mesh.addVertex(v3(0.5f, -0.5f, 0.0f));
    m_mesh.addVertex(v3(0.5f, 0.5f, 0.0f));
    m_mesh.addVertex(v3(-0.5f, 0.5f, 0.0f));
    m_mesh.m_texCoords.push_back(v3(1.0f, 2.0f, 3.0f));
    m_mesh.setTexture(uploaded(opaqueFile()));
    // The normal index 0 is in range only while the array has its placeholder; clearing m_normals
    // below puts even that index outside.
    SPolygonFace face = makeFace({{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}});
    // The corner lists now have lengths 4, 4 and 3. draw() must stop at the shortest, so a single
    // triangle is expected instead of the quad's two.
    face.normIndices.resize(3); // the fourth corner has no normal index
    m_mesh.m_faces.push_back(face);
    m_mesh.m_normals.clear();

    // An odd current normal shows that draw() sends a zero normal and does not just skip the call,
    // which would leave 9, 9, 9.
    glNormal3f(9.0f, 9.0f, 9.0f);
    const auto primitives = recordFeedback([this] { m_mesh.draw(); });
    ASSERT_EQ(primitives.size(), 1u) << "the corner past the shortest list is left out";
    EXPECT_EQ(primitives[0].vertices.size(), 3u);
    EXPECT_EQ(currentFloats(GL_CURRENT_NORMAL, 3), (std::vector<float>{0.0f, 0.0f, 0.0f}))
        << "an emptied normal array reads as zeros";

    // The face still names positions 1 to 4, but now each of them is outside the array, so no
    // corner is left to draw.
    m_mesh.m_vertices.clear();
    EXPECT_TRUE(recordFeedback([this] { m_mesh.draw(); }).empty());
}

// --- Bounding box ----------------------------------------------------------------

TEST_F(MeshDraw, BoxIsMagentaCornersAndTwelveEdgesAtPointSizeThree) {
    // Two opposite corners whose coordinates all differ in size, so that a swapped axis or a
    // mix-up of minimum and maximum moves a corner visibly.
    m_mesh.addVertex(v3(-1.0f, -2.0f, -3.0f));
    m_mesh.addVertex(v3(4.0f, 5.0f, 6.0f));
    glMatrixMode(GL_PROJECTION);
    // Multiplies onto the identity from SetUp() and gives a volume that holds the whole box.
    // Without it the box would reach past -1 to 1 and be clipped, and feedback would report cut
    // lines.
    glOrtho(-10.0, 10.0, -10.0, 10.0, -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_LIGHTING); // left as the caller has it
    glDisable(GL_LIGHTING);

    const auto primitives = recordFeedback([this] { m_mesh.drawBox(); });

    GLdouble modelview[16];
    GLdouble projection[16];
    GLint viewport[4];
    // The matrices and the viewport are read back so that gluProject() can repeat GL's own
    // transformation of the box corners.
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const SVertex& a = m_mesh.m_min;
    const SVertex& b = m_mesh.m_max;
    // Each argument picks the minimum for 0 and the maximum for 1 on its axis, so corner(1, 0, 1)
    // is (4, -2, 6).
    auto corner = [&](int x, int y, int z) { return v3(x ? b.x : a.x, y ? b.y : a.y, z ? b.z : a.z); };
    const std::vector<SVertex> points = {corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 0), corner(1, 0, 0),
                                         corner(1, 1, 1), corner(1, 1, 0), corner(1, 0, 1), corner(0, 1, 1)};
    // Points and lines are compared by position in these lists, and the lines also by direction.
    // Reordering the calls in drawBox() therefore fails the test even if the picture is the same.
    // Each line joins two corners that differ on one axis only, which gives the 12 edges.
    const std::vector<std::pair<SVertex, SVertex>> lines = {
        {corner(0, 0, 0), corner(0, 0, 1)}, {corner(0, 0, 1), corner(1, 0, 1)}, {corner(1, 0, 1), corner(1, 0, 0)},
        {corner(1, 0, 0), corner(0, 0, 0)}, {corner(1, 1, 1), corner(1, 1, 0)}, {corner(1, 1, 0), corner(0, 1, 0)},
        {corner(0, 1, 0), corner(0, 1, 1)}, {corner(0, 1, 1), corner(1, 1, 1)}, {corner(1, 1, 1), corner(1, 0, 1)},
        {corner(0, 1, 0), corner(0, 0, 0)}, {corner(0, 1, 1), corner(0, 0, 1)}, {corner(1, 1, 0), corner(1, 0, 0)}};

    // Checks a vertex against its projected corner, depth included, so two corners that coincide
    // on the screen are still told apart. The colour is magenta with full alpha.
    auto expectAt = [&](const SFeedbackVertex& vertex, const SVertex& p, const std::string& what) {
        GLdouble x = 0, y = 0, z = 0;
        gluProject(p.x, p.y, p.z, modelview, projection, viewport, &x, &y, &z);
        EXPECT_NEAR(vertex.position[0], x, 1e-3) << what;
        EXPECT_NEAR(vertex.position[1], y, 1e-3) << what;
        EXPECT_NEAR(vertex.position[2], z, 1e-3) << what;
        EXPECT_EQ(std::vector<float>(vertex.colour, vertex.colour + 4), (std::vector<float>{1.0f, 0.0f, 1.0f, 1.0f}))
            << what;
    };
    // 8 corner points and 12 edges make 20 primitives, the points first.
    ASSERT_EQ(primitives.size(), points.size() + lines.size());
    for (size_t i = 0; i < points.size(); ++i) {
        ASSERT_EQ(primitives[i].kind, SFeedbackPrimitive::Point);
        expectAt(primitives[i].vertices[0], points[i], "point " + std::to_string(i));
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const SFeedbackPrimitive& line = primitives[points.size() + i];
        ASSERT_EQ(line.kind, SFeedbackPrimitive::Line);
        expectAt(line.vertices[0], lines[i].first, "line " + std::to_string(i) + " start");
        expectAt(line.vertices[1], lines[i].second, "line " + std::to_string(i) + " end");
    }
    // The point size and the colour stay set after drawBox(); unlike the depth test in draw(),
    // they are not restored.
    EXPECT_EQ(currentFloats(GL_POINT_SIZE, 1), std::vector<float>{3.0f});
    EXPECT_EQ(currentFloats(GL_CURRENT_COLOR, 4), (std::vector<float>{1.0f, 0.0f, 1.0f, 1.0f}));
}

// --- The texture slot through animate and setTexture ---------------------------

TEST_F(MeshDraw, AnimateWithoutTextureFileDoesNothing) {
    glBindTexture(GL_TEXTURE_2D, 0);
    // Repeated calls must also leave the slot empty and neither throw nor bind anything.
    for (int i = 0; i < 3; ++i) m_mesh.animate(0.1f);
    EXPECT_FALSE(m_mesh.m_texture);
    EXPECT_EQ(boundTexture(), 0);
}

TEST_F(MeshDraw, FirstAnimateLoadsAndUploadsTheMaterialsTextureLaterOnesDoNothing) {
    m_mesh.m_material.textureFile = transparentFile();
    glBindTexture(GL_TEXTURE_2D, 0);
    m_mesh.animate(0.0f);
    ASSERT_TRUE(m_mesh.m_texture);
    const boost::shared_ptr<CTexture> texture = m_mesh.m_texture;
    // Uploading gives up the decoded image, so an uploaded texture has no m_pImage but a valid
    // name. One that is only loaded has the image and INVALID_ID.
    EXPECT_FALSE(texture->m_pImage) << "uploaded";
    EXPECT_NE(texture->m_textureID, CTexture::INVALID_ID);
    EXPECT_TRUE(texture->m_transparent);
    EXPECT_EQ(boundTexture(), static_cast<GLint>(texture->m_textureID));

    // With 0 bound again, a second upload or bind by the next animate() would show in the binding.
    glBindTexture(GL_TEXTURE_2D, 0);
    m_mesh.animate(0.0f);
    EXPECT_EQ(m_mesh.m_texture, texture);
    EXPECT_EQ(boundTexture(), 0) << "a second animate binds nothing";
}

TEST_F(MeshDraw, TextureSlotFollowsSetTextureAndAnimate) {
    m_mesh.m_material.textureFile = opaqueFile();
    const std::string other = transparentFile();

    // The path form loads at once and leaves the upload to the next animate(). It wins over the
    // material's file, which is used only while the slot is empty.
    m_mesh.setTexture(other); // None -> Loaded
    ASSERT_TRUE(m_mesh.m_texture);
    EXPECT_TRUE(m_mesh.m_texture->m_pImage);
    EXPECT_EQ(m_mesh.m_texture->m_textureID, CTexture::INVALID_ID);
    EXPECT_TRUE(m_mesh.m_texture->m_transparent) << "from the given path, not the material's";

    m_mesh.animate(0.0f); // Loaded -> Uploaded
    EXPECT_FALSE(m_mesh.m_texture->m_pImage);
    // Remembered so that the last step can show that the texture keeps its GL name when it comes
    // back.
    const unsigned int name = m_mesh.m_texture->m_textureID;
    EXPECT_NE(name, CTexture::INVALID_ID);

    const boost::shared_ptr<CTexture> kept = m_mesh.m_texture;
    // The typed empty pointer selects the overload that takes a texture and not the one that takes
    // a path.
    m_mesh.setTexture(boost::shared_ptr<CTexture>()); // -> None
    EXPECT_FALSE(m_mesh.m_texture);
    EXPECT_EQ(kept.use_count(), 1) << "the mesh gave up its share";

    m_mesh.animate(0.0f); // None -> the material's file, uploaded at once
    ASSERT_TRUE(m_mesh.m_texture);
    // kept still holds the old texture, so its address cannot be reused and a different pointer
    // really means a new object.
    EXPECT_NE(m_mesh.m_texture, kept);
    EXPECT_FALSE(m_mesh.m_texture->m_pImage);
    EXPECT_FALSE(m_mesh.m_texture->m_transparent);

    m_mesh.setTexture(kept); // -> the given texture's state, shared
    EXPECT_EQ(m_mesh.m_texture, kept);
    // One share belongs to kept and one to the mesh, so the given texture is shared and not
    // copied.
    EXPECT_EQ(kept.use_count(), 2);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_mesh.animate(0.0f);
    EXPECT_EQ(kept->m_textureID, name) << "an uploaded texture is not uploaded again";
    EXPECT_EQ(boundTexture(), 0);
}

TEST_F(MeshDraw, MissingTextureFileThrowsOnEveryAnimateAndTheMeshDrawsUntextured) {
    addSquare(0.0f);
    m_mesh.m_texCoords.push_back(v3(0.5f, 0.5f, 0.5f));
    // All four corners get a valid coordinate, so the missing texture is the only reason for
    // draw() to send none.
    for (int i = 0; i < 4; ++i) m_mesh.m_faces[0].texIndices[static_cast<size_t>(i)] = 1;
    m_mesh.m_material.textureFile = m_dir.file("missing.png");
    // The second round shows that a failure is not remembered: the slot stays empty, and the next
    // animate() tries the file again and throws again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(m_mesh.animate(0.0f), CImageLoadException);
        EXPECT_FALSE(m_mesh.m_texture);
    }

    glBindTexture(GL_TEXTURE_2D, 0);
    // These values must still be in the feedback after draw(), which proves that the coordinates
    // of the mesh were not sent.
    glTexCoord4f(0.125f, 0.25f, 0.375f, 1.0f);
    const auto primitives = recordFeedback([this] { m_mesh.draw(); });
    ASSERT_EQ(primitives.size(), 2u);
    for (const SFeedbackPrimitive& primitive : primitives)
        for (const SFeedbackVertex& vertex : primitive.vertices)
            EXPECT_EQ(std::vector<float>(vertex.texCoord, vertex.texCoord + 2), (std::vector<float>{0.125f, 0.25f}));
    EXPECT_EQ(boundTexture(), 0);
}

TEST_F(MeshDraw, SetTextureFromABadFileKeepsTheTextureItHad) {
    m_mesh.setTexture(opaqueFile());
    // This share keeps the old texture alive, so equal pointers at the end mean the very same
    // object.
    const boost::shared_ptr<CTexture> before = m_mesh.m_texture;
    // Three ways to fail follow: a file that is not an image, a file that does not exist and a
    // directory. All must throw the same exception type and leave the slot as it was.
    const std::string garbage = m_dir.write("garbage.png", "not an image");
    EXPECT_THROW(m_mesh.setTexture(garbage), CImageLoadException);
    EXPECT_THROW(m_mesh.setTexture(m_dir.file("missing.png")), CImageLoadException);
    EXPECT_THROW(m_mesh.setTexture(m_dir.path()), CImageLoadException);
    EXPECT_EQ(m_mesh.m_texture, before);
}

} // namespace
