// SPDX-License-Identifier: MIT
// What CMeshRenderer draws of a material beyond its diffuse colour and
// texture, on a real GL context: the GLSL program against the fixed-function
// pipeline, alpha (cut out and blended), and the GL state left behind.
// Models are written to disk and loaded by the reader with their libraries
// and images; pictures are read back pixel by pixel.
#define GL_GLEXT_PROTOTYPES 1
#include "GlTestContext.h"
#include "Logger.h"
#include "Mesh.h"
#include "MeshRenderer.h"
#include "MeshShader.h"
#include "ObjMeshParser.h"
#include "TempDir.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <boost/shared_ptr.hpp>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kSize = 128;

typedef CMeshRenderer::EShading EShading;
const EShading kGlsl = CMeshRenderer::SHADING_AUTO;
const EShading kFixed = CMeshRenderer::SHADING_FIXED_FUNCTION;

std::string shadingName(EShading shading) { return shading == kGlsl ? "Glsl" : "FixedFunction"; }

// The largest difference of any channel of any pixel.
int largestDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

std::vector<unsigned char> texels(int width, int height, const std::vector<unsigned char>& left,
                                  const std::vector<unsigned char>& right) {
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), x < width / 2 ? left.begin() : right.begin(),
                          x < width / 2 ? left.end() : right.end());
    return pixels;
}

// A quad from (x0, y0) to (x1, y1) at depth z (towards the eye: larger z),
// facing +z, texture coordinates 0 to 1 across it, in the material named.
std::string quad(int first, float x0, float y0, float x1, float y1, float z, const std::string& material) {
    auto v = [&](float x, float y) {
        return "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
    };
    const std::string n = std::to_string(first);
    auto corner = [&](int k) {
        const std::string i = std::to_string(first + k);
        return i + "/" + i + "/1";
    };
    (void)n;
    return v(x0, y0) + v(x1, y0) + v(x1, y1) + v(x0, y1) + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl " + material +
           "\nf " + corner(0) + " " + corner(1) + " " + corner(2) + " " + corner(3) + "\n";
}

// A 128 x 128 context, identity matrices except a projection that keeps z
// in view, depth test on (the host's), lighting off unless a test lights.
class MeshMaterialTest : public testing::Test {
protected:
    MeshMaterialTest() : m_gl(kSize, kSize) {}

    void SetUp() override {
        REQUIRE_GL(m_gl);
        CObjMeshParser::m_materialMap.clear();
        CObjMeshParser::m_materialExtrasMap.clear();
        resetHost();
    }
    void TearDown() override {
        CObjMeshParser::m_materialMap.clear();
        CObjMeshParser::m_materialExtrasMap.clear();
    }

    static void resetHost() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1.0, 1.0, -1.0, 1.0, -2.0, 2.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }

    boost::shared_ptr<CMesh> load(const std::string& obj, const std::string& name = "model.obj") {
        boost::shared_ptr<CMesh> mesh(new CMesh);
        CLogger::get().m_enabled = false;
        CObjMeshParser::parse(mesh, m_dir.write(name, obj));
        CLogger::get().m_enabled = true;
        CObjMeshParser::m_materialMap.clear();
        CObjMeshParser::m_materialExtrasMap.clear();
        return mesh;
    }

    // One frame of the mesh through a renderer of that shading, read back.
    std::vector<unsigned char> render(const CMesh& mesh, EShading shading, bool textured = true) {
        CMeshRenderer renderer(mesh, CMeshRenderer::BUFFER_OBJECTS, CMeshRenderer::DEFAULT_CREASE_ANGLE, shading);
        EXPECT_EQ(renderer.getShadingPath() == CMeshRenderer::PATH_GLSL, shading == kGlsl) << renderer.getShadingNote();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (textured) glEnable(GL_TEXTURE_2D);
        renderer.draw();
        glDisable(GL_TEXTURE_2D);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return m_gl.readPixels();
    }

    std::vector<unsigned char> at(const std::vector<unsigned char>& pixels, int x, int y) const {
        const std::size_t i = 4 * (static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x));
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }

    CGlTestContext m_gl;
    CTempDir m_dir;
};

void expectNear(const std::vector<unsigned char>& got, const std::vector<int>& want, int tolerance,
                const std::string& what) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(int(got[c]), want[c], tolerance) << what << ", channel " << c;
}

// --- The program lights as the fixed-function pipeline does ----------------------------

struct SHostCase {
    const char* name;
    void (*setUp)();
    std::string material; // "newmtl m" and what follows
    bool textured;        // GL_TEXTURE_2D on: the program draws only then
};

void PrintTo(const SHostCase& c, std::ostream* os) { *os << c.name; }

void oneLight() {
    const GLfloat ambient[4] = {0.2f, 0.1f, 0.1f, 1.0f};
    const GLfloat diffuse[4] = {0.7f, 0.6f, 0.5f, 1.0f};
    const GLfloat specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const GLfloat position[4] = {0.3f, 0.4f, 1.0f, 0.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
}

void twoLights() {
    oneLight();
    const GLfloat diffuse[4] = {0.0f, 0.3f, 0.6f, 1.0f};
    const GLfloat position[4] = {-0.5f, 0.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT3, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT3, GL_POSITION, position);
    glEnable(GL_LIGHT3);
}

void unlit() {}

void replaceEnvironment() {
    oneLight();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void separateSpecular() {
    oneLight();
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
}

void backFacesTwoSided() {
    oneLight();
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    // The quads are seen from behind.
    glMatrixMode(GL_MODELVIEW);
    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
    const GLfloat position[4] = {0.3f, 0.4f, -1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
}

void restoreLights() {
    for (GLenum light : {GL_LIGHT0, GL_LIGHT3}) glDisable(light);
    glDisable(GL_LIGHTING);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
}

const char kPlainMaterial[] = "newmtl m\nKa 0.5 0.5 0.5\nKd 0.8 0.5 0.3\nKs 0.6 0.6 0.6\nNs 20\n";
const char kTexturedMaterial[] = "newmtl m\nKa 0.5 0.5 0.5\nKd 1 1 1\nKs 0.6 0.6 0.6\nNs 20\nmap_Kd halves.png\n";
// A normal map that bends nothing: the program draws the faces, and its
// picture is the pipeline's without the map.
const char kFlatNormalMap[] = "map_Bump flat.png\n";

class MeshMaterialHost : public MeshMaterialTest, public testing::WithParamInterface<SHostCase> {};

// Flat faces under directional lights light alike per vertex and per pixel,
// so the program's picture is the fixed-function picture, rounding apart:
// lights that are switched off stay off, the light model and the texture
// environment are the host's.
TEST_P(MeshMaterialHost, ProgramDrawsWhatFixedFunctionDraws) {
    const SHostCase& c = GetParam();
    m_dir.write("m.mtl", "# m\n" + c.material + kFlatNormalMap);
    writeRgbPng(m_dir.file("halves.png"), 8, 8, texels(8, 8, {200, 40, 40}, {40, 200, 90}));
    writeRgbPng(m_dir.file("flat.png"), 4, 4, solidPixels(4, 4, {128, 128, 255}));
    const boost::shared_ptr<CMesh> mesh =
        load("mtllib m.mtl\nvn 0 0 1\n" + quad(1, -0.8f, -0.8f, 0.0f, 0.8f, 0.0f, "m") +
             quad(5, 0.1f, -0.5f, 0.9f, 0.5f, 0.2f, "m"));
    c.setUp();
    const std::vector<unsigned char> fixed = render(*mesh, kFixed, c.textured);
    const std::vector<unsigned char> glsl = render(*mesh, kGlsl, c.textured);
    restoreLights();
    // The flat map's texel (128, 128, 255) leans by 1/255: rounding.
    EXPECT_LE(largestDifference(fixed, glsl), 3);
    EXPECT_NE(at(fixed, 40, 64), std::vector<unsigned char>({0, 0, 0, 0})) << "something is drawn";
}

const SHostCase kHostCases[] = {
    {"OneLight", oneLight, kPlainMaterial, true},
    {"TwoLightsOneOfThemFourth", twoLights, kPlainMaterial, true},
    {"Unlit", unlit, kPlainMaterial, true},
    {"TexturedModulate", oneLight, kTexturedMaterial, true},
    {"TexturedButTexturingOff", oneLight, kTexturedMaterial, false},
    {"TexturedReplace", replaceEnvironment, kTexturedMaterial, true},
    {"UnlitTextured", unlit, kTexturedMaterial, true},
    {"SeparateSpecular", separateSpecular, kTexturedMaterial, true},
    {"BackFacesTwoSided", backFacesTwoSided, kPlainMaterial, true},
};

INSTANTIATE_TEST_SUITE_P(Hosts, MeshMaterialHost, testing::ValuesIn(kHostCases),
                         [](const testing::TestParamInfo<SHostCase>& info) { return info.param.name; });

// --- Alpha -----------------------------------------------------------------------------

class MeshMaterialAlpha : public MeshMaterialTest, public testing::WithParamInterface<EShading> {};

// An opaque blue quad behind, and in front of it, listed first, a quad whose
// texture's left half is transparent (alpha 0) and right half red.
const char kAlphaLibrary[] = "# alpha\n"
                             "newmtl front\nKd 1 1 1\nmap_Kd front.png\n"
                             "newmtl back\nKd 0 0 1\n";

std::string frontAndBack() {
    return "mtllib alpha.mtl\nvn 0 0 1\n" + quad(1, -0.8f, -0.8f, 0.8f, 0.8f, 0.5f, "front") +
           quad(5, -0.9f, -0.9f, 0.9f, 0.9f, -0.5f, "back");
}

// Texels of alpha 0 are cut out: the quad behind shows there, exactly as
// without the front quad; the opaque texels are what an opaque texture
// gives. No blending is needed: the depth test keeps working.
TEST_P(MeshMaterialAlpha, TexelsOfAlphaZeroAreCutOut) {
    m_dir.write("alpha.mtl", kAlphaLibrary);
    writeRgbaPng(m_dir.file("front.png"), 16, 16, texels(16, 16, {0, 0, 0, 0}, {255, 0, 0, 255}));
    const boost::shared_ptr<CMesh> mesh = load(frontAndBack());
    CMeshRenderer renderer(*mesh, CMeshRenderer::BUFFER_OBJECTS, CMeshRenderer::DEFAULT_CREASE_ANGLE, GetParam());
    ASSERT_EQ(renderer.getGroups()[0].textureAlpha, CMeshRenderer::ALPHA_CUT_OUT);
    const std::vector<unsigned char> picture = render(*mesh, GetParam());

    // The fixed-function pictures without the feature: the back quad alone,
    // and the front one with an opaque texture.
    const std::vector<unsigned char> backOnly = render(
        *load("mtllib alpha.mtl\nvn 0 0 1\n" + quad(1, -0.9f, -0.9f, 0.9f, 0.9f, -0.5f, "back"), "back.obj"), kFixed);
    writeRgbPng(m_dir.file("front.png"), 16, 16, texels(16, 16, {0, 0, 0}, {255, 0, 0}));
    const std::vector<unsigned char> opaque = render(*load(frontAndBack(), "opaque.obj"), kFixed);
    for (int y = 16; y < 112; y += 8) {
        for (int x = 16; x < 112; x += 8) {
            if (x >= 60 && x <= 68) continue; // the texture's seam, filtered
            const std::vector<unsigned char>& want = x < 64 ? backOnly : opaque;
            EXPECT_EQ(at(picture, x, y), at(want, x, y)) << x << ", " << y;
        }
    }
    EXPECT_EQ(at(picture, 32, 64), std::vector<unsigned char>({0, 0, 255, 255}));
    EXPECT_EQ(at(picture, 96, 64), std::vector<unsigned char>({255, 0, 0, 255}));
}

// Partly transparent texels are blended over what lies behind, even when
// the face comes first in the file; two such quads are blended from the
// farthest to the nearest, whatever their order in the file.
TEST_P(MeshMaterialAlpha, PartialAlphaIsBlendedAfterTheOpaqueFacesBackToFront) {
    m_dir.write("alpha.mtl", std::string(kAlphaLibrary) + "newmtl middle\nKd 1 1 1\nmap_Kd middle.png\n");
    writeRgbaPng(m_dir.file("front.png"), 4, 4, solidPixels(4, 4, {255, 0, 0, 128}));
    writeRgbaPng(m_dir.file("middle.png"), 4, 4, solidPixels(4, 4, {0, 255, 0, 128}));
    const boost::shared_ptr<CMesh> mesh = load(frontAndBack() + quad(9, -0.7f, -0.7f, 0.0f, 0.7f, 0.0f, "middle"));
    CMeshRenderer renderer(*mesh, CMeshRenderer::BUFFER_OBJECTS, CMeshRenderer::DEFAULT_CREASE_ANGLE, GetParam());
    ASSERT_EQ(renderer.getGroups()[0].textureAlpha, CMeshRenderer::ALPHA_BLENDED);
    const std::vector<unsigned char> picture = render(*mesh, GetParam());
    // Red at one half over blue.
    expectNear(at(picture, 96, 64), {128, 0, 127}, 2, "front over back");
    // Red over green over blue: (0.5 red) + 0.5 (0.5 green + 0.5 blue).
    expectNear(at(picture, 40, 64), {128, 64, 63}, 2, "front over middle over back");
    // The fixed-function picture without the feature shows the back quad
    // nowhere in front of the first face listed.
    glDisable(GL_BLEND);
    writeRgbPng(m_dir.file("front.png"), 4, 4, solidPixels(4, 4, {255, 0, 0}));
    const std::vector<unsigned char> opaque = render(*load(frontAndBack(), "opaque.obj"), kFixed);
    EXPECT_EQ(at(opaque, 96, 64), std::vector<unsigned char>({255, 0, 0, 255}));
}

// An RGBA texture whose alpha is 255 everywhere is drawn as any texture.
TEST_P(MeshMaterialAlpha, OpaqueRgbaTextureStaysOpaque) {
    m_dir.write("alpha.mtl", kAlphaLibrary);
    writeRgbaPng(m_dir.file("front.png"), 4, 4, solidPixels(4, 4, {255, 0, 0, 255}));
    const boost::shared_ptr<CMesh> mesh = load(frontAndBack());
    CMeshRenderer renderer(*mesh, CMeshRenderer::BUFFER_OBJECTS, CMeshRenderer::DEFAULT_CREASE_ANGLE, GetParam());
    EXPECT_EQ(renderer.getGroups()[0].alphaWhen(true), CMeshRenderer::ALPHA_OPAQUE);
    const std::vector<unsigned char> picture = render(*mesh, GetParam());
    writeRgbPng(m_dir.file("front.png"), 4, 4, solidPixels(4, 4, {255, 0, 0}));
    EXPECT_EQ(largestDifference(picture, render(*load(frontAndBack(), "rgb.obj"), kFixed)), 0);
}

INSTANTIATE_TEST_SUITE_P(Shading, MeshMaterialAlpha, testing::Values(kGlsl, kFixed),
                         [](const testing::TestParamInfo<EShading>& info) { return shadingName(info.param); });

// --- Each statement against the picture without it ------------------------------------

struct SFeatureCase {
    const char* name;
    std::string feature; // the front material's statements that make the feature
    bool lit;            // one white light along +z, no ambient
    // Red, green and blue expected at x = 24, 56, 72 and 104 on row 64
    // (the front quad spans x 13 to 115), with the feature and without it.
    std::vector<std::vector<int>> with;
    std::vector<std::vector<int>> without;
};

void PrintTo(const SFeatureCase& c, std::ostream* os) { *os << c.name; }

class MeshMaterialFeature : public MeshMaterialTest, public testing::WithParamInterface<SFeatureCase> {};

// The front quad (red, Ks 0) before a blue quad behind, drawn with the
// feature and, through the fixed-function pipeline, without it: the pixels
// show what the statement adds.
TEST_P(MeshMaterialFeature, StatementChangesThePictureAsItSays) {
    const SFeatureCase& c = GetParam();
    // Images: left half / right half.
    writeRgbPng(m_dir.file("mask.png"), 16, 16, texels(16, 16, {0, 0, 0}, {255, 255, 255}));
    writeRgbPng(m_dir.file("halves.png"), 16, 16, texels(16, 16, {255, 0, 0}, {0, 255, 0}));
    writeRgbPng(m_dir.file("tilted.png"), 16, 16, texels(16, 16, {128, 128, 255}, {218, 128, 218}));
    writeRgbPng(m_dir.file("flat.png"), 4, 4, solidPixels(4, 4, {128, 128, 255}));
    writeRgbPng(m_dir.file("white.png"), 4, 4, solidPixels(4, 4, {255, 255, 255}));
    std::vector<unsigned char> ramp; // grey, rising by 17 a texel to the right
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ramp.insert(ramp.end(), 3, static_cast<unsigned char>(17 * x));
    writeRgbPng(m_dir.file("ramp.png"), 16, 16, ramp);
    auto picture = [&](const std::string& statements, EShading shading) {
        m_dir.write("alpha.mtl", "# alpha\nnewmtl front\nKa 0 0 0\nKd 1 0 0\nKs 0 0 0\n" + statements +
                                     "\nnewmtl back\nKa 0 0 0\nKd 0 0 1\nKs 0 0 0\n");
        const boost::shared_ptr<CMesh> mesh = load(frontAndBack(), shading == kGlsl ? "with.obj" : "without.obj");
        if (c.lit) {
            const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            const GLfloat alongZ[4] = {0.0f, 0.0f, 1.0f, 0.0f};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
            glLightfv(GL_LIGHT0, GL_AMBIENT, none);
            glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
            glLightfv(GL_LIGHT0, GL_SPECULAR, white);
            glLightfv(GL_LIGHT0, GL_POSITION, alongZ);
            glEnable(GL_LIGHT0);
            glEnable(GL_LIGHTING);
        }
        std::vector<unsigned char> pixels = render(*mesh, shading);
        restoreLights();
        return pixels;
    };
    const std::vector<unsigned char> with = picture(c.feature, kGlsl);
    const std::vector<unsigned char> without = picture("", kFixed);
    const int xs[4] = {24, 56, 72, 104};
    for (int i = 0; i < 4; ++i) {
        expectNear(at(with, xs[i], 64), c.with[i], 3, "with, x " + std::to_string(xs[i]));
        expectNear(at(without, xs[i], 64), c.without[i], 3, "without, x " + std::to_string(xs[i]));
    }
}

const std::vector<std::vector<int>> kRed = {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}};

const SFeatureCase kFeatureCases[] = {
    // map_d: black texels are transparent, the quad behind shows.
    {"AlphaMap", "map_d mask.png", false, {{0, 0, 255}, {0, 0, 255}, {255, 0, 0}, {255, 0, 0}}, kRed},
    {"Dissolve", "d 0.5", false, {{128, 0, 127}, {128, 0, 127}, {128, 0, 127}, {128, 0, 127}}, kRed},
    {"Transparency", "Tr 0.25", false, {{191, 0, 64}, {191, 0, 64}, {191, 0, 64}, {191, 0, 64}}, kRed},
    // Ke adds to the lit colour: Kd 1 0 0 lit full is red already, so the
    // emission shows in green.
    {"Emission", "Ke 0 0.5 0", true, {{255, 128, 0}, {255, 128, 0}, {255, 128, 0}, {255, 128, 0}}, kRed},
    {"EmissionMap", "map_Ke halves.png", true, {{255, 0, 0}, {255, 0, 0}, {255, 255, 0}, {255, 255, 0}}, kRed},
    // The right half of the normal map leans 45 degrees away from the light.
    {"NormalMapDarkensTheTiltedHalf",
     "map_Bump tilted.png",
     true,
     {{255, 0, 0}, {255, 0, 0}, {181, 0, 0}, {181, 0, 0}},
     kRed},
    // A grey image where a normal map belongs is heights: the ramp leans
    // every normal by atan(0.267) away from the light, and -bm 2 twice as far.
    {"GreyNormalMapIsReadAsHeights", "norm ramp.png", true, {{246, 0, 0}, {246, 0, 0}, {246, 0, 0}, {246, 0, 0}}, kRed},
    {"BumpStrength", "bump -bm 2 ramp.png", true, {{225, 0, 0}, {225, 0, 0}, {225, 0, 0}, {225, 0, 0}}, kRed},
    // The specular map lets the white highlight show on the right only.
    {"SpecularMap",
     "Ks 1 1 1\nNs 1\nmap_Ks mask.png\nmap_Bump flat.png",
     true,
     {{255, 0, 0}, {255, 0, 0}, {255, 255, 255}, {255, 255, 255}},
     kRed},
    // -s 2 2: the texture twice across the quad.
    {"ScaleRepeats",
     "Kd 1 1 1\nmap_Kd -s 2 2 halves.png",
     false,
     {{255, 0, 0}, {0, 255, 0}, {255, 0, 0}, {0, 255, 0}},
     kRed},
    {"OffsetShifts",
     "Kd 1 1 1\nmap_Kd -o 0.5 0 halves.png",
     false,
     {{0, 255, 0}, {0, 255, 0}, {255, 0, 0}, {255, 0, 0}},
     kRed},
};

INSTANTIATE_TEST_SUITE_P(Features, MeshMaterialFeature, testing::ValuesIn(kFeatureCases),
                         [](const testing::TestParamInfo<SFeatureCase>& info) { return info.param.name; });

// Texture coordinates without area give no direction to bend along: the
// normal map leaves the face's own normal, never a NaN (a black picture).
TEST_F(MeshMaterialTest, NormalMapOnCoordinatesWithoutAreaKeepsTheNormal) {
    m_dir.write("m.mtl", "# m\nnewmtl m\nKa 0 0 0\nKd 1 0 0\nKs 0 0 0\nmap_Bump tilted.png\n");
    writeRgbPng(m_dir.file("tilted.png"), 4, 4, solidPixels(4, 4, {218, 128, 218}));
    const boost::shared_ptr<CMesh> mesh =
        load("mtllib m.mtl\nv -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\nvt 0.3 0.3\nvn 0 0 1\n"
             "usemtl m\nf 1/1/1 2/1/1 3/1/1 4/1/1\n");
    const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat alongZ[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_POSITION, alongZ);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    const std::vector<unsigned char> picture = render(*mesh, kGlsl);
    restoreLights();
    EXPECT_EQ(at(picture, 64, 64), std::vector<unsigned char>({255, 0, 0, 255}));
}

// A map that cannot be loaded is reported once, and the material is drawn
// without it.
TEST_F(MeshMaterialTest, MapThatCannotBeLoadedIsReportedOnceAndLeftOut) {
    m_dir.write("alpha.mtl", "# alpha\nnewmtl front\nKd 1 0 0\nmap_Bump missing.png\nmap_Ks missing.png\n"
                             "newmtl back\nKd 0 0 1\nmap_Bump missing.png\n");
    const boost::shared_ptr<CMesh> mesh = load(frontAndBack());
    CLogger::get().m_enabled = false;
    CMeshRenderer renderer(*mesh);
    CLogger::get().m_enabled = true;
    ASSERT_EQ(renderer.getTextureFailures().size(), 2u) << "once as a normal map, once as a specular map";
    EXPECT_EQ(renderer.getGroups()[0].normalMapID, 0u);
    CLogger::get().m_enabled = false;
    const std::vector<unsigned char> picture = render(*mesh, kGlsl);
    CLogger::get().m_enabled = true;
    EXPECT_EQ(at(picture, 64, 64), std::vector<unsigned char>({255, 0, 0, 255}));
}

// Materials that draw alike share a group; any statement the renderer draws
// (here the dissolve, a normal map, a texture's scale) keeps them apart.
TEST_F(MeshMaterialTest, StatementsBeyondTheRecordArePartOfTheDrawingState) {
    m_dir.write("m.mtl", "# m\nnewmtl a\nKd 1 0 0\nnewmtl same\nKd 1 0 0\nnewmtl glass\nKd 1 0 0\nd 0.5\n"
                         "newmtl bumpy\nKd 1 0 0\nmap_Bump flat.png\nnewmtl scaled\nKd 1 1 1\nmap_Kd -s 2 2 t.png\n"
                         "newmtl unscaled\nKd 1 1 1\nmap_Kd t.png\n");
    writeRgbPng(m_dir.file("flat.png"), 4, 4, solidPixels(4, 4, {128, 128, 255}));
    writeRgbPng(m_dir.file("t.png"), 4, 4, solidPixels(4, 4, {0, 255, 0}));
    std::string obj = "mtllib m.mtl\nvn 0 0 1\n";
    const char* names[] = {"a", "same", "glass", "bumpy", "scaled", "unscaled"};
    for (int i = 0; i < 6; ++i) obj += quad(1 + 4 * i, -0.9f + 0.3f * i, -0.5f, -0.7f + 0.3f * i, 0.5f, 0.0f, names[i]);
    const boost::shared_ptr<CMesh> mesh = load(obj);
    CMeshRenderer renderer(*mesh);
    ASSERT_EQ(renderer.getGroups().size(), 5u) << "a and same draw alike";
    EXPECT_EQ(renderer.getGroups()[0].indexCount, 12u);
    EXPECT_FLOAT_EQ(renderer.getGroups()[1].opacity, 0.5f);
    EXPECT_NE(renderer.getGroups()[2].normalMapID, 0u);
    EXPECT_FLOAT_EQ(renderer.getGroups()[3].diffuseTransform.scale[0], 2.0f);
    EXPECT_EQ(renderer.getGroups()[3].textureID, renderer.getGroups()[4].textureID) << "one texture for both";
}

// --- The host's state ------------------------------------------------------------------

struct SStateCase {
    const char* name;
    bool blend;
    bool alphaTest;
    bool depthMask;
    GLenum activeUnit;
    bool textureMatrix;
};

void PrintTo(const SStateCase& c, std::ostream* os) { *os << c.name; }

class MeshMaterialState : public MeshMaterialTest,
                          public testing::WithParamInterface<std::tuple<SStateCase, EShading>> {};

// Whatever the host had switched and set, the renderer leaves it so after
// drawing cut-out, blended and opaque groups: the alpha test, blending and
// their functions, the depth mask, the current program, the active texture
// unit and every unit's binding, the texture matrix and the matrix mode.
TEST_P(MeshMaterialState, HostStateIsAsItWas) {
    const SStateCase& c = std::get<0>(GetParam());
    m_dir.write("alpha.mtl", std::string(kAlphaLibrary) + "newmtl middle\nKd 1 1 1\nd 0.5\nmap_Kd middle.png\n");
    writeRgbaPng(m_dir.file("front.png"), 16, 16, texels(16, 16, {0, 0, 0, 0}, {255, 0, 0, 255}));
    writeRgbaPng(m_dir.file("middle.png"), 4, 4, solidPixels(4, 4, {0, 255, 0, 128}));
    const boost::shared_ptr<CMesh> mesh = load(frontAndBack() + quad(9, -0.7f, -0.7f, 0.0f, 0.7f, 0.0f, "middle"));
    CMeshRenderer renderer(*mesh, CMeshRenderer::BUFFER_OBJECTS, CMeshRenderer::DEFAULT_CREASE_ANGLE,
                           std::get<1>(GetParam()));

    GLuint hostTextures[4];
    glGenTextures(4, hostTextures);
    for (int unit = 0; unit < 4; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, hostTextures[unit]);
    }
    glActiveTexture(c.activeUnit);
    if (c.blend)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    if (c.alphaTest)
        glEnable(GL_ALPHA_TEST);
    else
        glDisable(GL_ALPHA_TEST);
    glAlphaFunc(GL_LESS, 0.25f);
    glDepthMask(c.depthMask ? GL_TRUE : GL_FALSE);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    if (c.textureMatrix) glScalef(2.0f, 3.0f, 1.0f);
    GLfloat textureMatrix[16];
    glGetFloatv(GL_TEXTURE_MATRIX, textureMatrix);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    renderer.draw();
    glDisable(GL_TEXTURE_2D);

    EXPECT_EQ(glIsEnabled(GL_BLEND), c.blend ? GL_TRUE : GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), c.alphaTest ? GL_TRUE : GL_FALSE);
    GLint value = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_ONE);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &value);
    EXPECT_EQ(value, GL_ONE);
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &value);
    EXPECT_EQ(value, GL_LESS);
    GLfloat reference = 0.0f;
    glGetFloatv(GL_ALPHA_TEST_REF, &reference);
    EXPECT_FLOAT_EQ(reference, 0.25f);
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, c.depthMask ? GL_TRUE : GL_FALSE);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, static_cast<GLint>(c.activeUnit));
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_MODELVIEW);
    glMatrixMode(GL_TEXTURE);
    GLfloat after[16];
    glGetFloatv(GL_TEXTURE_MATRIX, after);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(after[i], textureMatrix[i]) << i;
    for (int unit = 0; unit < 4; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        EXPECT_EQ(value, static_cast<GLint>(hostTextures[unit])) << "unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(4, hostTextures);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_TRUE);
    glBlendFunc(GL_ONE, GL_ZERO);
    glAlphaFunc(GL_ALWAYS, 0.0f);
}

const SStateCase kStateCases[] = {
    {"AllOff", false, false, true, GL_TEXTURE0, false},
    {"BlendAndAlphaTestOnDepthMaskOff", true, true, false, GL_TEXTURE0, false},
    {"OtherActiveUnitAndTextureMatrix", false, true, true, GL_TEXTURE2, true},
};

INSTANTIATE_TEST_SUITE_P(States, MeshMaterialState,
                         testing::Combine(testing::ValuesIn(kStateCases), testing::Values(kGlsl, kFixed)),
                         [](const testing::TestParamInfo<std::tuple<SStateCase, EShading>>& info) {
                             return std::string(std::get<0>(info.param).name) + shadingName(std::get<1>(info.param));
                         });

// --- The program's fallback ------------------------------------------------------------

// A program that does not compile is refused with the driver's reason and
// leaves nothing current, and the renderer asked for fixed function says so.
TEST_F(MeshMaterialTest, ProgramThatDoesNotCompileIsRefusedWithItsReason) {
    ASSERT_TRUE(CMeshShader::offered()) << "llvmpipe runs GLSL 1.20";
    CMeshShader shader;
    std::string error;
    EXPECT_FALSE(shader.create("#version 120\nvoid main() { gl_Position = undefinedThing; }\n",
                               "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n", error));
    EXPECT_FALSE(shader.valid());
    EXPECT_NE(error.find("the vertex shader does not compile"), std::string::npos) << error;
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(shader.create(error)) << error;
    shader.destroy();

    const boost::shared_ptr<CMesh> mesh = load("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    CMeshRenderer fixed(*mesh, CMeshRenderer::BUFFER_OBJECTS, CMeshRenderer::DEFAULT_CREASE_ANGLE, kFixed);
    EXPECT_EQ(fixed.getShadingPath(), CMeshRenderer::PATH_FIXED_FUNCTION);
    EXPECT_EQ(fixed.getShadingNote(), "fixed function as asked");
    CMeshRenderer glsl(*mesh);
    EXPECT_EQ(glsl.getShadingPath(), CMeshRenderer::PATH_GLSL);
    EXPECT_EQ(glsl.getShadingNote(), "");
}

// A context without GLSL 1.20 gets the fixed-function path, which still
// draws. Mesa reads its version override once a process, so the test runs
// itself again with Mesa told to offer GL 1.4, and that run checks.
TEST(MeshMaterialContext, ContextWithoutGlslDrawsThroughFixedFunction) {
    const char* override = std::getenv("MESA_GL_VERSION_OVERRIDE");
    if (override == nullptr) {
        char self[4096] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        const std::string command = std::string("MESA_GL_VERSION_OVERRIDE=1.4 '") + self +
                                    "' --gtest_filter=MeshMaterialContext.ContextWithoutGlslDrawsThroughFixedFunction"
                                    " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return;
    }
    std::unique_ptr<CGlTestContext> gl(new CGlTestContext(kSize, kSize));
    REQUIRE_GL(*gl);
    ASSERT_FALSE(CMeshShader::offered()) << glGetString(GL_VERSION);
    CTempDir dir;
    boost::shared_ptr<CMesh> mesh(new CMesh);
    CLogger::get().m_enabled = false;
    CObjMeshParser::parse(mesh, dir.write("m.obj", "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n"));
    CLogger::get().m_enabled = true;
    CObjMeshParser::m_materialMap.clear();
    CObjMeshParser::m_materialExtrasMap.clear();
    CMeshRenderer renderer(*mesh);
    EXPECT_EQ(renderer.getShadingPath(), CMeshRenderer::PATH_FIXED_FUNCTION);
    EXPECT_EQ(renderer.getShadingNote(), "the context offers no GLSL 1.20");
    glClear(GL_COLOR_BUFFER_BIT);
    renderer.draw();
    EXPECT_EQ(gl->pixel(64, 64), std::vector<unsigned char>({255, 255, 255, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
