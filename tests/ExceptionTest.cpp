// SPDX-License-Identifier: MIT
// The exception family's texts, as hosts show them.
#include "Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Each message is read from a temporary exception, which lives until the end of its full
// statement, so the returned pointer is still valid while EXPECT_STREQ compares the characters.
TEST(Exception, MessagesOfTheFamily) {
    EXPECT_STREQ(CException("plain").getMessage(), "plain");
    EXPECT_STREQ(CFileNotFoundException("a/b.obj").getMessage(), "file \"a/b.obj\" not found");
    EXPECT_STREQ(CEmptyFileException().getMessage(), "empty file");
    EXPECT_STREQ(CImageLoadException("Couldn't open x.png").getMessage(),
                 "failed to load image (\"Couldn't open x.png\")");
}

TEST(Exception, ParseErrorAppendsLineAndStaysValid) {
    CParseErrorException error("x.mtl", -1);
    const char* first = error.getMessage();
    // The text is copied before the second getMessage() call. Comparing against this copy shows
    // whether that call changed or moved the text behind the first pointer.
    const std::string copy = first;
    EXPECT_EQ(copy, "parse error in file \"x.mtl\" (line -1)");
    EXPECT_STREQ(error.getMessage(), copy.c_str());
    // The first pointer still reads the same text after a second call.
    EXPECT_STREQ(first, copy.c_str());
    EXPECT_EQ(error.getLine(), -1);
}

TEST(Exception, CaughtAsBaseAndWhatIsNotTheMessage) {
    try {
        throw CFileNotFoundException("m.obj");
    } catch (const CException& caught) {
        EXPECT_STREQ(caught.getMessage(), "file \"m.obj\" not found");
        EXPECT_STRNE(caught.what(), caught.getMessage());
        return;
    }
    FAIL() << "not caught as CException";
}

TEST(Exception, ParseErrorPolymorphicMessage) {
    // Binding the temporary to a const reference keeps it alive to the end of the test. The call
    // goes through the base type, so the line suffix appears just when getMessage() dispatches to
    // the derived class.
    const CException& base = CParseErrorException("lib/w.mtl", 12);
    EXPECT_STREQ(base.getMessage(), "parse error in file \"lib/w.mtl\" (line 12)");
}
