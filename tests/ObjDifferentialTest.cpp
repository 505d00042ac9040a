// Whole files through both inputs of the statement logic: the mapped cursor
// (CObjMeshParser::parse) and the standard stream (CObjMeshParser::parseStream
// over std::ifstream) give bit-identical meshes and byte-identical logs, over
// generated files full of malformed statements and over the real corpus.
#include "ObjTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include "Corpus.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

bool sameVertices(const std::vector<SVertex>& a, const std::vector<SVertex>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(SVertex)) == 0);
}

bool sameBits(const SVertex& a, const SVertex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

::testing::AssertionResult sameLoads(const SObjLoad& mapped, const SObjLoad& stream) {
    if (mapped.threw != stream.threw || mapped.message != stream.message)
        return ::testing::AssertionFailure() << "outcome: \"" << mapped.message << "\" vs \"" << stream.message << "\"";
    if (mapped.log != stream.log)
        return ::testing::AssertionFailure() << "log differs:\n--- mapped\n"
                                             << mapped.log << "--- stream\n"
                                             << stream.log;
    const CMesh& a = *mapped.mesh;
    const CMesh& b = *stream.mesh;
    if (!sameVertices(a.m_vertices, b.m_vertices)) return ::testing::AssertionFailure() << "positions differ";
    if (!sameVertices(a.m_texCoords, b.m_texCoords))
        return ::testing::AssertionFailure() << "texture coordinates differ";
    if (!sameVertices(a.m_normals, b.m_normals)) return ::testing::AssertionFailure() << "normals differ";
    if (!sameBits(a.m_min, b.m_min) || !sameBits(a.m_max, b.m_max))
        return ::testing::AssertionFailure() << "bounds differ";
    if (a.m_faces.size() != b.m_faces.size()) return ::testing::AssertionFailure() << "face counts differ";
    for (std::size_t i = 0; i < a.m_faces.size(); ++i) {
        const SPolygonFace& fa = a.m_faces[i];
        const SPolygonFace& fb = b.m_faces[i];
        if (fa.vertIndices != fb.vertIndices || fa.texIndices != fb.texIndices || fa.normIndices != fb.normIndices ||
            fa.vertIndices.capacity() != fb.vertIndices.capacity())
            return ::testing::AssertionFailure() << "face " << i << " differs";
    }
    if (a.getByteSize() != b.getByteSize()) return ::testing::AssertionFailure() << "byte sizes differ";
    if (a.m_material.name != b.m_material.name || a.m_material.textureFile != b.m_material.textureFile ||
        std::memcmp(a.m_material.diffuse, b.m_material.diffuse, sizeof a.m_material.diffuse) != 0)
        return ::testing::AssertionFailure() << "materials differ";
    return ::testing::AssertionSuccess();
}

// Both loads start from the same (empty) material table.
::testing::AssertionResult bothInputsAgree(const std::string& path) {
    CObjMeshParser::m_materialMap.clear();
    const SObjLoad mapped = loadObj(path);
    CObjMeshParser::m_materialMap.clear();
    const SObjLoad stream = loadObjThroughStream(path);
    CObjMeshParser::m_materialMap.clear();
    const ::testing::AssertionResult result = sameLoads(mapped, stream);
    if (!result) return ::testing::AssertionFailure() << path << ": " << result.message();
    return result;
}

// Statements of every kind, well-formed and not.
class CObjGenerator {
public:
    explicit CObjGenerator(std::uint32_t seed) : m_random(seed) {}

    std::string file(int statements) {
        std::string text = below(20) == 0 ? "\xEF\xBB\xBF" : "";
        m_lineEnd = lineEnd();
        for (int i = 0; i < statements; ++i) {
            text += statement();
            text += below(15) == 0 ? lineEnd() : m_lineEnd;
        }
        if (below(4) == 0 && !text.empty()) text.pop_back();
        return text;
    }

private:
    int below(int bound) { return static_cast<int>(m_random() % static_cast<std::uint32_t>(bound)); }

    std::string lineEnd() {
        static const char* const kEnds[] = {"\n", "\n", "\r\n", "\r", "\n\r"};
        return kEnds[below(5)];
    }

    std::string blank() {
        static const char* const kBlanks[] = {" ", " ", " ", "\t", "  ", " \t", "\v", "\f"};
        std::string text = kBlanks[below(8)];
        if (below(60) == 0) text += lineEnd();
        return text;
    }

    std::string digits(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += static_cast<char>('0' + below(10));
        return text;
    }

    std::string number() {
        static const char* const kOdd[] = {"x",    "-",     ".",    "1e",     "1e+",       "-x",
                                           "nan",  "inf",   "1e39", "-1e39",  "1e-50",     "1.#QNAN",
                                           "0x10", "1.2.3", "+.5",  "-.5e-2", "00012.5000"};
        const int kind = below(12);
        if (kind == 0) return kOdd[below(17)];
        std::string text = below(3) == 0 ? "-" : "";
        text += digits(1 + below(3));
        if (kind != 1) text += "." + digits(below(8));
        if (kind == 2) text += std::string(below(2) ? "e" : "E") + (below(2) ? "-" : "") + digits(1 + below(2));
        return text;
    }

    std::string index() {
        const int kind = below(10);
        if (kind == 0) return "-" + std::to_string(1 + below(6));
        if (kind == 1) return "0";
        if (kind == 2) return "99999999999";
        return std::to_string(1 + below(40));
    }

    std::string corner() {
        const int kind = below(14);
        switch (kind) {
        case 0: return index() + "/" + index();
        case 1: return index() + "//" + index();
        case 2: return index() + "/" + index() + "/" + index();
        case 3: return index() + "/";
        case 4: return index() + "/x";
        case 5: return index() + "/-";
        case 6: return index() + "/1/2/3";
        case 7: return "x";
        case 8: return index() + ".5";
        default: return index();
        }
    }

    std::string numbers(const char* keyword, int most) {
        std::string text = keyword;
        const int count = below(most + 1);
        for (int i = 0; i < count; ++i) text += blank() + number();
        return text;
    }

    std::string statement() {
        const int kind = below(40);
        if (kind < 8) return numbers("v", below(10) == 0 ? 6 : 3) + (below(8) == 0 ? " # note" : "");
        if (kind < 12) return numbers("vt", 4);
        if (kind < 16) return numbers("vn", 4);
        if (kind < 28) {
            std::string text = "f";
            const int count = below(14);
            for (int i = 0; i < count; ++i) text += blank() + corner();
            return text;
        }
        static const char* const kOthers[] = {"# comment",
                                              "#",
                                              "g group one",
                                              "o object",
                                              "s 1",
                                              "s off",
                                              "usemtl red",
                                              "usemtl nowhere",
                                              "usemtl",
                                              "mtllib lib.mtl",
                                              "mtllib missing.mtl lib.mtl # two",
                                              "mtllib bad.mtl",
                                              "mtllib",
                                              "V 1 2 3",
                                              "vp 0.5",
                                              "l 1 2",
                                              "garbage words here",
                                              "\xEF\xBB\xBFv 1 2 3",
                                              "mtllib with blank.mtl",
                                              "   v 1 2 3"};
        return kOthers[below(20)];
    }

    std::mt19937 m_random;
    std::string m_lineEnd;
};

class ObjDifferentialTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.write("lib.mtl", "# lib\nnewmtl red\nKd 1 0 0\nmap_Kd red.png\n");
        m_dir.write("with blank.mtl", "# lib\nnewmtl blank\nKd 0 1 0\n");
        m_dir.write("bad.mtl", "# lib\nnewmtl bad\nKd 1 0\n");
    }
    CTempDir m_dir;
};

TEST_F(ObjDifferentialTest, GeneratedFiles) {
    CObjGenerator generator(4242u);
    int failures = 0;
    for (int round = 0; round < 400 && failures < 3; ++round) {
        const std::string path =
            m_dir.write("model" + std::to_string(round % 7) + ".obj", generator.file(1 + round % 60));
        const ::testing::AssertionResult result = bothInputsAgree(path);
        if (!result) {
            ++failures;
            ADD_FAILURE() << "round " << round << ": " << result.message() << "\nfile:\n" << readFile(path);
        }
    }
}

// Large enough for progress lines, which both inputs must place alike.
TEST_F(ObjDifferentialTest, GeneratedFilesWithProgressLines) {
    CObjGenerator generator(777u);
    for (int round = 0; round < 2; ++round) {
        std::string text;
        while (text.size() < 1300000) text += generator.file(200) + "\n";
        EXPECT_TRUE(bothInputsAgree(m_dir.write("large.obj", text)));
    }
}

TEST_F(ObjDifferentialTest, CorpusFiles) {
    SKIP_WITHOUT_CORPUS();
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TESSALOOM_CORPUS_DIR))
        if (entry.is_regular_file() && entry.path().extension() == ".obj") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    ASSERT_GE(paths.size(), 30u);
    for (const std::string& path : paths) EXPECT_TRUE(bothInputsAgree(path));
}

TEST_F(ObjDifferentialTest, SampleFiles) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TESSALOOM_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() == ".obj") {
            EXPECT_TRUE(bothInputsAgree(entry.path().string()));
        }
    }
}

} // namespace
