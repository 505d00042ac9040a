// SPDX-License-Identifier: MIT
// The programs' filter under the library's log: what each verbosity lets
// through, lines alike folded into a count, and the loading progress read
// from the library's own lines, whether they pass or not. In this process:
// the filter is installed before anything builds the library's logger, as
// the programs do at the start of main.
#include "LogFilter.h"

#include <tessaloom/Logger.h>

#include <gtest/gtest.h>

#include <string>

namespace {

CLogFilter& theFilter = CLogFilter::install();

// What the filter passed on to the standard error stream while the lines
// were logged at the level.
std::string passed(EVerbosity level, const std::string& lines) {
    theFilter.setLevel(level);
    testing::internal::CaptureStderr();
    CLogger::get() << lines << std::flush;
    const std::string out = testing::internal::GetCapturedStderr();
    theFilter.setLevel(VERBOSITY_INFO);
    return out;
}

const char kLoad[] = "Parsing file \"m.obj\"...\n"
                     "  * Material library not loaded: file \"m.mtl\" not found. Ignoring material library.\n"
                     "  Total vertices: 3.\n"
                     "File \"m.obj\" fully parsed.\n";

TEST(LogFilter, EachLevelPassesItsLinesWhole) {
    EXPECT_EQ(passed(VERBOSITY_INFO, kLoad), kLoad);
    EXPECT_EQ(passed(VERBOSITY_WARNING, kLoad),
              "  * Material library not loaded: file \"m.mtl\" not found. Ignoring material library.\n");
    EXPECT_EQ(passed(VERBOSITY_QUIET, kLoad), "");
}

TEST(LogFilter, ALineWrittenInPartsIsSortedWhenItEnds) {
    theFilter.setLevel(VERBOSITY_WARNING);
    testing::internal::CaptureStderr();
    CLogger::get() << "  ";
    CLogger::get() << "* Material not found";
    CLogger::get() << " in current mtllib :\"x\". Ignoring material.\n"
                   << "  Total faces: 1.\n"
                   << std::flush;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "  * Material not found in current mtllib :\"x\". Ignoring material.\n");
    theFilter.setLevel(VERBOSITY_INFO);
}

TEST(LogFilter, LinesAlikeInARowAreFoldedIntoACount) {
    std::string lines;
    for (const char* name : {"a", "b", "c", "d"})
        lines += std::string("  * Material not found in current mtllib :\"") + name + "\". Ignoring material.\n";
    lines += "  Total faces: 1.\n";
    EXPECT_EQ(passed(VERBOSITY_INFO, lines), "  * Material not found in current mtllib :\"a\". Ignoring material.\n"
                                             "  * ... and 3 more like it\n"
                                             "  Total faces: 1.\n");
    // A flush shows the count of a run that has not ended.
    EXPECT_EQ(passed(VERBOSITY_WARNING, lines), "  * Material not found in current mtllib :\"a\". Ignoring material.\n"
                                                "  * ... and 3 more like it\n");
}

TEST(LogFilter, ProgressFollowsTheLoadAtEveryLevel) {
    struct SStep {
        const char* line;
        int progress;
    };
    const SStep steps[] = {
        {"Parsing file \"big.obj\"...\n", 0},
        {"  10 % done...\n", 10},
        {"  Total vertices: 3.\n", 10}, // other lines leave it
        {"  90 % done...\n", 90},
        {"File \"big.obj\" fully parsed.\n", 100},
        {"Parsing file \"next.obj\"...\n", 0},
    };
    for (EVerbosity level : {VERBOSITY_QUIET, VERBOSITY_INFO}) {
        for (const SStep& step : steps) {
            passed(level, step.line);
            EXPECT_EQ(theFilter.progress(), step.progress) << step.line << " at level " << level;
        }
    }
}

} // namespace
