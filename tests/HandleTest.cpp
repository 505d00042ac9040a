// SPDX-License-Identifier: MIT
// The C handle entry points never fail towards the caller, and tell a C
// host what they loaded.
#include "Logger.h"
#include "MeshHandleCell.h"
#include "MtlParser.h"
#include "ObjMeshParser.h"
#include "Tessaloom.h"
#include "TempDir.h"

#include <tessaloom/Version.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Drives the C handle functions from load to release and compares what they answer with what the
// loaded mesh should hold. The table-driven tests write a case's files into a temporary directory,
// load one path with meshCreateFromFile, query the handle through the mesh getters and then
// release it. The log switch, the material map and the library size limit are shared by the whole
// process, so the tests set them just before a load and put them back afterwards. A test that left
// one changed would alter the results of those that run after it. The last kind of check compares
// the version macros with the run-time version string.
TEST(Handle, ReleaseNullAddressAndNullVariable) {
    meshRelease(nullptr);
    MeshHandle handle = nullptr;
    meshRelease(&handle);
    EXPECT_EQ(handle, nullptr);
}

// A failed load still gives a handle with a mesh in it, so a host needs no null check between
// creating and querying. The four paths cover a missing file, a file of zero bytes, a null pointer
// and a directory.
TEST(Handle, MissingEmptyAndNullPathGiveEmptyMeshSilently) {
    CTempDir dir;
    const std::string empty = dir.write("empty.obj", "");
    const char* paths[] = {"/nonexistent/model.obj", empty.c_str(), nullptr, dir.path().c_str()};
    for (const char* path : paths) {
        testing::internal::CaptureStderr();
        MeshHandle handle = meshCreateFromFile(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << (path ? path : "(null)");
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(handle->m_pMesh);
        // The arrays of an empty mesh have size 1, not 0: entry 0 is a placeholder, because OBJ
        // indices start at 1. Faces have no such entry, so their list is really empty.
        EXPECT_EQ(handle->m_pMesh->m_vertices.size(), 1u);
        EXPECT_EQ(handle->m_pMesh->m_texCoords.size(), 1u);
        EXPECT_EQ(handle->m_pMesh->m_normals.size(), 1u);
        EXPECT_TRUE(handle->m_pMesh->m_faces.empty());
        EXPECT_EQ(handle->m_pMesh->m_material.shininess, 32.0f);
        meshRelease(&handle);
        EXPECT_EQ(handle, nullptr);
        meshRelease(&handle); // second release through the same variable does nothing
        EXPECT_EQ(handle, nullptr);
    }
}

TEST(Handle, SharedMeshOutlivesRelease) {
    MeshHandle handle = meshCreateFromFile("/nonexistent.obj");
    ASSERT_NE(handle, nullptr);
    // Copying the shared pointer gives the mesh a second owner. A use count of 1 after the release
    // shows that the handle gave up its share and that the mesh lives on through this copy alone.
    boost::shared_ptr<CMesh> kept = handle->m_pMesh;
    meshRelease(&handle);
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(kept->m_vertices.size(), 1u);
}

// What a C host can ask of a handle after the load: counts, bounds and the
// message of the error that ended the load, by how the load ended.
namespace {

// The cases below fill this aggregate by position, so a new or moved field means changing every
// row.
struct SHandleQueryCase {
    const char* name;
    // Files written into the case's directory, name then bytes.
    std::vector<std::pair<std::string, std::string>> files;
    // The path loaded, relative to the directory; nullptr loads a null path.
    const char* load;
    // Counts as the C interface tells them, without the placeholder entry: the cube is 8 vertices
    // here, although m_vertices would hold 9.
    size_t vertices, texCoords, normals, faces;
    // When false, min and max are not compared and the test instead checks that the output arrays
    // stayed untouched.
    bool hasBounds;
    SVertex min, max;
    // The expected message with "{dir}" for the directory; nullptr for none.
    const char* error;
};

// A box of 8 positions, 4 texture coordinates, 6 normals and 6 quads. Its half sizes 1, 2 and 3
// differ by axis, so bounds with swapped axes would not pass.
const char kCube[] = "v -1 -2 -3\nv 1 -2 -3\nv 1 2 -3\nv -1 2 -3\nv -1 -2 3\nv 1 -2 3\nv 1 2 3\nv -1 2 3\n"
                     "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                     "vn 0 0 1\nvn 0 0 -1\nvn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\n"
                     "f 1/1/2 4/4/2 3/3/2 2/2/2\nf 5/1/1 6/2/1 7/3/1 8/4/1\nf 1/1/6 2/2/6 6/3/6 5/4/6\n"
                     "f 4/1/5 8/2/5 7/3/5 3/4/5\nf 1/1/4 5/2/4 8/3/4 4/4/4\nf 2/1/3 3/2/3 7/3/3 6/4/3\n";

// The noise text is given its length, 24, because it contains a NUL byte at which the string
// constructor would otherwise stop, after 22 bytes. In the skipped-library rows a statement
// follows the "mtllib" line, the position 9 9 9 or the face, and its presence in the counts proves
// that reading went on. The single position 0 0 0 has bounds although both corners are zero,
// unlike a mesh with no positions.
const SHandleQueryCase kHandleQueryCases[] = {
    {"WholeFile", {{"cube.obj", kCube}}, "cube.obj", 8, 4, 6, 6, true, {-1, -2, -3}, {1, 2, 3}, nullptr},
    {"WholeFileOfNoStatementsItKnows",
     {{"noise.obj", std::string("\x01\x02\xff garbage\nxyz 1 2 3\n\0\n", 24)}},
     "noise.obj",
     0,
     0,
     0,
     0,
     false,
     {},
     {},
     nullptr},
    {"MissingFile", {}, "missing.obj", 0, 0, 0, 0, false, {}, {}, "file \"{dir}/missing.obj\" not found"},
    {"Directory", {{"models/a.obj", kCube}}, "models", 0, 0, 0, 0, false, {}, {}, "file \"{dir}/models\" not found"},
    {"EmptyFile", {{"empty.obj", ""}}, "empty.obj", 0, 0, 0, 0, false, {}, {}, "empty file"},
    {"NullPath", {}, nullptr, 0, 0, 0, 0, false, {}, {}, "no file name given"},
    // An unreadable library is reported in the log and skipped: the load goes on.
    {"MissingLibraryIsSkipped",
     {{"part.obj", "v 0 0 0\nv 1 2 3\nmtllib none.mtl\nv 9 9 9\n"}},
     "part.obj",
     3,
     0,
     0,
     0,
     true,
     {0, 0, 0},
     {9, 9, 9},
     nullptr},
    {"UnparseableLibraryIsSkipped",
     {{"bad.mtl", ""}, {"part.obj", "v 0 0 0\nvn 0 0 1\nmtllib bad.mtl\nf 1//1\n"}},
     "part.obj",
     1,
     0,
     1,
     1,
     true,
     {0, 0, 0},
     {0, 0, 0},
     nullptr},
};

class HandleAfterLoad : public testing::TestWithParam<SHandleQueryCase> {};

// Takes the text by value and edits that copy. With the directory /tmp/x, "{dir}/missing.obj"
// becomes "/tmp/x/missing.obj"; a text without the mark comes back unchanged.
std::string withDirectory(std::string text, const std::string& dir) {
    const std::string mark = "{dir}";
    // The search resumes behind the inserted directory, so a directory name that itself contained
    // the mark could not be replaced again without end.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + dir.size()))
        text.replace(at, mark.size(), dir);
    return text;
}

} // namespace

TEST_P(HandleAfterLoad, CountsBoundsAndLoadError) {
    const SHandleQueryCase& c = GetParam();
    CTempDir dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    // The string is kept in a local so that its characters outlive the load call. The empty string
    // for a null load is never passed on.
    const std::string path = c.load != nullptr ? dir.file(c.load) : std::string();

    tessaloomSetLogEnabled(0);
    MeshHandle handle = meshCreateFromFile(c.load != nullptr ? path.c_str() : nullptr);
    // Switched back on before the first assertion, since a failing ASSERT leaves the function and
    // would keep the log off for later tests.
    tessaloomSetLogEnabled(1);
    ASSERT_NE(handle, nullptr);

    EXPECT_EQ(meshGetVertexCount(handle), c.vertices);
    EXPECT_EQ(meshGetTexCoordCount(handle), c.texCoords);
    EXPECT_EQ(meshGetNormalCount(handle), c.normals);
    EXPECT_EQ(meshGetFaceCount(handle), c.faces);

    // 99 lies outside the bounds of every case, so a value still at 99 was not written.
    float min[3] = {99, 99, 99};
    float max[3] = {99, 99, 99};
    ASSERT_EQ(meshGetBounds(handle, min, max), c.hasBounds ? 1 : 0);
    if (c.hasBounds) {
        EXPECT_EQ(min[0], c.min.x);
        EXPECT_EQ(min[1], c.min.y);
        EXPECT_EQ(min[2], c.min.z);
        EXPECT_EQ(max[0], c.max.x);
        EXPECT_EQ(max[1], c.max.y);
        EXPECT_EQ(max[2], c.max.z);
    } else {
        EXPECT_EQ(min[0], 99.0f) << "bounds written for a mesh without positions";
        EXPECT_EQ(max[2], 99.0f) << "bounds written for a mesh without positions";
    }

    const char* error = meshGetLoadError(handle);
    if (c.error == nullptr) {
        // The streamed part is evaluated only when the check fails, and error is then not null.
        EXPECT_EQ(error, nullptr) << error;
    } else {
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error), withDirectory(c.error, dir.path()));
        // Compares the pointers, not the texts: a second query must give the same address, so a
        // host can hold the pointer between queries.
        EXPECT_EQ(meshGetLoadError(handle), error) << "the text moved between calls";
    }
    meshRelease(&handle);
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(ByLoadOutcome, HandleAfterLoad, testing::ValuesIn(kHandleQueryCases),
                         [](const testing::TestParamInfo<SHandleQueryCase>& info) { return info.param.name; });

TEST(HandleQuery, NullHandleAndNullBoundsAnswerNothing) {
    EXPECT_EQ(meshGetVertexCount(nullptr), 0u);
    EXPECT_EQ(meshGetTexCoordCount(nullptr), 0u);
    EXPECT_EQ(meshGetNormalCount(nullptr), 0u);
    EXPECT_EQ(meshGetFaceCount(nullptr), 0u);
    EXPECT_EQ(meshGetLoadError(nullptr), nullptr);
    float bounds[3] = {};
    EXPECT_EQ(meshGetBounds(nullptr, bounds, bounds), 0);

    CTempDir dir;
    tessaloomSetLogEnabled(0);
    // The path returned by write is a temporary that lives to the end of this statement, long
    // enough for the load.
    MeshHandle handle = meshCreateFromFile(dir.write("cube.obj", kCube).c_str());
    tessaloomSetLogEnabled(1);
    // The cube does have bounds, so the answer 0 here comes from the missing output array alone.
    EXPECT_EQ(meshGetBounds(handle, nullptr, bounds), 0);
    EXPECT_EQ(meshGetBounds(handle, bounds, nullptr), 0);
    meshRelease(&handle);
}

TEST(HandleQuery, LogSwitchSilencesLoadsAndTellsThePreviousState) {
    CTempDir dir;
    const std::string path = dir.write("cube.obj", kCube);

    // The switch returns the state it replaces. The expected 1 holds only if the tests run earlier
    // in this process left the log on.
    EXPECT_EQ(tessaloomSetLogEnabled(0), 1) << "the log starts on";
    testing::internal::CaptureStderr();
    MeshHandle quiet = meshCreateFromFile(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(CLogger::get().m_enabled);

    // Returns 0 for the state set above, and leaves the log on again for later tests.
    EXPECT_EQ(tessaloomSetLogEnabled(7), 0) << "any non-zero value switches it on";
    testing::internal::CaptureStderr();
    MeshHandle loud = meshCreateFromFile(path.c_str());
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // output begins with the line.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Parsing file \"" + path + "\"", 0), 0u);
    EXPECT_TRUE(CLogger::get().m_enabled);
    EXPECT_EQ(meshGetFaceCount(quiet), meshGetFaceCount(loud));
    meshRelease(&quiet);
    meshRelease(&loud);
}

TEST(Version, RunTimeStringMatchesTheCompiledNumbersAndTheProject) {
    const std::string numbers = std::to_string(TESSALOOM_VERSION_MAJOR) + "." +
                                std::to_string(TESSALOOM_VERSION_MINOR) + "." + std::to_string(TESSALOOM_VERSION_PATCH);
    EXPECT_EQ(std::string(tessaloomGetVersion()), numbers);
    EXPECT_EQ(std::string(TESSALOOM_VERSION_STRING), numbers);
    EXPECT_EQ(numbers, TESSALOOM_PROJECT_VERSION);
}

namespace {

// What the C interface tells of a load's materials and libraries.
struct SLibraryCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::uint64_t libraryLimit; // CMtlParser's file size limit during the load, 0 none
    std::string materials;      // the names, blank-separated
    std::string failures;       // "KIND path: message" each, "{dir}" for the directory, " | " between
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const SLibraryCase& c) { return out << c.name; }

// These are 47 bytes, a number that the size limit case expects in its message, so editing the
// text means editing that case too.
const char kTwoColours[] = "# two\nnewmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";
// Holds three positions and no face; a case that needs faces appends its own "f" lines.
const char kFaces[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// Materials are listed once each in order of first use: red, blue, red gives "red blue", and
// materials that are defined but not used are left out. Failure kinds here are 1 for not found, 2
// for a parse error and 3 for a file past the size limit, in the order the "mtllib" line names the
// libraries.
const SLibraryCase kLibraryCases[] = {
    {"NoLibrary", {{"m.obj", std::string(kFaces) + "f 1 2 3\n"}}, 0, "", ""},
    {"TwoMaterialsUsed",
     {{"a.mtl", kTwoColours},
      {"m.obj", std::string("mtllib a.mtl\n") + kFaces +
                    "usemtl red\nf 1 2 3\nusemtl blue\n"
                    "f 1 2 3\nusemtl red\nf 1 2 3\n"}},
     0,
     "red blue",
     ""},
    {"MaterialNotFoundIsNoLibraryFailure",
     {{"a.mtl", kTwoColours}, {"m.obj", std::string("mtllib a.mtl\n") + kFaces + "usemtl nowhere\nf 1 2 3\n"}},
     0,
     "",
     ""},
    {"MissingLibrary",
     {{"m.obj", std::string("mtllib none.mtl\n") + kFaces + "f 1 2 3\n"}},
     0,
     "",
     "1 {dir}/none.mtl: file \"{dir}/none.mtl\" not found"},
    {"LibraryIsADirectory",
     {{"sub/x", ""}, {"m.obj", std::string("mtllib sub\n") + kFaces + "f 1 2 3\n"}},
     0,
     "",
     "1 {dir}/sub: file \"{dir}/sub\" not found"},
    {"RejectedLibrary",
     {{"bad.mtl", "Kd 1 1 1\n"}, {"m.obj", std::string("mtllib bad.mtl\n") + kFaces + "f 1 2 3\n"}},
     0,
     "",
     "2 {dir}/bad.mtl: parse error in file \"{dir}/bad.mtl\" (line -1)"},
    {"LibraryPastTheSizeLimit",
     {{"a.mtl", kTwoColours}, {"m.obj", std::string("mtllib a.mtl\n") + kFaces}},
     10,
     "",
     "3 {dir}/a.mtl: file \"{dir}/a.mtl\" is 47 bytes, more than the limit of 10 bytes"},
    {"GoodAndBadLibraries",
     {{"a.mtl", kTwoColours},
      {"bad.mtl", "# only a comment\n"},
      {"m.obj", std::string("mtllib none.mtl a.mtl bad.mtl\n") + kFaces + "usemtl blue\nf 1 2 3\n"}},
     0,
     "blue",
     "1 {dir}/none.mtl: file \"{dir}/none.mtl\" not found | 2 {dir}/bad.mtl: parse error in file \"{dir}/bad.mtl\" "
     "(line -1)"},
};

class HandleLibraries : public testing::TestWithParam<SLibraryCase> {};

} // namespace

TEST_P(HandleLibraries, TellMaterialsAndTheLibrariesNotRead) {
    const SLibraryCase& c = GetParam();
    CTempDir dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    // The map outlives a load, so a "red" left by an earlier test could satisfy a "usemtl" whose
    // library was not read.
    CObjMeshParser::m_materialMap.clear();
    CMtlParser::setFileSizeLimit(c.libraryLimit);
    tessaloomSetLogEnabled(0);
    MeshHandle handle = meshCreateFromFile(dir.file("m.obj").c_str());
    tessaloomSetLogEnabled(1);
    // Zero removes the limit, and is set before the assertion so that a failure cannot leave the
    // limit on.
    CMtlParser::setFileSizeLimit(0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(meshGetLoadError(handle), nullptr) << "an unreadable library does not end the load";

    std::string materials;
    for (size_t i = 0; i < meshGetMaterialCount(handle); ++i)
        materials += (i ? " " : "") + std::string(meshGetMaterialName(handle, i));
    EXPECT_EQ(materials, c.materials);
    // The count itself is the first index past the end, and must give null instead of reading
    // beyond the list.
    EXPECT_EQ(meshGetMaterialName(handle, meshGetMaterialCount(handle)), nullptr);

    std::string failures;
    for (size_t i = 0; i < meshGetLibraryFailureCount(handle); ++i)
        failures += (i ? " | " : "") + std::to_string(meshGetLibraryFailureKind(handle, i)) + " " +
                    meshGetLibraryFailurePath(handle, i) + ": " + meshGetLibraryFailureMessage(handle, i);
    EXPECT_EQ(failures, withDirectory(c.failures, dir.path()));
    const size_t beyond = meshGetLibraryFailureCount(handle);
    // Kind 0 means no failure, which is why the real kinds start at 1.
    EXPECT_EQ(meshGetLibraryFailureKind(handle, beyond), 0);
    EXPECT_EQ(meshGetLibraryFailurePath(handle, beyond), nullptr);
    EXPECT_EQ(meshGetLibraryFailureMessage(handle, beyond), nullptr);
    meshRelease(&handle);
    CObjMeshParser::m_materialMap.clear();
}

INSTANTIATE_TEST_SUITE_P(ByLibrary, HandleLibraries, testing::ValuesIn(kLibraryCases),
                         [](const testing::TestParamInfo<SLibraryCase>& info) { return std::string(info.param.name); });

TEST(HandleLibraries, NullHandleAnswersNothing) {
    EXPECT_EQ(meshGetMaterialCount(nullptr), 0u);
    EXPECT_EQ(meshGetMaterialName(nullptr, 0), nullptr);
    EXPECT_EQ(meshGetLibraryFailureCount(nullptr), 0u);
    EXPECT_EQ(meshGetLibraryFailureKind(nullptr, 0), 0);
    EXPECT_EQ(meshGetLibraryFailurePath(nullptr, 0), nullptr);
    EXPECT_EQ(meshGetLibraryFailureMessage(nullptr, 0), nullptr);
}
