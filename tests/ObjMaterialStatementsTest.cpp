// SPDX-License-Identifier: MIT
// "mtllib" and "usemtl" in OBJ files: which libraries a statement names, how
// their paths are joined, what a library that cannot be read does to the
// load, and the process-wide material table behind "usemtl".
#include "ObjTestSupport.h"
#include "TempDir.h"

#include "MeshHandleCell.h"
#include "Tessaloom.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

const char kRedLibrary[] = "# red\nnewmtl red\nKd 1 0 0\n";

std::string notLoaded(const std::string& message) {
    return "  * Material library not loaded: " + message + ". Ignoring material library.\n";
}

std::string notFound(const std::string& path) { return notLoaded("file \"" + path + "\" not found"); }

std::string materialNotFound(const std::string& name) {
    return "  * Material not found in current mtllib :\"" + name + "\". Ignoring material.\n";
}

// Each test starts from an empty table (the reader itself never empties it).
class ObjMaterialTest : public ::testing::Test {
protected:
    void SetUp() override { CObjMeshParser::m_materialMap.clear(); }
    void TearDown() override { CObjMeshParser::m_materialMap.clear(); }

    CTempDir m_dir;
};

// The log between the "Parsing file" line and the closing lines.
std::string statementMessages(const std::string& log) {
    const std::size_t begin = log.find("bytes)...\n");
    const std::size_t end = log.find("File \"");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return "<incomplete load: " + log + ">";
    return log.substr(begin + 10, end - begin - 10);
}

// --- Which libraries a "mtllib" names -------------------------------------------

struct SLibraryCase {
    const char* name;
    std::string statement;            // the rest of the "mtllib" line
    std::vector<std::string> present; // libraries that exist, beside the OBJ
    std::vector<std::string> missing; // reported, in this order
};

std::ostream& operator<<(std::ostream& out, const SLibraryCase& libraryCase) { return out << libraryCase.name; }

class LibraryNameTest : public ObjMaterialTest, public ::testing::WithParamInterface<SLibraryCase> {};

TEST_P(LibraryNameTest, ReadsTheNamedLibrariesAndGoesOn) {
    const SLibraryCase& libraryCase = GetParam();
    for (const std::string& present : libraryCase.present) m_dir.write(present, kRedLibrary);
    const std::string path = m_dir.write("model.obj", "mtllib" + libraryCase.statement + "\nv 1 2 3\nf 1 1 1\n");
    const SObjLoad load = loadObj(path);
    ASSERT_FALSE(load.threw) << load.message;
    std::string expected;
    for (const std::string& missing : libraryCase.missing) expected += notFound(m_dir.path() + "/" + missing);
    EXPECT_EQ(statementMessages(load.log), expected);
    // The geometry after the statement is read in every case.
    EXPECT_EQ(describeMesh(*load.mesh), "v 1 2 3\nf 1/-/- 1/-/- 1/-/-\n");
    EXPECT_EQ(CObjMeshParser::m_materialMap.count("red"), libraryCase.present.empty() ? 0u : 1u);
}

const SLibraryCase kLibraryCases[] = {
    {"OneMissing", " a.mtl", {}, {"a.mtl"}},
    {"OnePresent", " a.mtl", {"a.mtl"}, {}},
    {"SeveralInOrder", " a.mtl b.mtl\tc.mtl", {"b.mtl"}, {"a.mtl", "c.mtl"}},
    {"NameWithBlanksThatExists", " my lib.mtl", {"my lib.mtl", "lib.mtl"}, {}},
    {"NameWithBlanksThatDoesNotExist", " my lib.mtl", {"lib.mtl"}, {"my"}},
    {"CommentAfterName", " a.mtl # and a comment", {}, {"a.mtl"}},
    {"CommentWithoutBlankIsPartOfName", " a#b.mtl", {}, {"a#b.mtl"}},
    {"OnlyAComment", " # nothing here", {}, {}},
    {"NothingAfterKeyword", "", {}, {}},
    {"TrailingBlanksDropped", "   a.mtl \t ", {}, {"a.mtl"}},
    {"CarriageReturnEndsLine", " a.mtl\r", {}, {"a.mtl"}},
    {"Subdirectory", " mat/a.mtl", {"mat/a.mtl"}, {}},
    {"LeadingSlashIsAppended", " /a.mtl", {"a.mtl"}, {}},
    {"NetworkPrefixDropped", " //:a.mtl", {"a.mtl"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Obj, LibraryNameTest, ::testing::ValuesIn(kLibraryCases),
                         [](const ::testing::TestParamInfo<SLibraryCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Libraries that cannot be read no longer end the load ---------------------

TEST_F(ObjMaterialTest, MissingLibraryAsFirstStatementStillLoadsEverything) {
    const std::string text = "mtllib missing.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    const std::string path = m_dir.write("model.obj", text);
    const SObjLoad load = loadObj(path);
    ASSERT_FALSE(load.threw) << load.message;
    const std::int64_t size = static_cast<std::int64_t>(6 * sizeof(SVertex) + sizeof(SPolygonFace) + 9 * sizeof(int));
    EXPECT_EQ(load.log, "Parsing file \"" + path + "\" (file size = " + std::to_string(text.size()) + " bytes)...\n" +
                            notFound(m_dir.path() + "/missing.mtl") + materialNotFound("red") + "File \"" + path +
                            "\" fully parsed.\n" + statisticsLines(3, 0, 0, 1) + "Approximative mesh size: " +
                            std::to_string(size) + " bytes (reduced to " + std::to_string(size) + " bytes).\n");
    EXPECT_TRUE(CObjMeshParser::m_materialMap.empty());
}

TEST_F(ObjMaterialTest, HandleOfModelWithMissingLibraryHoldsItsGeometry) {
    const std::string path = m_dir.write("model.obj", "mtllib missing.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    testing::internal::CaptureStderr();
    MeshHandle handle = meshCreateFromFile(path.c_str());
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->m_pMesh->m_vertices.size(), 4u);
    EXPECT_EQ(handle->m_pMesh->m_faces.size(), 1u);
    EXPECT_NE(log.find(statisticsLines(3, 0, 0, 1)), std::string::npos) << log;
    EXPECT_NE(log.find("reduced to"), std::string::npos);
    meshRelease(&handle);
}

TEST_F(ObjMaterialTest, RejectedLibraryIsReportedAndItsEarlierEntriesStay) {
    // The Kd with two numbers rejects the library after "first" was made.
    m_dir.write("bad.mtl", "# bad\nnewmtl first\nKd 0 1 0\nnewmtl second\nKd 1 0\n");
    const std::string path = m_dir.write("model.obj", "mtllib bad.mtl\nusemtl first\nv 1 2 3\n");
    const SObjLoad load = loadObj(path);
    ASSERT_FALSE(load.threw) << load.message;
    EXPECT_EQ(statementMessages(load.log), notLoaded("parse error in file \"" + m_dir.path() + "/bad.mtl\" (line -1)"));
    ASSERT_EQ(CObjMeshParser::m_materialMap.count("first"), 1u);
    EXPECT_EQ(load.mesh->m_material.name, "first");
    EXPECT_EQ(load.mesh->m_material.diffuse[1], 1.0f);
    EXPECT_EQ(load.mesh->m_vertices.size(), 2u);
}

TEST_F(ObjMaterialTest, DirectoryInPlaceOfLibrary) {
    m_dir.write("lib.mtl/inner.txt", "x");
    const SObjLoad load = loadObj(m_dir.write("model.obj", "mtllib lib.mtl\nv 1 2 3\n"));
    EXPECT_EQ(statementMessages(load.log), notFound(m_dir.path() + "/lib.mtl"));
    EXPECT_EQ(load.mesh->m_vertices.size(), 2u);
}

// --- A library is read at most once per load ------------------------------------
//
// Reading a library again would only set what its first reading set, so a
// load passes over a library it has read (or reported) already, whatever
// name, spelling or link reaches it. Two libraries here define "red": a
// repeat of the first that were read again would give red back its first
// colour, so the colour shows which readings happened.

const char kRedAgainLibrary[] = "# red again\nnewmtl red\nKd 0 0 1\n";

struct SRepeatCase {
    const char* name;
    std::string objText;
    float red[3];                     // red's diffuse colour after the load; -1 first: not looked at
    std::vector<std::string> reports; // "missing:<name>" or "rejected:<name>", once each, in order
};

std::ostream& operator<<(std::ostream& out, const SRepeatCase& repeatCase) { return out << repeatCase.name; }

class RepeatedLibraryTest : public ObjMaterialTest, public ::testing::WithParamInterface<SRepeatCase> {};

TEST_P(RepeatedLibraryTest, IsReadOrReportedOnlyTheFirstTime) {
    const SRepeatCase& repeatCase = GetParam();
    m_dir.write("a.mtl", kRedLibrary);
    m_dir.write("b.mtl", kRedAgainLibrary);
    m_dir.write("bad.mtl", "# rejected: a Kd of two numbers\nnewmtl red\nKd 1 0\n");
    ASSERT_EQ(::symlink("a.mtl", m_dir.file("link.mtl").c_str()), 0);
    ASSERT_EQ(::link(m_dir.file("a.mtl").c_str(), m_dir.file("hard.mtl").c_str()), 0);
    const SObjLoad load = loadObj(m_dir.write("model.obj", repeatCase.objText + "v 1 2 3\n"));
    ASSERT_FALSE(load.threw) << load.message;

    std::string expected;
    for (const std::string& report : repeatCase.reports) {
        const std::size_t colon = report.find(':');
        const std::string path = m_dir.path() + "/" + report.substr(colon + 1);
        expected += report.compare(0, colon, "missing") == 0
                        ? notFound(path)
                        : notLoaded("parse error in file \"" + path + "\" (line -1)");
    }
    EXPECT_EQ(statementMessages(load.log), expected);
    EXPECT_EQ(load.mesh->m_vertices.size(), 2u);
    const auto red = CObjMeshParser::m_materialMap.find("red");
    if (repeatCase.red[0] < 0) return;
    ASSERT_NE(red, CObjMeshParser::m_materialMap.end());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(red->second.diffuse[i], repeatCase.red[i]) << i;
}

const SRepeatCase kRepeatCases[] = {
    {"SameNameInLaterStatement", "mtllib a.mtl\nmtllib b.mtl\nmtllib a.mtl\n", {0, 0, 1}, {}},
    {"SameNameLaterOnTheLine", "mtllib a.mtl b.mtl a.mtl\n", {0, 0, 1}, {}},
    {"FirstReadingKeepsItsPlace", "mtllib b.mtl\nmtllib a.mtl\nmtllib b.mtl b.mtl\n", {1, 0, 0}, {}},
    {"OtherSpellingOfTheSameFile", "mtllib a.mtl\nmtllib b.mtl\nmtllib ./a.mtl .//a.mtl //:a.mtl\n", {0, 0, 1}, {}},
    {"SymbolicLinkToAFileRead", "mtllib a.mtl\nmtllib b.mtl\nmtllib link.mtl\n", {0, 0, 1}, {}},
    {"HardLinkToAFileRead", "mtllib a.mtl\nmtllib b.mtl\nmtllib hard.mtl\n", {0, 0, 1}, {}},
    {"LinkReadFirst", "mtllib link.mtl\nmtllib b.mtl\nmtllib a.mtl\n", {0, 0, 1}, {}},
    {"MissingReportedOnce", "mtllib m.mtl\nmtllib m.mtl m.mtl\nmtllib  m.mtl \n", {-1, 0, 0}, {"missing:m.mtl"}},
    {"EachMissingNameReportedOnce", "mtllib m.mtl n.mtl m.mtl n.mtl\n", {-1, 0, 0}, {"missing:m.mtl", "missing:n.mtl"}},
    {"RejectedReportedOnce", "mtllib bad.mtl\nmtllib bad.mtl ./bad.mtl\n", {-1, 0, 0}, {"rejected:bad.mtl"}},
};

INSTANTIATE_TEST_SUITE_P(Obj, RepeatedLibraryTest, ::testing::ValuesIn(kRepeatCases),
                         [](const ::testing::TestParamInfo<SRepeatCase>& info) {
                             return std::string(info.param.name);
                         });

// Once per load, not once per process: the next load reads the library
// again and sees what it holds now.
TEST_F(ObjMaterialTest, EachLoadReadsItsLibrariesAgain) {
    m_dir.write("a.mtl", kRedLibrary);
    const std::string path = m_dir.write("model.obj", "mtllib a.mtl\nmtllib a.mtl\nusemtl red\n");
    const SObjLoad first = loadObj(path);
    EXPECT_EQ(first.mesh->m_material.diffuse[0], 1.0f);
    m_dir.write("a.mtl", kRedAgainLibrary);
    const SObjLoad second = loadObj(path);
    EXPECT_EQ(second.mesh->m_material.diffuse[0], 0.0f);
    EXPECT_EQ(second.mesh->m_material.diffuse[2], 1.0f);
}

// The repetitions of a hostile file cost one reading of the library: the
// file system sees as many opens in the file's directory, and the log gets
// as many reports, for count repetitions as for one (reading the library at
// every repetition would open it count times).
struct SRepetitionCase {
    const char* name;
    // The file model.obj, with the named thing repeated count times.
    std::function<std::string(int count)> text;
    int count;
};

std::ostream& operator<<(std::ostream& out, const SRepetitionCase& repetitionCase) {
    return out << repetitionCase.name;
}

// A file that is an OBJ model and an MTL library at once (the library
// grammar skips "mtllib" as an unknown statement) and names itself.
std::string selfNamingLines(int count) {
    std::string text = "# both\nnewmtl self\n";
    for (int i = 0; i < count; ++i) text += "mtllib model.obj\n";
    return text + "usemtl self\n";
}

std::string selfNamingLine(int count) {
    std::string text = "# both\nnewmtl self\nmtllib";
    for (int i = 0; i < count; ++i) text += " model.obj";
    return text + "\nusemtl self\n";
}

std::string missingNamesLine(int count) {
    std::string text = "mtllib";
    for (int i = 0; i < count; ++i) text += " a";
    return text + "\n";
}

// What loading a file did that grows with repeated library names.
struct SLibraryWork {
    int opens = 0;    // files opened in the file's directory, the directory itself included
    long reports = 0; // "Material library not loaded" lines
};

class LibraryRepetitionTest : public ObjMaterialTest, public ::testing::WithParamInterface<SRepetitionCase> {
protected:
    // inotify queues an event at every open in the directory as it happens,
    // so all of a load's opens are queued when the load returns.
    SLibraryWork load(const std::string& path) {
        CObjMeshParser::m_materialMap.clear();
        const std::string directory = path.substr(0, path.rfind('/'));
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(watch, 0);
        EXPECT_GE(::inotify_add_watch(watch, directory.c_str(), IN_OPEN), 0);
        const SObjLoad loaded = loadObj(path);
        SLibraryWork work;
        alignas(struct inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            if (got <= 0) break;
            for (const char* at = buffer; at < buffer + got;) {
                const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(at);
                // A queue that overflowed holds more opens than it can count.
                work.opens += (event->mask & IN_Q_OVERFLOW) != 0 ? 1000000 : 1;
                at += sizeof(struct inotify_event) + event->len;
            }
        }
        ::close(watch);
        EXPECT_FALSE(loaded.threw) << loaded.message;
        std::size_t at = 0;
        while ((at = loaded.log.find("Material library not loaded", at)) != std::string::npos) {
            ++work.reports;
            ++at;
        }
        return work;
    }
};

TEST_P(LibraryRepetitionTest, ReadsTheLibraryOnceHoweverOftenItIsNamed) {
    const SRepetitionCase& repetitionCase = GetParam();
    const SLibraryWork once = load(m_dir.write("once/model.obj", repetitionCase.text(1)));
    const SLibraryWork repeated = load(m_dir.write("repeated/model.obj", repetitionCase.text(repetitionCase.count)));
    EXPECT_GE(once.opens, 1) << "the model itself is opened";
    EXPECT_EQ(repeated.opens, once.opens);
    EXPECT_LE(once.reports, 1);
    EXPECT_EQ(repeated.reports, once.reports);
}

const SRepetitionCase kRepetitionCases[] = {
    {"FileNamingItselfOnEveryLine", selfNamingLines, 100000},
    {"FileNamingItselfOnOneLine", selfNamingLine, 200000},
    {"MissingLibraryOnOneLine", missingNamesLine, 200000},
};

INSTANTIATE_TEST_SUITE_P(Obj, LibraryRepetitionTest, ::testing::ValuesIn(kRepetitionCases),
                         [](const ::testing::TestParamInfo<SRepetitionCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Paths ----------------------------------------------------------------------

TEST_F(ObjMaterialTest, LibraryPathFollowsTheObjPath) {
    m_dir.write("models/car.mtl", kRedLibrary);
    // Relative OBJ paths give relative library paths.
    char previous[PATH_MAX];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(m_dir.path().c_str()), 0);
    m_dir.write("models/car.obj", "mtllib car.mtl\nmtllib mat/none.mtl\n");
    m_dir.write("bare.obj", "mtllib none.mtl\n");
    const SObjLoad inModels = loadObj("models/car.obj");
    const std::string modelsBranch = CObjMeshParser::m_branchPath.string();
    const SObjLoad bare = loadObj("bare.obj");
    const std::string bareBranch = CObjMeshParser::m_branchPath.string();
    ASSERT_EQ(::chdir(previous), 0);

    EXPECT_EQ(modelsBranch, "models");
    EXPECT_EQ(statementMessages(inModels.log), notFound("models/mat/none.mtl"));
    EXPECT_EQ(CObjMeshParser::m_materialMap.count("red"), 1u);
    EXPECT_EQ(bareBranch, "");
    EXPECT_EQ(statementMessages(bare.log), notFound("none.mtl"));
}

TEST_F(ObjMaterialTest, BranchPathSetEvenWhenTheLoadFails) {
    loadObj(m_dir.file("elsewhere/missing.obj"));
    EXPECT_EQ(CObjMeshParser::m_branchPath.string(), m_dir.file("elsewhere"));
    loadObj("/model.obj");
    EXPECT_EQ(CObjMeshParser::m_branchPath.string(), "/");
    loadObj(m_dir.path() + "//x//model.obj");
    EXPECT_EQ(CObjMeshParser::m_branchPath.string(), m_dir.path() + "//x");
}

// --- usemtl ---------------------------------------------------------------------

SMaterial blueMaterial() {
    SMaterial material;
    material.name = "blue";
    material.diffuse[0] = 0.0f;
    material.diffuse[1] = 0.0f;
    material.diffuse[2] = 1.0f;
    material.shininess = 7.0f;
    material.illum = 4;
    material.dissolve = 0.5f;
    material.textureFile = "textures/blue.png";
    return material;
}

void expectSameMaterial(const SMaterial& actual, const SMaterial& expected) {
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.textureFile, expected.textureFile);
    EXPECT_EQ(actual.shininess, expected.shininess);
    EXPECT_EQ(actual.illum, expected.illum);
    EXPECT_EQ(actual.dissolve, expected.dissolve);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(actual.ambient[i], expected.ambient[i]) << i;
        EXPECT_EQ(actual.diffuse[i], expected.diffuse[i]) << i;
        EXPECT_EQ(actual.specular[i], expected.specular[i]) << i;
    }
}

TEST_F(ObjMaterialTest, UseMaterialCopiesEveryFieldFromTheTable) {
    CObjMeshParser::m_materialMap["blue"] = blueMaterial();
    const SObjLoad load = loadObj(m_dir.write("model.obj", "usemtl blue\nv 1 2 3\n"));
    EXPECT_EQ(statementMessages(load.log), "");
    expectSameMaterial(load.mesh->m_material, blueMaterial());
    EXPECT_FALSE(load.mesh->m_texture); // drawing creates the texture later
}

TEST_F(ObjMaterialTest, UnknownMaterialWarnsAndKeepsTheMaterial) {
    const SObjLoad fresh = loadObj(m_dir.write("model.obj", "usemtl nowhere\nv 1 2 3\n"));
    EXPECT_EQ(statementMessages(fresh.log), materialNotFound("nowhere"));
    expectSameMaterial(fresh.mesh->m_material, SMaterial());

    // A mesh loaded again keeps the material of its previous load.
    CObjMeshParser::m_materialMap["blue"] = blueMaterial();
    boost::shared_ptr<CMesh> mesh(new CMesh);
    loadObj(m_dir.write("first.obj", "usemtl blue\n"), mesh);
    const SObjLoad again = loadObj(m_dir.write("second.obj", "usemtl other\n"), mesh);
    EXPECT_EQ(statementMessages(again.log), materialNotFound("other"));
    expectSameMaterial(mesh->m_material, blueMaterial());
}

TEST_F(ObjMaterialTest, LastUseMaterialWins) {
    CObjMeshParser::m_materialMap["blue"] = blueMaterial();
    SMaterial green;
    green.name = "green";
    CObjMeshParser::m_materialMap["green"] = green;
    const SObjLoad load = loadObj(m_dir.write("model.obj", "usemtl blue\nf 1 2 3\nusemtl green\nf 1 2 3\n"));
    EXPECT_EQ(load.mesh->m_material.name, "green");
    EXPECT_EQ(load.mesh->m_faces.size(), 2u);
}

TEST_F(ObjMaterialTest, UseMaterialAsLastWordLooksUpTheEmptyName) {
    const SObjLoad load = loadObj(m_dir.write("model.obj", "v 1 2 3\nusemtl"));
    EXPECT_EQ(statementMessages(load.log), materialNotFound(""));
    SMaterial unnamed;
    unnamed.shininess = 3.0f;
    CObjMeshParser::m_materialMap[""] = unnamed;
    const SObjLoad found = loadObj(m_dir.write("model2.obj", "v 1 2 3\nusemtl  \n"));
    EXPECT_EQ(statementMessages(found.log), "");
    EXPECT_EQ(found.mesh->m_material.shininess, 3.0f);
}

// Exporters write a bare "usemtl" for "no material"; the next line's
// statement must survive it, with any kind of line end.
TEST_F(ObjMaterialTest, BareUseMaterialKeepsTheNextStatement) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
        const std::string e = end;
        const SObjLoad load =
            loadObj(m_dir.write("model.obj", "v 0 0 0" + e + "v 1 0 0" + e + "v 0 1 0" + e + "usemtl" + e + "f 1 2 3" +
                                                 e + "usemtl \t" + e + "f 3 2 1" + e));
        EXPECT_EQ(load.mesh->m_faces.size(), 2u) << "line end " << static_cast<int>(end[0]);
        EXPECT_EQ(statementMessages(load.log), materialNotFound("") + materialNotFound(""));
    }
}

TEST_F(ObjMaterialTest, LibraryMaterialsServeLaterLoads) {
    m_dir.write("colours.mtl", "# colours\nnewmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\n");
    const SObjLoad first = loadObj(m_dir.write("a/first.obj", "mtllib ../colours.mtl\nusemtl green\nv 1 2 3\n"));
    EXPECT_EQ(statementMessages(first.log), "");
    EXPECT_EQ(first.mesh->m_material.diffuse[1], 1.0f);
    // A file without "mtllib" finds what an earlier load read.
    const SObjLoad second = loadObj(m_dir.write("b/second.obj", "usemtl red\nv 1 2 3\n"));
    EXPECT_EQ(statementMessages(second.log), "");
    EXPECT_EQ(second.mesh->m_material.name, "red");
    EXPECT_EQ(second.mesh->m_material.diffuse[0], 1.0f);
    EXPECT_EQ(second.mesh->m_material.diffuse[1], 0.0f);
    // "usemtl" before the file's own "mtllib" sees only earlier libraries.
    m_dir.write("b/blue.mtl", "# blue\nnewmtl blue\nKd 0 0 1\n");
    const SObjLoad third = loadObj(m_dir.write("b/third.obj", "usemtl blue\nmtllib blue.mtl\nusemtl red\n"));
    EXPECT_EQ(statementMessages(third.log), materialNotFound("blue"));
    EXPECT_EQ(third.mesh->m_material.name, "red");
    EXPECT_EQ(CObjMeshParser::m_materialMap.size(), 3u);
}

// --- Which material each face was read in ------------------------------------------

// The runs as "firstFace:name(diffuse red)" words, and the used materials.
std::string describeRuns(const CMesh& mesh) {
    std::string text;
    for (const SMaterialRun& run : mesh.m_materialRuns) {
        if (!text.empty()) text += " ";
        const SMaterial& material = mesh.m_usedMaterials.at(run.material);
        text += std::to_string(run.firstFace) + ":" + material.name + "(" +
                std::to_string(static_cast<int>(material.diffuse[0] * 10.0f)) + ")";
    }
    return text;
}

struct SRunCase {
    const char* name;
    std::string obj; // "mtllib lib.mtl" is prepended; faces are "f 1 2 3"
    std::string runs;
    std::size_t usedMaterials;
};

std::ostream& operator<<(std::ostream& out, const SRunCase& runCase) { return out << runCase.name; }

class MaterialRunTest : public ObjMaterialTest, public ::testing::WithParamInterface<SRunCase> {};

TEST_P(MaterialRunTest, EveryUseMaterialThatFindsItsMaterialStartsARun) {
    const SRunCase& runCase = GetParam();
    m_dir.write("lib.mtl", "# two colours\nnewmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    m_dir.write("redder.mtl", "# red, changed\nnewmtl red\nKd 0.5 0 0\n");
    const SObjLoad load =
        loadObj(m_dir.write("model.obj", "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n" + runCase.obj));
    ASSERT_FALSE(load.threw) << load.message;
    EXPECT_EQ(describeRuns(*load.mesh), runCase.runs);
    EXPECT_EQ(load.mesh->m_usedMaterials.size(), runCase.usedMaterials);
}

const SRunCase kRunCases[] = {
    {"NoUseMaterial", "f 1 2 3\nf 1 2 3\n", "", 0},
    {"OneBeforeTheFaces", "usemtl red\nf 1 2 3\nf 1 2 3\n", "0:red(10)", 1},
    {"FacesBeforeTheFirst", "f 1 2 3\nusemtl red\nf 1 2 3\n", "1:red(10)", 1},
    {"TwoMaterials", "usemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\nf 1 2 3\n", "0:red(10) 1:blue(0)", 2},
    {"NotFoundChangesNothing", "usemtl red\nf 1 2 3\nusemtl nowhere\nf 1 2 3\n", "0:red(10)", 1},
    {"TwoInARowTheSecondCounts", "f 1 2 3\nusemtl red\nusemtl blue\nf 1 2 3\n", "1:blue(0)", 2},
    {"BackToAnEarlierMaterial", "usemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\nusemtl red\nf 1 2 3\n",
     "0:red(10) 1:blue(0) 2:red(10)", 2},
    {"SameMaterialAgainGoesOn", "usemtl red\nf 1 2 3\nusemtl red\nf 1 2 3\n", "0:red(10)", 1},
    {"AfterTheLastFace", "usemtl red\nf 1 2 3\nusemtl blue\n", "0:red(10) 1:blue(0)", 2},
    // A library read in between changes the table's entry, not the faces
    // already chosen in it.
    {"LibraryChangesAMaterialInUse", "usemtl red\nf 1 2 3\nmtllib redder.mtl\nusemtl red\nf 1 2 3\n",
     "0:red(10) 1:red(5)", 2},
};

INSTANTIATE_TEST_SUITE_P(Obj, MaterialRunTest, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<SRunCase>& info) { return std::string(info.param.name); });

TEST_F(ObjMaterialTest, LoadingAgainForgetsThePreviousRuns) {
    m_dir.write("lib.mtl", "# red\nnewmtl red\nKd 1 0 0\n");
    boost::shared_ptr<CMesh> mesh(new CMesh);
    loadObj(m_dir.write("first.obj", "mtllib lib.mtl\nusemtl red\nf 1 2 3\n"), mesh);
    ASSERT_EQ(mesh->m_materialRuns.size(), 1u);
    loadObj(m_dir.write("second.obj", "f 1 2 3\n"), mesh);
    EXPECT_TRUE(mesh->m_materialRuns.empty());
    EXPECT_TRUE(mesh->m_usedMaterials.empty());
    EXPECT_EQ(mesh->m_material.name, "red") << "m_material stays as it always did";
}

TEST_F(ObjMaterialTest, SampleModelsWithLibraries) {
    const std::string examples = std::string(TESSALOOM_SOURCE_DIR) + "/examples";
    const SObjLoad red = loadObj(examples + "/red-cube.obj");
    ASSERT_FALSE(red.threw) << red.message;
    EXPECT_EQ(statementMessages(red.log), "");
    EXPECT_GT(red.mesh->m_faces.size(), 0u);
    EXPECT_FALSE(red.mesh->m_material.name.empty());
    const SObjLoad textured = loadObj(examples + "/textured-cube.obj");
    ASSERT_FALSE(textured.threw) << textured.message;
    EXPECT_EQ(statementMessages(textured.log), "");
    EXPECT_FALSE(textured.mesh->m_material.textureFile.empty());
}

} // namespace
