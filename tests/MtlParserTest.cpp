// SPDX-License-Identifier: MIT
// Reading MTL files: what is refused before matching, what the exceptions
// say, the table across files, hostile bytes, and the real libraries of the
// corpus.
#include "Image.h"
#include "MtlTestSupport.h"
#include "PathRules.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include "Corpus.h"

#include <boost/filesystem.hpp>

#include <SDL/SDL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The table that successive libraries are read into, keyed by material name. An ordered map fixes
// the order of the names in describeTable() strings, and its elements keep their address while
// others are added, which the test of updates in place relies on.
typedef std::map<std::string, SMaterial> TTable;

// A table that already holds a material before parsing. Tests of refused files expect it back as
// "keep{Ns=3}", which shows both that the entry survived and that nothing was added.
TTable prefilledTable() {
    TTable table;
    table["keep"].shininess = 3.0f;
    table["keep"].name = "keep";
    return table;
}

// Whether the file at path is mapped into this process.
bool isMapped(const std::string& path) {
    // On Linux this lists one mapping per line, with the path of the mapped file at the end, so
    // comparing the end of each line is enough.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    // The length test has to come first: the sizes are unsigned, and for a line shorter than the
    // path the difference would wrap to a huge position. With a line of 90 characters and a path
    // of 20, the comparison starts at 70.
    while (std::getline(maps, line))
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
    return false;
}

TEST(MtlParser, MissingFileIsNotFoundAndLeavesTheTable) {
    CTempDir dir;
    TTable table = prefilledTable();
    const std::string path = dir.file("none.mtl");
    try {
        CMtlParser::parse(table, path);
        // FAIL() returns from the test, so a call that does not throw ends here. An exception of
        // another type is not caught below and GoogleTest reports it as a failure.
        FAIL() << "no exception";
    } catch (const CFileNotFoundException& e) {
        EXPECT_STREQ(e.getMessage(), ("file \"" + path + "\" not found").c_str());
    }
    EXPECT_EQ(describeTable(table), "keep{Ns=3}");
}

TEST(MtlParser, AnythingButARegularFileIsNotFound) {
    CTempDir dir;
    // A directory with a library's name, so the file type has to decide and not the extension.
    boost::filesystem::create_directory(dir.file("lib.mtl"));
    const std::string fifo = dir.file("fifo.mtl");
    // Asserted because without the pipe the path would merely be missing, and the check below
    // would pass for the wrong reason.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, and /dev/zero has no end, so a
    // reader that did not check the file type first could hang here. The literals are wrapped
    // because the elements of such a list must all have one type.
    for (const std::string& path : {dir.file("lib.mtl"), fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        TTable table = prefilledTable();
        EXPECT_STREQ(outcomeName(parseMtl(table, path)), "file not found") << path;
        EXPECT_EQ(describeTable(table), "keep{Ns=3}") << path;
    }
}

// The empty file is read as an empty range, which the grammar rejects.
TEST(MtlParser, EmptyFileIsAParseError) {
    CTempDir dir;
    // A mapping of length zero is refused by mmap, so this file cannot take the same way as one
    // with content.
    const std::string path = dir.write("empty.mtl", "");
    TTable table = prefilledTable();
    try {
        CMtlParser::parse(table, path);
        FAIL() << "no exception";
    } catch (const CParseErrorException& e) {
        // The reader gives no line number for a failure; -1 stands in its place and also appears
        // in the message.
        EXPECT_EQ(e.getLine(), -1);
        EXPECT_STREQ(e.getMessage(), ("parse error in file \"" + path + "\" (line -1)").c_str());
    }
    EXPECT_EQ(describeTable(table), "keep{Ns=3}");
}

TEST(MtlParser, ParseErrorNamesThePathAsGiven) {
    CTempDir dir;
    dir.write("sub/bad.mtl", "newmtl m\nKd 0.5\n");
    // Reaches the file just written by a path with a redundant "/./" and "//". The message must
    // repeat these, so a reader that tidied the path before reporting it would fail.
    const std::string path = dir.path() + "/./sub//bad.mtl";
    TTable table;
    try {
        CMtlParser::parse(table, path);
        FAIL() << "no exception";
    } catch (const CParseErrorException& e) {
        EXPECT_STREQ(e.getMessage(), ("parse error in file \"" + path + "\" (line -1)").c_str());
    }
    EXPECT_EQ(describeTable(table), "m{Kd=0.5,1,1}");
}

// Covers the normal return and the exit by exception. Files are checked only after both parses,
// when no reader should still hold either of them.
TEST(MtlParser, MappingIsReleasedOnEveryWayOut) {
    CTempDir dir;
    const std::string good = dir.write("good.mtl", "newmtl m\nKd 1 0 0\n");
    const std::string bad = dir.write("bad.mtl", "newmtl m\nKd 1 0\n");
    TTable table;
    EXPECT_STREQ(outcomeName(parseMtl(table, good)), "accepted");
    EXPECT_STREQ(outcomeName(parseMtl(table, bad)), "parse error");
    EXPECT_FALSE(isMapped(good));
    EXPECT_FALSE(isMapped(bad));
}

TEST(MtlParser, ExistingEntriesStayAndAreUpdatedInPlace) {
    CTempDir dir;
    TTable table = prefilledTable();
    // A first component that differs from the default. It appears as Ks=0.25,0.8,0.8 at the end,
    // proving that the Kd and map_Kd statements for this material left it alone.
    table["a"].specular[0] = 0.25f;
    table["a"].name = "a";
    // Compared after both parses: the address would change if the entry were erased and inserted
    // again, which the printed table could not show.
    const SMaterial* const before = &table["a"];
    const std::string first = dir.write("first.mtl", "newmtl a\nKd 0 0 1\nmap_Kd a.png\nnewmtl b\nNs 9\n");
    const std::string second = dir.write("second.mtl", "# later library\nnewmtl b\nKd 0 1 0\n");
    ASSERT_STREQ(outcomeName(parseMtl(table, first)), "accepted");
    // Material b gets Ns from the first file and Kd from the second, so its final entry combines
    // the two.
    ASSERT_STREQ(outcomeName(parseMtl(table, second)), "accepted");
    EXPECT_EQ(&table["a"], before);
    EXPECT_EQ(describeTable(table, dir.path()),
              "a{Kd=0,0,1 Ks=0.25,0.8,0.8 map=<dir>/a.png} b{Kd=0,1,0 Ns=9} keep{Ns=3}");
}

TEST(MtlParser, TexturesAreResolvedAgainstTheLibrarysDirectory) {
    CTempDir dir;
    const std::string path = dir.write("models/mat//lib.mtl", "newmtl m\nmap_Kd tex/wood.png\n");
    // Makes sure the double slash is still in the path, since the next checks are about how it is
    // handled. In the resolved texture path it has become a single one.
    ASSERT_EQ(path, dir.path() + "/models/mat//lib.mtl");
    TTable table;
    ASSERT_STREQ(outcomeName(parseMtl(table, path)), "accepted");
    EXPECT_EQ(table["m"].textureFile, dir.path() + "/models/mat/tex/wood.png");
}

TEST(MtlParser, BareLibraryNameGivesBareTextureName) {
    CTempDir dir;
    dir.write("lib.mtl", "newmtl m\nmap_Kd wood.png\n");
    const boost::filesystem::path before = boost::filesystem::current_path();
    // The working directory belongs to the whole process, so it is changed only around the one
    // call.
    boost::filesystem::current_path(dir.path());
    TTable table;
    const EMtlOutcome outcome = parseMtl(table, "lib.mtl");
    // Restored before the first assertion, which would return early on failure and leave later
    // tests running in the temporary directory.
    boost::filesystem::current_path(before);
    ASSERT_STREQ(outcomeName(outcome), "accepted");
    EXPECT_EQ(table["m"].textureFile, "wood.png");
}

// Files that end exactly at a page boundary, in the middle of a statement:
// the grammar must stop at the end of the text, not read the next byte.
struct SEndingCase {
    const char* name;
    // The very last bytes of the file, with no line end added.
    const char* ending;
    bool accepted;
};

std::ostream& operator<<(std::ostream& out, const SEndingCase& c) { return out << c.name; }

// A keyword cut short counts as unknown and is skipped, so "map_K" and "newm" are accepted,
// whereas "Ka" is complete and rejected for lack of numbers. "Ns 1." is already a full number, but
// "Ns 1e" still needs exponent digits.
const SEndingCase kEndingCases[] = {
    {"InsideDiffuse", "Kd 1 0", false},        {"AfterDiffuseNumber", "Kd 1 0 0", true},
    {"InsideNumber", "Ns 1.", true},           {"InsideExponent", "Ns 1e", false},
    {"AfterExponentSign", "Ns 1e-", false},    {"AfterKeyword", "Ka", false},
    {"InsideKeyword", "map_K", true},          {"InsideTextureOption", "map_Kd -o 1", true},
    {"InsideTextureName", "map_Kd a b", true}, {"InsideNewmtl", "newm", true},
    {"InsideComment", "# no line end", true},  {"AfterCarriageReturn", "Ns 2\r", true},
    {"InsideIgnored", "illum", true},          {"InsideUnknown", "\xC3", true},
};

class MtlFileEnding : public testing::TestWithParam<SEndingCase> {};

TEST_P(MtlFileEnding, StopsAtTheEndOfTheMapping) {
    const SEndingCase& c = GetParam();
    // Asked at run time because the page size differs between systems.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::string head = "newmtl m\n#";
    const std::string ending = c.ending;
    // A long comment fills the space between head and ending. With a page of 4096 bytes and the
    // ending "Kd 1 0", that is 4096 - 10 - 6 - 1 = 4079 filler bytes, the last 1 being the line
    // end that closes the comment.
    const std::string text = head + std::string(page - head.size() - ending.size() - 1, 'x') + "\n" + ending;
    // The exact size is the point of the test: the rest of a partly filled last page reads as
    // zeros, which would hide a read past the end, while after a full page the next byte lies
    // outside the mapping.
    ASSERT_EQ(text.size(), page);
    CTempDir dir;
    TTable table;
    EXPECT_STREQ(outcomeName(parseMtl(table, dir.write("lib.mtl", text))),
                 outcomeName(c.accepted ? Accepted : ParseError));
    // The material is named before the ending, so it is in the table even when the ending is
    // rejected.
    EXPECT_EQ(table.count("m"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Mtl, MtlFileEnding, testing::ValuesIn(kEndingCases),
                         [](const testing::TestParamInfo<SEndingCase>& info) { return info.param.name; });

// Four files go into one table, each with its own material, so the values can be checked together
// at the end. The long parts are 1 << 20 = 1048576 characters.
TEST(MtlParser, EnormousNumbersAndLinesAreHandled) {
    CTempDir dir;
    TTable table;
    const std::string digits(1 << 20, '7');
    EXPECT_STREQ(outcomeName(parseMtl(table, dir.write("a.mtl", "newmtl a\nNs " + digits + "\n"))), "parse error");
    // As many digits as in the rejected number, but the value stays 0, so length alone is no
    // reason to reject.
    EXPECT_STREQ(outcomeName(parseMtl(table, dir.write("b.mtl", "newmtl b\nNs 0." + std::string(1 << 20, '0') + "\n"))),
                 "accepted");
    // Digits after an unknown keyword are skipped as text and never converted, so their size does
    // not matter.
    EXPECT_STREQ(outcomeName(parseMtl(table, dir.write("c.mtl", "newmtl c\nKe " + digits + "\nNs 8\n"))), "accepted");
    EXPECT_STREQ(
        outcomeName(parseMtl(table, dir.write("d.mtl", "newmtl d\nmap_Kd " + std::string(1 << 20, 'n') + ".png\n"))),
        "accepted");
    // The number was rejected before anything was stored, which leaves the default shininess of
    // 32.
    EXPECT_EQ(table["a"].shininess, 32.0f);
    EXPECT_EQ(table["b"].shininess, 0.0f);
    EXPECT_EQ(table["c"].shininess, 8.0f);
    // No such image exists; reading a library stores the texture path without needing the file.
    EXPECT_EQ(table["d"].textureFile, dir.file(std::string(1 << 20, 'n') + ".png"));
}

TEST(MtlParser, ManyStatementsInOneFile) {
    std::string text = "newmtl m\n";
    // Alternates 100000 stored and 100000 skipped statements. A reader that went one call deeper
    // for each statement would risk running out of stack.
    for (int i = 0; i < 200000; ++i) text += (i % 2 ? "Ke 0 0 0\n" : "Kd 0.5 0.5 0.5\n");
    text += "Ns 4";
    CTempDir dir;
    TTable table;
    EXPECT_STREQ(outcomeName(parseMtl(table, dir.write("lib.mtl", text))), "accepted");
    EXPECT_EQ(describeTable(table), "m{Kd=0.5,0.5,0.5 Ns=4}");
}

// Random bytes, bare or after a valid start: either outcome of the grammar,
// never a crash and never another exception.
TEST(MtlParser, GarbageIsAcceptedOrRejected) {
    CTempDir dir;
    // The fixed seed makes the bytes the same in every run, as the standard defines the sequence
    // of this generator, so a failing round can be repeated.
    std::mt19937 random(20240607);
    // Used in turn, 20 rounds each. The last one stops before the third number of Kd, so the
    // random bytes decide how that statement ends.
    const std::string prefixes[] = {"", "newmtl m\n", "newmtl m\nKd 1 0"};
    int rejected = 0;
    for (int round = 0; round < 60; ++round) {
        std::string text = prefixes[round % 3];
        const int size = 1 + static_cast<int>(random() % 5000);
        for (int i = 0; i < size; ++i) text += static_cast<char>(random() & 0xFF);
        TTable table;
        const EMtlOutcome outcome = parseMtl(table, dir.write("garbage.mtl", text));
        EXPECT_TRUE(outcome == Accepted || outcome == ParseError) << "round " << round;
        if (outcome == ParseError) ++rejected;
        if (round % 3 == 0) {
            // With no prefix, acceptance has to go together with at least one stored material: a
            // file without any is rejected and leaves the table empty.
            EXPECT_EQ(outcome == Accepted, table.size() > 0) << "round " << round;
        }
    }
    // Keeps the loop from passing with a reader that accepts everything.
    EXPECT_GT(rejected, 0);
}

// Real libraries written by many exporters, when the corpus sits beside the
// project; a checkout without it skips these cases.
std::vector<std::string> corpusLibraries() {
    std::vector<std::string> found;
    // Given this object, the calls report errors in it instead of throwing. A missing corpus
    // directory therefore stops the loop at once and gives an empty list.
    boost::system::error_code error;
    for (boost::filesystem::recursive_directory_iterator it(TESSALOOM_CORPUS_DIR, error), end; !error && it != end;
         it.increment(error))
        if (it->path().extension() == ".mtl") found.push_back(it->path().string());
    // Directory order is not specified; sorting keeps the order of the tests the same everywhere.
    std::sort(found.begin(), found.end());
    return found;
}

// Drops the corpus directory and turns everything GoogleTest does not take in a name into
// underscores: "/a-b/c.mtl" becomes "_a_b_c_mtl". Paths that differ only in such characters would
// get the same name.
std::string testName(const std::string& path) {
    std::string name = path.substr(std::string(TESSALOOM_CORPUS_DIR).size());
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class CorpusLibrary : public testing::TestWithParam<std::string> {};

TEST_P(CorpusLibrary, IsAccepted) {
    TTable table;
    EXPECT_STREQ(outcomeName(parseMtl(table, GetParam())), "accepted");
    EXPECT_FALSE(table.empty());
}

// Without a corpus the list is empty, and GoogleTest would by default report a suite with no
// parameters as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusLibrary);
INSTANTIATE_TEST_SUITE_P(Mtl, CorpusLibrary, testing::ValuesIn(corpusLibraries()),
                         [](const testing::TestParamInfo<std::string>& info) { return testName(info.param); });

TEST(Corpus, HasAllItsLibraries) {
    SKIP_WITHOUT_CORPUS();
    // The list above accepts any number of files, so this count is what notices an incomplete
    // corpus. It has to change whenever a library is added or removed.
    EXPECT_EQ(corpusLibraries().size(), 35u);
}

struct SCorpusCase {
    const char* name;
    const char* library; // relative to the corpus
    const char* table;   // describeTable, <dir> the library's directory
};

std::ostream& operator<<(std::ostream& out, const SCorpusCase& c) { return out << c.name; }

// Materials stand in the order of their names, not of the file. The drive path in
// WindowsPathMissing is not absolute by POSIX rules, so it is joined to the library's directory
// like any other name.
const SCorpusCase kCorpusCases[] = {
    {"BlenderCrlf", "tmotor-blender278-crlf/tmotor3.mtl",
     "None{Kd=0.8,0.8,0.8 Ns=0 map=<dir>/t-motor.jpg} None_NONE{Kd=0.8,0.8,0.8 Ns=0}"},
    {"BlenderEmissive", "teapot-blender41/teapot.mtl",
     "Material.001{Ka=1,1,1 Ks=0.5,0.5,0.5 Ns=250 map=<dir>/teapot.png}"},
    {"TextureOptionsAndBlankNames", "o3dv-obj/texture_parameters.mtl",
     "No{map=<dir>/texture.png} Offset{map=<dir>/texture.png} Scale{map=<dir>/texture.png}"},
    {"TextureOptionsAmongMaps", "cesium-box-texture-options/box-texture-options.mtl",
     "Material{Ka=0.2,0.2,0.2 Kd=0.64,0.64,0.64 Ks=0.5,0.5,0.5 Ns=96.0784 map=<dir>/diffuse.png}"},
    {"BlankInTextureName", "fuze-meshlab/fuze.obj.mtl",
     "a-super-duper-material{Ka=0.2,0.2,0.2 Ks=1,1,1 Ns=0 map=<dir>/fuze uv.jpg}"},
    {"WindowsPathMissing", "bullet-shape-sorter-abswin/shape_sorter.mtl",
     "Material.004{Kd=0.64,0.64,0.64 Ks=0.5,0.5,0.5 Ns=96.0784 map=<dir>/E:\\develop\\bullet3\\data\\table\\table.png}"
     " Material.004_NONE{Kd=0.64,0.64,0.64 Ks=0.5,0.5,0.5 Ns=96.0784}"},
    {"NoLeadingCommentIndented", "tinyobj-edge/issue-138.mtl",
     "test1{Kd=0.5,0.2,0.2 Ks=0,0,0 Ns=10} test2{Kd=0.2,0.5,0.2 Ks=0,0,0 Ns=10}"},
    {"OptionOnSkippedBump", "tinyobj-edge/texture-filename-with-whitespace.mtl",
     "blue{Kd=0,0,1 Ks=0,0,0} green{Kd=0,1,0 Ks=0,0,0} light{Ka=20,20,20 Ks=0,0,0} red{Kd=1,0,0 Ks=0,0,0} "
     "white{Ks=0,0,0 map=<dir>/texture 01.png}"},
};

class CorpusValues : public testing::TestWithParam<SCorpusCase> {};

TEST_P(CorpusValues, AreRead) {
    // These cases are written in the code rather than found by a search, so they exist without a
    // corpus too and must skip themselves.
    SKIP_WITHOUT_CORPUS();
    const SCorpusCase& c = GetParam();
    const std::string path = std::string(TESSALOOM_CORPUS_DIR) + "/" + c.library;
    TTable table;
    ASSERT_STREQ(outcomeName(parseMtl(table, path)), "accepted");
    EXPECT_EQ(describeTable(table, CPathRules::directoryOf(path).string()), c.table);
}

INSTANTIATE_TEST_SUITE_P(Mtl, CorpusValues, testing::ValuesIn(kCorpusCases),
                         [](const testing::TestParamInfo<SCorpusCase>& info) { return info.param.name; });

TEST(Corpus, NamesEndAtWhiteSpaceAndTexturesAreFound) {
    SKIP_WITHOUT_CORPUS();
    const std::string corpus = TESSALOOM_CORPUS_DIR;
    TTable table;
    ASSERT_STREQ(outcomeName(parseMtl(table, corpus + "/male02-c4d/male02.mtl")), "accepted");
    EXPECT_EQ(table.count("Ground"), 1u) << "name after two blanks";
    EXPECT_EQ(table.count("Sonar"), 1u) << "name with a blank";
    EXPECT_EQ(table.count("\xD0\x9C\xD0\xB0\xD1\x82\xD0\xB5\xD1\x80\xD0\xB8\xD0\xB0\xD0\xBB"), 1u) << "UTF-8 name";

    // Leaves only the second library's materials for the loop below.
    table.clear();
    ASSERT_STREQ(outcomeName(parseMtl(table, corpus + "/spider-milkshape/spider.mtl")), "accepted");
    // Asserted first because the lookup on the next line would insert an empty material if the
    // name were absent.
    ASSERT_EQ(table.count("Skin"), 1u);
    EXPECT_EQ(table["Skin"].textureFile, corpus + "/spider-milkshape/./wal67ar_small.jpg");
    for (const auto& entry : table)
        if (!entry.second.textureFile.empty()) {
            EXPECT_TRUE(CPathRules::isRegularFile(entry.second.textureFile)) << entry.second.textureFile;
        }
}

// The sample models' libraries, and that each sample OBJ names a library and
// a material that exist.
struct SExampleCase {
    const char* name;
    const char* model;
    const char* library;
    const char* table;
};

std::ostream& operator<<(std::ostream& out, const SExampleCase& c) { return out << c.name; }

// The size check in the test below expects each texture named here to be 64 by 64 pixels.
const SExampleCase kExampleCases[] = {
    {"Red", "red-cube.obj", "red.mtl", "red{Ka=0.2,0,0 Kd=1,0,0 Ks=0.5,0.5,0.5 Ns=64}"},
    {"Textured", "textured-cube.obj", "textured.mtl", "checker{Ka=0.2,0.2,0.2 Ks=0.3,0.3,0.3 map=<dir>/checker.png}"},
};

class ExampleLibrary : public testing::TestWithParam<SExampleCase> {};

TEST_P(ExampleLibrary, IsReadAndMatchesItsModel) {
    const SExampleCase& c = GetParam();
    const std::string examples = std::string(TESSALOOM_SOURCE_DIR) + "/examples";
    TTable table;
    ASSERT_STREQ(outcomeName(parseMtl(table, examples + "/" + c.library)), "accepted");
    EXPECT_EQ(describeTable(table, examples), c.table);

    std::istringstream model(readFile(examples + "/" + c.model));
    std::string line, library, material;
    while (std::getline(model, line)) {
        // Both keywords are 7 characters with their blank, and the rest of the line is the name. A
        // carriage return would stay in it, so the sample models need plain "\n" line ends. When a
        // keyword occurs more than once, the last one counts.
        if (line.compare(0, 7, "mtllib ") == 0) library = line.substr(7);
        if (line.compare(0, 7, "usemtl ") == 0) material = line.substr(7);
    }
    EXPECT_EQ(library, c.library);
    // A model without a usemtl line leaves the name empty, which is not in the table and so fails
    // here.
    EXPECT_EQ(table.count(material), 1u) << material;

    for (const auto& entry : table) {
        if (entry.second.textureFile.empty()) continue;
        // Loads the image for real, so a texture that is missing or unreadable is noticed and not
        // just a wrong path.
        const CImage image(entry.second.textureFile);
        EXPECT_EQ(image.getSurface()->w, 64);
        EXPECT_EQ(image.getSurface()->h, 64);
    }
}

INSTANTIATE_TEST_SUITE_P(Mtl, ExampleLibrary, testing::ValuesIn(kExampleCases),
                         [](const testing::TestParamInfo<SExampleCase>& info) { return info.param.name; });

} // namespace
