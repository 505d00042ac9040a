// SPDX-License-Identifier: MIT
// The blocks a load reads its file into: a buffer keeps its bytes when it
// grows, and a line longer than the reading window (which makes the window
// grow, more than once) reads as the standard stream reads it.
#include "ReadBuffer.h"

#include "ObjTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ReadBuffer, GrowingKeepsTheBytes) {
    CReadBuffer buffer(100);
    ASSERT_GE(buffer.size(), 100u);
    for (std::size_t i = 0; i < 100; ++i) buffer.get()[i] = static_cast<char>(i * 7);
    buffer.grow(3u << 20);
    ASSERT_GE(buffer.size(), std::size_t(3) << 20);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(buffer.get()[i], static_cast<char>(i * 7)) << i;
    buffer.get()[buffer.size() - 1] = 'x'; // the whole new size is usable
    buffer.grow(10);                       // never shrinks
    EXPECT_GE(buffer.size(), std::size_t(3) << 20);
}

TEST(ReadBuffer, ZeroSizeIsStillABuffer) {
    const CReadBuffer buffer(0);
    EXPECT_GE(buffer.size(), 1u);
    EXPECT_NE(buffer.get(), nullptr);
}

// A face of 600,000 corners (about 4 MB on one line) between ordinary
// statements, and a comment line longer still.
TEST(ReadBuffer, LinesLongerThanTheWindowLoadAsTheStreamReadsThem) {
    CTempDir dir;
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    for (int i = 0; i < 600000; ++i) text += i % 2 == 0 ? " 1" : " 2";
    text += "\n#" + std::string(5u << 20, 'c') + "\nv 2 2 2\nf 1 2 4\n";
    const std::string path = dir.write("long.obj", text);
    const SObjLoad mapped = loadObj(path);
    const SObjLoad stream = loadObjThroughStream(path);
    ASSERT_FALSE(mapped.threw) << mapped.message;
    EXPECT_EQ(mapped.log, stream.log);
    EXPECT_EQ(describeMesh(*mapped.mesh), describeMesh(*stream.mesh));
    ASSERT_EQ(mapped.mesh->m_faces.size(), 2u);
    EXPECT_EQ(mapped.mesh->m_faces[0].vertIndices.size(), 600000u);
    EXPECT_EQ(mapped.mesh->m_vertices.size(), 5u);
}

} // namespace
