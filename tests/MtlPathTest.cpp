// SPDX-License-Identifier: MIT
// Path rules: the directory of a library path, the joining of a directory
// with a name, and where texture names written on other machines are found.
#include "MtlActions.h"
#include "MtlMapManager.h"
#include "MtlTestSupport.h"
#include "PathRules.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs the functions of CPathRules and CMtlMapManager over tables of inputs and expected strings,
// then drives the manager through the function objects of CMtlActions. Joins are checked both
// directly and through getFilePath, texture names both through getTexturePath and by parsing a
// small library with parseMtl. Texture lookups depend on what exists on disk, so those tests lay
// out files in a CTempDir first, while the directory and join tables compare text alone. In the
// manager tests one map is shared by manager, actions and assertions: a material is selected
// first, fields are written through the actions, and the map shows the result.
struct SDirectoryCase {
    const char* name;
    const char* path;
    const char* directory;
};

// Lets googletest print a failing parameter by its name; without it the struct would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const SDirectoryCase& c) { return out << c.name; }

// Row order matters: AgreesWithTheFilesystemLibraryOnTheTable reads the first five rows by index,
// so further rows belong at the end.
const SDirectoryCase kDirectoryCases[] = {
    {"Relative", "lib/wood.mtl", "lib"},
    {"BareName", "wood.mtl", ""},
    {"Root", "/wood.mtl", "/"},
    {"DoubledSlash", "a/b//wood.mtl", "a/b"},
    {"Absolute", "/home/x/wood.mtl", "/home/x"},
    // Beyond the table, by the same rule.
    {"RootBehindSeveralSlashes", "///wood.mtl", "/"},
    {"DotComponents", "./a/../wood.mtl", "./a/.."},
    {"BackslashIsNoSeparator", "a\\b\\wood.mtl", ""},
    {"BlanksKept", "my models/car 1.mtl", "my models"},
};

class PathDirectory : public testing::TestWithParam<SDirectoryCase> {};

TEST_P(PathDirectory, IsTheTextBeforeTheLastSlash) {
    const SDirectoryCase& c = GetParam();
    EXPECT_EQ(CPathRules::directoryOf(c.path).string(), c.directory);
}

// The row name becomes part of the test name, so it has to be unique within its table and made of
// letters and digits, without blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Mtl, PathDirectory, testing::ValuesIn(kDirectoryCases),
                         [](const testing::TestParamInfo<SDirectoryCase>& info) { return info.param.name; });

// The filesystem library of this platform computes the parent differently in
// cases outside the table; inside it, both agree.
TEST(PathDirectory, AgreesWithTheFilesystemLibraryOnTheTable) {
    // The bound 5 covers Relative to Absolute and leaves out the rows from
    // RootBehindSeveralSlashes on, where the two may differ.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(CPathRules::directoryOf(kDirectoryCases[i].path),
                  boost::filesystem::path(kDirectoryCases[i].path).parent_path())
            << kDirectoryCases[i].path;
}

struct SJoinCase {
    const char* name;
    const char* directory;
    const char* fileName;
    const char* joined;
};

std::ostream& operator<<(std::ostream& out, const SJoinCase& c) { return out << c.name; }

const SJoinCase kJoinCases[] = {
    {"Plain", "models", "wood.png", "models/wood.png"},
    {"DirectoryEndsWithSlash", "models/", "wood.png", "models/wood.png"},
    {"EmptyDirectory", "", "wood.png", "wood.png"},
    {"NameWithDirectory", "models", "textures/wood.png", "models/textures/wood.png"},
    {"NameBeginsWithSlash", "models", "/textures/wood.png", "models/textures/wood.png"},
    {"RootDirectory", "/", "wood.png", "/wood.png"},
    {"EmptyName", "models", "", "models"},
    // Beyond the table, by the same rule.
    {"BothEmpty", "", "", ""},
    {"NetworkPrefixDropped", "models", "//:wood.png", "models/wood.png"},
    {"NetworkPrefixThenSlash", "models", "//:/wood.png", "models/wood.png"},
    {"NetworkPrefixOnly", "models", "//:", "models"},
    {"DoubleSlashWithoutColon", "models", "//wood.png", "models//wood.png"},
    {"BackslashIsOrdinary", "models", "tex\\wood.png", "models/tex\\wood.png"},
    {"EmptyDirectoryAbsoluteName", "", "/tmp/wood.png", "/tmp/wood.png"},
};

class PathJoin : public testing::TestWithParam<SJoinCase> {};

TEST_P(PathJoin, AppendsWithOneSlash) {
    const SJoinCase& c = GetParam();
    EXPECT_EQ(CPathRules::join(boost::filesystem::path(c.directory), c.fileName), c.joined);

    // The manager has to give the same text as the plain rule. The table stays empty because
    // joining needs no current material.
    std::map<std::string, SMaterial> table;
    const CMtlMapManager manager(table, boost::filesystem::path(c.directory));
    EXPECT_EQ(manager.getFilePath(c.fileName), c.joined);
}

INSTANTIATE_TEST_SUITE_P(Mtl, PathJoin, testing::ValuesIn(kJoinCases),
                         [](const testing::TestParamInfo<SJoinCase>& info) { return info.param.name; });

TEST(PathRules, RegularFileOnlyForRegularFiles) {
    CTempDir dir;
    const std::string file = dir.write("a.png", "x");
    boost::filesystem::create_directory(dir.file("sub"));
    boost::filesystem::create_symlink(file, dir.file("link.png"));
    // The target is never created, so following this link leads nowhere; link.png above leads to a
    // real file and counts as one.
    boost::filesystem::create_symlink(dir.file("none"), dir.file("dangling.png"));
    EXPECT_TRUE(CPathRules::isRegularFile(file));
    EXPECT_TRUE(CPathRules::isRegularFile(dir.file("link.png")));
    EXPECT_FALSE(CPathRules::isRegularFile(dir.file("sub")));
    EXPECT_FALSE(CPathRules::isRegularFile(dir.file("dangling.png")));
    EXPECT_FALSE(CPathRules::isRegularFile(dir.file("none")));
    EXPECT_FALSE(CPathRules::isRegularFile(""));
}

// Texture names: as written if that is a file, then with backslashes read as
// slashes, then the last component alone; else as written.
struct STextureCase {
    const char* name;
    std::vector<std::string> files; // created in the library's directory
    std::vector<std::string> directories;
    const char* textureName;
    const char* stored; // relative to the library's directory
};

std::ostream& operator<<(std::ostream& out, const STextureCase& c) { return out << c.name; }

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. Two rows traced: for E:\develop\data\table\table.png neither the written form nor the one
// with slashes exists, so the last component table.png is found; for x\tex.png the form with
// slashes is a directory, which is passed over in favour of the file tex.png.
const std::vector<STextureCase>& textureCases() {
    static const std::vector<STextureCase> cases = {
        {"AsWritten", {"wood.png"}, {}, "wood.png", "wood.png"},
        {"MissingKeptAsWritten", {}, {}, "textures\\wood.png", "textures\\wood.png"},
        {"Backslashes", {"textures/wood.png"}, {}, "textures\\wood.png", "textures/wood.png"},
        {"DotBackslash", {"SpiderTex.jpg"}, {}, ".\\SpiderTex.jpg", "./SpiderTex.jpg"},
        {"WindowsAbsolute", {"table.png"}, {}, "E:\\develop\\data\\table\\table.png", "table.png"},
        {"UnixAbsoluteFromAnotherDisk", {"wood.png"}, {}, "/home/artist/wood.png", "wood.png"},
        {"AsWrittenWinsOverBackslashes", {"a\\b.png", "a/b.png", "b.png"}, {}, "a\\b.png", "a\\b.png"},
        {"BackslashesWinOverLastComponent", {"sub/w.png", "w.png"}, {}, "sub\\w.png", "sub/w.png"},
        {"DirectoryIsNoTexture", {"tex.png"}, {"x/tex.png"}, "x\\tex.png", "tex.png"},
        {"NothingButDirectories", {}, {"x/tex.png", "tex.png"}, "x\\tex.png", "x\\tex.png"},
        {"BlanksInName", {"my wood.png"}, {}, "C:\\My Textures\\my wood.png", "my wood.png"},
        {"TrailingSlash", {}, {"textures"}, "textures\\", "textures\\"},
    };
    return cases;
}

class TexturePath : public testing::TestWithParam<STextureCase> {};

TEST_P(TexturePath, IsFoundWhereItExists) {
    const STextureCase& c = GetParam();
    CTempDir dir;
    for (const std::string& file : c.files) dir.write(file, "image");
    for (const std::string& directory : c.directories) boost::filesystem::create_directories(dir.file(directory));

    std::map<std::string, SMaterial> table;
    CMtlMapManager manager(table, boost::filesystem::path(dir.path()));
    // The comparison is of text, so a path that is merely equivalent fails: .\SpiderTex.jpg has to
    // give ./SpiderTex.jpg with its dot kept.
    EXPECT_EQ(manager.getTexturePath(c.textureName), dir.file(c.stored));

    // And through the grammar, from a library in that directory.
    const std::string path = dir.write("lib.mtl", std::string("newmtl m\nmap_Kd ") + c.textureName + "\n");
    table.clear();
    // Stops here on failure, because the subscript below would insert an empty m and hide the real
    // cause behind a wrong path.
    ASSERT_STREQ(outcomeName(parseMtl(table, path)), "accepted");
    EXPECT_EQ(table["m"].textureFile, dir.file(c.stored));
}

INSTANTIATE_TEST_SUITE_P(Mtl, TexturePath, testing::ValuesIn(textureCases()),
                         [](const testing::TestParamInfo<STextureCase>& info) { return info.param.name; });

TEST(TexturePath, RelativeLibraryDirectoryStaysRelative) {
    CTempDir dir;
    dir.write("models/textures/wood.png", "image");
    // The current directory belongs to the whole process. Both lookups have to run while it is the
    // temporary one, since models is resolved against it, and it is put back before the results
    // are compared and before dir goes out of scope.
    const boost::filesystem::path before = boost::filesystem::current_path();
    boost::filesystem::current_path(dir.path());
    std::map<std::string, SMaterial> table;
    CMtlMapManager manager(table, boost::filesystem::path("models"));
    const std::string found = manager.getTexturePath("textures\\wood.png");
    const std::string missing = manager.getTexturePath("textures\\oak.png");
    boost::filesystem::current_path(before);
    EXPECT_EQ(found, "models/textures/wood.png");
    EXPECT_EQ(missing, "models/textures\\oak.png");
}

// The manager and the function objects on their own.
TEST(MtlManager, SelectingCreatesOnceAndKeepsTheEntry) {
    std::map<std::string, SMaterial> table;
    // A value set beforehand shows whether selecting replaces the entry. The name is not set here,
    // so the name expected below has to come from the selection.
    table["old"].shininess = 5.0f;
    CMtlMapManager manager(table, boost::filesystem::path("lib"));
    CMtlActions actions(manager);

    const std::string name = "old";
    actions.m_setMaterial(name.begin(), name.end());
    EXPECT_EQ(&manager.getMaterial(), &table["old"]);
    EXPECT_EQ(table["old"].shininess, 5.0f) << "an existing entry is not reset";
    EXPECT_EQ(table["old"].name, "old");

    const std::string other = "new";
    actions.m_setMaterial(other.begin(), other.end());
    // Holding this address across the insertions works because std::map never moves its existing
    // elements; a container that relocates them would leave the manager's current material
    // dangling.
    SMaterial* const created = &manager.getMaterial();
    // Entries inserted later leave the current material where it is.
    for (int i = 0; i < 100; ++i) table["n" + std::to_string(i)];
    EXPECT_EQ(&manager.getMaterial(), created);
    EXPECT_EQ(&table["new"], created);
}

TEST(MtlManager, ActionsWriteOnlyTheirField) {
    std::map<std::string, SMaterial> table;
    CMtlMapManager manager(table, boost::filesystem::path());
    CMtlActions actions(manager);
    const std::string name = "m";
    actions.m_setMaterial(name.begin(), name.end());

    // The nine function objects lie in rows of three, one row per property. Each gets a distinct
    // value, so a swapped index shows up: property 1, component 2 is index 5 and writes 12, the
    // last number of Kd.
    for (int property = 0; property < 3; ++property)
        for (int component = 0; component < 3; ++component)
            actions.m_setComponent[property * 3 + component](static_cast<float>(10 * property + component));
    actions.m_setShininess(77.0f);
    const std::string texture = "t.png";
    actions.m_setTexture(texture.begin(), texture.end());

    // describeTable also lists alpha, illum and dissolve when they differ from the defaults, so
    // equality here rules out stray writes to them.
    EXPECT_EQ(describeTable(table), "m{Ka=0,1,2 Kd=10,11,12 Ks=20,21,22 Ns=77 map=t.png}");
}

TEST(MtlManager, ImpossibleSelectorsWriteNothing) {
    std::map<std::string, SMaterial> table;
    CMtlMapManager manager(table, boost::filesystem::path());
    const std::string name = "m";
    const CSetMtlFun setMaterial(manager);
    setMaterial(name.begin(), name.end());
    // Valid selectors run from 0 to 2, so 3 is the first value past the end, once as property and
    // once as component.
    const CComponentFun badProperty(manager, 3, 0);
    const CComponentFun badComponent(manager, 0, 3);
    const CFloatFun badShininess(manager, 0);
    // In a debug build the call runs in a child process that has to die with false in its message,
    // so the table here is untouched in either case. With NDEBUG the call runs in this process,
    // and the final comparison is what proves that nothing was written.
    EXPECT_DEBUG_DEATH(badProperty(1.0f), "false");
    EXPECT_DEBUG_DEATH(badComponent(1.0f), "false");
    EXPECT_DEBUG_DEATH(badShininess(1.0f), "false");
    EXPECT_EQ(describeTable(table), "m{}");
}

#ifndef NDEBUG
// Compiled only where assert is active. The pattern is matched against the asserted expression
// itself, so renaming m_pMaterial or rewording the assertion means changing it here too.
TEST(MtlManager, NoCurrentMaterialIsAnAssertion) {
    std::map<std::string, SMaterial> table;
    const CMtlMapManager manager(table, boost::filesystem::path());
    EXPECT_DEATH(manager.getMaterial(), "NULL != m_pMaterial");
}
#endif

} // namespace
