// SPDX-License-Identifier: MIT
// The closing steps of a load take the mesh's size before trimming from the
// reader's tally of the index lists and trim only what has capacity to spare; the size
// line must still give exactly what getByteSize() gives before and after a
// full shrinkToFit(), and the mesh must end as exact as shrinkToFit() leaves
// it. Each case reads a file as a load does up to the closing steps, measures
// the untrimmed mesh the long way, then runs the closing steps.
#include "ObjIndexListTally.h"
#include "ObjArrayReservation.h"
#include "ObjLoadLogAndTrim.h"
#include "ObjMaterialContext.h"
#include "ObjStatementCounter.h"
#include "ObjStatementReader.h"
#include "StreamTextInput.h"

#include "Corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads text into mesh as a load does (clearing, sizing pass, statements),
// stopping before the closing steps; returns the reader's tally.
SObjIndexListTally readUntrimmed(CMesh& mesh, std::string text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    mesh.clear();
    CObjStatementCounter counter;
    counter.feed(text.data(), text.data() + text.size());
    reserveForStatements(mesh, counter.counts());
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    CStreamTextInput input(in);
    std::map<std::string, SMaterial> materials;
    testing::internal::CaptureStderr();
    CObjMaterialContext context(materials, boost::filesystem::path(), CLogger::get());
    CObjStatementReader<CStreamTextInput> reader(mesh, input, context);
    reader.readAll(text.size());
    testing::internal::GetCapturedStderr();
    return reader.listTally();
}

// Every array and index list holds exactly its entries.
::testing::AssertionResult isExact(const CMesh& mesh) {
    if (mesh.m_vertices.capacity() != mesh.m_vertices.size() ||
        mesh.m_texCoords.capacity() != mesh.m_texCoords.size() || mesh.m_normals.capacity() != mesh.m_normals.size() ||
        mesh.m_faces.capacity() != mesh.m_faces.size())
        return ::testing::AssertionFailure() << "an array has capacity to spare";
    for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
        const SPolygonFace& face = mesh.m_faces[i];
        if (face.vertIndices.capacity() != face.vertIndices.size() ||
            face.texIndices.capacity() != face.texIndices.size() ||
            face.normIndices.capacity() != face.normIndices.size())
            return ::testing::AssertionFailure() << "face " << i << " has capacity to spare";
    }
    return ::testing::AssertionSuccess();
}

// The size line of the closing steps against getByteSize() before and after.
::testing::AssertionResult closingStepsAgree(CMesh& mesh, const std::string& text) {
    const SObjIndexListTally tally = readUntrimmed(mesh, text);
    const std::int64_t before = mesh.getByteSize();
    const std::size_t faces = mesh.m_faces.size();
    testing::internal::CaptureStderr();
    finishObjLoad(CLogger::get(), mesh, "m.obj", tally);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string expected = "Approximative mesh size: " + std::to_string(before) + " bytes (reduced to " +
                                 std::to_string(mesh.getByteSize()) + " bytes).\n";
    if (log.size() < expected.size() || log.compare(log.size() - expected.size(), expected.size(), expected) != 0)
        return ::testing::AssertionFailure() << "size line\n  " << log << "instead of\n  " << expected;
    if (mesh.m_faces.size() != faces) return ::testing::AssertionFailure() << "faces lost";
    return isExact(mesh);
}

struct SClosingCase {
    const char* name;
    std::string text;
};

void PrintTo(const SClosingCase& closingCase, std::ostream* out) { *out << closingCase.name; }

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

const SClosingCase kClosingCases[] = {
    {"Triangle", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
    {"QuadsAndPentagons", "v 0 0 0\nvn 0 0 1\n" + repeated("f 1//1 1//1 1//1 1//1\nf 1 1 1 1 1\n", 20)},
    {"FacesOfFewerCorners", "v 1 2 3\nf\nf 1\nf 1 1\nf 1 1 1\nf 1\n"},
    {"OnlyEmptyFaces", repeated("f\n", 50)},
    {"FaceOfTwelveCorners", "v 1 2 3\nf 1 1 1 1 1 1 1 1 1 1 1 1\n"},
    {"FaceContinuedOnNextLine", "v 1 2 3\nf 1 1\n1\nf 1\n 1 1 1\n"},
    // Statements the sizing pass does not see at a line start: the arrays
    // grow past their reservation and keep slack until trimming.
    {"FacesSharingALine", "v 1 2 3\n" + repeated("f 1 1 1 f 1 1 f 1 1 1 1 ", 30) + "\n"},
    {"VerticesSharingALine", repeated("v 1 2 3 v 4 5 6 vt 1 1 vn 0 0 1 ", 25) + "\nf 1/1/1 2/2/2\n"},
    {"RelativeIndices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nf -1 -1\n"},
    {"NoFaces", "v 1 2 3\nvt 0 0\n# done\n"},
    {"CarriageReturnLines", "v 1 2 3\r\nf 1 1 1\r\nf 1\r\n"},
};

class ObjClosingStepsTest : public ::testing::TestWithParam<SClosingCase> {};

TEST_P(ObjClosingStepsTest, SizeLineEqualsGetByteSizeAndMeshEndsExact) {
    CMesh mesh;
    EXPECT_TRUE(closingStepsAgree(mesh, GetParam().text));
}

// Loaded into a mesh that held a larger model: the arrays keep that model's
// capacity through clear, and the size before trimming shows it.
TEST_P(ObjClosingStepsTest, SizeLineAgreesInAMeshUsedBefore) {
    CMesh mesh;
    ASSERT_TRUE(closingStepsAgree(mesh, repeated("v 1 2 3\nvt 0 0\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1 1/1/1\n", 300)));
    EXPECT_TRUE(closingStepsAgree(mesh, GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Obj, ObjClosingStepsTest, ::testing::ValuesIn(kClosingCases),
                         [](const ::testing::TestParamInfo<SClosingCase>& info) {
                             return std::string(info.param.name);
                         });

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios_base::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ObjClosingSteps, SampleAndCorpusFiles) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TESSALOOM_SOURCE_DIR) + "/examples"))
        if (entry.path().extension() == ".obj") paths.push_back(entry.path().string());
    if (corpusAvailable()) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(TESSALOOM_CORPUS_DIR))
            if (entry.is_regular_file() && entry.path().extension() == ".obj") paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths) {
        CMesh mesh;
        EXPECT_TRUE(closingStepsAgree(mesh, readFile(path))) << path;
    }
}

} // namespace
