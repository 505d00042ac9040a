// SPDX-License-Identifier: MIT
// tessaloom-thumbnailer runs unasked on files from anywhere: it limits its
// own memory and processor time and, past either, exits with status 1, one
// line on the error stream and no thumbnail (not even a partial one).
#include "ProgramTestSupport.h"
#include "Sanitizer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kThumbnailer = TESSALOOM_THUMBNAILER_PROGRAM;

class ThumbnailerLimits : public testing::Test {
protected:
    void SetUp() override { m_dir.write("out/.keep", ""); }

    // Writes the model in one go from repeated text.
    std::string writeModel(const std::string& head, const std::string& repeated, long count) {
        const std::string path = m_dir.file("model.obj");
        std::ofstream out(path, std::ios::binary);
        out << head;
        std::string chunk;
        for (int i = 0; i < 4096; ++i) chunk += repeated;
        for (long i = 0; i < count / 4096; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        for (long i = 0; i < count % 4096; ++i) out << repeated;
        out << "\n";
        return path;
    }

    std::vector<std::string> outputFiles() {
        std::vector<std::string> names;
        for (const std::string& name : listDirectory(m_dir.file("out")))
            if (name != ".keep") names.push_back(name);
        return names;
    }

    void expectRefused(const SRunResult& run, const std::string& message) {
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.err.find("tessaloom-thumbnailer: "), 0u) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ(outputFiles(), std::vector<std::string>());
    }

    CTempDir m_dir;
};

TEST_F(ThumbnailerLimits, AModelNeedingMoreMemoryThanAllowedFailsWithoutAThumbnail) {
#ifdef TESSALOOM_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#endif
    // One face of twenty million corners: 40 MB of text (under the file
    // size cap), some 500 MB as a face.
    const std::string model = writeModel("v 0 0 0\nv 1 0 0\nv 0 1 0\nf", " 1", 20000000);
    const SRunResult run = runProgram({kThumbnailer, "-s", "64", model, m_dir.file("out/thumb.png")},
                                      {{"TESSALOOM_THUMBNAILER_MAX_MEMORY", std::to_string(300u << 20)}});
    expectRefused(run, ": out of memory");
}

TEST_F(ThumbnailerLimits, AModelNeedingMoreProcessorTimeThanAllowedFailsWithoutAThumbnail) {
    // Two million triangles that each cover the whole picture.
    const std::string model = writeModel("v -10 -10 0\nv 10 -10 0\nv 0 10 0\n", "f 1 2 3\n", 2000000);
    const SRunResult run = runProgram({kThumbnailer, "-s", "128", model, m_dir.file("out/thumb.png")},
                                      {{"TESSALOOM_THUMBNAILER_MAX_SECONDS", "1"}}, 120.0);
    expectRefused(run, "processor time limit exceeded; no thumbnail written");
}

// 200,000 quads over the whole picture, each in a material of its own
// colour: one draw group each. The software driver kept every group's state
// for each tile it covers until the frame ended, and met the address-space
// limit inside itself (a crash in about half the runs).
TEST_F(ThumbnailerLimits, ManyLargeFacesInDistinctMaterialsAreDrawnWithinTheMemoryLimit) {
    const int count = 200000;
    {
        std::ofstream mtl(m_dir.file("many.mtl"), std::ios::binary);
        std::ofstream obj(m_dir.file("model.obj"), std::ios::binary);
        obj << "mtllib many.mtl\n";
        for (int i = 0; i < count; ++i) {
            mtl << "newmtl m" << i << "\nKd " << (i % 97) / 97.0 << " " << (i % 89) / 89.0 << " " << (i / 8633) / 24.0
                << "\n";
            const double z = i * 1e-5;
            obj << "v 0 0 " << z << "\nv 1 0 " << z << "\nv 1 1 " << z << "\nv 0 1 " << z << "\n";
        }
        for (int i = 0; i < count; ++i)
            obj << "usemtl m" << i << "\nf " << 4 * i + 1 << " " << 4 * i + 2 << " " << 4 * i + 3 << " " << 4 * i + 4
                << "\n";
    }
    const SRunResult run =
        runProgram({kThumbnailer, "-s", "256", m_dir.file("model.obj"), m_dir.file("out/thumb.png")}, {}, 120.0);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"thumb.png"});
}

TEST_F(ThumbnailerLimits, ALimitThatIsNoNumberIsACommandLineError) {
    const std::string model = writeModel("v 0 0 0\nv 1 0 0\nv 0 1 0\n", "f 1 2 3\n", 1);
    for (const char* variable : {"TESSALOOM_THUMBNAILER_MAX_MEMORY", "TESSALOOM_THUMBNAILER_MAX_SECONDS"}) {
        const SRunResult run =
            runProgram({kThumbnailer, "-s", "64", model, m_dir.file("out/thumb.png")}, {{variable, "-5"}});
        EXPECT_EQ(run.exitCode, 2) << variable << ": " << run.err;
        EXPECT_NE(run.err.find(variable), std::string::npos) << run.err;
        EXPECT_EQ(outputFiles(), std::vector<std::string>());
    }
}

TEST_F(ThumbnailerLimits, AnOrdinaryModelFitsTheDefaultLimits) {
    const std::string model = writeModel("v 0 0 0\nv 1 0 0\nv 0 1 0\n", "f 1 2 3\n", 1);
    const SRunResult run = runProgram({kThumbnailer, "-s", "64", model, m_dir.file("out/thumb.png")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"thumb.png"});
}

} // namespace
