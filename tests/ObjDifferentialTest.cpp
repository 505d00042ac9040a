// SPDX-License-Identifier: MIT
// Whole files through both inputs of the statement logic: the file cursor
// (CObjMeshParser::parse) and the standard stream (parseObjStream
// over std::ifstream) give bit-identical meshes and byte-identical logs, over
// generated files full of malformed statements and over the real corpus.
// The same files read in pieces by several threads give the one-thread load
// again, capacities included, with pieces small enough that every file is
// cut many times, and also as the programs load them.
#include "FileWindow.h"
#include "InputFile.h"
#include "ObjMaterialContext.h"
#include "ObjStatementReader.h"
#include "ObjTestSupport.h"
#include "StreamTextInput.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include "Corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// How a file is read in pieces: threads, and the least piece size.
struct SPieces {
    // May exceed the number of pieces the file yields, as in {64, 1} on a file of a few bytes.
    unsigned threads;
    // In bytes. Small values force cuts in the middle of statements even in short files.
    std::uint64_t minimumPiece;
};
// Pieces of a few bytes to a few lines (with more threads than pieces too),
// and the programs' own setting.
const SPieces kPieceSettings[] = {{4, 1}, {64, 1}, {2, 40}, {4, 300}, {3, 4096}, {15, OBJ_PIECE_MIN_SIZE}};

// The mesh as the specified reader leaves it: what the line elements
// change (the lines, and the storage they take) left out.
::testing::AssertionResult sameButLines(const SObjLoad& without, const SObjLoad& with) {
    if (!without.mesh->m_lines.empty()) return ::testing::AssertionFailure() << "lines read while switched off";
    if (describeMesh(*without.mesh) != describeMesh(*with.mesh))
        return ::testing::AssertionFailure() << "reading lines changed the mesh";
    if (with.mesh->m_lines.empty() && without.log != with.log)
        return ::testing::AssertionFailure() << "reading lines changed the log";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult bothInputsAgreeOnce(const std::string& path);

// Every way of loading gives the same mesh and log, with line elements read
// and without; reading them changes nothing else.
::testing::AssertionResult bothInputsAgree(const std::string& path) {
    CObjMeshParser::setReadLineElements(false);
    CObjMeshParser::m_materialMap.clear();
    CObjMeshParser::m_materialExtrasMap.clear();
    const SObjLoad without = loadObj(path);
    ::testing::AssertionResult result = bothInputsAgreeOnce(path);
    if (!result) return result;
    CObjMeshParser::setReadLineElements(true);
    CObjMeshParser::m_materialMap.clear();
    CObjMeshParser::m_materialExtrasMap.clear();
    const SObjLoad with = loadObj(path);
    result = bothInputsAgreeOnce(path);
    CObjMeshParser::setReadLineElements(false);
    if (!result) return ::testing::AssertionFailure() << "with line elements: " << result.message();
    const ::testing::AssertionResult same = sameButLines(without, with);
    if (!same) return ::testing::AssertionFailure() << path << ": " << same.message();
    return result;
}

// Every load starts from the same (empty) material table.
::testing::AssertionResult bothInputsAgreeOnce(const std::string& path) {
    CObjMeshParser::m_materialMap.clear();
    CObjMeshParser::m_materialExtrasMap.clear();
    const SObjLoad mapped = loadObj(path);
    CObjMeshParser::m_materialMap.clear();
    CObjMeshParser::m_materialExtrasMap.clear();
    const SObjLoad stream = loadObjThroughStream(path);
    CObjMeshParser::m_materialMap.clear();
    CObjMeshParser::m_materialExtrasMap.clear();
    const ::testing::AssertionResult result = sameLoads(mapped, stream, "mapped", "stream");
    if (!result) return ::testing::AssertionFailure() << path << ": " << result.message();
    for (const SPieces& pieces : kPieceSettings) {
        const SObjLoad inPieces = loadObjInPieces(path, pieces.threads, pieces.minimumPiece);
        CObjMeshParser::m_materialMap.clear();
        CObjMeshParser::m_materialExtrasMap.clear();
        const ::testing::AssertionResult same = sameLoads(mapped, inPieces, "one thread", "in pieces");
        if (!same)
            return ::testing::AssertionFailure() << path << " in pieces of at least " << pieces.minimumPiece
                                                 << " bytes by " << pieces.threads << " threads: " << same.message();
    }
    return result;
}

// Statements of every kind, well-formed and not.
class CObjGenerator {
public:
    // The files depend on the seed and on the calls made so far, so a failing round comes back
    // only when the rounds before it are generated too.
    explicit CObjGenerator(std::uint32_t seed) : m_random(seed) {}

    // Builds one file of the given number of statements. About one in twenty begins with a UTF-8
    // byte order mark, and one line-end style is drawn for the whole file.
    std::string file(int statements) {
        std::string text = below(20) == 0 ? "\xEF\xBB\xBF" : "";
        m_lineEnd = lineEnd();
        for (int i = 0; i < statements; ++i) {
            text += statement();
            // About one statement in fifteen draws its line end afresh, so styles can mix within a
            // file.
            text += below(15) == 0 ? lineEnd() : m_lineEnd;
        }
        // Takes off one character, not one line end: a file ending in "\n" loses its line end,
        // while one ending in "\r\n" keeps the "\r".
        if (below(4) == 0 && !text.empty()) text.pop_back();
        return text;
    }

private:
    // Gives 0 to bound - 1. The bound must be positive, as zero would divide by zero. The slight
    // bias of the remainder does not matter for picking test cases.
    int below(int bound) { return static_cast<int>(m_random() % static_cast<std::uint32_t>(bound)); }

    // "\n" is listed twice and so comes up in two of five draws.
    std::string lineEnd() {
        static const char* const kEnds[] = {"\n", "\n", "\r\n", "\r", "\n\r"};
        return kEnds[below(5)];
    }

    std::string blank() {
        static const char* const kBlanks[] = {" ", " ", " ", "\t", "  ", " \t", "\v", "\f"};
        std::string text = kBlanks[below(8)];
        // Now and then the gap between two words holds a line end, which splits a statement such
        // as "v 1 2 3" over two lines.
        if (below(60) == 0) text += lineEnd();
        return text;
    }

    // A count of zero gives an empty string, which is how number() comes to write "12." with
    // nothing after the point.
    std::string digits(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += static_cast<char>('0' + below(10));
        return text;
    }

    std::string number() {
        static const char* const kOdd[] = {"x",    "-",     ".",    "1e",     "1e+",       "-x",
                                           "nan",  "inf",   "1e39", "-1e39",  "1e-50",     "1.#QNAN",
                                           "0x10", "1.2.3", "+.5",  "-.5e-2", "00012.5000"};
        // Kind 0 takes an odd spelling, kind 1 a whole number without a point, kind 2 a decimal
        // with an exponent such as "-12.5E-07", and the other nine a plain decimal with up to
        // seven places.
        const int kind = below(12);
        // The bound has to match the length of kOdd. Its entries include numbers outside the range
        // of a float, such as 1e39 and 1e-50.
        if (kind == 0) return kOdd[below(17)];
        std::string text = below(3) == 0 ? "-" : "";
        text += digits(1 + below(3));
        if (kind != 1) text += "." + digits(below(8));
        if (kind == 2) text += std::string(below(2) ? "e" : "E") + (below(2) ? "-" : "") + digits(1 + below(2));
        return text;
    }

    std::string index() {
        // Around the corner reader's edges too: signs, nine digits (the
        // most it takes at once) and ten, the ends of int, leading zeros.
        static const char* const kEdges[] = {"+3",          "+-3",        "--2",        "-0",
                                             "+",           "999999999",  "1000000000", "0000000001",
                                             "000000002",   "2147483647", "2147483648", "-2147483648",
                                             "-2147483649", "-999999999", "12345678",   "-00000003"};
        const int kind = below(12);
        if (kind == 0) return "-" + std::to_string(1 + below(6));
        if (kind == 1) return "0";
        if (kind == 2) return "99999999999";
        if (kind == 3) return kEdges[below(static_cast<int>(sizeof kEdges / sizeof kEdges[0]))];
        return std::to_string(1 + below(40));
    }

    std::string corner() {
        // Nine of the fourteen kinds have a case of their own; 9 to 13 fall to the default, so a
        // bare index is the most frequent corner.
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
        // Anything from no number up to "most", so many statements come out short, and a reader
        // that wants three numbers looks for the missing ones in what follows.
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
                                              "l 1/1 2/2 -1/-1",
                                              "l -1 -2 3 4 5 # outline",
                                              "l 1 x 2 f 1 2 3",
                                              "l 7",
                                              "l 1/2/3 4//5 6/",
                                              "l",
                                              "garbage words here",
                                              "\xEF\xBB\xBFv 1 2 3",
                                              "mtllib with blank.mtl",
                                              "mtllib extras.mtl",
                                              "usemtl glass",
                                              "   v 1 2 3"};
        return kOthers[below(static_cast<int>(sizeof kOthers / sizeof kOthers[0]))];
    }

    std::mt19937 m_random;
    // The file's usual line end, drawn anew by each call of file().
    std::string m_lineEnd;
};

class ObjDifferentialTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.write("lib.mtl", "# lib\nnewmtl red\nKd 1 0 0\nmap_Kd red.png\n");
        m_dir.write("with blank.mtl", "# lib\nnewmtl blank\nKd 0 1 0\n");
        m_dir.write("bad.mtl", "# lib\nnewmtl bad\nKd 1 0\n");
        m_dir.write("extras.mtl", "# lib\nnewmtl glass\nd 0.3\nKe 1 0 0\nmap_Bump -bm 2 n.png\n");
    }
    CTempDir m_dir;
};

TEST_F(ObjDifferentialTest, GeneratedFiles) {
    CObjGenerator generator(4242u);
    int failures = 0;
    // Lengths run from 1 to 60 statements and then start over. Three failures end the loop, which
    // keeps the output readable.
    for (int round = 0; round < 400 && failures < 3; ++round) {
        const std::string path =
            m_dir.write("model" + std::to_string(round % 7) + ".obj", generator.file(1 + round % 60));
        const ::testing::AssertionResult result = bothInputsAgree(path);
        if (!result) {
            ++failures;
            // The file's text goes into the message because a later round writes over the same
            // name: only seven names are used in turn.
            ADD_FAILURE() << "round " << round << ": " << result.message() << "\nfile:\n" << readFile(path);
        }
    }
}

// The statements of a file through the cursor over a file window of blocks
// of blockSize bytes: every read may meet the end of a range there.
std::string meshThroughBlocksDifference(const std::string& path, const std::string& text, std::size_t blockSize) {
    const std::size_t begin = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::map<std::string, SMaterial> materials;
    CMesh windowed;
    CMesh streamed;
    testing::internal::CaptureStderr();
    {
        const CInputFile file(path);
        CFileWindow window(file, begin, text.size(), blockSize);
        CTextCursor cursor = window.cursor();
        CObjMaterialContext context(materials, boost::filesystem::path(), CLogger::get());
        CObjStatementReader<CTextCursor> reader(windowed, cursor, context);
        reader.readAll(text.size());
    }
    {
        std::istringstream in(text.substr(begin));
        in.imbue(std::locale::classic());
        CStreamTextInput input(in);
        CObjMaterialContext context(materials, boost::filesystem::path(), CLogger::get());
        CObjStatementReader<CStreamTextInput> reader(streamed, input, context);
        reader.readAll(text.size());
    }
    testing::internal::GetCapturedStderr();
    return meshDifference(windowed, streamed);
}

TEST_F(ObjDifferentialTest, GeneratedFilesThroughSmallBlocks) {
    CObjGenerator generator(777u);
    int failures = 0;
    for (int round = 0; round < 150 && failures < 3; ++round) {
        const std::string text = generator.file(1 + round % 40);
        const std::string path = m_dir.write("blocks.obj", text);
        for (const std::size_t blockSize : {std::size_t(1), std::size_t(3), std::size_t(16), std::size_t(61)}) {
            const std::string difference = meshThroughBlocksDifference(path, text, blockSize);
            if (difference.empty()) continue;
            ++failures;
            ADD_FAILURE() << "round " << round << ", blocks of " << blockSize << " bytes: " << difference << "\nfile:\n"
                          << text;
            break;
        }
    }
}

// A library whose shininess overflows the exponent ("0e400") gives a
// material whose shininess is not a number; loads of such a file are
// still the same load, in every reading.
TEST_F(ObjDifferentialTest, MaterialOfNoNumbersIsTheSameInEveryReading) {
    m_dir.write("odd.mtl", "newmtl odd\nNs 0e400\nKd 0.5 0.5 0.5\n");
    const std::string path = m_dir.write("odd.obj", "mtllib odd.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl odd\nf 1 2 3\n");
    CObjMeshParser::m_materialMap.clear();
    const SObjLoad load = loadObj(path);
    CObjMeshParser::m_materialMap.clear();
    ASSERT_EQ(load.mesh->m_usedMaterials.size(), 1u);
    EXPECT_TRUE(std::isnan(load.mesh->m_usedMaterials[0].shininess)) << load.mesh->m_usedMaterials[0].shininess;
    EXPECT_TRUE(bothInputsAgree(path));
    // One bit of one float apart is a difference.
    SObjLoad changed = loadObj(path);
    CObjMeshParser::m_materialMap.clear();
    changed.mesh->m_vertices[2].x = std::nextafter(changed.mesh->m_vertices[2].x, 2.0f);
    EXPECT_FALSE(sameLoads(load, changed));
}

// Large enough for progress lines, which both inputs must place alike.
TEST_F(ObjDifferentialTest, GeneratedFilesWithProgressLines) {
    CObjGenerator generator(777u);
    for (int round = 0; round < 2; ++round) {
        // Joining many generated files also puts byte order marks in the middle of the text, where
        // one of the joined files began with one.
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
    // Directory iteration has no fixed order; sorting makes every run go through the files alike.
    std::sort(paths.begin(), paths.end());
    // Guards against a wrong or nearly empty directory, with which the loop below would pass
    // having compared next to nothing.
    ASSERT_GE(paths.size(), 30u);
    for (const std::string& path : paths) EXPECT_TRUE(bothInputsAgree(path));
}

// Files whose statements run on over line ends, so that pieces are cut where
// a number read of one line reaches into the next: a short "v", a two-value
// "vt", a short "vn", faces continued on the next lines (also one corner per
// line over the whole file), lines that begin with a sign or a point, blank
// runs longer than a piece, relative indices after statements the counting
// pass misses. Each file passes 1 MiB, so progress lines fall inside them.
struct SContinuationCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* head; // once at the start
    const char* line; // repeated, with its number in place of every "%"
};

const SContinuationCase kContinuationCases[] = {
    {"ShortVertices", "", "v 1 2\n%.5 g\n"},
    {"TwoValueTexCoords", "v 0 0 0\n", "vt 0.5 0.25\n0.%\nf 1/1 1/1 1/1\n"},
    {"ShortNormals", "", "vn 1 2\n%\nv % 1 1\n"},
    {"FacesOnThreeLines", "v 1 2 3\n", "f 1 %\n1\n1\n"},
    {"OneFaceOverTheWholeFile", "v 1 2 3\nf", "\n%"},
    {"SignsAndPoints", "", "v 1 2\n-%\nv 1\n+2\n.5\nvt 1\n-.%e1\n"},
    {"RelativeCornersOnTheirOwnLines", "", "v % 2 3\nf -1\n-1/-1\n-1//-1\n"},
    {"BlankRunsBetweenTheNumbers", "",
     "v 1 2\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n%\n"},
    {"StatementsTheCountMisses", "v 0 0 0\n", "   v % 1 1\n\tvn 0 0 1\nv 1 1 1 v 2 2 2\nf -1//-1 -2//1 -3\n"},
    {"CarriageReturnsOnly", "", "v % 2 3\rf -1 -1\r1\r"},
    {"MaterialsBetweenTheNumbers", "mtllib lib.mtl\n", "v 1 2\n%\nusemtl red\nf 1\n2\nusemtl nowhere\n3\n"},
    {"LinesInMaterials", "mtllib lib.mtl\nmtllib extras.mtl\nv 0 0 0\n",
     "v % 2 3\nl 1 -1\nusemtl red\nl -1/1 1 2\nusemtl nowhere\nl 1\nusemtl glass\nf 1 -1 2\nl 1 2 3 -1\n"},
};

// For ShortVertices this gives "v 1 2", "1.5 g", "v 1 2", "2.5 g" and so on. As the number grows
// with each repetition, a value dropped, doubled or taken from the wrong line at a cut shows up in
// the mesh.
std::string continuationFile(const SContinuationCase& form) {
    std::string text = form.head;
    // The size is tested between repetitions only, so the last one is complete and the file ends
    // slightly above the limit.
    for (int number = 1; text.size() < 1300000; ++number) {
        for (const char* c = form.line; *c != '\0'; ++c) {
            if (*c == '%')
                text += std::to_string(number);
            else
                text += *c;
        }
    }
    return text;
}

class ObjContinuationTest : public ObjDifferentialTest, public ::testing::WithParamInterface<SContinuationCase> {};

TEST_P(ObjContinuationTest, ReadInPiecesAsInOne) {
    EXPECT_TRUE(bothInputsAgree(m_dir.write("continued.obj", continuationFile(GetParam()))));
}

INSTANTIATE_TEST_SUITE_P(Files, ObjContinuationTest, ::testing::ValuesIn(kContinuationCases),
                         [](const ::testing::TestParamInfo<SContinuationCase>& info) { return info.param.name; });

// The benchmark's generated files (sphere, grid, quads, features, ngons),
// when the directory they were generated into is given (the benchmark's
// test run does).
TEST_F(ObjDifferentialTest, BenchmarkFiles) {
    const char* directory = std::getenv("TESSALOOM_GENERATED_OBJ_DIR");
    // An unset variable skips the test instead of failing it, since ordinary runs have no such
    // directory.
    if (directory == nullptr) GTEST_SKIP() << "TESSALOOM_GENERATED_OBJ_DIR is not set";
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().extension() == ".obj") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    // One file at least for each of the five kinds of model named above.
    ASSERT_GE(paths.size(), 5u);
    for (const std::string& path : paths) EXPECT_TRUE(bothInputsAgree(path));
}

TEST_F(ObjDifferentialTest, SampleFiles) {
    // If the directory does not exist, the iterator throws and the test fails instead of passing
    // without a comparison.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TESSALOOM_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() == ".obj") {
            EXPECT_TRUE(bothInputsAgree(entry.path().string()));
        }
    }
}

} // namespace
