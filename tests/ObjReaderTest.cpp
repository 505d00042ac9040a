// SPDX-License-Identifier: MIT
// The OBJ reader: statements, malformed text, line ends, log lines, progress,
// failures, and real models of the corpus.
#include "ObjTestSupport.h"
#include "TempDir.h"

#include "Logger.h"
#include "ObjMaterialContext.h"
#include "ObjStatementReader.h"
#include "TextCursor.h"

#include <gtest/gtest.h>

#include "Corpus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// --- Statements -----------------------------------------------------------------

struct SStatementCase {
    const char* name;
    std::string file;
    std::string mesh; // describeMesh of the result
};

std::ostream& operator<<(std::ostream& out, const SStatementCase& statementCase) { return out << statementCase.name; }

class StatementTest : public ::testing::TestWithParam<SStatementCase> {};

TEST_P(StatementTest, GivesMeshAndCompleteLoad) {
    const SStatementCase& statementCase = GetParam();
    CTempDir dir;
    const std::string path = dir.write("model.obj", statementCase.file);
    const SObjLoad load = loadObj(path);
    ASSERT_FALSE(load.threw) << load.message;
    EXPECT_EQ(describeMesh(*load.mesh), statementCase.mesh);
    // Every one of these loads reads to the end: closing lines and statistics.
    EXPECT_NE(load.log.find("File \"" + path + "\" fully parsed.\n"), std::string::npos) << load.log;
    EXPECT_NE(load.log.find(statisticsLines(load.mesh->m_vertices.size() - 1, load.mesh->m_texCoords.size() - 1,
                                            load.mesh->m_normals.size() - 1, load.mesh->m_faces.size())),
              std::string::npos)
        << load.log;
}

const SStatementCase kStatementCases[] = {
    {"CommentsAndBlankLinesOnly", "# a comment\n\n   \n\t# another\n#\n", ""},
    {"VertexTexCoordNormal", "v 1 2 3\nvt 0.5 0.25 0.125\nvn 0 0 1\n", "v 1 2 3\nvt 0.5 0.25 0.125\nvn 0 0 1\n"},
    {"NumbersWithSignsAndExponents", "v -1.5e2 +2.5E-1 .5\n", "v -150 0.25 0.5\n"},
    // A "v" whose numbers cannot all be read no longer ends the load.
    {"VertexWithTwoNumbersContinues", "v 1 2\nv 3 4 5\nf 1 2 2\n", "v 1 2 0\nv 3 4 5\nf 1/-/- 2/-/- 2/-/-\n"},
    {"VertexWithGarbageContinues", "v 1 x 3\nv 4 5 6\n", "v 1 0 0\nv 4 5 6\n"},
    {"VertexOverflowStoresLargestFloat", "v 1e39 2 3\nv 1 1 1\n", "v 3.40282347e+38 0 0\nv 1 1 1\n"},
    {"VertexUnderflowStoresZero", "v 1e-50 -1e-50 1e-40\n", "v 0 -0 9.9999461e-41\n"},
    {"TexCoordWithTwoNumbers", "vt 0.5 0.25\nv 1 2 3\n", "v 1 2 3\nvt 0.5 0.25 0\n"},
    // A failing "vn" discards nothing beyond its own line.
    {"NormalWithTwoNumbersKeepsNextStatement", "vn 1 2\nv 1 2 3\n", "v 1 2 3\nvn 0 0 0\n"},
    {"NormalWithGarbageDiscardsRestOfItsLine", "vn 1 x 3 v 9 9 9\nv 1 2 3\n", "v 1 2 3\nvn 0 0 0\n"},
    {"NormalOnLastLineWithoutLineFeed", "vn 0 1 0", "vn 0 1 0\n"},
    {"VertexWithComment", "v 1 2 3 # the first\nv 4 5 6#no blank\n", "v 1 2 3\nv 4 5 6\n"},
    {"VertexWithColourIgnoresTheRest", "v 1 2 3 0.5 0.5 0.5\nv 4 5 6\n", "v 1 2 3\nv 4 5 6\n"},
    {"CapitalKeywordIsIgnored", "V 1 2 3\nv 4 5 6\n", "v 4 5 6\n"},
    {"IgnoredStatements", "o thing\ng group\ns 1\nl 1 2\nvp 0.5\nv 1 2 3\n", "v 1 2 3\n"},
    {"PlainCorners", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/-/- 2/-/- 3/-/-\n"},
    {"FullCorners", "vt 0 0\nvn 0 0 1\nf 1/1/1 2/2/2 3/3/3\n", "vt 0 0 0\nvn 0 0 1\nf 1/1/1 2/2/2 3/3/3\n"},
    // Corners are read as written, whatever the file declared before them.
    {"NormalOnlyCornersAfterTexCoords", "vt 0 0\nvn 0 0 1\nf 1//1 2//2 3//3\n",
     "vt 0 0 0\nvn 0 0 1\nf 1/-/1 2/-/2 3/-/3\n"},
    {"PlainCornersAfterTexCoords", "vt 0 0\nf 1 2 3\nv 1 1 1\n", "v 1 1 1\nvt 0 0 0\nf 1/-/- 2/-/- 3/-/-\n"},
    {"TexCoordCornersWithoutDeclarations", "f 1/2 3/4 5/6\n", "f 1/2/- 3/4/- 5/6/-\n"},
    {"MixedFormsInOneFace", "f 1 2/3 4//5 6/7/8\n", "f 1/-/- 2/3/- 4/-/5 6/7/8\n"},
    {"ZeroIndexIsThePlaceholder", "f 0 0/0/0\n", "f 0/-/- 0/0/0\n"},
    // No limit of ten corners.
    {"TwelveCorners", "f 1 2 3 4 5 6 7 8 9 10 11 12\nv 1 2 3\n",
     "v 1 2 3\nf 1/-/- 2/-/- 3/-/- 4/-/- 5/-/- 6/-/- 7/-/- 8/-/- 9/-/- 10/-/- 11/-/- 12/-/-\n"},
    {"FaceOnLastLineWithoutLineFeed", "f 1/2/3 4/5/6 7/8/9", "f 1/2/3 4/5/6 7/8/9\n"},
    {"FaceWithoutCorners", "f\nf # comment\nf x\n", "f\nf\nf\n"},
    {"FaceEndsAtTokenThatBeginsNoCorner", "f 1 2 3 x 4 5\nv 1 2 3\n", "v 1 2 3\nf 1/-/- 2/-/- 3/-/-\n"},
    {"FaceCornersOverSeveralLines", "f 1 2\n3\nv 1 2 3\n", "v 1 2 3\nf 1/-/- 2/-/- 3/-/-\n"},
    // Relative indices resolved against the arrays as they are at the face.
    {"RelativeIndices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\nf -3/-2/-1 -2/-1/-1 -1/-2/-1\n",
     "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0 0\nvt 1 0 0\nvn 0 0 1\nf 1/1/1 2/2/1 3/1/1\n"},
    {"RelativeIndexBeforeFirstEntryIsPlaceholder", "v 0 0 0\nf -1 -2 -5/-1/-1 -2147483648\n",
     "v 0 0 0\nf 1/-/- 0/-/- 0/0/0 0/-/-\n"},
    {"RelativeIndicesFollowTheArrays", "v 0 0 0\nf -1 -1 -1\nv 1 1 1\nf -1 -2 -1\n",
     "v 0 0 0\nv 1 1 1\nf 1/-/- 1/-/- 1/-/-\nf 2/-/- 1/-/- 2/-/-\n"},
    // Odd corners: an empty part is "not given"; a part that cannot be read
    // drops its corner and ends the face.
    {"SlashBeforeBlank", "f 1/ 2 3//\n", "f 1/-/- 2/-/- 3/-/-\n"},
    {"SlashBeforeLetter", "f 1/x 2 3\nv 1 2 3\n", "v 1 2 3\nf 1/-/-\n"},
    {"SignWithoutDigitsDropsCorner", "f 1 2/- 3\nv 1 2 3\n", "v 1 2 3\nf 1/-/-\n"},
    {"FourthPartEndsFace", "f 1/2/3/4 5\nv 1 2 3\n", "v 1 2 3\nf 1/2/3\n"},
    {"BlankInsideCornerEndsFace", "f 1 / 2 3\nv 1 2 3\n", "v 1 2 3\nf 1/-/-\n"},
    {"DecimalIndexEndsFace", "f 1.5 2 3\nv 1 2 3\n", "v 1 2 3\nf 1/-/-\n"},
    {"IndexBeyondIntDropsCorner", "f 1 99999999999 3\nv 1 2 3\n", "v 1 2 3\nf 1/-/-\n"},
    // Line ends: LF, CR LF, and CR alone where the reader skips to a line end.
    {"CarriageReturnLineFeed", "# c\r\nv 1 2 3\r\ng x\r\nf 1 1 1\r\n", "v 1 2 3\nf 1/-/- 1/-/- 1/-/-\n"},
    {"CarriageReturnsAlone", "# c\rv 1 2 3\rg x\rvn 1\rf 1 1 1\r", "v 1 2 3\nvn 0 0 0\nf 1/-/- 1/-/- 1/-/-\n"},
    {"OtherWhiteSpace", "v\t1\v2\f3\n  \t f 1\t1 1\n", "v 1 2 3\nf 1/-/- 1/-/- 1/-/-\n"},
    // A UTF-8 byte-order mark is skipped at the very start only.
    {"ByteOrderMarkAtStart", "\xEF\xBB\xBFv 1 2 3\n", "v 1 2 3\n"},
    {"ByteOrderMarkLaterIsText", "v 1 2 3\n\xEF\xBB\xBFv 4 5 6\n", "v 1 2 3\n"},
    {"NulBytesAreText", std::string("v 1 2 3\n\0v 4 5 6\nv 7\0 8 9\n", 26), "v 1 2 3\nv 7 0 0\n"},
};

INSTANTIATE_TEST_SUITE_P(Obj, StatementTest, ::testing::ValuesIn(kStatementCases),
                         [](const ::testing::TestParamInfo<SStatementCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Log lines ------------------------------------------------------------------

TEST(ObjLog, CompleteLoadWritesExactLines) {
    CTempDir dir;
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const std::string path = dir.write("triangle.obj", text);
    const SObjLoad load = loadObj(path);
    // Room reserved for exactly what the file holds: nothing left to trim.
    const std::int64_t size =
        static_cast<std::int64_t>((4 + 1 + 1) * sizeof(SVertex) + sizeof(SPolygonFace) + 9 * sizeof(int));
    EXPECT_EQ(load.log, "Parsing file \"" + path + "\" (file size = " + std::to_string(text.size()) +
                            " bytes)...\n"
                            "File \"" +
                            path + "\" fully parsed.\n" + statisticsLines(3, 0, 0, 1) + "Approximative mesh size: " +
                            std::to_string(size) + " bytes (reduced to " + std::to_string(size) + " bytes).\n");
    EXPECT_EQ(load.mesh->getByteSize(), size);
}

TEST(ObjLog, SizeLineShowsTheTrimming) {
    CTempDir dir;
    // A mesh loaded before keeps its storage through clear; the second load
    // shows it before trimming, and the exact size after.
    boost::shared_ptr<CMesh> mesh(new CMesh);
    std::string big;
    for (int i = 0; i < 100; ++i) big += "v 1 2 3\nf 1 2 3 4 5\n";
    loadObj(dir.write("big.obj", big), mesh);
    const SObjLoad load = loadObj(dir.write("small.obj", "v 1 2 3\nf 1 1 1\n"), mesh);
    const std::string marker = "Approximative mesh size: ";
    const std::size_t at = load.log.find(marker);
    ASSERT_NE(at, std::string::npos);
    long long before = 0;
    long long after = 0;
    ASSERT_EQ(std::sscanf(load.log.c_str() + at, "Approximative mesh size: %lld bytes (reduced to %lld bytes).\n",
                          &before, &after),
              2);
    EXPECT_GT(before, after);
    EXPECT_EQ(after, load.mesh->getByteSize());
    EXPECT_EQ(after, static_cast<long long>(3 * sizeof(SVertex) + 1 * sizeof(SVertex) + sizeof(SPolygonFace) +
                                            9 * sizeof(int)));
}

TEST(ObjLog, SilencedLoggerWritesNothing) {
    CTempDir dir;
    const std::string path = dir.write("m.obj", "v 1 2 3\nusemtl nothing\n");
    CLogger::get().m_enabled = false;
    const SObjLoad load = loadObj(path);
    CLogger::get().m_enabled = true;
    EXPECT_EQ(load.log, "");
    EXPECT_EQ(load.mesh->m_vertices.size(), 2u);
}

// --- Progress lines -----------------------------------------------------------

std::vector<int> progressValues(const std::string& log) {
    std::vector<int> values;
    std::size_t at = 0;
    while ((at = log.find(" % done...\n", at)) != std::string::npos) {
        std::size_t start = log.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        values.push_back(std::stoi(log.substr(start, at - start)));
        EXPECT_EQ(log.substr(start, 2), "  ");
        ++at;
    }
    return values;
}

// Lines of "v 0 0 0\n" (8 bytes), padded with a comment to the size.
std::string vertexFileOfSize(std::size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() + 8 <= size - 2) text += "v 0 0 0\n";
    text += "#";
    text.append(size - text.size() - 1, 'x');
    text += "\n";
    return text;
}

TEST(ObjProgress, ExactlyOneMebibyteGetsNoProgressLines) {
    CTempDir dir;
    const SObjLoad load = loadObj(dir.write("m.obj", vertexFileOfSize(1048576)));
    EXPECT_TRUE(progressValues(load.log).empty()) << load.log.substr(0, 200);
    EXPECT_NE(load.log.find("(file size = 1048576 bytes)"), std::string::npos);
}

TEST(ObjProgress, LargerFileGetsEveryTenPercentOnce) {
    CTempDir dir;
    const SObjLoad load = loadObj(dir.write("m.obj", vertexFileOfSize(1048577)));
    EXPECT_EQ(progressValues(load.log), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    // Each progress line comes before the closing lines.
    EXPECT_LT(load.log.find("  90 % done...\n"), load.log.find("fully parsed"));
}

TEST(ObjProgress, StatementPassingSeveralStepsGetsOneLine) {
    CTempDir dir;
    // One ignored statement covering 55 % of the file: the next statement
    // starts past 50 %, so 10 to 40 never appear.
    const std::size_t size = 2000000;
    std::string text = "v 0 0 0\ng ";
    text.append(size * 55 / 100, 'x');
    text += "\n";
    std::string rest = vertexFileOfSize(size - text.size());
    const SObjLoad load = loadObj(dir.write("m.obj", text + rest));
    const std::vector<int> values = progressValues(load.log);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front(), 50);
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_EQ(values[i], values[i - 1] + 10);
    EXPECT_EQ(values.back(), 90);
}

// The progress arithmetic for sizes beyond 32 bits, through the statement
// reader over an input whose positions lie 4 GiB further on.
class CFarInput : public CTextCursor {
public:
    CFarInput(const char* begin, const char* end, std::int64_t offset) : CTextCursor(begin, end), m_offset(offset) {}
    std::int64_t tell() {
        const std::int64_t position = CTextCursor::tell();
        return position < 0 ? position : position + m_offset;
    }

private:
    std::int64_t m_offset;
};

TEST(ObjProgress, SixtyFourBitPositions) {
    const std::uint64_t size = 5ull << 30; // 5 GiB
    const std::int64_t offset = 4ll << 30; // statements from 80 % on
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "v 1 2 3\n";
    CFarInput input(text.data(), text.data() + text.size(), offset);
    CMesh mesh;
    std::map<std::string, SMaterial> materials;
    CObjMaterialContext context(materials, boost::filesystem::path(), CLogger::get());
    CObjStatementReader<CFarInput> reader(mesh, input, context);
    testing::internal::CaptureStderr();
    reader.readAll(size);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "  80 % done...\n");
    EXPECT_EQ(mesh.m_vertices.size(), 1001u);
}

// --- Failures -----------------------------------------------------------------

TEST(ObjFailures, MissingFileBeforeAnythingIsLogged) {
    CTempDir dir;
    boost::shared_ptr<CMesh> mesh(new CMesh);
    mesh->addVertex(SVertex{1, 2, 3});
    const std::string path = dir.file("missing/model.obj");
    const SObjLoad load = loadObj(path, mesh);
    EXPECT_TRUE(load.threw);
    EXPECT_EQ(load.message, "file \"" + path + "\" not found");
    EXPECT_EQ(load.log, "");
    EXPECT_EQ(mesh->m_vertices.size(), 2u); // untouched
    EXPECT_EQ(CObjMeshParser::m_branchPath.string(), dir.file("missing"));
}

TEST(ObjFailures, EmptyFile) {
    CTempDir dir;
    const SObjLoad load = loadObj(dir.write("empty.obj", ""));
    EXPECT_TRUE(load.threw);
    EXPECT_EQ(load.message, "empty file");
    EXPECT_EQ(load.log, "");
}

// Something other than a regular file is reported like a missing file,
// before anything is logged and without blocking.
TEST(ObjFailures, NotARegularFile) {
    CTempDir dir;
    const std::string fifo = dir.file("pipe.obj");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string paths[] = {dir.path(), fifo, "/dev/null", "/dev/zero"};
    for (const std::string& path : paths) {
        const SObjLoad load = loadObj(path);
        EXPECT_TRUE(load.threw) << path;
        EXPECT_EQ(load.message, "file \"" + path + "\" not found");
        EXPECT_EQ(load.log, "") << path;
    }
}

// --- Samples and corpus -------------------------------------------------------

struct SModelCase {
    const char* name;
    std::string path;
    std::size_t vertices;
    std::size_t texCoords;
    std::size_t normals;
    std::size_t faces;
    std::size_t corners;
};

std::ostream& operator<<(std::ostream& out, const SModelCase& modelCase) { return out << modelCase.name; }

class ModelTest : public ::testing::TestWithParam<SModelCase> {};

TEST_P(ModelTest, LoadsWithManifestCounts) {
    const SModelCase& model = GetParam();
    if (isCorpusPath(model.path)) SKIP_WITHOUT_CORPUS();
    const SObjLoad load = loadObj(model.path);
    ASSERT_FALSE(load.threw) << load.message;
    EXPECT_EQ(load.mesh->m_vertices.size() - 1, model.vertices);
    EXPECT_EQ(load.mesh->m_texCoords.size() - 1, model.texCoords);
    EXPECT_EQ(load.mesh->m_normals.size() - 1, model.normals);
    EXPECT_EQ(load.mesh->m_faces.size(), model.faces);
    std::size_t corners = 0;
    for (const SPolygonFace& face : load.mesh->m_faces) {
        corners += face.vertIndices.size();
        ASSERT_EQ(face.texIndices.size(), face.vertIndices.size());
        ASSERT_EQ(face.normIndices.size(), face.vertIndices.size());
        // Every index the file gave lands inside its array (or is "none").
        for (std::size_t i = 0; i < face.vertIndices.size(); ++i) {
            EXPECT_GE(face.vertIndices[i], 0);
            EXPECT_LT(static_cast<std::size_t>(face.vertIndices[i]), load.mesh->m_vertices.size());
            EXPECT_GE(face.texIndices[i], -1);
            EXPECT_LT(face.texIndices[i], static_cast<int>(load.mesh->m_texCoords.size()));
            EXPECT_GE(face.normIndices[i], -1);
            EXPECT_LT(face.normIndices[i], static_cast<int>(load.mesh->m_normals.size()));
        }
    }
    EXPECT_EQ(corners, model.corners);
    EXPECT_NE(load.log.find(statisticsLines(model.vertices, model.texCoords, model.normals, model.faces)),
              std::string::npos);
}

const std::string kCorpus = TESSALOOM_CORPUS_DIR;
const std::string kExamples = std::string(TESSALOOM_SOURCE_DIR) + "/examples";

const SModelCase kModelCases[] = {
    {"SampleCube", kExamples + "/cube.obj", 8, 4, 6, 12, 36},
    {"SampleQuads", kExamples + "/quads.obj", 20, 0, 0, 12, 48},
    // n-gons of up to 14 corners
    {"Teapot", kCorpus + "/teapot-blender41/teapot.obj", 530, 890, 1396, 997, 3018},
    // n-gons up to 32, UTF-8 names
    {"TeslaCyber", kCorpus + "/teslacyber-blender291/teslacyberv3.0.obj", 1984, 2438, 662, 1512, 6640},
    // CRLF line ends
    {"TMotorCrlf", kCorpus + "/tmotor-blender278-crlf/tmotor3.obj", 64, 96, 34, 124, 372},
    // mixed v//n and v/t/n faces
    {"SkyScene", kCorpus + "/bgfx-sky-scene-blender278/test_scene.obj", 1554, 3263, 1489, 2560, 7680},
    // v//n n-gons of up to 16 corners
    {"Rabbit", kCorpus + "/rabbit-wings3d/rabbit.obj", 644, 0, 732, 678, 2608},
    // faces of forms v and v/t, mostly differing from the declarations
    {"Regr01", kCorpus + "/regr01-max2obj/regr01.obj", 2108, 688, 0, 2710, 8130},
    // one polygon of 66 corners
    {"Concave", kCorpus + "/concave-lightwave/concave_polygon.obj", 64, 0, 1, 1, 66},
    // a face of 936 corners
    {"LongLine", kCorpus + "/assimp-box-longline/box_longline.obj", 8, 0, 0, 6, 956},
    // relative indices
    {"CornellRelative", kCorpus + "/cornell-box-relative/cornell_box.obj", 76, 0, 0, 18, 72},
    // vertex colours after the positions
    {"QuadKnot", kCorpus + "/quadknot-meshlab/quadknot.obj", 1440, 3, 1440, 1440, 5760},
    // no final line end
    {"Fuze", kCorpus + "/fuze-meshlab/fuze.obj", 502, 664, 502, 1000, 3000},
    {"Male02", kCorpus + "/male02-c4d/male02.obj", 17114, 1431, 16978, 21121, 76154},
};

INSTANTIATE_TEST_SUITE_P(Models, ModelTest, ::testing::ValuesIn(kModelCases),
                         [](const ::testing::TestParamInfo<SModelCase>& info) { return std::string(info.param.name); });

} // namespace
