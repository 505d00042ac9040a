// The log reaches the standard error stream unchanged, and not at all when
// a host switches it off.
#include "Logger.h"

#include <gtest/gtest.h>

#include <iostream>

TEST(Logger, WritesValuesUnchangedToStandardError) {
    testing::internal::CaptureStderr();
    CLogger::get() << "Total: " << 42 << ", " << 1.5 << ".\n" << std::flush;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Total: 42, 1.5.\n");
}

TEST(Logger, DisabledWritesNothingManipulatorsIncluded) {
    CLogger& logger = CLogger::get();
    EXPECT_TRUE(logger.m_enabled);
    testing::internal::CaptureStderr();
    logger.m_enabled = false;
    logger << "hidden" << 7 << std::endl << std::flush;
    logger.m_enabled = true;
    logger << "shown\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown\n");
}

TEST(Logger, OneInstance) { EXPECT_EQ(&CLogger::get(), &CLogger::get()); }
