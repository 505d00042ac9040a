// SPDX-License-Identifier: MIT
// tessaloom-thumbnailer as file managers run it: size, transparency, failures, the sandbox.
#include "ModelFixtures.h"
#include "ProgramTestSupport.h"
#include "TempDir.h"

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the thumbnailer as a separate process and judges it by its exit code, its error stream, the
// PNG it writes and the files left around it. The fixture prepares a red cube and an output
// directory; each test runs the program through thumbnail or runProgram, then usually decodes the
// picture with readPng and checks pixels or extents. Two tables drive the refusals: input that
// cannot be thumbnailed, and command lines that are wrong. The remaining tests cover size limits,
// up axis, a sandboxed run and the desktop entry that names the program.
const std::string kThumbnailer = TESSALOOM_THUMBNAILER_PROGRAM;
const std::string kLibrary = TESSALOOM_LIBRARY_FILE;
const std::string kLibrarySoname = TESSALOOM_LIBRARY_SONAME_FILE;

// Gives each test its own directory with a red model and its material library under models, and an
// output directory under out.
class ThumbnailerTest : public testing::Test {
protected:
    void SetUp() override {
        m_dir.write("models/red.mtl", colourMtl("red", 1, 0, 0));
        m_model = m_dir.write("models/red.obj", cubeObj("mtllib red.mtl\nusemtl red\n", false));
        // Puts the output directory in place before the program runs; outputFiles leaves this
        // marker out of its list.
        m_dir.write("out/.keep", "");
    }

    // The size is passed on as text, just as a file manager hands it over.
    SRunResult thumbnail(const std::string& input, const std::string& output, const std::string& size = "128",
                         const TEnvironment& environment = TEnvironment()) {
        return runProgram({kThumbnailer, "-s", size, input, output}, environment);
    }

    // What the output directory holds besides the marker file.
    std::vector<std::string> outputFiles() {
        std::vector<std::string> names;
        for (const std::string& name : listDirectory(m_dir.file("out")))
            if (name != ".keep") names.push_back(name);
        // Tests compare this whole list, so a scratch file left beside the thumbnail fails them as
        // much as a missing thumbnail.
        return names;
    }

    CTempDir m_dir;
    std::string m_model;
};

// Checks the form that thumbnails share, whatever the model. The assertion on valid leaves only
// this helper, not the test that called it; it does keep pixel from indexing an empty buffer.
void expectThumbnail(const SPngImage& image, int size) {
    ASSERT_TRUE(image.valid) << image.error;
    EXPECT_EQ(size, image.width);
    EXPECT_EQ(size, image.height);
    EXPECT_EQ(8, image.bitDepth);
    EXPECT_EQ(PNG_COLOR_TYPE_RGBA, image.colourType);
    EXPECT_EQ(PNG_INTERLACE_NONE, image.interlace);
    // Transparent corners, an opaque model in the middle.
    for (const auto& corner : {std::make_pair(0, 0), std::make_pair(size - 1, 0), std::make_pair(0, size - 1),
                               std::make_pair(size - 1, size - 1)})
        EXPECT_EQ(0, image.pixel(corner.first, corner.second)[3]) << corner.first << "," << corner.second;
    // The corners must be fully clear and the centre fully opaque, so neither an empty picture nor
    // a filled background can pass.
    EXPECT_EQ(255, image.pixel(size / 2, size / 2)[3]);
}

TEST_F(ThumbnailerTest, WritesSquareRgbaWithTransparentCorners) {
    const std::string output = m_dir.file("out/thumb.png");
    const SRunResult run = thumbnail(m_model, output, "96");
    ASSERT_EQ(0, run.exitCode) << run.err;
    // A run that succeeds has to be silent as well: a warning would fail here even with exit code
    // 0.
    EXPECT_EQ("", run.err);
    expectThumbnail(readPng(output), 96);
    EXPECT_EQ(std::vector<std::string>{"thumb.png"}, outputFiles());
}

// A cube sits in the middle of the thumbnail at the sizes file managers ask
// for: the same margin left and right, top and bottom, within two pixels
// (it sat 3 pixels from the bottom of 256 with 42 above when framed on its
// bounding sphere), and fills 84 % of the tighter direction.
TEST_F(ThumbnailerTest, ABoxIsCentredWithEqualMargins) {
    for (int size : {128, 256, 512}) {
        const std::string output = m_dir.file("out/centred-" + std::to_string(size) + ".png");
        const SRunResult run = thumbnail(m_model, output, std::to_string(size));
        ASSERT_EQ(0, run.exitCode) << run.err;
        const SPngImage image = readPng(output);
        ASSERT_TRUE(image.valid) << image.error;
        // Start values that any visible pixel replaces. If there is none, right stays -1 and the
        // assertion after the loops stops the test.
        int left = size, right = -1, top = size, bottom = -1;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (image.pixel(x, y)[3] > 127) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << size;
        // left columns are free on the left and size - 1 - right on the right: in 128 pixels, a
        // cube from column 10 to 117 has 10 on both sides.
        EXPECT_NEAR(left, size - 1 - right, 2) << size;
        EXPECT_NEAR(top, size - 1 - bottom, 2) << size;
        const int largest = std::max(right - left + 1, bottom - top + 1);
        // The larger extent counts, as the tighter direction sets the scale. For 128 pixels the
        // target is 107.52, so 106 to 110 pass.
        EXPECT_NEAR(0.84 * size, largest, 2.5) << size;
    }
}

TEST_F(ThumbnailerTest, ShowsTheMaterialWhenItsLibraryIsThere) {
    const std::string output = m_dir.file("out/red.png");
    ASSERT_EQ(0, thumbnail(m_model, output, "64").exitCode);
    const SPngImage image = readPng(output);
    ASSERT_TRUE(image.valid) << image.error;
    const unsigned char* centre = image.pixel(32, 32);
    // A ratio rather than an exact colour, so shading may darken the face: a red of 150 needs
    // green and blue below 50.
    EXPECT_GT(centre[0], 3 * centre[1]);
    EXPECT_GT(centre[0], 3 * centre[2]);
}

// The name ends in .jpg, yet readPng accepts only a file with the PNG signature.
TEST_F(ThumbnailerTest, WritesPngWhateverTheExtension) {
    const std::string output = m_dir.file("out/thumb.jpg");
    ASSERT_EQ(0, thumbnail(m_model, output, "32").exitCode);
    expectThumbnail(readPng(output), 32);
}

// An oversized request is no error: 100000 gives a picture of 2048 by 2048 and exit code 0. The
// run also covers the long form of the size option.
TEST_F(ThumbnailerTest, SizeAboveTheLargestIsServedAtTheLargest) {
    const std::string output = m_dir.file("out/huge.png");
    const SRunResult run = runProgram({kThumbnailer, "--size=100000", m_model, output});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const SPngImage image = readPng(output);
    EXPECT_EQ(2048, image.width);
    EXPECT_EQ(2048, image.height);
}

TEST_F(ThumbnailerTest, MissingMaterialLibraryStillRendersTheGeometry) {
    // Placed in a directory of its own, where neither gone.mtl nor the red.mtl of the fixture can
    // be found.
    const std::string orphan = m_dir.write("lonely/orphan.obj", cubeObj("mtllib gone.mtl\nusemtl red\n", false));
    const std::string output = m_dir.file("out/orphan.png");
    const SRunResult run = thumbnail(orphan, output, "64");
    ASSERT_EQ(0, run.exitCode) << run.err;
    expectThumbnail(readPng(output), 64);
    EXPECT_EQ(std::vector<std::string>{"orphan.png"}, outputFiles()) << "scratch copy left behind";
}

TEST_F(ThumbnailerTest, ModelWithoutNormalsIsLitNotFlatYellow) {
    // Eight corners and six faces, with no vn line and no material.
    const std::string bare = m_dir.write("bare.obj", "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\n"
                                                     "v 1 1 1\nv -1 1 1\nf 1 4 3 2\nf 5 6 7 8\nf 1 5 8 4\nf 2 3 7 6\n"
                                                     "f 4 8 7 3\nf 1 2 6 5\n");
    const std::string output = m_dir.file("out/bare.png");
    ASSERT_EQ(0, thumbnail(bare, output, "64").exitCode);
    const SPngImage image = readPng(output);
    ASSERT_TRUE(image.valid) << image.error;
    const unsigned char* centre = image.pixel(32, 32);
    // Yellow such as 200, 200, 0 fails, since 0 is not above 100; a lit grey with equal channels
    // passes.
    EXPECT_GT(centre[2], centre[0] / 2) << "unlit faces are drawn yellow (no blue)";
}

// --fixed-function reaches the thumbnailer's renderer: a model's normal map
// is drawn without it and left out with it.
TEST_F(ThumbnailerTest, FixedFunctionLeavesTheNormalMapOut) {
    m_dir.write("bent.mtl", "# bent\nnewmtl bent\nKa 0 0 0\nKd 0.8 0.8 0.8\nKs 0 0 0\nmap_Bump bent.png\n");
    // Read as a normal map, 218, 128, 218 stands for about 0.71, 0, 0.71: a normal tilted by some
    // 45 degrees over the whole surface, which shifts the shading visibly. An untilted one would
    // be 128, 128, 255.
    ASSERT_TRUE(writeSolidPng(m_dir.file("bent.png"), 8, 8, 218, 128, 218));
    const std::string bent = m_dir.write("bent.obj", cubeObj("mtllib bent.mtl\nusemtl bent\n", true));
    std::vector<std::vector<unsigned char>> pictures;
    for (bool fixedFunction : {false, true}) {
        const std::string output = m_dir.file(fixedFunction ? "out/fixed.png" : "out/glsl.png");
        std::vector<std::string> args = {kThumbnailer, "-s", "128", bent, output};
        // Goes in right after the program's name, so that it stands in front of the options and
        // files.
        if (fixedFunction) args.insert(args.begin() + 1, "--fixed-function");
        const SRunResult run = runProgram(args);
        ASSERT_EQ(0, run.exitCode) << run.err;
        const SPngImage image = readPng(output);
        ASSERT_TRUE(image.valid) << image.error;
        pictures.push_back(image.rgba);
    }
    // Model, size and program are the same in both runs, so the option alone accounts for a
    // difference.
    EXPECT_NE(pictures[0], pictures[1]);
}

// A sphere without normals is smooth in a thumbnail unless --crease-angle=0
// asks for flat facets.
TEST_F(ThumbnailerTest, ASphereWithoutNormalsIsSmoothUnlessTheCreaseAngleIsZero) {
    const std::string sphere = m_dir.write("sphere.obj", sphereWithoutNormalsObj(12, 24));
    std::vector<std::vector<unsigned char>> pictures;
    // The order matters below: pictures[0] is the smooth sphere and pictures[1] the faceted one.
    for (const char* crease : {"--crease-angle=60", "--crease-angle=0"}) {
        const std::string output = m_dir.file(std::string("out/sphere") + crease + ".png");
        const SRunResult run = runProgram({kThumbnailer, "-s", "256", crease, sphere, output});
        ASSERT_EQ(0, run.exitCode) << run.err;
        const SPngImage image = readPng(output);
        ASSERT_TRUE(image.valid) << image.error;
        // The middle of the row through the centre: the largest step between
        // neighbours.
        int largest = 0;
        // Compares neighbours in columns 96 to 159, the middle quarter of 256, away from the
        // outline where even a smooth sphere darkens quickly.
        for (int x = 97; x < 160; ++x) {
            const unsigned char* a = image.pixel(x - 1, 128);
            const unsigned char* b = image.pixel(x, 128);
            // A pair with a pixel that is not fully opaque would measure the outline and not the
            // shading.
            if (a[3] != 255 || b[3] != 255) continue;
            for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int(a[c]) - int(b[c])));
        }
        // The comparison goes through std::string, so it looks at the text and not at the
        // addresses of the literals.
        if (crease == std::string("--crease-angle=0"))
            EXPECT_GE(largest, 8) << "flat facets";
        else
            EXPECT_LE(largest, 3) << "smooth";
        pictures.push_back(image.rgba);
    }
    EXPECT_NE(pictures[0], pictures[1]);
    // The default is the 60 degrees above.
    const std::string output = m_dir.file("out/sphere-default.png");
    ASSERT_EQ(0, thumbnail(sphere, output, "256").exitCode);
    // Byte for byte the same picture: leaving the option out must equal asking for 60.
    EXPECT_EQ(readPng(output).rgba, pictures[0]);
}

// A file of lines only makes a thumbnail of its lines: exit 0, opaque line
// pixels over a transparent background.
TEST_F(ThumbnailerTest, AFileOfLinesOnlyMakesAThumbnailOfItsLines) {
    // The twelve edges of a cube: a closed loop of four around each end and four lines joining
    // them, with no f line at all.
    const std::string wire = m_dir.write("wire.obj", "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\n"
                                                     "v 1 1 1\nv -1 1 1\nl 1 2 3 4 1\nl 5 6 7 8 5\nl 1 5\nl 2 6\n"
                                                     "l 3 7\nl 4 8\n");
    const std::string output = m_dir.file("out/wire.png");
    const SRunResult run = thumbnail(wire, output, "128");
    ASSERT_EQ(0, run.exitCode) << run.err;
    const SPngImage image = readPng(output);
    ASSERT_TRUE(image.valid) << image.error;
    int opaque = 0, transparent = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const unsigned char alpha = image.pixel(x, y)[3];
            // Each comparison adds 0 or 1. Pixels that are partly transparent count in neither
            // total.
            opaque += alpha == 255;
            transparent += alpha == 0;
        }
    EXPECT_GT(opaque, 200) << "the edges, a pixel wide";
    // More than 12288 of the 16384 pixels must be clear, which filled faces would not leave.
    EXPECT_GT(transparent, 128 * 128 * 3 / 4) << "lines, not faces";
}

// One input or setting that the program must turn down, with the text it must give as the reason.
struct SFailure {
    const char* name;
    const char* content; // written as the input; nullptr: no input file at all
    std::vector<std::string> extraArgs;
    TEnvironment environment;
    const char* message; // part of the one line on the error stream
};

// GoogleTest finds this by the argument's type and prints the case's name in messages instead of
// the raw bytes of the struct.
void PrintTo(const SFailure& failure, std::ostream* out) { *out << failure.name; }

// The fixture already is a testing::Test, so the parameter comes in through WithParamInterface and
// not through TestWithParam.
class ThumbnailerFailure : public ThumbnailerTest, public testing::WithParamInterface<SFailure> {};

TEST_P(ThumbnailerFailure, ExitsNonZeroAndLeavesNoFile) {
    const SFailure& failure = GetParam();
    // A null content leaves the path without a file, while an empty string writes an empty file;
    // the two cases expect different messages. The name stays input.obj because several of the
    // expected messages contain it.
    const std::string input =
        failure.content != nullptr ? m_dir.write("input.obj", failure.content) : m_dir.file("input.obj");
    const std::string output = m_dir.file("out/thumb.png");
    std::vector<std::string> argv = {kThumbnailer, "-s", "64"};
    argv.insert(argv.end(), failure.extraArgs.begin(), failure.extraArgs.end());
    argv.push_back(input);
    argv.push_back(output);
    const SRunResult run = runProgram(argv, failure.environment);
    EXPECT_NE(0, run.exitCode);
    EXPECT_EQ(0u, run.err.find("tessaloom-thumbnailer: ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(failure.message)) << run.err;
    // The first line break must be the last character. On an empty stream both sides would be npos
    // and agree; the check for the program's name at the start rules that out.
    EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << "one line: " << run.err;
    // No output and no partial or temporary file may remain after a failure.
    EXPECT_EQ(std::vector<std::string>(), outputFiles());
}

// One triangle with a normal, 50 bytes in all: more than the cap of 10 used in the tests and less
// than that of 1000.
const char* const kSmallCube = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n";

// The messages are fragments, as the full line also holds the path of the temporary directory. The
// last two cases set the same cap, once by option and once by environment, and expect the same
// words.
const SFailure kFailures[] = {
    {"MissingInput", nullptr, {}, {}, "input.obj: No such file or directory"},
    {"EmptyInput", "", {}, {}, "cannot read the model: empty file"},
    {"NoFaces", "# nothing but a comment\nv 1 2 3\n", {}, {}, "input.obj holds no faces"},
    {"NoPositions", "f 1 2 3\n", {}, {}, "input.obj holds faces but no positions"},
    {"NoFaceOfThreeCorners", "v 0 0 0\nv 1 0 0\nf 1 2\n", {}, {}, "input.obj holds no face with three corners"},
    // A UTF-16 byte-order mark in front of "#" (the content ends at a zero byte).
    {"Utf16", "\xFF\xFE#", {}, {}, "input.obj is UTF-16 text: save it as UTF-8"},
    {"AboveCapByOption", kSmallCube, {"--max-file-size=10"}, {}, " bytes thumbnailed; skipped"},
    {"AboveCapByEnvironment",
     kSmallCube,
     {},
     {{"TESSALOOM_THUMBNAILER_MAX_FILE_SIZE", "10"}},
     " bytes thumbnailed; skipped"},
};

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailerFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<SFailure>& info) { return std::string(info.param.name); });

TEST_F(ThumbnailerTest, SizeCapNamesTheSizes) {
    const std::string input = m_dir.write("input.obj", kSmallCube);
    const SRunResult run = runProgram({kThumbnailer, "-s", "64", "--max-file-size=10", input, m_dir.file("out/t.png")});
    // An input that is turned down gives 1, whereas a wrong command line gives 2.
    EXPECT_EQ(1, run.exitCode);
    // The whole line is compared here, with the real size worked out from the text: 50 bytes
    // against a limit of 10.
    EXPECT_EQ("tessaloom-thumbnailer: " + input + " is " + std::to_string(std::string(kSmallCube).size()) +
                  " bytes, more than the 10 bytes thumbnailed; skipped\n",
              run.err);
}

TEST_F(ThumbnailerTest, OptionCapWinsOverEnvironment) {
    const std::string input = m_dir.write("input.obj", kSmallCube);
    // The 50 bytes lie between the two caps, so the run succeeds only if the option's 1000
    // replaces the environment's 10.
    const SRunResult run =
        runProgram({kThumbnailer, "-s", "16", "--max-file-size=1000", input, m_dir.file("out/t.png")},
                   {{"TESSALOOM_THUMBNAILER_MAX_FILE_SIZE", "10"}});
    EXPECT_EQ(0, run.exitCode) << run.err;
}

// The cube of cubeObj with every corner coordinate multiplied by scale.
std::string scaledCube(float scale) {
    // Works on the text of the model: position lines are rewritten and all others, faces included,
    // are copied as they are.
    std::string text = cubeObj("", false);
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Matches only at the start of the line, and the space keeps vn and vt lines out.
        if (line.rfind("v ", 0) == 0) {
            std::istringstream in(line.substr(2));
            float x = 0, y = 0, z = 0;
            in >> x >> y >> z;
            std::ostringstream v;
            // Nine significant digits are enough to bring any float back unchanged when the text
            // is read.
            v.precision(9);
            v << "v " << x * scale << " " << y * scale << " " << z * scale;
            line = v.str();
        }
        out += line + "\n";
    }
    return out;
}

TEST_F(ThumbnailerTest, AModelNearTheFloatLimitIsFramedAndShownLikeASmallOne) {
    // 3.4e38 is finite; the diagonal of this cube is not.
    const std::string huge = m_dir.write("huge.obj", scaledCube(3.4e38f));
    // Goes through the same function with a factor of 1, so that the two files differ in nothing
    // but their coordinates.
    const std::string unit = m_dir.write("unit.obj", scaledCube(1.0f));
    const SRunResult hugeRun = thumbnail(huge, m_dir.file("out/huge.png"), "64");
    ASSERT_EQ(0, hugeRun.exitCode) << hugeRun.err;
    ASSERT_EQ(0, thumbnail(unit, m_dir.file("out/unit.png"), "64").exitCode);
    const SPngImage hugeImage = readPng(m_dir.file("out/huge.png"));
    // Also covers the alpha, which countDifferentPixels below leaves out. There, up to 20 of the
    // 4096 pixels may differ by more than 8 in a channel.
    expectThumbnail(hugeImage, 64);
    // The same shape, framed the same way: the same picture but for rounding.
    EXPECT_LE(countDifferentPixels(hugeImage, readPng(m_dir.file("out/unit.png")), 8, 0, 0, 64, 64), 20);
}

TEST_F(ThumbnailerTest, TheFileSizeCapCoversMaterialLibrariesAndTextures) {
    // One cap serves both halves of the test: the models stay below it and the file they refer to
    // goes above it.
    const std::string cap = "--max-file-size=1000";
    // A library over the cap is left out: the model shows in the default
    // material, not red.
    m_dir.write("big/red.mtl", colourMtl("red", 1, 0, 0) + "# " + std::string(1000, 'x') + "\n");
    const std::string model = m_dir.write("big/red.obj", cubeObj("mtllib red.mtl\nusemtl red\n", false));
    const SRunResult run = runProgram({kThumbnailer, "-s", "64", cap, model, m_dir.file("out/big.png")});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const SPngImage image = readPng(m_dir.file("out/big.png"));
    ASSERT_TRUE(image.valid) << image.error;
    const unsigned char* centre = image.pixel(32, 32);
    // An opaque centre shows that the cube was drawn, so the colour check that follows is not made
    // on the background.
    EXPECT_EQ(255, centre[3]);
    EXPECT_LT(centre[0], 2 * centre[1]) << "the library over the cap was read";

    // A texture over the cap is reported and left out.
    m_dir.write("tex/wood.mtl", colourMtl("wood", 1, 1, 1, "wood.png"));
    // A proper PNG is written first and then padded with 1000 zero bytes, so its start is still a
    // valid image and its size alone is the reason to leave it out.
    ASSERT_TRUE(writeSolidPng(m_dir.file("tex/wood.png"), 8, 8, 200, 100, 50));
    m_dir.write("tex/wood.png", readFile(m_dir.file("tex/wood.png")) + std::string(1000, '\0'));
    const std::string textured = m_dir.write("tex/wood.obj", cubeObj("mtllib wood.mtl\nusemtl wood\n", true));
    const SRunResult texturedRun = runProgram({kThumbnailer, "-s", "64", cap, textured, m_dir.file("out/wood.png")});
    ASSERT_EQ(0, texturedRun.exitCode) << texturedRun.err;
    // Leaving the texture out is a warning and not a failure: the exit code is 0 and the picture
    // is still written.
    EXPECT_NE(texturedRun.err.find("more than the limit of 1000 bytes"), std::string::npos) << texturedRun.err;
    EXPECT_TRUE(readPng(m_dir.file("out/wood.png")).valid);
}

TEST_F(ThumbnailerTest, WritesNothingButItsOutputNotEvenAShaderCacheInTheHome) {
    // The markers put both directories in place, so that anything the run adds shows up next to
    // them in the lists below.
    m_dir.write("home/.keep", "");
    m_dir.write("cache/.keep", "");
    const SRunResult run = thumbnail(m_model, m_dir.file("out/thumb.png"), "64",
                                     {{"HOME", m_dir.file("home")}, {"XDG_CACHE_HOME", m_dir.file("cache")}});
    ASSERT_EQ(0, run.exitCode) << run.err;
    // The whole list is compared: one more entry, whatever its name, fails the test.
    EXPECT_EQ(std::vector<std::string>{".keep"}, listDirectory(m_dir.file("home")));
    EXPECT_EQ(std::vector<std::string>{".keep"}, listDirectory(m_dir.file("cache")));
    EXPECT_EQ(std::vector<std::string>{"thumb.png"}, outputFiles());
}

TEST_F(ThumbnailerTest, UnwritableOutputDirectoryFailsCleanly) {
    const SRunResult run = thumbnail(m_model, m_dir.file("absent/thumb.png"), "16");
    EXPECT_EQ(1, run.exitCode);
    // The program must not create the missing directory in order to succeed.
    EXPECT_FALSE(fileExists(m_dir.file("absent")));
}

// Arguments the program must refuse, with the complete reason it prints.
struct SBadCommand {
    const char* name;
    std::vector<std::string> args;
    const char* reason;
};

void PrintTo(const SBadCommand& command, std::ostream* out) { *out << command.name; }

// Uses no temporary directory: the files named in the table are placeholders, as the command line
// is refused for its form.
class ThumbnailerBadCommand : public testing::TestWithParam<SBadCommand> {};

TEST_P(ThumbnailerBadCommand, PrintsUsageAndExitsTwo) {
    std::vector<std::string> argv = {kThumbnailer};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const SRunResult run = runProgram(argv);
    EXPECT_EQ(2, run.exitCode);
    // The error stream has to match in full: the reason, the usage line and the hint, with nothing
    // before or after.
    EXPECT_EQ(std::string("tessaloom-thumbnailer: ") + GetParam().reason +
                  "\nUsage: tessaloom-thumbnailer [OPTION]... -s SIZE INPUT OUTPUT\n"
                  "Try 'tessaloom-thumbnailer --help' for more information.\n",
              run.err);
}

// The reasons are whole sentences and not fragments, since the test puts them between the fixed
// start and the usage text. The value at fault is quoted in them as it was typed.
const SBadCommand kBadCommands[] = {
    {"NoSize", {"in.obj", "out.png"}, "no thumbnail size given (-s SIZE)"},
    {"SizeNotANumber",
     {"-s", "big", "in.obj", "out.png"},
     "bad size 'big': expected a whole number of pixels, at least 1"},
    {"SizeZero", {"-s", "0", "in.obj", "out.png"}, "bad size '0': expected a whole number of pixels, at least 1"},
    {"SizeMissingValue", {"-s"}, "option -s needs a value: -s SIZE"},
    {"OnlyInput", {"-s", "64", "in.obj"}, "expected INPUT and OUTPUT"},
    {"ThreeFiles", {"-s", "64", "a", "b", "c"}, "too many arguments: expected INPUT and OUTPUT"},
    {"UnknownOption", {"--colour", "-s", "64", "a", "b"}, "unknown option '--colour'"},
    {"CreaseAngleNaN",
     {"--crease-angle=nan", "-s", "64", "a", "b"},
     "bad crease angle 'nan': expected degrees from 0 (flat) to 180 (smooth everywhere)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailerBadCommand, testing::ValuesIn(kBadCommands),
                         [](const testing::TestParamInfo<SBadCommand>& info) { return std::string(info.param.name); });

// The sandbox of file managers: /usr and friends read-only, the input file
// under another name, a private output directory, a minimal /dev (no GPU
// nodes), a private /proc, no home, no network, a clean environment. The program and its library are bound in
// at their own paths, as an installed copy would be found in /usr.
TEST_F(ThumbnailerTest, RunsInASandboxThatShowsOnlyTheInputFile) {
    // Where the machine itself forbids namespaces (some containers), no
    // sandbox can exist at all; that says nothing about the thumbnailer.
    const SRunResult probe = runProgram({"bwrap", "--unshare-all", "--ro-bind", "/", "/", "true"});
    // Also taken when bwrap is not installed: execChild then exits with 127.
    if (probe.exitCode != 0) GTEST_SKIP() << "bwrap cannot make a sandbox here: " << probe.err;
    // The library and its green texture really exist beside the model, but neither is bound into
    // the sandbox; green in the picture would mean that they had been reached.
    m_dir.write("models/skin.mtl", colourMtl("skin", 1, 1, 1, "skin.png"));
    ASSERT_TRUE(writeSolidPng(m_dir.file("models/skin.png"), 8, 8, 0, 255, 0));
    const std::string input = m_dir.write("models/textured.obj", cubeObj("mtllib skin.mtl\nusemtl skin\n", true));
    // The environment is emptied and only PATH is set again, so no variable of the test run can
    // help the program.
    std::vector<std::string> argv = {"bwrap",    "--unshare-all", "--die-with-parent", "--new-session", "--clearenv",
                                     "--setenv", "PATH",          "/usr/bin:/bin",     "--ro-bind",     "/usr",
                                     "/usr"};
    for (const char* dir : {"/lib", "/lib64", "/lib32", "/libx32", "/bin", "/sbin"}) {
        // Not every system has all of these, and bwrap refuses to bind a source that does not
        // exist.
        if (!fileExists(dir)) continue;
        argv.insert(argv.end(), {"--ro-bind", dir, dir});
    }
    // The private /tmp comes before the program is bound in: a build tree
    // under /tmp must not be hidden by it.
    argv.insert(argv.end(), {"--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"});
    // The library is bound under its soname path, the name the loader looks for. The model appears
    // under another name and without its neighbours, and the output directory is the one bind that
    // allows writing.
    argv.insert(argv.end(), {"--ro-bind",
                             "/etc/ld.so.cache",
                             "/etc/ld.so.cache",
                             "--ro-bind",
                             kThumbnailer,
                             kThumbnailer,
                             "--ro-bind",
                             kLibrary,
                             kLibrarySoname,
                             "--ro-bind",
                             input,
                             "/tmp/file-to-thumbnail.obj",
                             "--bind",
                             m_dir.file("out"),
                             "/tmp/out",
                             "--chdir",
                             "/",
                             kThumbnailer,
                             "-s",
                             "48",
                             "/tmp/file-to-thumbnail.obj",
                             "/tmp/out/thumb.png"});
    const SRunResult run = runProgram(argv);
    ASSERT_EQ(0, run.exitCode) << run.err;
    const SPngImage image = readPng(m_dir.file("out/thumb.png"));
    expectThumbnail(image, 48);
    // The texture was out of reach: the default white material, not green.
    const unsigned char* centre = image.pixel(24, 24);
    // The default material gives green close to red, such as 180 and 180, whereas the green
    // texture would lift green far above red.
    EXPECT_LT(centre[1], centre[0] + 60);
    EXPECT_EQ(std::vector<std::string>{"thumb.png"}, outputFiles());
}

TEST(ThumbnailerEntry, DesktopFileCallsTheProgramWithSizeInputAndOutput) {
    const std::string entry = readFile(std::string(TESSALOOM_SOURCE_DIR) + "/share/thumbnailers/tessaloom.thumbnailer");
    // Its keys, without the comment that tells how to set a default up axis.
    std::istringstream lines(entry);
    std::string keys;
    std::string comments;
    // Sorts each line by its first character. A blank line has no # and goes to the keys, so it
    // would show up in the comparison below.
    for (std::string line; std::getline(lines, line);) (line.compare(0, 1, "#") == 0 ? comments : keys) += line + "\n";
    EXPECT_EQ("[Thumbnailer Entry]\nTryExec=tessaloom-thumbnailer\nExec=tessaloom-thumbnailer -s %s %i %o\n"
              "MimeType=model/obj;\n",
              keys);
    // The advice on the up axis has to stay in the comment, where it does not act as a key.
    EXPECT_NE(std::string::npos, comments.find("TESSALOOM_UP=+Z")) << comments;
}

} // namespace

// The thumbnailer takes --up, and TESSALOOM_UP sets a default a desktop
// keeps for every thumbnail (the option wins): a post along X stands.
TEST_F(ThumbnailerTest, UpAxisByOptionOrEnvironment) {
    // The bits of k choose the signs: 1 for x, 2 for y and 4 for z. For k = 5 the line is v 3 -0.5
    // 0.5, the sixth corner. The result is a bar 6 long and 1 thick along X.
    std::string post = "";
    for (int k = 0; k < 8; ++k)
        post += std::string("v ") + ((k & 1) ? "3" : "-3") + ((k & 2) ? " 0.5" : " -0.5") +
                ((k & 4) ? " 0.5" : " -0.5") + "\n";
    post += "f 1 3 4 2\nf 5 6 8 7\nf 1 5 7 3\nf 2 4 8 6\nf 3 7 8 4\nf 1 2 6 5\n";
    const std::string model = m_dir.write("models/post.obj", post);
    // Renders the post and returns height divided by width of its visible part: above 1 it stands,
    // below 1 it lies. Each call overwrites the same output file.
    auto aspect = [&](const std::vector<std::string>& extra, const TEnvironment& environment) {
        const std::string output = m_dir.file("out/post.png");
        std::vector<std::string> argv = {kThumbnailer, "-s", "128"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(model);
        argv.push_back(output);
        const SRunResult run = runProgram(argv, environment);
        // EXPECT and not ASSERT, because the lambda returns a value and an assertion that returns
        // early needs a void function.
        EXPECT_EQ(0, run.exitCode) << run.err;
        const SPngImage image = readPng(output);
        // If nothing is visible, both extents come out as the same negative number and the ratio
        // is exactly 1, which fails each of the checks below.
        int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (image.pixel(x, y)[3] > 127) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return static_cast<double>(bottom - top + 1) / (right - left + 1);
    };
    EXPECT_LT(aspect({}, {}), 1.0) << "lying by default";
    EXPECT_GT(aspect({"--up=+X"}, {}), 2.0) << "--up=+X";
    // Covers the value as a separate argument, where its leading dash must not make it an option.
    // The post stands on either end, so +X and -X give a similar ratio.
    EXPECT_GT(aspect({"--up", "-X"}, {}), 2.0) << "--up -X";
    EXPECT_GT(aspect({}, {{"TESSALOOM_UP", "+X"}}), 2.0) << "TESSALOOM_UP";
    // The two settings disagree, so a lying post shows which one was used.
    EXPECT_LT(aspect({"--up=+Y"}, {{"TESSALOOM_UP", "+X"}}), 1.0) << "the option wins";
    const SRunResult bad =
        runProgram({kThumbnailer, "-s", "64", model, m_dir.file("out/x.png")}, {{"TESSALOOM_UP", "up"}});
    // A bad value in the environment counts as a wrong command line and gives 2, and the message
    // names the variable so that the user knows where to look.
    EXPECT_EQ(2, bad.exitCode);
    EXPECT_NE(std::string::npos, bad.err.find("bad TESSALOOM_UP 'up'")) << bad.err;
}
