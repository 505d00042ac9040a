// SPDX-License-Identifier: MIT
// "l" elements read into CMesh::m_lines when asked for, and the extras of
// each material a mesh uses, as the renderer finds them on the mesh.
#include "ObjTestSupport.h"
#include "TempDir.h"

#include "Corpus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The lines as "1/- 2/3 @red" each, a "-" for no texture coordinate, "@-"
// for the default material.
std::string describeLines(const CMesh& mesh) {
    std::string text;
    for (const SLineElement& line : mesh.m_lines) {
        if (!text.empty()) text += " | ";
        for (std::size_t i = 0; i < line.vertIndices.size(); ++i)
            text += indexText(line.vertIndices[i]) + "/" + indexText(line.texIndices[i]) + " ";
        text += "@" + (line.material == SLineElement::DEFAULT_MATERIAL ? std::string("-")
                                                                       : mesh.m_usedMaterials.at(line.material).name);
    }
    return text;
}

class ObjLineElementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CObjMeshParser::m_materialMap.clear();
        CObjMeshParser::m_materialExtrasMap.clear();
        m_dir.write("lib.mtl", "# two\nnewmtl red\nKd 1 0 0\nnewmtl glass\nKd 1 1 1\nd 0.25\nKe 0 1 0\n");
    }
    void TearDown() override {
        CObjMeshParser::setReadLineElements(false);
        CObjMeshParser::m_materialMap.clear();
        CObjMeshParser::m_materialExtrasMap.clear();
    }
    CTempDir m_dir;
};

struct SLineCase {
    const char* name;
    std::string obj; // after "mtllib lib.mtl" and four positions
    std::string lines;
};

std::ostream& operator<<(std::ostream& out, const SLineCase& c) { return out << c.name; }

class LineCaseTest : public ObjLineElementsTest, public ::testing::WithParamInterface<SLineCase> {};

TEST_P(LineCaseTest, ReadsTheLinesAndNothingElseChanges) {
    const SLineCase& c = GetParam();
    const std::string path =
        m_dir.write("model.obj", "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 1\n" + c.obj);
    const SObjLoad without = loadObj(path);
    CObjMeshParser::setReadLineElements(true);
    const SObjLoad with = loadObj(path);
    ASSERT_FALSE(with.threw) << with.message;
    EXPECT_EQ(describeLines(*with.mesh), c.lines);
    EXPECT_TRUE(without.mesh->m_lines.empty());
    // Lines never change what else is read.
    EXPECT_EQ(describeMesh(*with.mesh), describeMesh(*without.mesh));
    EXPECT_EQ(with.mesh->m_materialRuns.size(), without.mesh->m_materialRuns.size());
}

const SLineCase kLineCases[] = {
    {"None", "f 1 2 3\n", ""},
    {"Two", "l 1 2\n", "1/- 2/- @-"},
    {"Polyline", "l 1 2 3 4 1\n", "1/- 2/- 3/- 4/- 1/- @-"},
    {"WithTexCoords", "l 1/1 2/2\n", "1/1 2/2 @-"},
    {"Relative", "l -1 -2/-1\n", "4/- 3/2 @-"},
    {"RelativeBeforeTheStart", "l -9 1\n", "0/- 1/- @-"},
    {"NormalIndexReadPast", "l 1/1/1 2//2\n", "1/1 2/- @-"},
    {"OnePointIsNoLine", "l 1\nl\n", ""},
    {"StopsAtWhatIsNoIndex", "l 1 2 x 3\n", "1/- 2/- @-"},
    // The rest of the line is skipped: the face behind stays unread, as it
    // is when lines are not read.
    {"RestOfLineSkipped", "l 1 2 f 1 2 3\nf 1 2 4\n", "1/- 2/- @-"},
    {"DoesNotReachIntoTheNextLine", "l 1\n2 3\nl 3\r4\n", ""},
    {"Comment", "l 1 2 # edge\n", "1/- 2/- @-"},
    {"AtEndOfInput", "l 3 4", "3/- 4/- @-"},
    {"IndexBeyondIntEndsTheLine", "l 1 2 99999999999 3\n", "1/- 2/- @-"},
    {"InMaterials",
     "l 1 2\nusemtl red\nl 2 3\nusemtl nowhere\nl 3 4\nusemtl glass\nf 1 2 3\nl 4 1\nusemtl red\nl 1 3\n",
     "1/- 2/- @- | 2/- 3/- @red | 3/- 4/- @red | 4/- 1/- @glass | 1/- 3/- @red"},
    // A material chosen before any face has no run of its own, but its lines
    // are still in it.
    {"MaterialWithLinesOnly", "usemtl glass\nl 1 2\nusemtl red\nf 1 2 3\n", "1/- 2/- @glass"},
};

INSTANTIATE_TEST_SUITE_P(Obj, LineCaseTest, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<SLineCase>& info) { return std::string(info.param.name); });

TEST_F(ObjLineElementsTest, ReadInPiecesAsInOne) {
    std::string text = "mtllib lib.mtl\n";
    for (int i = 0; i < 20000; ++i) {
        text += "v " + std::to_string(i) + " 0 0\n";
        if (i % 7 == 0) text += "usemtl " + std::string(i % 2 ? "red" : "glass") + "\n";
        if (i > 2) text += "l -1 -2/" + std::to_string(i % 3) + " " + std::to_string(i) + "\n";
    }
    const std::string path = m_dir.write("lines.obj", text);
    CObjMeshParser::setReadLineElements(true);
    const SObjLoad one = loadObj(path);
    ASSERT_EQ(one.mesh->m_lines.size(), 19997u);
    for (unsigned threads : {2u, 8u}) {
        const SObjLoad pieces = loadObjInPieces(path, threads, 4096);
        EXPECT_EQ(describeLines(*pieces.mesh), describeLines(*one.mesh)) << threads;
        EXPECT_EQ(pieces.log, one.log);
    }
}

TEST_F(ObjLineElementsTest, CorpusLineFiles) {
    SKIP_WITHOUT_CORPUS();
    // Files of the corpus that hold "l" elements, with how many lines of two
    // points or more each gives.
    struct SCase {
        const char* path;
        std::size_t lines;
    } cases[] = {
        {"teslacyber-blender291/teslacyberv3.0.obj", 10},
    };
    CObjMeshParser::setReadLineElements(true);
    for (const SCase& c : cases) {
        const std::string path = std::string(TESSALOOM_CORPUS_DIR) + "/" + c.path;
        const SObjLoad load = loadObj(path);
        ASSERT_FALSE(load.threw) << c.path << ": " << load.message;
        EXPECT_EQ(load.mesh->m_lines.size(), c.lines) << c.path;
        for (const SLineElement& line : load.mesh->m_lines)
            for (int index : line.vertIndices) {
                EXPECT_GE(index, 0) << c.path;
                EXPECT_LT(static_cast<std::size_t>(index), load.mesh->m_vertices.size()) << c.path;
            }
    }
}

// --- The extras of the materials a mesh uses -----------------------------------

TEST_F(ObjLineElementsTest, MeshCarriesTheExtrasOfEachUsedMaterial) {
    m_dir.write("clearer.mtl", "# glass changed in its extras only\nnewmtl glass\nd 0.5\n");
    const SObjLoad load = loadObj(m_dir.write(
        "model.obj", "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\nusemtl glass\nf 1 2 3\n"
                     "mtllib clearer.mtl\nusemtl glass\nf 1 2 3\nusemtl red\nf 1 2 3\n"));
    ASSERT_FALSE(load.threw) << load.message;
    const CMesh& mesh = *load.mesh;
    // A change in the extras alone makes a material of its own, as a change
    // of a colour does.
    ASSERT_EQ(mesh.m_usedMaterials.size(), 3u);
    ASSERT_EQ(mesh.m_usedMaterialExtras.size(), 3u);
    EXPECT_FALSE(mesh.getUsedMaterialExtras(0).hasDissolve);
    EXPECT_EQ(mesh.getUsedMaterialExtras(1).opacityForDrawing(), 0.25f);
    EXPECT_EQ(mesh.getUsedMaterialExtras(1).emission[1], 1.0f);
    EXPECT_EQ(mesh.getUsedMaterialExtras(2).opacityForDrawing(), 0.5f);
    EXPECT_EQ(mesh.getUsedMaterialExtras(2).emission[1], 1.0f) << "updated in place, Ke stays";
    ASSERT_EQ(mesh.m_materialRuns.size(), 4u);
    EXPECT_EQ(mesh.m_materialRuns[2].material, 2u);
    EXPECT_EQ(mesh.m_materialRuns[3].material, 0u);
    // Out of range (a host that filled m_usedMaterials itself): defaults.
    EXPECT_FALSE(mesh.getUsedMaterialExtras(99).hasDissolve);
    // The process-wide table, for a host.
    EXPECT_EQ(CObjMeshParser::getMaterialExtras("glass").opacityForDrawing(), 0.5f);
    EXPECT_FALSE(CObjMeshParser::getMaterialExtras("nowhere").hasDissolve);
}

TEST(MeshUsedMaterials, HostFilledMaterialsKeepTheirExtrasInStep) {
    CMesh mesh;
    SMaterial host;
    host.name = "host";
    mesh.m_usedMaterials.push_back(host); // filled by hand, without extras
    SMaterial glass;
    glass.name = "glass";
    SMaterialExtras extras;
    extras.hasDissolve = true;
    extras.dissolve = 0.5f;
    mesh.useMaterialFrom(0, glass, extras);
    ASSERT_EQ(mesh.m_usedMaterials.size(), 2u);
    EXPECT_FALSE(mesh.getUsedMaterialExtras(0).hasDissolve);
    EXPECT_EQ(mesh.getUsedMaterialExtras(1).opacityForDrawing(), 0.5f);
    EXPECT_EQ(mesh.getCurrentMaterial(), 1u);
    mesh.clear();
    EXPECT_TRUE(mesh.m_usedMaterialExtras.empty());
    EXPECT_EQ(mesh.getCurrentMaterial(), SLineElement::DEFAULT_MATERIAL);
}

} // namespace
