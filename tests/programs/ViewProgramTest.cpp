// SPDX-License-Identifier: MIT
// Headless rendering, options and error reports of tessaloom-view, run as a program.
#include "ModelFixtures.h"
#include "ProgramTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs tessaloom-view, and in places its thumbnailer, as a separate program and judges it from
// outside: by exit status, by the text on the two output streams and by the pixels of the PNG it
// writes. The fixture fills a temporary directory with small models; a test builds a command line,
// directly or through render(), and passes the picture to readPng() and then to helpers that
// reduce it to a coverage, a mean colour or a count. A picture must be checked as valid before its
// pixels are measured. Exit 0 stands for success, 1 for a model or output that failed and 2 for a
// wrong command line. Tables of cases drive the tests of verbosity, output targets, bad options
// and sample models.
const std::string kView = TESSALOOM_VIEW_PROGRAM;
const std::string kExamples = std::string(TESSALOOM_SOURCE_DIR) + "/examples/";

// Every test renders on a black background, so that anything lit differs.
SRunResult render(const std::string& model, const std::string& output, std::vector<std::string> extra = {}) {
    // The defaults come before the extra arguments, so a test can give an option a second time, as
    // the wireframe test does with --resolution. The model goes last, after the options.
    std::vector<std::string> argv = {kView, "--output=" + output, "--resolution=160,120", "--background=0,0,0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(model);
    return runProgram(argv);
}

// Allows for small deviations from pure black: (7,7,7) is still background, while (8,0,0) counts
// as lit because one channel reaches the limit.
bool isBlack(const unsigned char* p) { return p[0] < 8 && p[1] < 8 && p[2] < 8; }

// Share of pixels in the central quarter of the image that are not background.
double centreCoverage(const SPngImage& image) {
    // The window runs from 3/8 to 5/8 of each side, a quarter of the width by a quarter of the
    // height. At 160 x 120 that is x 60 to 99 and y 45 to 74, or 1200 pixels. Multiplying before
    // dividing keeps the integer bounds exact there.
    int covered = 0;
    int total = 0;
    for (int y = image.height * 3 / 8; y < image.height * 5 / 8; ++y) {
        for (int x = image.width * 3 / 8; x < image.width * 5 / 8; ++x) {
            ++total;
            if (!isBlack(image.pixel(x, y))) ++covered;
        }
    }
    // An image one pixel wide gives the empty range 0 to 0, so the total can be zero; the share is
    // then 0 instead of a division by zero.
    return total > 0 ? static_cast<double>(covered) / total : 0.0;
}

// Average colour of the central quarter.
std::vector<double> centreColour(const SPngImage& image) {
    // Takes the same window as centreCoverage(), background pixels included, so a model that
    // leaves part of the centre empty pulls the mean towards black. The window must hold at least
    // one pixel, since the sums are divided by the count.
    std::vector<double> sum(3, 0.0);
    int count = 0;
    for (int y = image.height * 3 / 8; y < image.height * 5 / 8; ++y) {
        for (int x = image.width * 3 / 8; x < image.width * 5 / 8; ++x) {
            for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += image.pixel(x, y)[c];
            ++count;
        }
    }
    for (double& s : sum) s /= count;
    return sum;
}

// Grid-grey pixels (the viewer's grid is drawn unlit at 0.5 grey): neutral
// and neither dark nor bright, which a red model on black never gives.
std::vector<int> greyRows(const SPngImage& image) {
    // Holds one entry per grey pixel, not per row, so a row number repeats as often as it has grey
    // pixels. The size is therefore the number of grey pixels, which is how the tests on axes read
    // it.
    std::vector<int> rows;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* p = image.pixel(x, y);
            const int lo = std::min(p[0], std::min(p[1], p[2]));
            const int hi = std::max(p[0], std::max(p[1], p[2]));
            // The spread limit keeps coloured pixels out and the floor of 30 keeps the black
            // background out. For example (126,128,130) passes with a spread of 4, while
            // (200,20,20) fails with a spread of 180.
            if (hi - lo <= 6 && lo >= 30 && hi <= 200) rows.push_back(y);
        }
    }
    return rows;
}

// Base fixture that the verbosity, output and --info suites also derive from. GoogleTest makes a
// new object for each test, so the directory and the counter start afresh and tests cannot see one
// another's files.
class ViewProgramTest : public testing::Test {
protected:
    // A directory with a red cube, a cube with a solid green texture, and a
    // red cube standing above the grid plane.
    void SetUp() override {
        // Both red models name this one library, and the viewer looks for it beside the model, so
        // it must lie in the same directory as they do.
        m_dir.write("red.mtl", colourMtl("red", 1, 0, 0));
        m_dir.write("red.obj", cubeObj("mtllib red.mtl\nusemtl red\n", false));
        m_dir.write("raised.obj", cubeObj("mtllib red.mtl\nusemtl red\n", false, 3.0f));
        // The material itself is white, so green in the picture can come only from the texture and
        // not from the diffuse colour.
        m_dir.write("green.mtl", colourMtl("skin", 1, 1, 1, "green.png"));
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test goes on to
        // blame the viewer for a texture that was not written.
        ASSERT_TRUE(writeSolidPng(m_dir.file("green.png"), 16, 16, 0, 255, 0));
        m_dir.write("textured.obj", cubeObj("mtllib green.mtl\nusemtl skin\n", true));
    }

    // Uses EXPECT because the ASSERT macros return without a value and do not compile in a
    // function that returns an image. A failed run therefore still comes back to the caller, who
    // has to check image.valid before reading pixels.
    SPngImage renderAndRead(const std::string& model, std::vector<std::string> extra = {}) {
        // The counter gives out-0.png, out-1.png and so on, so several renders in one test keep
        // separate files and a failed run cannot be mistaken for an earlier success.
        const std::string output = m_dir.file("out-" + std::to_string(m_renders++) + ".png");
        const SRunResult run = render(model, output, extra);
        EXPECT_EQ(0, run.exitCode) << run.err;
        SPngImage image = readPng(output);
        EXPECT_TRUE(image.valid) << image.error;
        return image;
    }

    CTempDir m_dir;
    int m_renders = 0;
};

TEST_F(ViewProgramTest, WritesAnRgbPngOfTheAskedSize) {
    const std::string output = m_dir.file("sized.png");
    // Calls the program without render(), so that this is the one --resolution on the command
    // line. Width and height differ, so exchanging them would show.
    const SRunResult run = runProgram({kView, "--output=" + output, "--resolution=321,123", m_dir.file("red.obj")});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const SPngImage image = readPng(output);
    ASSERT_TRUE(image.valid) << image.error;
    EXPECT_EQ(321, image.width);
    EXPECT_EQ(123, image.height);
    EXPECT_EQ(8, image.bitDepth);
    EXPECT_EQ(3, image.channels);
    // The report names the path just as it was given and repeats the size, on the standard output
    // because the picture goes to a file.
    EXPECT_NE(std::string::npos, run.out.find("wrote " + output + " (321 x 123 pixels)")) << run.out;
}

TEST_F(ViewProgramTest, RedMaterialShowsRedAcrossTheCentre) {
    const SPngImage image = renderAndRead(m_dir.file("red.obj"));
    ASSERT_TRUE(image.valid);
    // Checked before the colour: a model that misses the centre would otherwise show up merely as
    // a dark average.
    EXPECT_GT(centreCoverage(image), 0.95);
    const std::vector<double> colour = centreColour(image);
    // The floor gives the ratios below their meaning. An almost black centre of (4,1,1) would
    // satisfy both ratios, but not this.
    EXPECT_GT(colour[0], 60.0);
    EXPECT_GT(colour[0], 3.0 * colour[1]) << "green " << colour[1];
    EXPECT_GT(colour[0], 3.0 * colour[2]) << "blue " << colour[2];
}

TEST_F(ViewProgramTest, TexturedModelShowsItsTexture) {
    const SPngImage image = renderAndRead(m_dir.file("textured.obj"));
    ASSERT_TRUE(image.valid);
    EXPECT_GT(centreCoverage(image), 0.95);
    const std::vector<double> colour = centreColour(image);
    EXPECT_GT(colour[1], 60.0);
    // Green must exceed three times the red plus one: with a mean red of 20 it has to be above 61.
    // A white, untextured cube, with its channels close together, fails here.
    EXPECT_GT(colour[1], 3.0 * colour[0] + 1.0) << "red " << colour[0];
    EXPECT_GT(colour[1], 3.0 * colour[2] + 1.0) << "blue " << colour[2];
}

TEST_F(ViewProgramTest, MissingTextureIsReportedOnceAndTheModelShownUntextured) {
    // The library exists and names a picture that is not in the directory, so the failure is in
    // loading the texture and not in finding the material.
    m_dir.write("lost.mtl", colourMtl("lost", 1, 1, 1, "nowhere.png"));
    m_dir.write("lost.obj", cubeObj("mtllib lost.mtl\nusemtl lost\n", true));
    const std::string output = m_dir.file("lost.png");
    // A warning: said once, by the program (the library's own line is not
    // repeated), at the warning and info levels; --quiet prints errors only.
    for (const char* level : {"--verbose=warning", "--verbose=info"}) {
        // Exit 0 is expected at both levels: a texture that cannot be loaded does not fail the
        // render.
        const SRunResult told = render(m_dir.file("lost.obj"), m_dir.file("told.png"), {level});
        EXPECT_EQ(0, told.exitCode) << told.err;
        EXPECT_NE(std::string::npos,
                  told.err.find("tessaloom-view: cannot load the texture \"" + m_dir.file("nowhere.png") + "\": "))
            << level << told.err;
        // The first and the last occurrence being at the same place means there is just one. Both
        // searches would also agree on finding nothing, which the check above rules out.
        EXPECT_EQ(told.err.find("cannot load the texture"), told.err.rfind("cannot load the texture"))
            << level << told.err;
        // Looks for the library's wording of the same warning, which must not appear beside the
        // program's own.
        EXPECT_EQ(std::string::npos, told.err.find("\" not loaded: ")) << level << told.err;
    }
    const SRunResult run = render(m_dir.file("lost.obj"), output, {"--quiet"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    // Under --quiet the missing texture leaves no trace in the error output, so the picture has to
    // be examined to see that the model was still drawn.
    EXPECT_EQ("", run.err);
    const SPngImage image = readPng(output);
    ASSERT_TRUE(image.valid) << image.error;
    EXPECT_GT(centreCoverage(image), 0.95);
    // The white material lit by the bluish and yellowish lights: no channel dominates.
    const std::vector<double> colour = centreColour(image);
    // With a mean red of 100, green has to stay below 160. The added 10 keeps the limit workable
    // when the channels are dark.
    EXPECT_LT(colour[1], 1.5 * colour[0] + 10.0);
}

TEST_F(ViewProgramTest, RotateChangesThePicture) {
    const SPngImage turned = renderAndRead(m_dir.file("red.obj"));
    // Zero angles turn the cube to face the viewer, which has to differ from the default view used
    // for the other two renders.
    const SPngImage straight = renderAndRead(m_dir.file("red.obj"), {"--rotate=0,0,0"});
    const SPngImage again = renderAndRead(m_dir.file("red.obj"));
    ASSERT_TRUE(turned.valid && straight.valid && again.valid);
    EXPECT_GT(countDifferentPixels(turned, straight, 24, 0, 0, turned.width, turned.height), 500);
    // Two runs with the same arguments must give the same pixels. That shows the difference
    // counted above comes from --rotate and not from variation between runs.
    EXPECT_EQ(0, countDifferentPixels(turned, again, 0, 0, 0, turned.width, turned.height));
}

TEST_F(ViewProgramTest, RowsAreWrittenTopFirst) {
    // A cube standing above the grid plane, seen straight on: the grid lies
    // below the eye, so it must appear in the lower half of the file.
    const SPngImage image = renderAndRead(m_dir.file("raised.obj"), {"--rotate=0,0,0"});
    ASSERT_TRUE(image.valid);
    const std::vector<int> rows = greyRows(image);
    // Makes sure that enough of the grid is visible for a share to mean something.
    ASSERT_GT(rows.size(), 20u);
    int below = 0;
    for (int row : rows)
        if (row > image.height / 2) ++below;
    // Compares pixels, since rows holds one entry for each grey pixel: out of 200, more than 180
    // must lie below the middle. In a file written bottom row first the grid would be in the upper
    // half and this would fail.
    EXPECT_GT(below, static_cast<int>(rows.size()) * 9 / 10);
}

TEST_F(ViewProgramTest, NoAxesHidesAxesAndGrid) {
    const SPngImage withAxes = renderAndRead(m_dir.file("raised.obj"), {"--rotate=0,0,0"});
    const SPngImage without = renderAndRead(m_dir.file("raised.obj"), {"--rotate=0,0,0", "--no-axes"});
    ASSERT_TRUE(withAxes.valid && without.valid);
    // Shows that the grid can be seen in this view, without which finding no grey in the second
    // picture would prove nothing.
    EXPECT_GT(greyRows(withAxes).size(), 20u);
    EXPECT_EQ(0u, greyRows(without).size());
    // The model itself stays where it was.
    EXPECT_NEAR(centreCoverage(withAxes), centreCoverage(without), 0.02);
}

TEST_F(ViewProgramTest, BackgroundColourFillsTheCorners) {
    const std::string output = m_dir.file("background.png");
    // Started without render(), whose black background would otherwise be on the command line too.
    // --no-axes keeps the lines of the grid out of the corner that is sampled.
    const SRunResult run = runProgram({kView, "--output=" + output, "--resolution=64,48", "--no-axes",
                                       "--background=0,0.5,1", m_dir.file("red.obj")});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const SPngImage image = readPng(output);
    ASSERT_TRUE(image.valid) << image.error;
    const unsigned char* corner = image.pixel(0, 0);
    EXPECT_EQ(0, corner[0]);
    // Half of 255 is 127.5, which may be rounded either way, so 127 to 129 is accepted. The ends
    // of the range, 0 and 255, are exact.
    EXPECT_NEAR(128, corner[1], 1);
    EXPECT_EQ(255, corner[2]);
}

TEST_F(ViewProgramTest, MissingMaterialLibraryIsReportedAndTheGeometryShown) {
    // The faces ask for the material red, but the library that should define it was never written.
    // The red.mtl beside it must not be used in its place.
    m_dir.write("orphan.obj", cubeObj("mtllib absent.mtl\nusemtl red\n", false));
    const std::string output = m_dir.file("orphan.png");
    const SRunResult run = render(m_dir.file("orphan.obj"), output);
    ASSERT_EQ(0, run.exitCode) << run.err;
    // The message gives the full path although the model says just absent.mtl, so the name was
    // resolved against the model's directory.
    EXPECT_NE(std::string::npos, run.err.find("file \"" + m_dir.file("absent.mtl") + "\" not found")) << run.err;
    const SPngImage image = readPng(output);
    ASSERT_TRUE(image.valid) << image.error;
    EXPECT_GT(centreCoverage(image), 0.95);
    // The default material is white: lit, no channel dominates as red would.
    const std::vector<double> colour = centreColour(image);
    // Had red been picked up from somewhere, the mean would be like the red cube's, with red more
    // than three times green. White keeps red below one and a half times green plus 10.
    EXPECT_LT(colour[0], 1.5 * colour[1] + 10.0);
}

TEST_F(ViewProgramTest, LibraryLogGoesToStandardErrorUnlessQuiet) {
    const SRunResult loud = render(m_dir.file("red.obj"), m_dir.file("loud.png"));
    ASSERT_EQ(0, loud.exitCode) << loud.err;
    // Position 0 means that the report opens the error output, with nothing printed before it.
    EXPECT_EQ(0u, loud.err.find("Parsing file \"" + m_dir.file("red.obj") + "\" (file size = ")) << loud.err;
    EXPECT_NE(std::string::npos, loud.err.find("  Total faces: 6.\n")) << loud.err;

    const SRunResult quiet = render(m_dir.file("red.obj"), m_dir.file("quiet.png"), {"--quiet"});
    ASSERT_EQ(0, quiet.exitCode) << quiet.err;
    EXPECT_EQ("", quiet.err);
    // --quiet also silences the "wrote" line, so a successful run prints nothing on either stream.
    EXPECT_EQ("", quiet.out);
}

// One way of asking for a verbosity and the kinds of message expected to survive it. The three
// flags are compared for equality, so false demands that the text be absent.
struct SVerbosity {
    const char* name;
    std::vector<std::string> args;
    bool progress; // the library's loading report and statistics
    bool warnings; // the library's warnings
    bool written;  // the program's "wrote" line
};

// GoogleTest finds this overload by the argument's type and uses it in failure messages; without
// it the parameter would be shown as raw bytes.
void PrintTo(const SVerbosity& level, std::ostream* out) { *out << level.name; }

// Adds the parameter through WithParamInterface because ViewProgramTest already derives from
// testing::Test. TestWithParam would bring in that base a second time.
class ViewProgramVerbosity : public ViewProgramTest, public testing::WithParamInterface<SVerbosity> {};

TEST_P(ViewProgramVerbosity, SaysWhatTheLevelKeeps) {
    // The material library is missing: the library warns and goes on.
    const std::string model = m_dir.write("orphan.obj", cubeObj("mtllib absent.mtl\nusemtl red\n", false));
    const SRunResult run = render(model, m_dir.file("orphan.png"), GetParam().args);
    ASSERT_EQ(0, run.exitCode) << run.err;
    // Comparing the flag with the result of the search covers both directions: a level that should
    // say this must, and one that should not must stay silent.
    EXPECT_EQ(GetParam().progress, run.err.find("Parsing file \"") != std::string::npos) << run.err;
    EXPECT_EQ(GetParam().progress, run.err.find("  Total faces: 6.\n") != std::string::npos) << run.err;
    EXPECT_EQ(GetParam().warnings, run.err.find("  * Material library not loaded: ") != std::string::npos) << run.err;
    EXPECT_EQ(GetParam().written, run.out.find("tessaloom-view: wrote ") != std::string::npos) << run.out;
}

// Info behaves as the default does, and --quiet as --verbose=quiet. The last row sets two options
// against each other: --quiet followed by --verbose=warning brings the warnings back, so the later
// option decides.
const SVerbosity kVerbosities[] = {
    {"Default", {}, true, true, true},
    {"Info", {"--verbose=info"}, true, true, true},
    {"Warning", {"--verbose=warning"}, false, true, false},
    {"Quiet", {"--verbose=quiet"}, false, false, false},
    {"QuietFlag", {"--quiet"}, false, false, false},
    {"LastOneWins", {"--quiet", "--verbose=warning"}, false, true, false},
};

// The name becomes part of the test's name, where GoogleTest accepts letters, digits and
// underscores and wants no duplicates, so the names in the table have to keep to that.
INSTANTIATE_TEST_SUITE_P(Levels, ViewProgramVerbosity, testing::ValuesIn(kVerbosities),
                         [](const testing::TestParamInfo<SVerbosity>& info) { return std::string(info.param.name); });

// What the output path names decides how the picture is written: a
// regular file (or nothing) is replaced whole through a temporary file; a
// link is followed and stays a link; a FIFO or a character device is
// written as it is and stays what it was; anything else is refused with a
// message, and no file appears in its place.
struct SOutputTarget {
    const char* name;
    // Creates the target at the path it is given, or leaves the path empty on purpose. It runs
    // inside the test, once the temporary directory exists.
    std::function<bool(const std::string&)> make; // false: cannot be made here (skip)
    int exitCode;
    const char* message; // in the error output when refused
    // Compared with the type of the path itself, without following it, so a link that is written
    // through is still expected to be S_IFLNK.
    mode_t typeAfter;    // S_IFREG, S_IFIFO, ...
};

void PrintTo(const SOutputTarget& target, std::ostream* out) { *out << target.name; }

class ViewProgramOutput : public ViewProgramTest, public testing::WithParamInterface<SOutputTarget> {};

// One body serves the accepted and the refused targets. The type of the path and the absence of
// leftovers are checked in both, so a refusal must not alter the target either.
TEST_P(ViewProgramOutput, IsWrittenAsWhatItIs) {
    const std::string output = m_dir.file("target");
    // Making a device node needs privileges that an ordinary user lacks. Such a case is skipped,
    // because nothing has been learnt about the viewer.
    if (!GetParam().make(output)) GTEST_SKIP() << "cannot make a " << GetParam().name << " here";
    const SRunResult run = render(m_dir.file("red.obj"), output, {"--quiet"});
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    if (GetParam().exitCode != 0) {
        // Covers the start of the message with the path and the reason. Without the reason, a
        // directory refused for some other cause would pass as well.
        EXPECT_NE(run.err.find(std::string("cannot write ") + output + ": " + GetParam().message), std::string::npos)
            << run.err;
    }
    struct stat status;
    // lstat() and not stat(): a link replaced by a regular file would look the same to stat(),
    // which follows links. The call must succeed, so the path has to exist after a refusal too.
    ASSERT_EQ(::lstat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & S_IFMT, GetParam().typeAfter);
    // Temporary files are made under this name prefix. One left in the directory means that a run
    // ended without renaming or removing it.
    for (const std::string& name : listDirectory(m_dir.path()))
        EXPECT_EQ(name.find(".tessaloom-png-"), std::string::npos) << "a temporary file was left: " << name;
}

// Exit 0 goes with an empty message that is not looked at. The rows cover nothing at the path, a
// regular file, links, a FIFO, a directory and device nodes. The full device accepts being opened
// and fails on writing, so its message is the system's text, whereas the link to nothing, the
// unread FIFO, the directory and the block device are refused for what they are.
const SOutputTarget kOutputTargets[] = {
    {"Nothing", [](const std::string&) { return true; }, 0, "", S_IFREG},
    {"RegularFile", [](const std::string& path) { return std::ofstream(path).good(); }, 0, "", S_IFREG},
    {"LinkToARegularFile",
     [](const std::string& path) {
         // The link is made only if its target could be created; otherwise this case would turn
         // into the one of a link to nothing.
         return std::ofstream(path + ".real").good() && ::symlink((path + ".real").c_str(), path.c_str()) == 0;
     },
     0, "", S_IFLNK},
    {"LinkToNothing", [](const std::string& path) { return ::symlink((path + ".none").c_str(), path.c_str()) == 0; }, 1,
     "it is a symbolic link to nothing", S_IFLNK},
    {"FifoThatNothingReads", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }, 1,
     "it is a FIFO that nothing reads", S_IFIFO},
    {"Directory", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }, 1, "it is a directory",
     S_IFDIR},
    // Device nodes of our own (root only): /dev/full's and an unused block
    // device's numbers.
    {"CharacterDeviceThatIsFull",
     [](const std::string& path) { return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0; }, 1,
     "No space left on device", S_IFCHR},
    {"CharacterDeviceThatTakesEverything",
     [](const std::string& path) { return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }, 0, "", S_IFCHR},
    {"BlockDevice",
     [](const std::string& path) { return ::mknod(path.c_str(), S_IFBLK | 0600, makedev(254, 250)) == 0; }, 1,
     "it is a block device", S_IFBLK},
};

INSTANTIATE_TEST_SUITE_P(Targets, ViewProgramOutput, testing::ValuesIn(kOutputTargets),
                         [](const testing::TestParamInfo<SOutputTarget>& info) {
                             return std::string(info.param.name);
                         });

// A FIFO that is read gets the whole picture and stays a FIFO.
TEST_F(ViewProgramTest, AFifoThatIsReadGetsThePicture) {
    const std::string fifo = m_dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for reading blocks until a writer opens it, so the reading needs a thread of
    // its own while this one runs the viewer.
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    // The reader opens the FIFO first, or the writer would find nobody.
    for (int i = 0; i < 100; ++i) {
        // The thread may not have reached its open when the viewer starts, and the viewer then
        // refuses the FIFO. The run is repeated, up to 100 times with 20 ms between, until one
        // finds the reader.
        const SRunResult run = render(m_dir.file("red.obj"), fifo, {"--quiet"});
        if (run.exitCode == 0) break;
        // The sole failure that may be retried is the missing reader; another message means a real
        // error and ends the test.
        ASSERT_NE(run.err.find("it is a FIFO that nothing reads"), std::string::npos) << run.err;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The thread writes to received without a lock, so the string may be read only after the join.
    reader.join();
    // Guards the subtraction below: with fewer than 8 bytes, size() - 8 would wrap round to a huge
    // position.
    ASSERT_GT(received.size(), 8u);
    EXPECT_EQ(received.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    // A PNG closes with the IEND chunk, whose last eight bytes are the four letters of its type
    // and a four-byte checksum. The type therefore starts 8 bytes before the end, and finding it
    // there shows that the picture was not cut short.
    EXPECT_EQ(received.compare(received.size() - 8, 4, "IEND"), 0);
    struct stat status;
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    // The viewer wrote into the FIFO and did not put a regular file in its place.
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Warnings alike that follow each other are one line and a count; a
// different line ends the run of them.
TEST_F(ViewProgramTest, RepeatedWarningsAreFoldedIntoACount) {
    std::string head = "mtllib absent.mtl\n";
    // The names differ in their number, missing0 to missing12344, so the warnings are alike
    // without being equal. Folding has to recognise the kind of message and not compare whole
    // lines.
    for (int i = 0; i < 12345; ++i) head += "usemtl missing" + std::to_string(i) + "\n";
    // Two more missing libraries after the materials make a second, short run: the first is
    // printed and the other is counted as "1 more".
    head += "mtllib absent2.mtl\nmtllib absent3.mtl\n";
    const std::string model = m_dir.write("many.obj", cubeObj(head, false));
    const SRunResult run = render(model, m_dir.file("many.png"), {"--verbose=warning"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::string library = "  * Material library not loaded: file \"" + m_dir.file("absent.mtl") + "\"";
    // Of the 12345 warnings the first is printed in full and the remaining 12,344 become the
    // count, written with a thousands separator.
    const std::string expected = "  * Material not found in current mtllib :\"missing0\". Ignoring material.\n"
                                 "  * ... and 12,344 more like it\n";
    // The warning about the first library comes before the materials and has no neighbour of its
    // kind, so it stands alone without a count.
    EXPECT_EQ(run.err.find(library), 0u) << run.err;
    const std::size_t folded = run.err.find(expected);
    ASSERT_NE(folded, std::string::npos) << run.err.substr(0, 2000);
    const std::size_t after = folded + expected.size();
    // The literal is 36 characters long. It must follow the count directly, which shows that a
    // different message closes the run and is printed itself.
    EXPECT_EQ(run.err.compare(after, 36, "  * Material library not loaded: fil"), 0) << run.err.substr(after);
    EXPECT_NE(run.err.find("  * ... and 1 more like it\n", after), std::string::npos) << run.err.substr(after);
    // Thousands of unfolded lines would come to several hundred thousand characters, so the limit
    // catches warnings that slip past the folding somewhere else in the output.
    EXPECT_LT(run.err.size(), 1000u) << run.err.substr(0, 2000);
}

TEST_F(ViewProgramTest, ModelsOfOneRunDoNotShareMaterials) {
    // The second model names the first one's material, but its own library
    // is missing: it is drawn in the default white, as when rendered alone.
    m_dir.write("orphan.obj", cubeObj("mtllib absent.mtl\nusemtl red\n", false));
    // The order matters: red.obj has to be loaded first, so that its material exists in the
    // process when orphan.obj asks for the same name. {model} becomes the file name without its
    // extension, which gives batch-orphan.png.
    const SRunResult run =
        runProgram({kView, "--quiet", "--output=" + m_dir.file("batch-{model}.png"), "--resolution=160,120",
                    "--background=0,0,0", m_dir.file("red.obj"), m_dir.file("orphan.obj")});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const SPngImage alone = renderAndRead(m_dir.file("orphan.obj"), {"--quiet"});
    const SPngImage batched = readPng(m_dir.file("batch-orphan.png"));
    ASSERT_TRUE(batched.valid) << batched.error;
    const std::vector<double> colour = centreColour(batched);
    EXPECT_LT(colour[0], 1.5 * colour[1] + 10.0) << "the earlier model's red";
    // Goes further than the colour: the picture from the batch must match the one rendered alone
    // pixel for pixel, so nothing else of the first model may linger.
    EXPECT_EQ(0, countDifferentPixels(alone, batched, 0, 0, 0, alone.width, alone.height));
}

// A wireframe of lines only (a cube's twelve edges, in a red material) is
// drawn, not refused: exit 0 and red line pixels on the black background,
// the red unlit; in a file of faces and lines both show.
TEST_F(ViewProgramTest, ModelOfLinesOnlyIsDrawnAndMixedFilesDrawBoth) {
    // The ambient and specular colours are zero, so the diffuse red is the one source of colour
    // and a pixel with green or blue in it cannot come from the material.
    m_dir.write("wire.mtl", "# wire\nnewmtl red\nKd 1 0 0\nKa 0 0 0\nKs 0 0 0\n");
    const std::string cube = "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n";
    // The first two lines are closed loops of four edges round the back and the front, and the
    // other four join them: 4 + 4 + 4 makes the twelve edges.
    const std::string edges = "l 1 2 3 4 1\nl 5 6 7 8 5\nl 1 5\nl 2 6\nl 3 7\nl 4 8\n";
    const std::string wire = m_dir.write("wire.obj", "mtllib wire.mtl\nusemtl red\n" + cube + edges);
    const std::string output = m_dir.file("wire.png");
    // Gives --resolution again after the default from render(), for a larger picture with more
    // line pixels. --no-axes is needed because grey grid pixels would be counted as another
    // colour.
    const SRunResult run = render(wire, output, {"--quiet", "--no-axes", "--resolution=320,240"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("", run.err);
    const SPngImage image = readPng(output);
    ASSERT_TRUE(image.valid) << image.error;
    int red = 0, other = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* p = image.pixel(x, y);
            if (isBlack(p)) continue;
            // Edges partly covering a pixel are darker red, never another colour.
            (p[0] > 0 && p[1] < 8 && p[2] < 8 ? red : other)++;
        }
    EXPECT_GT(red, 400) << "twelve edges of a cube";
    EXPECT_EQ(other, 0);
    // Faces drawn by mistake would fill the centre; lines cross it and leave most of it black.
    EXPECT_LT(centreCoverage(image), 0.5) << "lines, not faces";
    bool brightRed = false;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) brightRed = brightRed || image.pixel(x, y)[0] == 255;
    EXPECT_TRUE(brightRed) << "unlit: the material's own red";

    // The cube's bottom face in white beside its edges in red.
    const std::string mixed = m_dir.write("mixed.obj", "mtllib wire.mtl\n" + cube + "f 1 2 6 5\nusemtl red\n" + edges);
    const std::string mixedOutput = m_dir.file("mixed.png");
    ASSERT_EQ(0, render(mixed, mixedOutput, {"--quiet", "--no-axes", "--resolution=320,240"}).exitCode);
    const SPngImage both = readPng(mixedOutput);
    ASSERT_TRUE(both.valid) << both.error;
    int redPixels = 0, greyPixels = 0;
    for (int y = 0; y < both.height; ++y)
        for (int x = 0; x < both.width; ++x) {
            const unsigned char* p = both.pixel(x, y);
            // The comparison adds 0 or 1. Requiring more than 64 leaves out faint pixels at the
            // rims, where a line or the face covers a pixel only in part.
            redPixels += p[0] > 64 && p[1] < 8 && p[2] < 8;
            // Neutral means that neighbouring channels differ by less than 8: (200,198,203) counts
            // as part of the face, (200,60,60) does not.
            greyPixels += p[0] > 64 && std::abs(p[0] - p[1]) < 8 && std::abs(p[1] - p[2]) < 8;
        }
    EXPECT_GT(redPixels, 200) << "the lines";
    EXPECT_GT(greyPixels, 1000) << "the face";
}

TEST_F(ViewProgramTest, ModelWithNothingToShowExitsOne) {
    struct SCase {
        // A std::string and not a char pointer, because the UTF-16 texts contain zero bytes that
        // would end a C string early.
        std::string obj;
        const char* reason;
    };
    // UTF-16 text of "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", little- and
    // big-endian, with and without a byte-order mark.
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::string little;
    std::string big;
    for (char c : triangle) {
        // The braces build a string of two characters. With parentheses the same arguments would
        // mean a number of zero bytes. The letter v becomes 76 00 here and 00 76 in the line
        // below.
        little += std::string{c, '\0'};
        big += std::string{'\0', c};
    }
    const std::string utf16Little = "\xFF\xFE" + little;
    const std::string utf16Big = "\xFE\xFF" + big;
    // The rows tell apart reasons that look alike: no faces at all, faces whose positions do not
    // exist, and faces with one or two corners. A line of a single point does not count as
    // something to draw. UTF-16 is named as such with or without its mark.
    const SCase cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\n", " holds no faces: nothing to show\n"},
        {"# nothing but a comment\n", " holds no faces: nothing to show\n"},
        {"f 1 2 3\nf 1 2 3 4\n", " holds faces but no positions: nothing to show\n"},
        {"v 0 0 0\nv 1 0 0\nf 1 2\nf 2\n", " holds no face with three corners: nothing to show\n"},
        {"v 0 0 0\nv 1 0 0\nl 1\n", " holds no faces: nothing to show\n"},
        {utf16Little, " is UTF-16 text: save it as UTF-8\n"},
        {utf16Big, " is UTF-16 text: save it as UTF-8\n"},
        {little, " is UTF-16 text: save it as UTF-8\n"},
        {big, " is UTF-16 text: save it as UTF-8\n"},
    };
    for (const SCase& c : cases) {
        const std::string model = m_dir.write("nothing.obj", c.obj);
        const std::string output = m_dir.file("nothing.png");
        const SRunResult run = render(model, output, {"--quiet"});
        EXPECT_EQ(1, run.exitCode) << c.obj;
        // Equality and not a search: the reason must be the whole error output, with no second
        // message after it.
        EXPECT_EQ("tessaloom-view: " + model + c.reason, run.err) << c.obj;
        // The cases share one output name, so this also shows that none of the earlier ones left a
        // picture behind.
        EXPECT_FALSE(fileExists(output)) << c.obj;
    }
}

// Finite coordinates whose extent overflows a float (1e39 is read as the
// largest float) are scaled into range by a power of two and shown.
TEST_F(ViewProgramTest, ModelsSpanningNearlyTheWholeFloatRangeAreShown) {
    // In the first model both coordinates fit a float, but their distance of 6e38 passes the
    // largest one, about 3.4e38. In the second the coordinate itself is too large.
    for (const char* obj : {"v 3e38 0 0\nv -3e38 1 0\nv 0 0 1\nf 1 2 3\n", "v 1e39 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n"}) {
        const std::string model = m_dir.write("wide.obj", obj);
        const std::string output = m_dir.file("wide.png");
        const SRunResult run = render(model, output, {"--quiet"});
        EXPECT_EQ(0, run.exitCode) << obj << run.err;
        // The scaling is silent: such a model gives neither an error nor a warning under --quiet.
        EXPECT_EQ("", run.err) << obj;
        EXPECT_TRUE(fileExists(output)) << obj;
    }
}

TEST_F(ViewProgramTest, SeveralModelsRenderInOneRunAndOneFailureDoesNotStopTheOthers) {
    const std::string missing = m_dir.file("missing.obj");
    // {n} is the model's position on the command line, starting at 1. The failed second model
    // keeps its number, so the files are 1-red.png and 3-textured.png with no 2 between them.
    const std::string pattern = m_dir.file("{n}-{model}.png");
    const SRunResult run = runProgram({kView, "--output=" + pattern, "--resolution=160,120", "--background=0,0,0",
                                       m_dir.file("red.obj"), missing, m_dir.file("textured.obj")});
    // One failure decides the exit status of the whole run, although the other two pictures are
    // written.
    EXPECT_EQ(1, run.exitCode) << "one model failed";
    // The message names the file that failed; the summary checked next counts the failures against
    // the models given.
    EXPECT_NE(std::string::npos,
              run.err.find("tessaloom-view: cannot read the model: file \"" + missing + "\" not found\n"))
        << run.err;
    EXPECT_NE(std::string::npos, run.err.find("tessaloom-view: 1 of 3 models not rendered\n")) << run.err;
    EXPECT_FALSE(fileExists(m_dir.file("2-missing.png")));
    const SPngImage red = readPng(m_dir.file("1-red.png"));
    const SPngImage green = readPng(m_dir.file("3-textured.png"));
    ASSERT_TRUE(red.valid) << red.error;
    ASSERT_TRUE(green.valid) << green.error;
    // The two models have different colours, so pictures written under each other's names would be
    // noticed.
    EXPECT_GT(centreColour(red)[0], 3.0 * centreColour(red)[1]);
    EXPECT_GT(centreColour(green)[1], 3.0 * centreColour(green)[0]);
    EXPECT_NE(std::string::npos, run.out.find("wrote " + m_dir.file("1-red.png"))) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("wrote " + m_dir.file("3-textured.png"))) << run.out;

    // The same pictures as one model per run, and exit 0 when all succeed.
    const SRunResult all =
        runProgram({kView, "--quiet", "--output=" + m_dir.file("again-{model}.png"), "--resolution=160,120",
                    "--background=0,0,0", m_dir.file("red.obj"), m_dir.file("textured.obj")});
    EXPECT_EQ(0, all.exitCode) << all.err;
    const SPngImage alone = renderAndRead(m_dir.file("textured.obj"));
    const SPngImage batched = readPng(m_dir.file("again-textured.png"));
    ASSERT_TRUE(batched.valid) << batched.error;
    // The textured model comes second in its batch and must equal the one rendered alone, so the
    // model before it has no influence on the picture.
    EXPECT_EQ(0, countDifferentPixels(alone, batched, 0, 0, 0, alone.width, alone.height));
}

// The programs end without freeing the model, its buffers or the GL driver
// (they leave that to the system): what they wrote is whole all the same,
// the last message included, with the right exit status, for a model large
// enough that freeing it would take a while: a picture to a file and the
// same bytes to a pipe, a run whose last model fails, a model read from the
// standard input (its temporary file gone afterwards), and a thumbnail.
TEST_F(ViewProgramTest, EndingWithoutFreeingKeepsWhatWasWrittenWholeAndTheStatus) {
    // 320 x 640: about 400,000 triangles, 13 MB of text.
    const std::string big = m_dir.write("big.obj", sphereWithoutNormalsObj(320, 640));
    const std::string file = m_dir.file("big.png");
    const std::vector<std::string> picture = {kView, "--resolution=800,600", "--background=0,0,0"};
    // Copies the common arguments on each call and appends the special ones, so picture itself
    // stays unchanged from run to run.
    auto with = [&picture](std::vector<std::string> more) {
        std::vector<std::string> argv = picture;
        argv.insert(argv.end(), more.begin(), more.end());
        return argv;
    };
    const SRunResult toFile = runProgram(with({"--output=" + file, big}));
    ASSERT_EQ(0, toFile.exitCode) << toFile.err;
    // Takes the text from the last "wrote" to the end of the output. Equality shows that the line
    // is complete, newline included, and that nothing follows it.
    EXPECT_EQ("tessaloom-view: wrote " + file + " (800 x 600 pixels)\n",
              toFile.out.substr(toFile.out.rfind("tessaloom-view: wrote ")));
    const SPngImage image = readPng(file);
    ASSERT_TRUE(image.valid) << image.error;
    EXPECT_EQ(800, image.width);
    EXPECT_GT(centreCoverage(image), 0.99);

    const SRunResult toPipe = runProgram(with({"--output=-", big}));
    ASSERT_EQ(0, toPipe.exitCode) << toPipe.err;
    // Compares through EXPECT_TRUE, so a mismatch reports the size and does not print two binary
    // pictures. Equal bytes show that the end of the stream was flushed before the program
    // stopped.
    EXPECT_TRUE(toPipe.out == readFile(file))
        << "the picture on the pipe is not the file's: " << toPipe.out.size() << " bytes";
    // The standard output carries the picture, so the report moves to the error output.
    EXPECT_NE(std::string::npos, toPipe.err.find("tessaloom-view: wrote the standard output (800 x 600 pixels)\n"))
        << toPipe.err;

    const std::string missing = m_dir.file("missing.obj");
    // The large model comes first and the failing one last, so the process ends on the failure
    // with a big model already handled. The status must still be 1 and the first picture whole.
    const SRunResult lastFails = runProgram(with({"--output=" + m_dir.file("{n}.png"), big, missing}));
    EXPECT_EQ(1, lastFails.exitCode);
    EXPECT_EQ("tessaloom-view: 1 of 2 models not rendered\n",
              lastFails.err.substr(lastFails.err.rfind("tessaloom-view: ")));
    EXPECT_EQ(readFile(file), readFile(m_dir.file("1.png")));
    EXPECT_FALSE(fileExists(m_dir.file("2.png")));

    const std::string tmp = m_dir.file("tmp");
    ASSERT_EQ(0, ::mkdir(tmp.c_str(), 0700));
    // A shell is used for the redirection of the standard input. TMPDIR points to a directory made
    // for this run, so a copy left behind would be the only thing in it. The paths are put in
    // single quotes and must not contain one.
    const SRunResult fromInput =
        runProgram({"/bin/sh", "-c",
                    "TMPDIR='" + tmp + "' '" + kView + "' --quiet --output='" + m_dir.file("input.png") +
                        "' --resolution=800,600 --background=0,0,0 - < '" + big + "'"});
    EXPECT_EQ(0, fromInput.exitCode) << fromInput.err;
    // The same bytes as from the file: reading the model by way of the standard input changes
    // nothing in the picture.
    EXPECT_EQ(readFile(file), readFile(m_dir.file("input.png")));
    EXPECT_TRUE(listDirectory(tmp).empty()) << "the standard input's copy was left";

    const std::string thumbnail = m_dir.file("thumbnail.png");
    const SRunResult thumbnailed = runProgram({TESSALOOM_THUMBNAILER_PROGRAM, "-s", "256", big, thumbnail});
    EXPECT_EQ(0, thumbnailed.exitCode) << thumbnailed.err;
    const SPngImage small = readPng(thumbnail);
    ASSERT_TRUE(small.valid) << small.error;
    EXPECT_EQ(256, small.width);
    // Index 3 is the alpha channel, so the middle of the thumbnail must be opaque there: the
    // sphere covers it.
    EXPECT_EQ(255, small.pixel(128, 128)[3]);
    // Comes after the runs that wrote into this directory, so it covers them together: the
    // viewer's pictures, the run that failed and the thumbnail.
    for (const std::string& name : listDirectory(m_dir.path()))
        EXPECT_EQ(name.find(".tessaloom-png-"), std::string::npos) << "a temporary file was left: " << name;
}

TEST_F(ViewProgramTest, ModelThatCannotBeReadExitsOneWithTheLibraryText) {
    const std::string missing = m_dir.file("missing.obj");
    const std::string empty = m_dir.write("empty.obj", "");
    struct SCase {
        std::string model;
        std::string message;
    };
    // Each row is the complete error output. The missing and the empty file are reported in the
    // library's words behind the program's prefix, the directory in the program's own.
    const SCase cases[] = {
        {missing, "tessaloom-view: cannot read the model: file \"" + missing + "\" not found\n"},
        // The library says "not found" of a directory; the program says what it is.
        {m_dir.path(), "tessaloom-view: " + m_dir.path() + " is a directory\n"},
        {empty, "tessaloom-view: cannot read the model: empty file\n"},
    };
    for (const SCase& c : cases) {
        const std::string output = m_dir.file("never.png");
        // Runs without --quiet, so the exact comparison below also shows that no loading report is
        // printed for a model that cannot be read.
        const SRunResult run = render(c.model, output);
        EXPECT_EQ(1, run.exitCode) << c.model;
        EXPECT_EQ(c.message, run.err) << c.model;
        EXPECT_FALSE(fileExists(output)) << c.model;
    }
}

TEST_F(ViewProgramTest, UnwritableOutputExitsOne) {
    // The directories on the way do not exist. The viewer is expected to fail and not to create
    // them.
    const SRunResult run = render(m_dir.file("red.obj"), m_dir.file("no/such/dir/out.png"), {"--quiet"});
    EXPECT_EQ(1, run.exitCode);
    // The text after the colon is left open, so the test depends on the path being named and not
    // on the wording of the reason.
    EXPECT_EQ(0u, run.err.find("tessaloom-view: cannot write " + m_dir.file("no/such/dir/out.png") + ": ")) << run.err;
}

TEST(ViewProgramWindowless, WithoutDisplaySaysSoInOneLineAndSuggestsOutput) {
    // Both variables are removed, or the display or video driver of whoever runs the tests would
    // be used. The model does not exist either, and the message says nothing of it, so the display
    // is checked before the model is read.
    const SRunResult run =
        runProgram({kView, "/nonexistent/model.obj"}, {{"DISPLAY", kUnset}, {"SDL_VIDEODRIVER", kUnset}});
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ("tessaloom-view: no display to open a window on (DISPLAY is not set); use --output=FILE.png to "
              "render without one\n",
              run.err);
}

// Also for a model that could be read: it is not, without a window to show
// it in, so the library's loading report does not come before the line.
TEST(ViewProgramWindowless, UnreachableDisplayIsReportedLikeAMissingOne) {
    CTempDir dir;
    const std::string cube = dir.write("cube.obj", cubeObj("", false));
    for (const std::string& model : {std::string("/nonexistent/model.obj"), cube}) {
        // Display :9999 is expected not to exist. Unlike the unset variable it leads to an attempt
        // to connect, and so to a different message.
        const SRunResult run = runProgram({kView, model}, {{"DISPLAY", ":9999"}, {"SDL_VIDEODRIVER", kUnset}});
        EXPECT_EQ(1, run.exitCode) << model;
        EXPECT_EQ(0u, run.err.find("tessaloom-view: cannot open the display :9999: ")) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("; use --output=FILE.png to render without one\n")) << run.err;
        // The first newline being the last character means there is one line. On empty text both
        // sides would be the same wrapped value, so the two checks above are needed to show that
        // there is text.
        EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << "one line: " << run.err;
    }
}

// The window's libraries are opened only by the window: with SDL unusable
// (its file emptied in a sandbox), the window says so in its one line, and
// a picture, the help and the model's counts do not notice.
TEST(ViewProgramWindowless, WithoutSdlTheWindowSaysSoAndPicturesStillRender) {
    // Tries the sandbox with a command that does nothing. Where bwrap is missing or may not run,
    // the test is skipped, since the failure would not be the viewer's.
    const SRunResult probe = runProgram({"bwrap", "--dev-bind", "/", "/", "true"});
    if (probe.exitCode != 0) GTEST_SKIP() << "bwrap cannot make a sandbox here: " << probe.err;
    // RTLD_NOLOAD gives a handle only if the library is in this process already; otherwise the
    // next line loads it. It is opened here just to learn which file the loader picks.
    void* sdl = dlopen("libSDL-1.2.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (sdl == nullptr) sdl = dlopen("libSDL-1.2.so.0", RTLD_LAZY);
    ASSERT_NE(sdl, nullptr) << dlerror();
    const link_map* map = nullptr;
    ASSERT_EQ(dlinfo(sdl, RTLD_DI_LINKMAP, &map), 0) << dlerror();
    // The loader's name for the library is often a symbolic link, and the sandbox has to cover the
    // file behind it. With a null second argument realpath() allocates the result, which is copied
    // and then freed below.
    char* resolved = realpath(map->l_name, nullptr);
    ASSERT_NE(resolved, nullptr) << map->l_name;
    const std::string sdlFile = resolved;
    std::free(resolved);
    CTempDir dir;
    const std::string cube = dir.write("cube.obj", cubeObj("", false));
    auto withoutSdl = [&](std::vector<std::string> argv) {
        // Inserted in front, so that bwrap becomes the command and the viewer its argument.
        // Mounting /dev/null over the library leaves the name in place with no content, and
        // nothing changes outside the sandbox.
        argv.insert(argv.begin(), {"bwrap", "--dev-bind", "/", "/", "--ro-bind", "/dev/null", sdlFile});
        return runProgram(argv, {{"DISPLAY", ":9999"}});
    };

    const SRunResult window = withoutSdl({kView, cube});
    EXPECT_EQ(1, window.exitCode);
    // DISPLAY names an unreachable display as well, yet the library is what gets reported, so it
    // is loaded before the display is tried.
    EXPECT_EQ(0u, window.err.find("tessaloom-view: cannot open a window: cannot load the shared library "
                                  "libSDL-1.2.so.0: "))
        << window.err;
    EXPECT_NE(std::string::npos, window.err.find("; use --output=FILE.png to render without one\n")) << window.err;
    EXPECT_EQ(window.err.size() - 1, window.err.find('\n')) << "one line: " << window.err;

    const std::string output = dir.file("cube.png");
    // Same sandbox and same broken library, but with --output: the picture must not depend on SDL.
    const SRunResult picture = withoutSdl({kView, "--output=" + output, "--resolution=160,120", cube});
    ASSERT_EQ(0, picture.exitCode) << picture.err;
    const SPngImage image = readPng(output);
    EXPECT_EQ(image.width, 160);
    EXPECT_EQ(image.height, 120);
    EXPECT_EQ(0, withoutSdl({kView, "--help"}).exitCode);
    EXPECT_EQ(0, withoutSdl({kView, "--info", cube}).exitCode);
}

TEST(ViewProgramInfo, HelpListsOptionsAndKeys) {
    const SRunResult run = runProgram({kView, "--help"});
    EXPECT_EQ(0, run.exitCode);
    // Position 0 puts the usage line at the very top of the help.
    EXPECT_EQ(0u, run.out.find("Usage: tessaloom-view [OPTION]... MODEL.obj...\n"));
    // Samples of the text: options with the form of their values, placeholders for --output and
    // keys of the window. The two spaces after U tell the entry for the key from a word with that
    // letter.
    for (const char* item : {"--output=FILE.png",
                             "--resolution=W,H",
                             "--rotate=X,Y,Z",
                             "--no-axes",
                             "--background=R,G,B",
                             "--quiet",
                             "Enter, R",
                             "Q, Escape",
                             "-20,210,0",
                             "{model}",
                             "{n}",
                             "--up=AXIS",
                             "--lights=LIGHTS",
                             "--no-background",
                             "--verbose=LEVEL",
                             "F5",
                             "F12",
                             "Ctrl+1",
                             "U  ",
                             "--crease-angle=DEGREES",
                             "--fixed-function"})
        EXPECT_NE(std::string::npos, run.out.find(item)) << item;
    // Help that was asked for is a success and goes to the standard output, unlike the usage text
    // after a wrong option.
    EXPECT_EQ("", run.err);
}

TEST(ViewProgramInfo, VersionNamesProgramAndVersion) {
    const SRunResult run = runProgram({kView, "--version"});
    EXPECT_EQ(0, run.exitCode);
    // The three literals are joined when compiling, so TESSALOOM_VERSION has to be a string
    // literal. Equality demands that this be the whole output.
    EXPECT_EQ("tessaloom-view " TESSALOOM_VERSION "\n", run.out);
}

// A wrong command line and what is said about it. The reason is the text between the program's
// name and the usage lines, without either of them.
struct SBadOptions {
    const char* name;
    std::vector<std::string> args;
    const char* reason;
};

void PrintTo(const SBadOptions& options, std::ostream* out) { *out << options.name; }

// Needs no files, so it takes TestWithParam directly and not the fixture with the temporary
// directory.
class ViewProgramBadOptions : public testing::TestWithParam<SBadOptions> {};

TEST_P(ViewProgramBadOptions, PrintUsageAndExitTwo) {
    // Built without render(), whose own --output and --resolution would change what several rows
    // are about, such as the one with no model.
    std::vector<std::string> argv = {kView};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const SRunResult run = runProgram(argv);
    // Status 2 sets a wrong command line apart from a model or picture that failed, which gives 1.
    EXPECT_EQ(2, run.exitCode);
    EXPECT_EQ(
        std::string("tessaloom-view: ") + GetParam().reason +
            "\nUsage: tessaloom-view [OPTION]... MODEL.obj...\nTry 'tessaloom-view --help' for more information.\n",
        run.err);
    EXPECT_EQ("", run.out);
}

// The models named here are not created, so the options have to be judged before a file is opened.
// An option that needs a value takes the next word whatever it is: --output m.obj uses up the
// model and leaves none, and --verbose m.obj is a bad level. Clashes are found on the final names:
// a/m.obj and b/m.obj both give m.png, because {model} drops the directory. The extension is
// compared without regard to case.
const SBadOptions kBadOptions[] = {
    {"UnknownOption", {"--frobnicate", "m.obj"}, "unknown option '--frobnicate'"},
    {"NoModel", {"--output=x.png"}, "no model given"},
    {"WatchWithOutput",
     {"--watch", "--output=x.png", "m.obj"},
     "option --watch is for the window: it reads the model again when its file changes"},
    {"TwoModelsIntoOneFile",
     {"--output=x.png", "a.obj", "b.obj"},
     "models 'a.obj' and 'b.obj' would both be written to 'x.png': put {model} or {n} in --output"},
    {"SameNameTwice",
     {"--output={model}.png", "a/m.obj", "b/m.obj"},
     "models 'a/m.obj' and 'b/m.obj' would both be written to 'm.png': put {model} or {n} in --output"},
    {"VerboseUnknownLevel", {"--verbose=loud", "m.obj"}, "bad verbosity 'loud': expected quiet, warning or info"},
    {"VerboseWithoutLevel", {"m.obj", "--verbose"}, "option --verbose needs a value: --verbose=quiet|warning|info"},
    {"VerboseLevelAsNextWord", {"--verbose", "m.obj"}, "bad verbosity 'm.obj': expected quiet, warning or info"},
    {"UpOtherAxis", {"--up=+W", "m.obj"}, "bad up axis '+W': expected +X, -X, +Y, -Y, +Z or -Z"},
    {"ProjectionUnknown",
     {"--projection=fisheye", "m.obj"},
     "bad projection 'fisheye': expected perspective or orthographic"},
    {"LightsUnknown", {"--lights=disco", "m.obj"}, "bad lights 'disco': expected neutral or library"},
    {"NoBackgroundInAWindow",
     {"--no-background", "m.obj"},
     "option --no-background needs --output: a window has a background"},
    {"OutputWithoutValue", {"m.obj", "--output"}, "option --output needs a value: --output=FILE.png"},
    {"OutputTakesTheNextWord", {"--output", "m.obj"}, "no model given"},
    {"OutputEmpty", {"--output=", "m.obj"}, "option --output needs a file name"},
    {"OutputJpeg",
     {"--output=view.jpg", "m.obj"},
     "--output names a .jpg file, but the picture is written as PNG: name it .png"},
    {"OutputPatternTiff",
     {"--output", "out/{model}.TIFF", "a.obj", "b.obj"},
     "--output names a .tiff file, but the picture is written as PNG: name it .png"},
    {"OutputToStandardOutputTwice",
     {"--output=-", "a.obj", "b.obj"},
     "--output=- writes one picture to the standard output: give one model"},
    {"StandardInputTwice", {"--output=x.png", "-", "-"}, "the model '-' (the standard input) is given more than once"},
    {"ResolutionOneNumber",
     {"--resolution=640", "m.obj"},
     "bad resolution '640': expected W,H, two whole numbers from 1 to 16384"},
    {"ResolutionTrailingText",
     {"--resolution=640,480x", "m.obj"},
     "bad resolution '640,480x': expected W,H, two whole numbers from 1 to 16384"},
    {"ResolutionZero",
     {"--resolution=0,480", "m.obj"},
     "bad resolution '0,480': expected W,H, two whole numbers from 1 to 16384"},
    {"ResolutionHuge",
     {"--resolution=99999,480", "m.obj"},
     "bad resolution '99999,480': expected W,H, two whole numbers from 1 to 16384"},
    {"RotateTwoAngles", {"--rotate=10,20", "m.obj"}, "bad rotation '10,20': expected X,Y,Z, three angles in degrees"},
    {"RotateNotNumber", {"--rotate=a,b,c", "m.obj"}, "bad rotation 'a,b,c': expected X,Y,Z, three angles in degrees"},
    {"BackgroundOutOfRange",
     {"--background=2,0,0", "m.obj"},
     "bad background '2,0,0': expected R,G,B, three numbers from 0 to 1"},
    {"FlagWithValue", {"--quiet=yes", "m.obj"}, "option --quiet takes no value"},
    {"CreaseAngleWithoutValue",
     {"m.obj", "--crease-angle"},
     "option --crease-angle needs a value: --crease-angle=DEGREES"},
    {"CreaseAngleNegative",
     {"--crease-angle=-1", "m.obj"},
     "bad crease angle '-1': expected degrees from 0 (flat) to 180 (smooth everywhere)"},
    {"CreaseAnglePastAHalfTurn",
     {"--crease-angle=181", "m.obj"},
     "bad crease angle '181': expected degrees from 0 (flat) to 180 (smooth everywhere)"},
    {"CreaseAngleNotANumber",
     {"--crease-angle=sharp", "m.obj"},
     "bad crease angle 'sharp': expected degrees from 0 (flat) to 180 (smooth everywhere)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ViewProgramBadOptions, testing::ValuesIn(kBadOptions),
                         [](const testing::TestParamInfo<SBadOptions>& info) { return std::string(info.param.name); });

// The bundled sample models, rendered as a user would.
class ViewProgramSamples : public testing::TestWithParam<const char*> {};

TEST_P(ViewProgramSamples, RenderAtTheAskedSizeCoveringTheCentre) {
    CTempDir dir;
    const std::string model = kExamples + GetParam();
    // Separates a sample that is not in the source tree from one the viewer cannot draw.
    ASSERT_TRUE(fileExists(model)) << "cannot open fixture " << model;
    const std::string output = dir.file("sample.png");
    const SRunResult run =
        runProgram({kView, "--quiet", "--output=" + output, "--resolution=200,150", "--background=0,0,0", model});
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("", run.err);
    const SPngImage image = readPng(output);
    ASSERT_TRUE(image.valid) << image.error;
    EXPECT_EQ(200, image.width);
    EXPECT_EQ(150, image.height);
    // Lower than the 0.95 asked of the test cubes, since the samples differ in shape and may leave
    // a little more of the centre open.
    EXPECT_GT(centreCoverage(image), 0.9);
}

// Shares of the central quarter's pixels in which red leads, and in which blue leads.
std::pair<double, double> redAndBlueShares(const SPngImage& image) {
    // Counts over the same window as centreCoverage(). At 200 x 150 it is 50 columns by 37 rows,
    // or 1850 pixels.
    int red = 0;
    int blue = 0;
    int total = 0;
    for (int y = image.height * 3 / 8; y < image.height * 5 / 8; ++y) {
        for (int x = image.width * 3 / 8; x < image.width * 5 / 8; ++x) {
            const unsigned char* p = image.pixel(x, y);
            ++total;
            // Red is weighed against blue alone and green is left out, so an orange of
            // (200,120,40) counts as red: 200 is above both 80 and 60. A grey pixel counts for
            // neither side, and no pixel can count for both.
            if (p[0] > p[2] + 40 && p[0] > 60) ++red;
            if (p[2] > p[0] + 30 && p[2] > 40) ++blue;
        }
    }
    return {static_cast<double>(red) / total, static_cast<double>(blue) / total};
}

// Like renderAndRead(), it returns the picture even after a failed run, so the caller has to check
// valid first. The extension is added to the full name, as in red-cube.obj.png.
SPngImage renderSample(const CTempDir& dir, const char* name) {
    const std::string output = dir.file(std::string(name) + ".png");
    const SRunResult run = runProgram(
        {kView, "--quiet", "--output=" + output, "--resolution=200,150", "--background=0,0,0", kExamples + name});
    EXPECT_EQ(0, run.exitCode) << run.err;
    return readPng(output);
}

TEST(ViewProgramBundled, RedCubeShowsRed) {
    CTempDir dir;
    const SPngImage image = renderSample(dir, "red-cube.obj");
    ASSERT_TRUE(image.valid) << image.error;
    const std::pair<double, double> shares = redAndBlueShares(image);
    EXPECT_GT(shares.first, 0.95);
    // Exactly zero: not one pixel of the window may lean towards blue, which the shares of the
    // textured cube below are meant to do.
    EXPECT_EQ(0.0, shares.second);
}

TEST(ViewProgramBundled, TexturedCubeShowsItsOrangeAndBlueChecker) {
    CTempDir dir;
    const SPngImage image = renderSample(dir, "textured-cube.obj");
    ASSERT_TRUE(image.valid) << image.error;
    const std::pair<double, double> shares = redAndBlueShares(image);
    // Each colour has to fill more than a quarter of the window. One colour throughout, as from a
    // texture that was not applied, cannot meet both limits.
    EXPECT_GT(shares.first, 0.25) << "orange squares";
    EXPECT_GT(shares.second, 0.25) << "blue squares";
}

INSTANTIATE_TEST_SUITE_P(Bundled, ViewProgramSamples,
                         testing::Values("cube.obj", "quads.obj", "red-cube.obj", "textured-cube.obj"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             // Stops at the dot and keeps letters and digits, since a GoogleTest
                             // name may not hold a hyphen or a dot: red-cube.obj becomes redcube.
                             for (const char* p = info.param; *p != '.' && *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

} // namespace

// --info describes each model and draws nothing: counts, bounds, every
// material the faces use with its texture and whether that file is there,
// and the load's time; --info=json says the same as one JSON object a line.
class ViewInfoTest : public ViewProgramTest {
protected:
    void SetUp() override {
        // The base must run first: it writes green.png, the texture that this model is expected to
        // find.
        ViewProgramTest::SetUp();
        // Three materials for three answers: red has no texture, skin names one that exists and
        // gone names one that was not written.
        m_dir.write("info.mtl", "newmtl red\nKd 1 0 0\nnewmtl skin\nKd 1 1 1\nmap_Kd green.png\n"
                                "newmtl gone\nmap_Kd gone.png\n");
        // Built for numbers that differ from each other. Four faces, one of them with two corners,
        // give 4 and 3. The positions span x 0 to 2, y 0 to 1 and z -3 to 0, which makes the size
        // 2 x 1 x 3.
        m_model = m_dir.write("info.obj", "mtllib info.mtl\nv 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 -3\nvt 0 0\nvt 1 0\n"
                                          "vn 0 0 1\nusemtl red\nf 1 2 3\nusemtl skin\nf 1/1/1 3/2/1 4/1/1\n"
                                          "usemtl gone\nf 1 2 3 4\nf 1 2\n");
    }
    std::string m_model;
};

TEST_F(ViewInfoTest, TextTellsCountsBoundsMaterialsAndTextures) {
    const std::string missing = m_dir.file("missing.obj");
    const SRunResult run = runProgram({kView, "--info", m_model, missing});
    EXPECT_EQ(1, run.exitCode) << "one model cannot be read";
    // Several pieces run across line ends, so they also check which line follows which. The breaks
    // fall where a path or the time stands, as those change from run to run.
    const char* const lines[] = {
        ":\n  positions            4\n",
        "\n  texture coordinates  2\n  normals              1\n",
        "\n  faces                4 (3 with three corners or more)\n",
        "\n  bounds               0 0 -3 to 2 1 0\n  size                 2 x 1 x 3\n",
        "\n  materials            3\n    red: no texture\n    skin: texture ",
        "green.png (found)\n    gone: texture ",
        "gone.png (missing)\n  load time            ",
    };
    EXPECT_EQ(0u, run.out.find(m_model + ":\n")) << run.out;
    for (const char* line : lines) EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out;
    // The model that failed appears in the error output alone and leaves no half-filled entry
    // among the descriptions.
    EXPECT_EQ(std::string::npos, run.out.find("missing.obj")) << run.out;
    EXPECT_EQ("tessaloom-view: cannot read the model: file \"" + missing + "\" not found\n", run.err);
    // Nothing is drawn: no picture beside the texture.
    for (const std::string& name : listDirectory(m_dir.path()))
        EXPECT_TRUE(name.size() < 4 || name.substr(name.size() - 4) != ".png" || name == "green.png") << name;
}

TEST_F(ViewInfoTest, JsonIsOneObjectAModel) {
    // DISPLAY is empty, so the description must work without a window. The second model is a
    // directory, to get a failure into the same output.
    const SRunResult run = runProgram({kView, "--info=json", m_model, m_dir.path()}, {{"DISPLAY", ""}});
    EXPECT_EQ(1, run.exitCode);
    // In JSON form the failure is an object on the standard output, so a reader of the lines gets
    // one for each model and the error output stays empty.
    EXPECT_EQ("", run.err);
    const std::string::size_type firstEnd = run.out.find('\n');
    ASSERT_NE(std::string::npos, firstEnd) << run.out;
    const std::string first = run.out.substr(0, firstEnd);
    const std::string second = run.out.substr(firstEnd + 1);
    // Fixes the order of the keys as well as the values, up to the texture's path. A material
    // without a texture has null there and no textureFound.
    const std::string head = "{\"model\":\"" + m_model +
                             "\",\"positions\":4,\"textureCoordinates\":2,\"normals\":1,\"faces\":4,"
                             "\"facesWithThreeCorners\":3,\"bounds\":{\"min\":[0,0,-3],\"max\":[2,1,0]},"
                             "\"materials\":[{\"name\":\"red\",\"texture\":null},{\"name\":\"skin\",\"texture\":\"";
    EXPECT_EQ(0u, first.find(head)) << first;
    EXPECT_NE(std::string::npos, first.find("green.png\",\"textureFound\":true},{\"name\":\"gone\",\"texture\":\""))
        << first;
    EXPECT_NE(std::string::npos, first.find("gone.png\",\"textureFound\":false}],\"loadSeconds\":")) << first;
    EXPECT_EQ('}', first.back()) << first;
    // Everything after the first newline, compared whole: one object, its newline and nothing
    // more.
    EXPECT_EQ("{\"model\":\"" + m_dir.path() + "\",\"error\":\"" + m_dir.path() + " is a directory\"}\n", second);
}

// Names are JSON strings whatever bytes they hold: quotes, backslashes and
// control characters escaped, UTF-8 kept, other bytes as U+FFFD.
TEST_F(ViewInfoTest, JsonEscapesTheNames) {
    const struct {
        std::string name;
        std::string json;
    } cases[] = {
        {"say \"cheese\" \\ now.obj", "say \\\"cheese\\\" \\\\ now.obj"},
        {"tab\there.obj", "tab\\u0009here.obj"},
        {"caf\xc3\xa9.obj", "caf\xc3\xa9.obj"},
        {"bad \xff byte.obj", "bad \\ufffd byte.obj"},
    };
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    for (const auto& c : cases) {
        const std::string model = m_dir.write(c.name, triangle);
        // The directory goes into the expected text as it is, so its path must not hold characters
        // that JSON escapes.
        const std::string folder = m_dir.path() + "/";
        const SRunResult run = runProgram({kView, "--info=json", model});
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(0u, run.out.find("{\"model\":\"" + folder + c.json + "\",\"positions\":3,")) << run.out;
    }
}

// Options take their value after "=" or as the next word, as GNU programs
// do; -h and -v are --help and --version.
TEST_F(ViewProgramTest, OptionsTakeTheirValueInBothForms) {
    const std::string joined = m_dir.file("joined.png");
    const std::string separate = m_dir.file("separate.png");
    const SRunResult first = runProgram({kView, "--quiet", "--output=" + joined, "--resolution=96,64",
                                         "--rotate=10,20,0", "--background=0,0,0", "--up=+Z", m_dir.file("red.obj")});
    // The same options and values as the first run, each value now a word of its own, so the two
    // pictures must be equal.
    const SRunResult second = runProgram({kView, "--quiet", "--output", separate, "--resolution", "96,64", "--rotate",
                                          "10,20,0", "--background", "0,0,0", "--up", "+Z", m_dir.file("red.obj")});
    ASSERT_EQ(0, first.exitCode) << first.err;
    ASSERT_EQ(0, second.exitCode) << second.err;
    const SPngImage a = readPng(joined);
    const SPngImage b = readPng(separate);
    ASSERT_TRUE(a.valid && b.valid);
    EXPECT_EQ(96, b.width);
    // Equal pixels show that the values were understood alike, not merely accepted. The size is
    // compared on its own because it would otherwise rest on both runs being wrong in the same
    // way.
    EXPECT_TRUE(a.rgba == b.rgba);
    // A negative number is a value, not an option.
    const SRunResult negative =
        runProgram({kView, "--quiet", "--output", separate, "--rotate", "-20,-30,0", m_dir.file("red.obj")});
    EXPECT_EQ(0, negative.exitCode) << negative.err;

    const SRunResult help = runProgram({kView, "--help"});
    const SRunResult h = runProgram({kView, "-h"});
    EXPECT_EQ(0, h.exitCode);
    // The short form is compared with the output of the long one, so the help text can change
    // without touching this test.
    EXPECT_EQ(help.out, h.out);
    EXPECT_NE(std::string::npos, h.out.find("  -h, --help ")) << h.out;
    const SRunResult v = runProgram({kView, "-v"});
    EXPECT_EQ(0, v.exitCode);
    EXPECT_EQ(std::string("tessaloom-view ") + TESSALOOM_VERSION + "\n", v.out);
    const std::string kThumbnailer = TESSALOOM_THUMBNAILER_PROGRAM;
    for (const char* thumbnailerFlag : {"-h", "-v"}) {
        const SRunResult run = runProgram({kThumbnailer, thumbnailerFlag});
        EXPECT_EQ(0, run.exitCode) << thumbnailerFlag;
        // Runs the thumbnailer again with the long option that belongs to the short one and
        // expects the same text.
        EXPECT_EQ(runProgram({kThumbnailer, std::string(thumbnailerFlag) == "-h" ? "--help" : "--version"}).out,
                  run.out);
    }
    const std::string thumbnail = m_dir.file("thumb.png");
    // The thumbnailer takes its values as separate words too. The cap of 100000 bytes is far above
    // the size of the cube's text, so it does not come into play.
    const SRunResult sized =
        runProgram({kThumbnailer, "--size", "40", "--max-file-size", "100000", m_dir.file("red.obj"), thumbnail});
    EXPECT_EQ(0, sized.exitCode) << sized.err;
    EXPECT_EQ(40, readPng(thumbnail).width);
}

// "-" is the standard stream: --output=- writes the PNG bytes to the
// standard output (and the report to the standard error), a model "-" is
// read from the standard input, by the viewer and the thumbnailer.
TEST_F(ViewProgramTest, DashIsTheStandardStream) {
    // No material library: one beside the model is not beside a copy of
    // the standard input.
    const std::string plain = m_dir.write("plain.obj", cubeObj("", false));
    const std::string file = m_dir.file("file.png");
    // The reference picture, from the same model and size by way of ordinary files.
    ASSERT_EQ(0, runProgram({kView, "--quiet", "--output=" + file, "--resolution=64,48", plain}).exitCode);
    const std::string piped = m_dir.file("piped.png");
    // One command covers both directions, the model from the standard input and the picture to the
    // standard output. The shell makes the redirections, and the single quotes protect paths as
    // long as these contain no quote themselves.
    const std::string command =
        "'" + std::string(kView) + "' --output=- --resolution=64,48 - < '" + plain + "' > '" + piped + "'";
    const SRunResult run = runProgram({"/bin/sh", "-c", command});
    ASSERT_EQ(0, run.exitCode) << run.err;
    // Sent to the error output, since a line of text on the standard output would end up inside
    // the PNG.
    EXPECT_NE(std::string::npos, run.err.find("wrote the standard output (64 x 48 pixels)")) << run.err;
    const SPngImage a = readPng(file);
    const SPngImage b = readPng(piped);
    ASSERT_TRUE(a.valid && b.valid) << b.error;
    EXPECT_TRUE(a.rgba == b.rgba) << "the model read from the standard input is not the file's";
    // Nothing is left in the temporary directory.
    const std::string tmp = m_dir.file("tmp");
    // Made fresh and passed as TMPDIR to the thumbnailer, so that a copy of the standard input
    // left behind would be found in it.
    ASSERT_EQ(0, ::mkdir(tmp.c_str(), 0700));
    const SRunResult thumbnail = runProgram({"/bin/sh", "-c",
                                             "TMPDIR='" + tmp + "' '" + TESSALOOM_THUMBNAILER_PROGRAM + "' -s 32 - '" +
                                                 m_dir.file("t.png") + "' < '" + plain + "'"});
    EXPECT_EQ(0, thumbnail.exitCode) << thumbnail.err;
    EXPECT_EQ(32, readPng(m_dir.file("t.png")).width);
    // Checked after the thumbnail was written: the copy is needed for reading the model and has to
    // be gone when the program ends.
    EXPECT_TRUE(listDirectory(tmp).empty());
    // The thumbnailer's cap bounds what is read from the standard input.
    const SRunResult tooBig =
        runProgram({"/bin/sh", "-c",
                    "'" + std::string(TESSALOOM_THUMBNAILER_PROGRAM) + "' --max-file-size=10 -s 32 - '" +
                        m_dir.file("big.png") + "' < '" + plain + "'"});
    EXPECT_EQ(1, tooBig.exitCode);
    EXPECT_NE(std::string::npos, tooBig.err.find("the standard input holds more than 10 bytes")) << tooBig.err;
    // The refusal comes before a picture is written, so the output path stays empty.
    EXPECT_FALSE(fileExists(m_dir.file("big.png")));
}
