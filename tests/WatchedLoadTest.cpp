// SPDX-License-Identifier: MIT
// Loads watched through their own log lines.
//
// Files shortened by another program while a load reads them: a second
// process cuts the file (truncate(2), as an editor saving in place or a
// download restarting does); the load must end with CFileChangedException or
// read what was there, and the process must live on. And a load with the
// default setting starts no thread.
//
// The cut is tied to the load's own progress, not to a clock: this program
// puts a watching buffer under std::cerr before the library's logger is
// built, so the logger writes through it, and the buffer runs the cut (and
// waits for the cutting process to end) the moment the load writes a given
// line. The load then goes on reading a file that has lost its rest.
#include "Exception.h"
#include "Logger.h"
#include "Mesh.h"
#include "ObjComparisonLoads.h"
#include "ObjMeshParser.h"
#include "Tessaloom.h"

#include "MeshHandleCell.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <iostream>
#include <set>
#include <streambuf>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Passes everything on to the standard error stream's own buffer and calls
// the hook with each complete line.
class CLineWatcher : public std::streambuf {
public:
    explicit CLineWatcher(std::streambuf* next) : m_next(next) {}

    std::function<void(const std::string&)> m_onLine;

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char byte = static_cast<char>(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::streamsize written = m_next->sputn(text, count);
        for (std::streamsize i = 0; i < count; ++i) {
            if (text[i] != '\n') {
                m_line += text[i];
                continue;
            }
            const std::string line = m_line;
            m_line.clear();
            if (m_onLine) m_onLine(line);
        }
        return written;
    }
    int sync() override { return m_next->pubsync(); }

private:
    std::streambuf* m_next;
    std::string m_line;
};

// Built before main, so before the logger takes std::cerr's buffer, and
// never destroyed: std::cerr writes through it up to the process's end.
CLineWatcher& watcher() {
    static CLineWatcher* const theWatcher = new CLineWatcher(std::cerr.rdbuf());
    return *theWatcher;
}
const bool kWatching = (std::cerr.rdbuf(&watcher()), true);

// A second process cuts the file at path to size bytes; returns once it has.
void cutInAnotherProcess(const std::string& path, off_t size) {
    const pid_t child = ::fork();
    if (child == 0) _exit(::truncate(path.c_str(), size) == 0 ? 0 : 1);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not cut " << path;
}

// Cuts path the first time the load writes line.
class CCutOnLine {
public:
    CCutOnLine(const std::string& line, const std::string& path, off_t size) {
        watcher().m_onLine = [this, line, path, size](const std::string& written) {
            if (m_done || written != line) return;
            m_done = true;
            cutInAnotherProcess(path, size);
        };
    }
    ~CCutOnLine() { watcher().m_onLine = nullptr; }
    bool done() const { return m_done; }

private:
    bool m_done = false;
};

const int kVertexLines = 600000;

// About 17 MiB: vertices, then one face per three of them.
std::string bigModel(const std::string& head) {
    std::string text = head;
    char line[64];
    for (int i = 0; i < kVertexLines; ++i) {
        std::snprintf(line, sizeof line, "v %d.5 1.25 -3.0625\n", i);
        text += line;
    }
    for (int i = 1; i + 2 <= kVertexLines; i += 3) {
        std::snprintf(line, sizeof line, "f %d %d %d\n", i, i + 1, i + 2);
        text += line;
    }
    return text;
}

TEST(FileChange, AModelCutToFourKibibytesDuringItsLoadEndsTheLoadWithAClearError) {
    ASSERT_TRUE(kWatching);
    CTempDir dir;
    const std::string path = dir.write("cut.obj", bigModel(""));

    boost::shared_ptr<CMesh> mesh(new CMesh);
    std::string message;
    {
        const CCutOnLine cut("  10 % done...", path, 4096);
        try {
            CObjMeshParser::parse(mesh, path);
        } catch (const CFileChangedException& exception) {
            message = exception.getMessage();
        }
        EXPECT_TRUE(cut.done());
    }
    EXPECT_EQ(message, "file \"" + path + "\" changed while it was read");
    // What was read before the cut stays, untrimmed, as after any failure
    // in the middle of a file.
    EXPECT_GT(mesh->m_vertices.size(), 1u);
    EXPECT_LT(mesh->m_vertices.size(), static_cast<std::size_t>(kVertexLines));
    EXPECT_TRUE(mesh->m_faces.empty());
}

// Cut as soon as the load has written its first line, before its first
// pass reads anything: with one thread or several the load ends with the
// error and an empty mesh.
TEST(FileChange, AModelCutBeforeItsFirstPassEndsTheLoadWithAClearErrorWithAnyThreads) {
    for (unsigned threads : {1u, 4u}) {
        CTempDir dir;
        const std::string path = dir.write("cut.obj", bigModel(""));
        CMesh mesh;
        std::string message;
        {
            const CCutOnLine cut("Parsing file \"" + path + "\" (file size = " + std::to_string(bigModel("").size()) +
                                     " bytes)...",
                                 path, 4096);
            try {
                parseObjInPieces(mesh, path, threads, 65536);
            } catch (const CFileChangedException& exception) {
                message = exception.getMessage();
            }
            EXPECT_TRUE(cut.done()) << threads << " threads";
        }
        EXPECT_EQ(message, "file \"" + path + "\" changed while it was read") << threads << " threads";
        EXPECT_EQ(mesh.m_vertices.size(), 1u) << threads << " threads";
    }
}

TEST(FileChange, AHostLoadingAModelThatIsCutGetsAHandleAndLivesOn) {
    CTempDir dir;
    const std::string path = dir.write("cut.obj", bigModel(""));
    MeshHandle handle = nullptr;
    {
        const CCutOnLine cut("  50 % done...", path, 4096);
        handle = meshCreateFromFile(path.c_str());
        EXPECT_TRUE(cut.done());
    }
    ASSERT_NE(handle, nullptr);
    meshRelease(&handle);
    EXPECT_EQ(handle, nullptr);
}

// The library is cut while the model that names it is read, before its
// "mtllib" statement: it is read as what is left of it.
TEST(FileChange, ALibraryCutDuringTheLoadIsReadAsWhatIsLeftOfIt) {
    CTempDir dir;
    std::string library;
    for (int i = 0; i < 20000; ++i) library += "newmtl m" + std::to_string(i) + "\nKd 0.5 0.25 1\nKa 0 0 0\n";
    dir.write("cut.mtl", library);
    const std::string path = dir.write("model.obj", bigModel("") + "mtllib cut.mtl\nusemtl m1\nusemtl m19999\n");

    boost::shared_ptr<CMesh> mesh(new CMesh);
    testing::internal::CaptureStderr();
    {
        // 4 KiB ends inside a material's statements.
        const CCutOnLine cut("  20 % done...", dir.file("cut.mtl"), 4001);
        CObjMeshParser::parse(mesh, path);
        EXPECT_TRUE(cut.done());
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("  * Material not found in current mtllib :\"m19999\". Ignoring material.\n"), std::string::npos)
        << log;
    EXPECT_EQ(mesh->m_faces.size(), static_cast<std::size_t>(kVertexLines / 3));
    EXPECT_EQ(mesh->m_material.name, "m1");
}

// A library cut by a second process at any moment while it is read: the
// process lives, and the load either read it whole or reports it with a
// clear message and goes on. Which of these happens depends on the moment;
// each is right.
TEST(FileChange, ALibraryCutWhileItIsReadNeverKillsTheProcess) {
    CTempDir dir;
    std::string library;
    for (int i = 0; i < 300000; ++i) library += "newmtl m" + std::to_string(i) + "\nKd 0.5 0.25 1\n";
    const std::string libraryPath = dir.write("race.mtl", library);
    const std::string path = dir.write("model.obj", "v 0 0 0\nmtllib race.mtl\nusemtl m299999\nf 1 1 1\n");

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t cutter = ::fork();
    if (cutter == 0) {
        char go = 0;
        ::close(pipeEnds[1]);
        const bool told = ::read(pipeEnds[0], &go, 1) == 1;
        _exit(told && ::truncate(libraryPath.c_str(), 4096) == 0 ? 0 : 1);
    }
    ASSERT_GT(cutter, 0);
    ::close(pipeEnds[0]);

    boost::shared_ptr<CMesh> mesh(new CMesh);
    testing::internal::CaptureStderr();
    ASSERT_EQ(::write(pipeEnds[1], "g", 1), 1);
    CObjMeshParser::parse(mesh, path);
    const std::string log = testing::internal::GetCapturedStderr();
    ::close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(cutter, &status, 0), cutter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(mesh->m_faces.size(), 1u);
    const bool readWhole = mesh->m_material.name == "m299999";
    const bool reported =
        log.find("  * Material library not loaded: file \"" + libraryPath + "\" changed while it was read") !=
            std::string::npos ||
        log.find("  * Material library not loaded: parse error in file \"" + libraryPath + "\"") != std::string::npos ||
        log.find("  * Material not found in current mtllib :\"m299999\"") != std::string::npos;
    EXPECT_TRUE(readWhole || reported) << log;
}

std::size_t threadsOfThisProcess() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// The host asked for nothing, so the load runs on its thread alone: at
// every progress line the process has the threads it had before the load.
TEST(LoadThreads, ALoadWithTheDefaultSettingStartsNoThread) {
    if (std::getenv("TESSALOOM_LOAD_THREADS") != nullptr) GTEST_SKIP() << "TESSALOOM_LOAD_THREADS is set";
    ASSERT_EQ(CObjMeshParser::getLoadThreads(), 1u);
    CTempDir dir;
    const std::string path = dir.write("model.obj", bigModel(""));
    const std::size_t before = threadsOfThisProcess();
    int lines = 0;
    watcher().m_onLine = [&](const std::string& line) {
        if (line.find(" % done...") == std::string::npos) return;
        ++lines;
        EXPECT_EQ(threadsOfThisProcess(), before) << line;
    };
    boost::shared_ptr<CMesh> mesh(new CMesh);
    CObjMeshParser::parse(mesh, path);
    watcher().m_onLine = nullptr;
    EXPECT_EQ(lines, 9);
}

TEST(LoadThreads, TheCFunctionSetsTheSettingForLaterLoadsAndGivesThePreviousOne) {
    const unsigned initial = CObjMeshParser::getLoadThreads();
    CTempDir dir;
    const std::string path = dir.write("model.obj", bigModel("") + "usemtl none\n");
    std::string logs[2];
    std::size_t faces[2] = {0, 0};
    EXPECT_EQ(tessaloomSetLoadThreads(0), initial);
    for (int run = 0; run < 2; ++run) {
        boost::shared_ptr<CMesh> mesh(new CMesh);
        testing::internal::CaptureStderr();
        CObjMeshParser::parse(mesh, path);
        logs[run] = testing::internal::GetCapturedStderr();
        faces[run] = mesh->m_faces.size();
        EXPECT_EQ(tessaloomSetLoadThreads(1), run == 0 ? 0u : 1u);
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(faces[0], static_cast<std::size_t>(kVertexLines / 3));
    EXPECT_EQ(faces[1], faces[0]);
    tessaloomSetLoadThreads(initial);
}

// count triangles over three vertices, some 40 KB for 3000.
std::string repeatedFaces(int count) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < count; ++i) text += "f 1 2 3\n";
    return text;
}

std::set<std::string> threadIdsOfThisProcess() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// Loads in pieces, one after another, take their helpers from the same
// threads: after the first load, no thread appears that was not there
// (idle threads beyond the CPU count may end meanwhile; one is always kept).
TEST(LoadThreads, LoadsInARowReuseTheirThreads) {
    CTempDir dir;
    const std::string path = dir.write("model.obj", repeatedFaces(3000));
    CMesh mesh;
    parseObjInPieces(mesh, path, 2, 1024);
    const std::set<std::string> afterFirst = threadIdsOfThisProcess();
    EXPECT_GT(afterFirst.size(), 1u);
    for (int load = 0; load < 50; ++load) {
        CMesh again;
        parseObjInPieces(again, path, 2, 1024);
        ASSERT_EQ(again.m_faces.size(), mesh.m_faces.size());
        for (const std::string& id : threadIdsOfThisProcess())
            ASSERT_EQ(afterFirst.count(id), 1u) << "thread " << id << " started by load " << load + 2;
    }
}

// A child made by fork() has none of its parent's threads: its loads in
// pieces start threads of their own and end, even when the parent's pool
// was busy or idle at the fork.
TEST(LoadThreads, AChildProcessLoadsInPiecesAfterItsParentDid) {
    CTempDir dir;
    const std::string path = dir.write("model.obj", repeatedFaces(3000));
    CMesh mesh;
    parseObjInPieces(mesh, path, 4, 1024);
    ASSERT_EQ(mesh.m_faces.size(), 3000u);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CMesh inChild;
        parseObjInPieces(inChild, path, 4, 1024);
        const std::size_t threads = threadIdsOfThisProcess().size();
        ::_exit(inChild.m_faces.size() == 3000u && threads > 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Run by CTest with TESSALOOM_LOAD_THREADS set and the setting it must give
// in TESSALOOM_EXPECTED_LOAD_THREADS.
TEST(LoadThreads, TheEnvironmentSetsTheDefault) {
    const char* expected = std::getenv("TESSALOOM_EXPECTED_LOAD_THREADS");
    if (expected == nullptr) GTEST_SKIP() << "TESSALOOM_EXPECTED_LOAD_THREADS is not set";
    EXPECT_EQ(CObjMeshParser::getLoadThreads(), static_cast<unsigned>(std::atoi(expected)))
        << "TESSALOOM_LOAD_THREADS=" << std::getenv("TESSALOOM_LOAD_THREADS");
}

} // namespace
