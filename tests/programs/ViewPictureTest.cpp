// SPDX-License-Identifier: MIT
// What tessaloom-view's pictures show: its lights, the framing of tall
// pictures, the up axis, the grid under the model and transparent output.
// Every picture is rendered headless by the program and read back.
#include "ModelFixtures.h"
#include "ProgramTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kView = TESSALOOM_VIEW_PROGRAM;

// A box with half extents (hx, hy, hz) centred at the origin, one normal per
// face of the given length (files carry normals of any length).
std::string boxObj(const std::string& header, float hx, float hy, float hz, float normalLength = 1.0f) {
    std::ostringstream obj;
    obj << header;
    for (int i = 0; i < 8; ++i)
        obj << "v " << ((i & 1) ? hx : -hx) << " " << ((i & 2) ? hy : -hy) << " " << ((i & 4) ? hz : -hz) << "\n";
    const float n = normalLength;
    obj << "vn 0 0 " << -n << "\nvn 0 0 " << n << "\nvn " << -n << " 0 0\nvn " << n << " 0 0\nvn 0 " << n << " 0\nvn 0 "
        << -n << " 0\n";
    // Corners counter-clockwise seen from outside, by the bit pattern above.
    const int faces[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 5, 7, 3}, {2, 4, 8, 6}, {3, 7, 8, 4}, {1, 2, 6, 5}};
    for (int f = 0; f < 6; ++f) {
        obj << "f";
        for (int k = 0; k < 4; ++k) obj << " " << faces[f][k] << "//" << (f + 1);
        obj << "\n";
    }
    return obj.str();
}

std::string material(const std::string& name, float r, float g, float b, const std::string& extra = "") {
    std::ostringstream mtl;
    mtl << "# test material\nnewmtl " << name << "\nKa 0 0 0\nKd " << r << " " << g << " " << b << "\n"
        << (extra.empty() ? "Ks 0.2 0.2 0.2\nNs 20\n" : extra);
    return mtl.str();
}

bool isBackground(const unsigned char* p) { return p[0] < 4 && p[1] < 4 && p[2] < 4; }

struct SBounds {
    int left = 1 << 30;
    int right = -1;
    int top = 1 << 30;
    int bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The rectangle of pixels that are not the black background.
SBounds modelBounds(const SPngImage& image) {
    SBounds bounds;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (isBackground(image.pixel(x, y))) continue;
            bounds.left = std::min(bounds.left, x);
            bounds.right = std::max(bounds.right, x);
            bounds.top = std::min(bounds.top, y);
            bounds.bottom = std::max(bounds.bottom, y);
        }
    }
    return bounds;
}

// A box-shaped model is framed on its projected bounds: centred, with the
// same margin left and right and top and bottom (within two pixels, what the
// edges' antialiasing and rounding leave), and filling 84 % of the picture
// along the tighter direction.
void expectFramed(const SBounds& bounds, int width, int height) {
    const int left = bounds.left;
    const int right = width - 1 - bounds.right;
    const int top = bounds.top;
    const int bottom = height - 1 - bounds.bottom;
    EXPECT_NEAR(left, right, 2) << width << "x" << height;
    EXPECT_NEAR(top, bottom, 2) << width << "x" << height;
    const double fill =
        std::max(static_cast<double>(bounds.width()) / width, static_cast<double>(bounds.height()) / height);
    EXPECT_NEAR(0.84, fill, 2.5 / std::min(width, height)) << width << "x" << height;
}

class ViewPictureTest : public testing::Test {
protected:
    // Renders on black, without axes unless asked, and reads the picture back.
    SPngImage render(const std::string& model, std::vector<std::string> extra, int width = 160, int height = 120) {
        const std::string output = m_dir.file("picture-" + std::to_string(m_renders++) + ".png");
        std::vector<std::string> argv = {kView, "--quiet", "--output=" + output,
                                         "--resolution=" + std::to_string(width) + "," + std::to_string(height),
                                         "--background=0,0,0"};
        if (std::find(extra.begin(), extra.end(), "--axes") == extra.end()) argv.push_back("--no-axes");
        for (const std::string& arg : extra)
            if (arg != "--axes") argv.push_back(arg);
        argv.push_back(model);
        const SRunResult run = runProgram(argv);
        EXPECT_EQ(0, run.exitCode) << run.err;
        SPngImage image = readPng(output);
        EXPECT_TRUE(image.valid) << image.error;
        return image;
    }

    std::string box(const std::string& name, float r, float g, float b, const std::string& extra = "",
                    float normalLength = 1.0f) {
        m_dir.write(name + ".mtl", material(name, r, g, b, extra));
        return m_dir.write(name + ".obj",
                           boxObj("mtllib " + name + ".mtl\nusemtl " + name + "\n", 1, 1, 1, normalLength));
    }

    CTempDir m_dir;
    int m_renders = 0;
};

TEST_F(ViewPictureTest, WhiteFaceTowardsTheCameraIsBrightAndTheLibraryLightsStayOnRequest) {
    const std::string white = box("white", 1, 1, 1);
    // Unturned, the camera looks straight at the -Z face.
    const SPngImage neutral = render(white, {"--rotate=0,0,0"});
    ASSERT_TRUE(neutral.valid);
    const unsigned char* centre = neutral.pixel(80, 60);
    for (int c = 0; c < 3; ++c) EXPECT_GE(centre[c], 200) << "channel " << c;

    // The library's own lights shine almost along X: that face stays dim.
    const SPngImage library = render(white, {"--rotate=0,0,0", "--lights=library"});
    ASSERT_TRUE(library.valid);
    EXPECT_LT(library.pixel(80, 60)[0], 80);
}

struct STurn {
    const char* name;
    const char* rotation;
};

void PrintTo(const STurn& turn, std::ostream* out) { *out << turn.name; }

class ViewPictureTurns : public ViewPictureTest, public testing::WithParamInterface<STurn> {};

TEST_P(ViewPictureTurns, GreyModelStaysGreyAndVisible) {
    const SPngImage image = render(box("grey", 0.5f, 0.5f, 0.5f), {"--rotate=" + std::string(GetParam().rotation)});
    ASSERT_TRUE(image.valid);
    int covered = 0;
    int brightest = 0;
    int tinted = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* p = image.pixel(x, y);
            if (isBackground(p)) continue;
            ++covered;
            const int lo = std::min(p[0], std::min(p[1], p[2]));
            const int hi = std::max(p[0], std::max(p[1], p[2]));
            brightest = std::max(brightest, hi);
            if (hi - lo > 3) ++tinted;
        }
    }
    EXPECT_GT(covered, 2000);
    EXPECT_EQ(0, tinted) << "pixels with a tint";
    EXPECT_GT(brightest, 90) << "the model is barely lit";
    // Framed the same from every side.
    const SPngImage big =
        render(box("grey", 0.5f, 0.5f, 0.5f), {"--rotate=" + std::string(GetParam().rotation)}, 256, 256);
    expectFramed(modelBounds(big), 256, 256);
}

const STurn kTurns[] = {
    {"Back", "0,0,0"},         {"Front", "0,180,0"},      {"Right", "0,90,0"},
    {"Left", "0,-90,0"},       {"Top", "-90,180,0"},      {"Bottom", "90,180,0"},
    {"Starting", "-20,210,0"}, {"Oblique", "37,-120,15"}, {"UpsideDown", "180,45,0"},
};

INSTANTIATE_TEST_SUITE_P(Directions, ViewPictureTurns, testing::ValuesIn(kTurns),
                         [](const testing::TestParamInfo<STurn>& info) { return std::string(info.param.name); });

TEST_F(ViewPictureTest, LongNormalsLightLikeUnitOnes) {
    const SPngImage unit = render(box("unit", 0.5f, 0.5f, 0.5f), {});
    const SPngImage longer = render(box("long", 0.5f, 0.5f, 0.5f, "", 4.0f), {});
    ASSERT_TRUE(unit.valid && longer.valid);
    EXPECT_EQ(0, countDifferentPixels(unit, longer, 2, 0, 0, unit.width, unit.height));
}

TEST_F(ViewPictureTest, SpecularWithoutExponentDoesNotWashTheModelOut) {
    const SPngImage matte = render(box("matte", 0.5f, 0.5f, 0.5f, "Ks 0 0 0\nNs 0\n"), {});
    const SPngImage shiny = render(box("flat", 0.5f, 0.5f, 0.5f, "Ks 1 1 1\nNs 0\n"), {});
    ASSERT_TRUE(matte.valid && shiny.valid);
    EXPECT_EQ(0, countDifferentPixels(matte, shiny, 2, 0, 0, matte.width, matte.height));
}

struct SSize {
    const char* name;
    int width;
    int height;
};

void PrintTo(const SSize& size, std::ostream* out) { *out << size.name; }

class ViewPictureSizes : public ViewPictureTest, public testing::WithParamInterface<SSize> {};

TEST_P(ViewPictureSizes, WholeModelFitsInThePicture) {
    const SSize& size = GetParam();
    const SPngImage image = render(box("red", 1, 0, 0), {}, size.width, size.height);
    ASSERT_TRUE(image.valid);
    const SBounds bounds = modelBounds(image);
    EXPECT_GT(bounds.left, 0);
    EXPECT_GT(bounds.top, 0);
    EXPECT_LT(bounds.right, size.width - 1);
    EXPECT_LT(bounds.bottom, size.height - 1);
    EXPECT_GT(bounds.width(), std::min(size.width, size.height) / 3) << "the model is lost in the picture";
    expectFramed(bounds, size.width, size.height);
}

const SSize kSizes[] = {
    {"Square", 200, 200}, {"Wide", 600, 200}, {"Tall", 200, 600}, {"VeryTall", 60, 600}, {"VeryWide", 600, 60},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ViewPictureSizes, testing::ValuesIn(kSizes),
                         [](const testing::TestParamInfo<SSize>& info) { return std::string(info.param.name); });

TEST_F(ViewPictureTest, TallPictureShowsTheModelAsWideAsASquareOne) {
    const std::string red = box("red", 1, 0, 0);
    const SBounds square = modelBounds(render(red, {}, 200, 200));
    const SBounds tall = modelBounds(render(red, {}, 200, 600));
    EXPECT_NEAR(square.width(), tall.width(), 3);
    // A wide picture frames the model by its height.
    const SBounds wide = modelBounds(render(red, {}, 600, 200));
    EXPECT_NEAR(0.84 * 200, wide.height(), 3);
}

TEST_F(ViewPictureTest, UpAxisZStandsAModelUpright) {
    // Twice as tall along Z as it is wide, seen from the front.
    m_dir.write("post.mtl", material("post", 1, 0, 0));
    const std::string post = m_dir.write("post.obj", boxObj("mtllib post.mtl\nusemtl post\n", 1, 1, 2));
    const SBounds lying = modelBounds(render(post, {"--rotate=0,180,0"}, 200, 200));
    const SBounds standing = modelBounds(render(post, {"--rotate=0,180,0", "--up=+Z"}, 200, 200));
    EXPECT_LT(lying.height(), lying.width() * 5 / 4) << "+Y: the end of the post faces the camera";
    EXPECT_GT(standing.height(), standing.width() * 3 / 2) << "+Z: the post stands";
    const SBounds asY = modelBounds(render(post, {"--rotate=0,180,0", "--up=+Y"}, 200, 200));
    EXPECT_EQ(lying.height(), asY.height());
}

// Grid pixels: the grid is drawn unlit in 0.5 grey.
bool isGridGrey(const unsigned char* p) {
    const int lo = std::min(p[0], std::min(p[1], p[2]));
    const int hi = std::max(p[0], std::max(p[1], p[2]));
    return hi - lo <= 6 && lo >= 30 && hi <= 200;
}

TEST_F(ViewPictureTest, GridIsSeenFromAboveUnderTheModel) {
    const SPngImage image = render(box("red", 1, 0, 0), {"--axes"}, 200, 150);
    ASSERT_TRUE(image.valid);
    int firstRow = image.height;
    int lastRow = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!isGridGrey(image.pixel(x, y))) continue;
            firstRow = std::min(firstRow, y);
            lastRow = std::max(lastRow, y);
        }
    }
    // Seen from above, the grid covers a band of rows, not one line.
    EXPECT_GT(lastRow - firstRow, image.height / 3);
    // Down the middle column, the red model is one unbroken run: no grid
    // line crosses it.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        const unsigned char* p = image.pixel(image.width / 2, y);
        if (p[0] > 40 && p[0] > 2 * p[1]) {
            if (top < 0) top = y;
            bottom = y;
        }
    }
    ASSERT_GE(top, 0);
    for (int y = top; y <= bottom; ++y) {
        const unsigned char* p = image.pixel(image.width / 2, y);
        EXPECT_TRUE(p[0] > 40 && p[0] > 2 * p[1]) << "row " << y << " inside the model is not the model";
    }
    // And the grid lies below the model's middle: under it, not through it.
    const SBounds model = modelBounds(render(box("red", 1, 0, 0), {}, 200, 150));
    EXPECT_GT(lastRow, (model.top + model.bottom) / 2);
}

// The largest step in any channel between neighbours of a row, among the
// pixels at most radius from (cx, cy) that are not background.
int largestStep(const SPngImage& image, int cx, int cy, int radius) {
    int largest = 0;
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius + 1; x <= cx + radius; ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
            const unsigned char* a = image.pixel(x - 1, y);
            const unsigned char* b = image.pixel(x, y);
            if (isBackground(a) || isBackground(b)) continue;
            for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int(a[c]) - int(b[c])));
        }
    return largest;
}

// Faces without normals are drawn smooth by default: a sphere of 16 x 32
// faces shows no facets in the middle of its disc, and --crease-angle=0
// gives today's flat facets back. A box keeps its edges: its picture is the
// flat one.
TEST_F(ViewPictureTest, FacesWithoutNormalsAreSmoothUpToTheCreaseAngle) {
    m_dir.write("grey.mtl", material("grey", 0.8f, 0.8f, 0.8f, "Ks 0 0 0\n"));
    const std::string sphere =
        m_dir.write("sphere.obj", "mtllib grey.mtl\nusemtl grey\n" + sphereWithoutNormalsObj(16, 32));
    const SPngImage smooth = render(sphere, {"--rotate=0,0,0"}, 400, 400);
    const SPngImage flat = render(sphere, {"--rotate=0,0,0", "--crease-angle=0"}, 400, 400);
    const SBounds disc = modelBounds(smooth);
    ASSERT_GT(disc.width(), 100);
    const int cx = (disc.left + disc.right) / 2, cy = (disc.top + disc.bottom) / 2, inner = disc.width() * 3 / 10;
    EXPECT_LE(largestStep(smooth, cx, cy, inner), 4) << "smooth: no facets";
    EXPECT_GE(largestStep(flat, cx, cy, inner), 12) << "flat: facets";
    const SPngImage blob = render(sphere, {"--rotate=0,0,0", "--crease-angle=180"}, 400, 400);
    EXPECT_EQ(smooth.rgba, blob.rgba) << "a sphere has no edge sharper than 60 degrees";

    const std::string box = m_dir.write("box.obj", "mtllib grey.mtl\nusemtl grey\n"
                                                   "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\n"
                                                   "v 1 1 1\nv -1 1 1\nf 1 4 3 2\nf 5 6 7 8\nf 1 5 8 4\nf 2 3 7 6\n"
                                                   "f 4 8 7 3\nf 1 2 6 5\n");
    const SPngImage edged = render(box, {}, 320, 240);
    const SPngImage flatBox = render(box, {"--crease-angle=0"}, 320, 240);
    ASSERT_EQ(edged.rgba.size(), flatBox.rgba.size());
    int largest = 0;
    for (size_t i = 0; i < edged.rgba.size(); ++i)
        largest = std::max(largest, std::abs(int(edged.rgba[i]) - int(flatBox.rgba[i])));
    EXPECT_LE(largest, 1) << "the box keeps its edges";
}

TEST_F(ViewPictureTest, NoBackgroundWritesTheModelsCoverageAsAlpha) {
    const std::string red = box("red", 1, 0, 0);
    // A texture whose pixels are half transparent still covers its pixels whole.
    m_dir.write("glass.mtl", colourMtl("glass", 1, 1, 1, "glass.png"));
    ASSERT_TRUE(writeSolidPng(m_dir.file("glass.png"), 8, 8, 0, 0, 255, 128));
    const std::string glass = m_dir.write("glass.obj", cubeObj("mtllib glass.mtl\nusemtl glass\n", true));
    for (const std::string& model : {red, glass}) {
        const SPngImage image = render(model, {"--no-background"});
        ASSERT_TRUE(image.valid);
        EXPECT_EQ(4, image.channels) << model;
        EXPECT_EQ(0, image.pixel(0, 0)[3]) << model;
        EXPECT_EQ(255, image.pixel(80, 60)[3]) << model;
        // Every pixel is either background (alpha 0, as cleared) or
        // covered; an edge pixel may be partly covered.
        int covered = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (image.pixel(x, y)[3] == 255) ++covered;
        EXPECT_GT(covered, image.width * image.height / 10) << model;
    }
    // Texels of alpha 0 are cut out of the picture, and so out of its
    // coverage: a cube whose texture is wholly transparent covers nothing.
    m_dir.write("cut.mtl", colourMtl("cut", 1, 1, 1, "cut.png"));
    ASSERT_TRUE(writeSolidPng(m_dir.file("cut.png"), 8, 8, 255, 0, 0, 0));
    const SPngImage cut =
        render(m_dir.write("cut.obj", cubeObj("mtllib cut.mtl\nusemtl cut\n", true)), {"--no-background"});
    ASSERT_TRUE(cut.valid);
    EXPECT_EQ(0, cut.pixel(80, 60)[3]) << "a cut-out texel covers";
    // The colour is the model's, not darkened by the transparent black around it.
    const SPngImage opaque = render(red, {});
    const SPngImage clear = render(red, {"--no-background"});
    EXPECT_NEAR(opaque.pixel(80, 60)[0], clear.pixel(80, 60)[0], 2);
    // The model alone: the grid and axes, asked for and shown in the opaque
    // picture, are neither in the colour nor in the alpha of a transparent one.
    int gridPixels = 0;
    const SPngImage withGrid = render(red, {"--axes"});
    for (int y = 0; y < withGrid.height; ++y)
        for (int x = 0; x < withGrid.width; ++x)
            if (isGridGrey(withGrid.pixel(x, y))) ++gridPixels;
    EXPECT_GT(gridPixels, 100) << "the opaque picture shows no grid";
    const SPngImage asked = render(red, {"--no-background", "--axes"});
    ASSERT_TRUE(asked.valid);
    EXPECT_TRUE(asked.rgba == clear.rgba) << "--no-background draws the grid or axes";
}

// A normal map is drawn by the GLSL program; --fixed-function leaves it out
// and gives the picture of the same model without it.
TEST_F(ViewPictureTest, FixedFunctionLeavesTheNormalMapOut) {
    m_dir.write("plain.mtl", material("plain", 0.8f, 0.8f, 0.8f, "Ks 0 0 0\n"));
    m_dir.write("bent.mtl", material("bent", 0.8f, 0.8f, 0.8f, "Ks 0 0 0\nmap_Bump bent.png\n"));
    // Every normal leant 45 degrees along the texture's u.
    ASSERT_TRUE(writeSolidPng(m_dir.file("bent.png"), 8, 8, 218, 128, 218));
    const std::string plain = m_dir.write("plain.obj", cubeObj("mtllib plain.mtl\nusemtl plain\n", true));
    const std::string bent = m_dir.write("bent.obj", cubeObj("mtllib bent.mtl\nusemtl bent\n", true));
    const SPngImage without = render(plain, {});
    const SPngImage drawn = render(bent, {});
    const SPngImage fixedFunction = render(bent, {"--fixed-function"});
    ASSERT_TRUE(without.valid && drawn.valid && fixedFunction.valid);
    EXPECT_TRUE(fixedFunction.rgba == without.rgba) << "--fixed-function draws the map";
    int differing = 0;
    for (std::size_t i = 0; i < drawn.rgba.size(); ++i)
        if (std::abs(int(drawn.rgba[i]) - int(without.rgba[i])) > 8) ++differing;
    EXPECT_GT(differing, 1000) << "the normal map changes nothing";
}

// A box whose every face shows the whole of its material's texture.
std::string texturedBoxObj(const std::string& header) {
    std::ostringstream obj;
    obj << header;
    for (int i = 0; i < 8; ++i)
        obj << "v " << ((i & 1) ? 1 : -1) << " " << ((i & 2) ? 1 : -1) << " " << ((i & 4) ? 1 : -1) << "\n";
    obj << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    const int faces[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 5, 7, 3}, {2, 4, 8, 6}, {3, 7, 8, 4}, {1, 2, 6, 5}};
    for (const auto& face : faces) {
        obj << "f";
        for (int k = 0; k < 4; ++k) obj << " " << face[k] << "/" << (k + 1);
        obj << "\n";
    }
    return obj.str();
}

bool isGreen(const unsigned char* p) { return p[1] > 120 && p[0] < p[1] / 2 && p[2] < p[1] / 2; }

// A library naming its texture bare while the image lies in ../textures, in
// another letter case (a common export layout): both programs find it and
// draw it; the view says once where.
TEST_F(ViewPictureTest, TextureBesideTheModelInParentTexturesIsFoundAndDrawn) {
    m_dir.write("textures/.keep", "");
    ASSERT_TRUE(writeSolidPng(m_dir.file("textures/Green.PNG"), 8, 8, 0, 220, 0));
    m_dir.write("model/box.mtl", "# bare texture name\nnewmtl skin\nKa 0 0 0\nKd 1 1 1\nKs 0 0 0\nmap_Kd green.png\n");
    const std::string model = m_dir.write("model/box.obj", texturedBoxObj("mtllib box.mtl\nusemtl skin\n"));
    const std::string output = m_dir.file("found.png");
    const SRunResult run = runProgram({kView, "--output=" + output, "--resolution=160,120", "--background=0,0,0",
                                       "--no-axes", "--rotate=0,0,0", model});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("cannot load the texture"), std::string::npos) << run.err;
    const SPngImage found = readPng(output);
    ASSERT_TRUE(found.valid) << found.error;
    EXPECT_TRUE(isGreen(found.pixel(80, 60))) << int(found.pixel(80, 60)[0]) << "," << int(found.pixel(80, 60)[1]);

    const std::string thumbnail = m_dir.file("thumbnail.png");
    const SRunResult thumbnailer = runProgram({TESSALOOM_THUMBNAILER_PROGRAM, "-s", "64", model, thumbnail});
    ASSERT_EQ(thumbnailer.exitCode, 0) << thumbnailer.err;
    const SPngImage small = readPng(thumbnail);
    ASSERT_TRUE(small.valid) << small.error;
    int green = 0;
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x) green += isGreen(small.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(green, small.width * small.height / 10) << "the thumbnail shows the texture found";

    // Two levels up is beyond the search: the faces stay in their colour, white.
    CTempDir deeper;
    deeper.write("textures/.keep", "");
    ASSERT_TRUE(writeSolidPng(deeper.file("textures/green.png"), 8, 8, 0, 220, 0));
    deeper.write("a/model/box.mtl",
                 "# bare texture name\nnewmtl skin\nKa 0 0 0\nKd 1 1 1\nKs 0 0 0\nmap_Kd green.png\n");
    const std::string far = deeper.write("a/model/box.obj", texturedBoxObj("mtllib box.mtl\nusemtl skin\n"));
    const SPngImage notFound = render(far, {"--rotate=0,0,0"});
    ASSERT_TRUE(notFound.valid);
    EXPECT_FALSE(isGreen(notFound.pixel(80, 60)));
    EXPECT_GE(notFound.pixel(80, 60)[0], 150) << "white, untextured";
}

// A batch reads each model as if it were the first: the second model's
// material of the same name takes nothing of the first one's statements.
TEST_F(ViewPictureTest, BatchModelsDoNotInheritAnEarlierModelsMaterialStatements) {
    m_dir.write("a/box.mtl", material("skin", 1, 1, 1, "Ks 0 0 0\nd 0.1\nTr 0.9\nKe 1 0 0\n"));
    const std::string first = m_dir.write("a/box.obj", boxObj("mtllib box.mtl\nusemtl skin\n", 1, 1, 1));
    m_dir.write("b/box.mtl", material("skin", 1, 1, 1, "Ks 0 0 0\n"));
    const std::string second = m_dir.write("b/other.obj", boxObj("mtllib box.mtl\nusemtl skin\n", 1, 1, 1));
    m_dir.write("out/.keep", "");
    const std::string pattern = m_dir.file("out/{model}.png");
    const SRunResult run = runProgram({kView, "--quiet", "--output=" + pattern, "--resolution=160,120",
                                       "--background=0,0,0", "--no-axes", "--rotate=0,0,0", first, second});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const SPngImage alone = render(second, {"--rotate=0,0,0"});
    const SPngImage inBatch = readPng(m_dir.file("out/other.png"));
    ASSERT_TRUE(inBatch.valid) << inBatch.error << "\n" << run.err;
    EXPECT_TRUE(inBatch.rgba == alone.rgba) << "the second model drawn differently after the first";
}

} // namespace

namespace {

// Two boxes end to end along one axis (0 X, 1 Y, 2 Z): a red one on the
// positive side, a green one on the negative side.
std::string twoColourPost(int axis) {
    std::string obj = "mtllib post.mtl\n";
    int base = 0;
    for (int part = 0; part < 2; ++part) {
        obj += part == 0 ? "usemtl red\n" : "usemtl green\n";
        for (int k = 0; k < 8; ++k) {
            float corner[3] = {(k & 1) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 0.5f : -0.5f};
            const bool high = (axis == 0 ? k & 1 : axis == 1 ? k & 2 : k & 4) != 0;
            corner[axis] = part == 0 ? (high ? 2.0f : 0.0f) : (high ? 0.0f : -2.0f);
            obj += "v " + std::to_string(corner[0]) + " " + std::to_string(corner[1]) + " " +
                   std::to_string(corner[2]) + "\n";
        }
        const int f[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 5, 7, 3}, {2, 4, 8, 6}, {3, 7, 8, 4}, {1, 2, 6, 5}};
        for (const auto& face : f)
            obj += "f " + std::to_string(base + face[0]) + " " + std::to_string(base + face[1]) + " " +
                   std::to_string(base + face[2]) + " " + std::to_string(base + face[3]) + "\n";
        base += 8;
    }
    return obj;
}

// The mean row of the pixels of one colour (red: channel 0, green: 1).
double meanRow(const SPngImage& image, int channel) {
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* p = image.pixel(x, y);
            if (p[channel] > 40 && p[channel] > 2 * p[1 - channel]) {
                sum += y;
                ++count;
            }
        }
    return count > 0 ? sum / count : -1.0;
}

} // namespace

// --up names any of the six axes: the post along it stands upright, the
// named end (red for +, green for -) at the top.
TEST_F(ViewPictureTest, EveryAxisCanBeUp) {
    m_dir.write("post.mtl", material("red", 1, 0, 0) + material("green", 0, 1, 0));
    const char* const names[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        const std::string model = m_dir.write(std::string("post-") + names[axis] + ".obj", twoColourPost(axis));
        for (const char* sign : {"+", "-"}) {
            const std::string up = std::string(sign) + names[axis];
            const SPngImage image = render(model, {"--up=" + up, "--rotate=-10,200,0"}, 200, 200);
            ASSERT_TRUE(image.valid) << up;
            const SBounds bounds = modelBounds(image);
            EXPECT_GT(bounds.height(), bounds.width() * 3 / 2) << up << ": the post does not stand";
            const double red = meanRow(image, 0);
            const double green = meanRow(image, 1);
            ASSERT_GE(red, 0.0) << up;
            ASSERT_GE(green, 0.0) << up;
            if (*sign == '+')
                EXPECT_LT(red, green) << up << ": the + end is not at the top";
            else
                EXPECT_GT(red, green) << up << ": the - end is not at the top";
        }
    }
}

// An orthographic picture keeps parallel edges parallel: a cube turned
// about its vertical axis shows its near and far vertical edges equally
// tall, where perspective shows the near one taller.
TEST_F(ViewPictureTest, OrthographicProjectionKeepsEdgesTheirLength) {
    const std::string red = box("red", 1, 0, 0);
    auto columnHeight = [](const SPngImage& image, int x) {
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < image.height; ++y)
            if (image.pixel(x, y)[0] > 20) {
                if (top < 0) top = y;
                bottom = y;
            }
        return top < 0 ? 0 : bottom - top + 1;
    };
    for (const char* projection : {"perspective", "orthographic"}) {
        const SPngImage image = render(red, {"--projection=" + std::string(projection), "--rotate=0,45,0"}, 300, 300);
        ASSERT_TRUE(image.valid) << projection;
        const SBounds bounds = modelBounds(image);
        const int middle = columnHeight(image, (bounds.left + bounds.right) / 2);
        const int side = columnHeight(image, bounds.left + 2);
        ASSERT_GT(side, 0) << projection;
        const double ratio = static_cast<double>(middle) / side;
        if (std::string(projection) == "orthographic")
            EXPECT_NEAR(1.0, ratio, 0.03) << projection;
        else
            EXPECT_GT(ratio, 1.05) << projection;
    }
}
