// SPDX-License-Identifier: MIT
// A model file bigger than 2 GiB, built on the fly: the size line, the
// progress lines and the counts must come out right past every 32-bit limit.
// The file is long comment lines with a vertex line after each, so that
// statements stand all through it, also beyond the 2 GiB and 4 GiB marks.
#include "Logger.h"
#include "Mesh.h"
#include "ObjMeshParser.h"

#include "TempDir.h"
#include "reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::uint64_t kTargetSize = (std::uint64_t(2) << 30) + (std::uint64_t(96) << 20); // 2 GiB + 96 MiB
const std::size_t kCommentBytes = 65536;                                                // "#...x\n"

// One block: a comment line, then a vertex line of fixed width.
std::string block(std::uint64_t index) {
    std::string text(kCommentBytes, 'x');
    text[0] = '#';
    text.back() = '\n';
    char vertex[64];
    std::snprintf(vertex, sizeof vertex, "v %08llu 0.5 -2\n", static_cast<unsigned long long>(index % 100000000));
    return text + vertex;
}

// Writes blocks until the file passes kTargetSize, then a face; returns the
// number of vertex lines. Large buffered writes keep this to seconds.
std::uint64_t writeBigModel(const std::string& path, std::uint64_t& size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create " << path << ": " << std::strerror(errno);
        return 0;
    }
    const std::size_t blockBytes = block(0).size();
    const std::size_t blocksPerBuffer = (std::size_t(32) << 20) / blockBytes;
    std::string buffer;
    buffer.reserve(blocksPerBuffer * blockBytes);
    const std::string pattern = block(0);
    const std::size_t digitsAt = pattern.find("v ") + 2;

    std::uint64_t vertices = 0;
    size = 0;
    while (size < kTargetSize) {
        buffer.clear();
        for (std::size_t i = 0; i < blocksPerBuffer; ++i) {
            buffer += pattern;
            char digits[16];
            std::snprintf(digits, sizeof digits, "%08llu", static_cast<unsigned long long>(vertices % 100000000));
            std::memcpy(&buffer[buffer.size() - blockBytes + digitsAt], digits, 8);
            ++vertices;
        }
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t written = ::write(fd, buffer.data() + done, buffer.size() - done);
            if (written <= 0) {
                ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
                ::close(fd);
                return 0;
            }
            done += static_cast<std::size_t>(written);
        }
        size += buffer.size();
    }
    const std::string face = "f 1 2 -1\n";
    if (::write(fd, face.data(), face.size()) != static_cast<ssize_t>(face.size())) ADD_FAILURE() << "short write";
    size += face.size();
    ::close(fd);
    return vertices;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(BigFile, LoadsAModelOfMoreThanTwoGibibytesWithItsSizeProgressAndCounts) {
    CTempDir dir;
    const std::uint64_t needed = kTargetSize + (std::uint64_t(256) << 20);
    const std::uint64_t free = freeBytesAt(dir.path());
    ASSERT_GE(free, needed) << "the test needs " << (needed >> 20) << " MiB free in " << dir.path() << " (TMPDIR), "
                            << (free >> 20) << " MiB are free";

    const std::string path = dir.file("big.obj");
    std::uint64_t size = 0;
    const std::uint64_t vertices = writeBigModel(path, size);
    ASSERT_GT(size, std::uint64_t(1) << 31);
    ASSERT_GT(vertices, 0u);

    boost::shared_ptr<CMesh> mesh(new CMesh);
    testing::internal::CaptureStderr();
    CObjMeshParser::parse(mesh, path);
    const std::vector<std::string> log = linesOf(testing::internal::GetCapturedStderr());
    ::unlink(path.c_str()); // free the disk now, not at the end of the test

    ASSERT_GE(log.size(), 15u);
    EXPECT_EQ(log[0], "Parsing file \"" + path + "\" (file size = " + std::to_string(size) + " bytes)...");
    for (int step = 1; step <= 9; ++step)
        EXPECT_EQ(log[static_cast<size_t>(step)], "  " + std::to_string(step * 10) + " % done...");
    EXPECT_EQ(log[10], "File \"" + path + "\" fully parsed.");
    EXPECT_EQ(log[11], "  Total vertices: " + std::to_string(vertices) + ".");
    EXPECT_EQ(log[12], "  Total texture coords: 0.");
    EXPECT_EQ(log[13], "  Total normals: 0.");
    EXPECT_EQ(log[14], "  Total faces: 1.");

    ASSERT_EQ(mesh->m_vertices.size(), vertices + CMesh::FIRST_INDEX);
    EXPECT_EQ(mesh->m_vertices[1].x, 0.0f);
    EXPECT_EQ(mesh->m_vertices[vertices].x, static_cast<float>((vertices - 1) % 100000000));
    EXPECT_EQ(mesh->m_vertices[vertices].y, 0.5f);
    EXPECT_EQ(mesh->m_vertices[vertices].z, -2.0f);
    ASSERT_EQ(mesh->m_faces.size(), 1u);
    EXPECT_EQ(mesh->m_faces[0].vertIndices, (std::vector<int>{1, 2, static_cast<int>(vertices)}));
}

} // namespace
