// SPDX-License-Identifier: MIT
// The log reaches the standard error stream unchanged, and not at all when
// a host switches it off.
#include "Logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

TEST(Logger, WritesValuesUnchangedToStandardError) {
    testing::internal::CaptureStderr();
    CLogger::get() << "Total: " << 42 << ", " << 1.5 << ".\n" << std::flush;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Total: 42, 1.5.\n");
}

TEST(Logger, DisabledWritesNothingManipulatorsIncluded) {
    // CLogger::get() hands out a shared object, so the flag has to be true again before the test
    // ends, or later tests in this process would log nothing.
    CLogger& logger = CLogger::get();
    EXPECT_TRUE(logger.m_enabled);
    testing::internal::CaptureStderr();
    logger.m_enabled = false;
    // std::endl would leave a line break in the captured text if only values were held back, so
    // the expected text covers manipulators too.
    logger << "hidden" << 7 << std::endl << std::flush;
    logger.m_enabled = true;
    logger << "shown\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown\n");
}

// Statements that threads write at once come out whole: each is one line
// of its own, never mixed with another's parts.
TEST(Logger, StatementsOfThreadsWritingAtOnceStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    testing::internal::CaptureStderr();
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([=] {
            for (int i = 0; i < kLines; ++i)
                CLogger::get() << "thread " << t << " line " << i << " of " << kLines << ".\n";
        });
    }
    for (std::thread& writer : writers) writer.join();
    std::istringstream lines(testing::internal::GetCapturedStderr());
    // next[t] is the line number due from thread t. Threads may interleave in whatever order, but
    // the lines of one thread must count up from 0.
    std::vector<int> next(kThreads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int thread = -1;
        int number = -1;
        char rest[32] = {};
        // The width 31 leaves room for the terminator in rest[32]. sscanf ignores what follows the
        // last match, so the full comparison below is what catches trailing text.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d of %31s", &thread, &number, rest), 3) << line;
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
        EXPECT_EQ(line, "thread " + std::to_string(thread) + " line " + std::to_string(next[thread]) + " of " +
                            std::to_string(kLines) + ".");
        // Going on from the number just read makes one lost line fail once instead of at each
        // later line of that thread.
        next[thread] = number + 1;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

struct SEscapeCase {
    const char* name;
    std::string text;
    std::string logged;
};

void PrintTo(const SEscapeCase& c, std::ostream* os) { *os << c.name; }

class LoggerEscape : public testing::TestWithParam<SEscapeCase> {};

TEST_P(LoggerEscape, WritesControlCharactersVisiblyAndEverythingElseAsItIs) {
    EXPECT_EQ(CLogger::escape(GetParam().text), GetParam().logged);
}

// Explicit lengths keep the bytes after a NUL: "a\0b" is given length 3, while the bare literal
// would end after the a.
const SEscapeCase kEscapeCases[] = {
    {"PlainPath", "/models/a b/chair.obj", "/models/a b/chair.obj"},
    {"LineFeed", "a\nFile \"x\" fully parsed.", "a\\nFile \"x\" fully parsed."},
    {"CarriageReturnAndTab", "a\rb\tc", "a\\rb\\tc"},
    {"OtherControlBytesAsHex", std::string("\x01\x1B[2J\x1F\x7F", 7), "\\x01\\x1B[2J\\x1F\\x7F"},
    {"NulByte", std::string("a\0b", 3), "a\\x00b"},
    // Bytes of UTF-8 names and backslashes are not control characters.
    {"Utf8AndBackslash", "caf\xC3\xA9\\n.obj", "caf\xC3\xA9\\n.obj"},
    {"Empty", "", ""},
};

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Names, LoggerEscape, testing::ValuesIn(kEscapeCases),
                         [](const testing::TestParamInfo<SEscapeCase>& info) { return info.param.name; });
