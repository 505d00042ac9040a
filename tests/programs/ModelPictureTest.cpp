// SPDX-License-Identifier: MIT
// What real models look like in both programs: textures upright, opaque RGBA
// files opaque, every face in its own material, concave faces as written,
// faces without normals lit, and a thumbnail's alpha that is the model's
// coverage whatever the texture's alpha. Every picture is rendered by the
// program itself and read back.
#include "ProgramTestSupport.h"
#include "TempDir.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kView = TESSALOOM_VIEW_PROGRAM;
const std::string kThumbnailer = TESSALOOM_THUMBNAILER_PROGRAM;

enum EProgram { VIEW, THUMBNAILER };

const EProgram kPrograms[] = {VIEW, THUMBNAILER};

std::string programName(const testing::TestParamInfo<EProgram>& info) {
    return info.param == VIEW ? "View" : "Thumbnailer";
}

// An image red in its top half and blue in its bottom half.
void writeHalves(const std::string& path) {
    std::vector<unsigned char> rgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            rgb.insert(rgb.end(),
                       {static_cast<unsigned char>(y < 8 ? 255 : 0), 0, static_cast<unsigned char>(y < 8 ? 0 : 255)});
    writeRgbPng(path, 16, 16, rgb);
}

// A quad from (x0, y0) to (x1, y1) at depth z, facing +Z, with vertices from
// first on and texture coordinates 1..4 ((0, 0) at its bottom left, (0, 1) at
// its top left); normal index 1 unless withoutNormal.
std::string quad(int first, float x0, float y0, float x1, float y1, float z, bool withoutNormal = false) {
    std::string obj = "v " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(z) + "\n" + "v " +
                      std::to_string(x1) + " " + std::to_string(y0) + " " + std::to_string(z) + "\n" + "v " +
                      std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(z) + "\n" + "v " +
                      std::to_string(x0) + " " + std::to_string(y1) + " " + std::to_string(z) + "\n";
    obj += "f";
    for (int k = 0; k < 4; ++k) {
        obj += " " + std::to_string(first + k) + "/" + std::to_string(k + 1);
        if (!withoutNormal) obj += "/1";
    }
    return obj + "\n";
}

const char kTexCoordsAndNormal[] = "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n";

class ModelPictureTest : public testing::TestWithParam<EProgram> {
protected:
    // The picture of the model: tessaloom-view at 160 x 120 on black, front
    // on, without grid; the thumbnailer at 64 pixels, its own view.
    SPngImage picture(const std::string& model) {
        const std::string output = m_dir.file("picture-" + std::to_string(m_pictures++) + ".png");
        std::vector<std::string> argv;
        if (GetParam() == VIEW)
            argv = {kView,
                    "--output=" + output,
                    "--resolution=160,120",
                    "--background=0,0,0",
                    "--no-axes",
                    "--rotate=0,180,0",
                    "--quiet",
                    model};
        else
            argv = {kThumbnailer, "-s", "64", model, output};
        const SRunResult run = runProgram(argv);
        EXPECT_EQ(0, run.exitCode) << run.err;
        SPngImage image = readPng(output);
        EXPECT_TRUE(image.valid) << image.error;
        return image;
    }

    // How many pixels of the picture are mostly of that channel (0 red,
    // 1 green, 2 blue) and not transparent.
    static int pixelsOf(const SPngImage& image, int channel) {
        int count = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const unsigned char* p = image.pixel(x, y);
                if (p[3] == 0) continue;
                const int others = std::max(p[(channel + 1) % 3], p[(channel + 2) % 3]);
                if (p[channel] > 40 && p[channel] > 3 * others) ++count;
            }
        }
        return count;
    }

    // The same counted in the rows [top, bottom) of the picture only.
    static int pixelsOfInRows(const SPngImage& image, int channel, int top, int bottom) {
        SPngImage rows = image;
        for (int y = 0; y < image.height; ++y)
            if (y < top || y >= bottom)
                for (int x = 0; x < image.width; ++x) rows.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + 3] = 0;
        return pixelsOf(rows, channel);
    }

    CTempDir m_dir;
    int m_pictures = 0;
};

// vt (0, 1) at the top-left corner of the quad: the image's top row shows at
// the top. (Both programs showed every texture upside down before.)
TEST_P(ModelPictureTest, TextureShowsUprightWithVOneAtTheTop) {
    m_dir.write("halves.mtl", "# halves\nnewmtl halves\nKd 1 1 1\nmap_Kd halves.png\n");
    writeHalves(m_dir.file("halves.png"));
    const SPngImage image = picture(m_dir.write("upright.obj", std::string("mtllib halves.mtl\nusemtl halves\n") +
                                                                   kTexCoordsAndNormal + quad(1, -1, -1, 1, 1, 0)));
    ASSERT_TRUE(image.valid);
    // The thumbnail's view is tilted: judge the upper and lower 40 % of the
    // rows the quad covers.
    int top = image.height, bottom = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.pixel(x, y)[3] != 0 && (image.pixel(x, y)[0] > 8 || image.pixel(x, y)[2] > 8))
                top = std::min(top, y), bottom = std::max(bottom, y);
    ASSERT_GT(bottom, top);
    const int band = (bottom - top + 1) * 2 / 5;
    EXPECT_GT(pixelsOfInRows(image, 0, top, top + band), 50) << "red at the top";
    EXPECT_EQ(pixelsOfInRows(image, 0, bottom + 1 - band, bottom + 1), 0) << "red at the bottom";
    EXPECT_GT(pixelsOfInRows(image, 2, bottom + 1 - band, bottom + 1), 50) << "blue at the bottom";
    EXPECT_EQ(pixelsOfInRows(image, 2, top, top + band), 0) << "blue at the top";
}

// Two overlapping quads in one texture, saved once as RGB and once as RGBA
// with alpha 255 everywhere: the same picture. (The RGBA file switched the
// depth test off, so the farther quad painted over the nearer one.)
TEST_P(ModelPictureTest, OpaqueTextureWithAnAlphaChannelGivesTheSamePictureAsWithout) {
    std::vector<SPngImage> pictures;
    for (const bool withAlpha : {false, true}) {
        const std::string name = withAlpha ? "rgba" : "rgb";
        std::vector<unsigned char> pixels;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                pixels.insert(pixels.end(), {static_cast<unsigned char>(x < 8 ? 250 : 30), 120,
                                             static_cast<unsigned char>(y < 8 ? 40 : 200)});
                if (withAlpha) pixels.push_back(255);
            }
        if (withAlpha)
            writeRgbaPng(m_dir.file(name + ".png"), 16, 16, pixels);
        else
            writeRgbPng(m_dir.file(name + ".png"), 16, 16, pixels);
        m_dir.write(name + ".mtl", "# " + name + "\nnewmtl skin\nKd 1 1 1\nmap_Kd " + name + ".png\n");
        // The nearer quad (z = 0.5, the front faces +Z) comes first in the file.
        pictures.push_back(picture(
            m_dir.write(name + ".obj", "mtllib " + name + ".mtl\nusemtl skin\n" + std::string(kTexCoordsAndNormal) +
                                           quad(1, -0.6f, -0.6f, 0.6f, 0.6f, 0.5f) + quad(5, -1, -1, 1, 1, -0.5f))));
    }
    ASSERT_TRUE(pictures[0].valid && pictures[1].valid);
    EXPECT_EQ(0, countDifferentPixels(pictures[0], pictures[1], 0, 0, 0, pictures[0].width, pictures[0].height));
}

// Two materials on one model: a red one without texture and one whose
// texture is green. Both show. (The whole model used to wear the last one.)
TEST_P(ModelPictureTest, EachMaterialShowsItsOwnColourAndTexture) {
    m_dir.write("two.mtl", "# two\nnewmtl red\nKd 1 0 0\nnewmtl skin\nKd 1 1 1\nmap_Kd green.png\n");
    ASSERT_TRUE(writeSolidPng(m_dir.file("green.png"), 8, 8, 0, 255, 0));
    const SPngImage image =
        picture(m_dir.write("two.obj", std::string("mtllib two.mtl\n") + kTexCoordsAndNormal + "usemtl red\n" +
                                           quad(1, -1, -1, 0, 1, 0) + "usemtl skin\n" + quad(5, 0, -1, 1, 1, 0)));
    ASSERT_TRUE(image.valid);
    const int red = pixelsOf(image, 0);
    const int green = pixelsOf(image, 1);
    EXPECT_GT(red, image.width * image.height / 20) << "the red material";
    EXPECT_GT(green, image.width * image.height / 20) << "the green texture";
    EXPECT_LT(std::abs(red - green), (red + green) / 4) << "halves of one size";
}

// An L-shaped face, written from a corner beside its notch (from which a
// fan, as a GL_POLYGON is drawn, covers half the notch): it covers three
// quarters of what the square around it covers.
TEST_P(ModelPictureTest, ConcaveFaceLeavesItsNotchEmpty) {
    m_dir.write("white.mtl", "# white\nnewmtl white\nKd 1 1 1\n");
    const std::string header = "mtllib white.mtl\nusemtl white\nvn 0 0 1\n";
    const SPngImage l =
        picture(m_dir.write("l.obj", header + "v 1 0 0\nv 0 0 0\nv 0 1 0\nv -1 1 0\nv -1 -1 0\nv 1 -1 0\n"
                                              "f 1//1 2//1 3//1 4//1 5//1 6//1\n"));
    const SPngImage square =
        picture(m_dir.write("square.obj", header + "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1//1 2//1 3//1 4//1\n"));
    ASSERT_TRUE(l.valid && square.valid);
    auto covered = [](const SPngImage& image) {
        int count = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const unsigned char* p = image.pixel(x, y);
                if (p[3] != 0 && !(p[0] < 8 && p[1] < 8 && p[2] < 8)) ++count;
            }
        return count;
    };
    ASSERT_GT(covered(square), 500);
    // The view's perspective makes quarters of the square unequal on screen.
    const double share = static_cast<double>(covered(l)) / covered(square);
    EXPECT_GT(share, 0.68);
    EXPECT_LT(share, 0.82) << "the notch is partly covered";
}

// In a model with normals, a face written without normal indices gets its
// flat normal and is lit like its neighbour. (It used to come out black.)
TEST_P(ModelPictureTest, FaceWithoutNormalIndexIsLit) {
    m_dir.write("white.mtl", "# white\nnewmtl white\nKd 1 1 1\nKs 0 0 0\n");
    const SPngImage image =
        picture(m_dir.write("mixed.obj", std::string("mtllib white.mtl\nusemtl white\n") + kTexCoordsAndNormal +
                                             quad(1, -1, -1, 0, 1, 0) + quad(5, 0, -1, 1, 1, 0, true)));
    ASSERT_TRUE(image.valid);
    // The brightest pixel of each half of the covered columns.
    int left = image.width, right = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.pixel(x, y)[3] != 0 && image.pixel(x, y)[0] > 8)
                left = std::min(left, x), right = std::max(right, x);
    ASSERT_GT(right, left);
    int brightest[2] = {0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = left; x <= right; ++x) {
            const unsigned char* p = image.pixel(x, y);
            if (p[3] == 0) continue;
            int& side = brightest[x < (left + right) / 2 ? 0 : 1];
            side = std::max(side, static_cast<int>(p[0]));
        }
    EXPECT_GT(brightest[0], 100);
    EXPECT_GT(brightest[1], 100);
    EXPECT_LT(std::abs(brightest[0] - brightest[1]), 30) << brightest[0] << " and " << brightest[1];
}

INSTANTIATE_TEST_SUITE_P(Programs, ModelPictureTest, testing::ValuesIn(kPrograms), programName);

// A thumbnail's alpha is the model's coverage: a texture whose pixels are
// half transparent (with no "d" in the library) gives the same alpha as an
// opaque one. (Its alpha used to be copied into the thumbnail.)
TEST(ModelThumbnail, AlphaIsTheModelsCoverageWhateverTheTexturesAlpha) {
    CTempDir dir;
    std::vector<SPngImage> thumbnails;
    for (const int alpha : {255, 128}) {
        const std::string name = "alpha" + std::to_string(alpha);
        ASSERT_TRUE(writeSolidPng(dir.file(name + ".png"), 8, 8, 200, 150, 100, alpha));
        dir.write(name + ".mtl", "# " + name + "\nnewmtl skin\nKd 1 1 1\nmap_Kd " + name + ".png\n");
        const std::string model =
            dir.write(name + ".obj", "mtllib " + name + ".mtl\nusemtl skin\n" + std::string(kTexCoordsAndNormal) +
                                         quad(1, -1, -1, 1, 1, 0.3f) + quad(5, -1, -1, 1, 1, -0.3f));
        const std::string output = dir.file(name + "-thumbnail.png");
        const SRunResult run = runProgram({kThumbnailer, "-s", "64", model, output});
        ASSERT_EQ(0, run.exitCode) << run.err;
        thumbnails.push_back(readPng(output));
        ASSERT_TRUE(thumbnails.back().valid) << thumbnails.back().error;
    }
    int opaque = 0;
    int differing = 0;
    for (std::size_t i = 3; i < thumbnails[0].rgba.size(); i += 4) {
        if (thumbnails[0].rgba[i] == 255) ++opaque;
        if (thumbnails[0].rgba[i] != thumbnails[1].rgba[i]) ++differing;
    }
    EXPECT_GT(opaque, 64 * 64 / 8) << "the model covers a good part of the thumbnail";
    EXPECT_EQ(differing, 0) << "pixels whose alpha follows the texture's";
    EXPECT_EQ(thumbnails[0].pixel(32, 32)[3], 255);
    EXPECT_EQ(thumbnails[1].pixel(32, 32)[3], 255);
}

// The alpha of a thumbnail and of --no-background is the coverage whichever
// way it is had: drawn again into the alpha channel (textured, or partly
// transparent, faces) or left as the frame wrote it (untextured faces of
// alpha 1), the thumbnail's partly covered edges alike.
TEST(ModelThumbnail, AlphaIsTheSameCoverageForPlainTexturedAndTransparentFaces) {
    CTempDir dir;
    ASSERT_TRUE(writeSolidPng(dir.file("white.png"), 8, 8, 255, 255, 255, 255));
    struct SCase {
        const char* name;
        const char* material;
    };
    const SCase cases[] = {
        {"plain", "Kd 1 1 1\n"},
        {"textured", "Kd 1 1 1\nmap_Kd white.png\n"},
        {"transparent", "Kd 1 1 1\nd 0.5\n"},
    };
    for (const bool thumbnail : {true, false}) {
        std::vector<SPngImage> pictures;
        for (const SCase& c : cases) {
            const std::string name = c.name;
            dir.write(name + ".mtl", "newmtl skin\n" + std::string(c.material));
            // Turned, so that its edges cross pixels partly.
            const std::string model =
                dir.write(name + ".obj", "mtllib " + name + ".mtl\nusemtl skin\n" + std::string(kTexCoordsAndNormal) +
                                             quad(1, -1, -1, 1, 1, 0.3f) + quad(5, -1.3f, -0.7f, 0.7f, 1.3f, -0.3f));
            const std::string output = dir.file(name + (thumbnail ? "-thumbnail.png" : "-picture.png"));
            const SRunResult run = thumbnail ? runProgram({kThumbnailer, "-s", "128", model, output})
                                             : runProgram({kView, "--output=" + output, "--resolution=200,150",
                                                           "--no-background", "--rotate=-20,30,10", "--quiet", model});
            ASSERT_EQ(0, run.exitCode) << run.err;
            pictures.push_back(readPng(output));
            ASSERT_TRUE(pictures.back().valid) << pictures.back().error;
        }
        int opaque = 0;
        int partial = 0;
        for (std::size_t i = 3; i < pictures[0].rgba.size(); i += 4) {
            const unsigned char alpha = pictures[0].rgba[i];
            opaque += alpha == 255;
            partial += alpha > 0 && alpha < 255;
        }
        EXPECT_GT(opaque, static_cast<int>(pictures[0].rgba.size() / 4 / 10)) << "thumbnail " << thumbnail;
        // The thumbnail is drawn larger and scaled down: its edges are partly covered.
        if (thumbnail) {
            EXPECT_GT(partial, 10) << "edges partly covered";
        }
        for (std::size_t k = 1; k < pictures.size(); ++k) {
            ASSERT_EQ(pictures[0].rgba.size(), pictures[k].rgba.size());
            int differing = 0;
            for (std::size_t i = 3; i < pictures[0].rgba.size(); i += 4)
                differing += pictures[0].rgba[i] != pictures[k].rgba[i];
            EXPECT_EQ(0, differing) << cases[k].name << " against plain, thumbnail " << thumbnail;
        }
    }
}

} // namespace
