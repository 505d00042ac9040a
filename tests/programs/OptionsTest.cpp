// SPDX-License-Identifier: MIT
// tessaloom-view's command line as the parser reads it: what each accepted
// form sets, in this process. The refusals and their messages are checked
// on the program itself (ViewProgramTest).
#include "Latin1Text.h"
#include "Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SViewOptions parsed(const std::vector<std::string>& args) {
    SViewOptions options;
    std::string error;
    EXPECT_TRUE(parseViewOptions(args, options, error)) << error;
    EXPECT_EQ(error, "");
    return options;
}

TEST(ViewOptions, AModelAloneGivesTheDefaults) {
    const SViewOptions options = parsed({"m.obj"});
    ASSERT_EQ(options.modelPaths, std::vector<std::string>{"m.obj"});
    EXPECT_EQ(options.outputPath, "");
    EXPECT_EQ(options.width, 800);
    EXPECT_EQ(options.height, 600);
    EXPECT_EQ(options.rotation.x, kDefaultViewRotation.x);
    EXPECT_EQ(options.rotation.y, kDefaultViewRotation.y);
    EXPECT_EQ(options.rotation.z, kDefaultViewRotation.z);
    EXPECT_TRUE(options.showAxes);
    EXPECT_FALSE(options.transparent);
    EXPECT_EQ(options.verbosity, VERBOSITY_INFO);
    EXPECT_EQ(options.up, UP_Y);
    EXPECT_EQ(options.lights, LIGHTS_NEUTRAL);
    EXPECT_EQ(options.creaseAngle, 60.0f);
}

TEST(ViewOptions, EveryOptionSetsItsField) {
    const SViewOptions options =
        parsed({"--output=out/{model}.png", "--resolution=16384,1", "--rotate=-1.5,0,360", "--up=z", "--lights=library",
                "--no-axes", "--background=0,0.5,1", "--no-background", "--verbose=warning", "--crease-angle=12.5",
                "--fixed-function", "a.obj", "b.obj"});
    EXPECT_EQ(options.modelPaths, (std::vector<std::string>{"a.obj", "b.obj"}));
    EXPECT_EQ(options.outputPath, "out/{model}.png");
    EXPECT_EQ(options.width, 16384);
    EXPECT_EQ(options.height, 1);
    EXPECT_EQ(options.rotation.x, -1.5f);
    EXPECT_EQ(options.rotation.y, 0.0f);
    EXPECT_EQ(options.rotation.z, 360.0f);
    EXPECT_EQ(options.up, UP_Z);
    EXPECT_EQ(options.lights, LIGHTS_LIBRARY);
    EXPECT_FALSE(options.showAxes);
    EXPECT_EQ(options.background[0], 0.0f);
    EXPECT_EQ(options.background[1], 0.5f);
    EXPECT_EQ(options.background[2], 1.0f);
    EXPECT_TRUE(options.transparent);
    EXPECT_EQ(options.verbosity, VERBOSITY_WARNING);
    EXPECT_EQ(options.creaseAngle, 12.5f);
    EXPECT_TRUE(options.fixedFunction);
    EXPECT_FALSE(parsed({"m.obj"}).fixedFunction);
    EXPECT_EQ(parsed({"--crease-angle=0", "m.obj"}).creaseAngle, 0.0f);
    EXPECT_EQ(parsed({"--crease-angle=180", "m.obj"}).creaseAngle, 180.0f);
}

TEST(ViewOptions, TheLastOfARepeatedOptionWins) {
    const SViewOptions options = parsed({"--verbose=info", "--quiet", "--up=+Z", "--up=Y", "m.obj"});
    EXPECT_EQ(options.verbosity, VERBOSITY_QUIET);
    EXPECT_EQ(options.up, UP_Y);
}

TEST(ViewOptions, ADoubleDashEndsTheOptionsAndADashIsAModel) {
    const SViewOptions options = parsed({"--output={n}.png", "-", "--", "--help", "-x.obj"});
    EXPECT_EQ(options.modelPaths, (std::vector<std::string>{"-", "--help", "-x.obj"}));
    EXPECT_FALSE(options.help);
}

TEST(ViewOptions, HelpAndVersionNeedNoModel) {
    EXPECT_TRUE(parsed({"--help"}).help);
    EXPECT_TRUE(parsed({"--version"}).version);
}

TEST(ViewOptions, OutputPathsOfSeveralModels) {
    struct SCase {
        const char* pattern;
        const char* model;
        std::size_t index;
        const char* path;
    };
    const SCase cases[] = {
        {"out/{model}.png", "models/chair.obj", 0, "out/chair.png"},
        {"out/{model}.png", "chair", 0, "out/chair.png"},
        {"out/{model}.png", "a.b/chair.v2.obj", 0, "out/chair.v2.png"},
        {"{n}-{model}-{n}.png", "x.obj", 2, "3-x-3.png"},
        {"{modelx}{", "x.obj", 0, "{modelx}{"},
        {"plain.png", "x.obj", 5, "plain.png"},
    };
    for (const SCase& c : cases) EXPECT_EQ(outputPathFor(c.pattern, c.model, c.index), c.path) << c.pattern;
    // Given the number of models, {n} has as many digits as that number, so
    // that the files sort in the models' order.
    const struct {
        std::size_t index;
        std::size_t count;
        const char* path;
    } padded[] = {
        {0, 9, "out-1.png"},     {0, 10, "out-01.png"},     {9, 10, "out-10.png"},
        {4, 120, "out-005.png"}, {119, 120, "out-120.png"},
    };
    for (const auto& c : padded) EXPECT_EQ(c.path, outputPathFor("out-{n}.png", "x.obj", c.index, c.count)) << c.count;
}

// The window's font draws Latin-1: UTF-8 names show their letters, what the
// font lacks (and bytes that are no UTF-8) one '?' a character.
TEST(Latin1Glyphs, DecodeUtf8ToWhatTheFontHolds) {
    const struct {
        const char* text;
        std::vector<int> glyphs;
    } cases[] = {
        {"a.obj", {'a', '.', 'o', 'b', 'j'}},
        {"caf\xc3\xa9", {'c', 'a', 'f', 0xE9}},
        {"\xc3\x9f"
         "e \xc2\xa0"
         "x",
         {0xDF, 'e', ' ', 0xA0, 'x'}},
        {"\xe2\x82\xac"
         "1",
         {'?', '1'}},                      // the euro sign is beyond Latin-1
        {"\xf0\x9f\x99\x82!", {'?', '!'}}, // so is an emoji: one character, one '?'
        {"\xe9"
         "t\xe9",
         {'?', 't', '?'}},        // Latin-1 bytes are no UTF-8
        {"\xc3", {'?'}},          // cut short
        {"\xc0\xaf", {'?', '?'}}, // an overlong '/'
        {"tab\there\x7f", {'t', 'a', 'b', '?', 'h', 'e', 'r', 'e', '?'}},
        {"\xc2\x85", {'?'}}, // a C1 control character
    };
    for (const auto& c : cases) EXPECT_EQ(c.glyphs, latin1Glyphs(c.text)) << c.text;
}

} // namespace
