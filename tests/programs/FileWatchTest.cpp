// SPDX-License-Identifier: MIT
// How the viewer knows that another program is writing its model: through
// the file's directory, as real writers do it (a file written in steps and
// then closed, a complete file renamed over it, a file deleted), in this
// process and without a window.
#include "FileWatch.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

class FileWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.write("model.obj", "v 0 0 0\n");
        ASSERT_TRUE(m_watch.watch(m_path));
    }

    CTempDir m_dir;
    std::string m_path;
    CFileWatch m_watch;
};

TEST_F(FileWatchTest, AFileUntouchedIsNeitherWrittenNorChanged) {
    EXPECT_FALSE(m_watch.beingWritten());
    EXPECT_FALSE(m_watch.changedSince());
}

TEST_F(FileWatchTest, AHalfWrittenFileIsBeingWrittenUntilItIsClosed) {
    std::ofstream writer(m_path, std::ios::binary | std::ios::trunc);
    writer << "v 1 2" << std::flush;
    EXPECT_TRUE(m_watch.beingWritten());
    writer << " 3\nf 1 1 1\n" << std::flush;
    EXPECT_TRUE(m_watch.beingWritten()) << "still open for writing";
    writer.close();
    EXPECT_FALSE(m_watch.beingWritten()) << "closed after writing";
    EXPECT_TRUE(m_watch.changedSince());
    EXPECT_FALSE(m_watch.changedSince()) << "a change is reported once";
}

TEST_F(FileWatchTest, ACompleteFileRenamedOverItEndsTheWriting) {
    std::ofstream writer(m_path, std::ios::binary | std::ios::app);
    writer << "v 1" << std::flush;
    ASSERT_TRUE(m_watch.beingWritten());
    // The writer gives up on the file in place and renames a finished copy
    // over it, as editors and exporters do; its own handle stays open.
    const std::string finished = m_dir.write("model.obj.tmp", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_EQ(std::rename(finished.c_str(), m_path.c_str()), 0);
    EXPECT_FALSE(m_watch.beingWritten());
    EXPECT_TRUE(m_watch.changedSince());
}

TEST_F(FileWatchTest, OtherFilesOfTheDirectoryAreNotTheModel) {
    m_dir.write("model.mtl", "newmtl a\n");
    std::ofstream other(m_dir.path() + "/model.obj.bak", std::ios::binary);
    other << "v 1 2 3\n" << std::flush;
    EXPECT_FALSE(m_watch.beingWritten());
    EXPECT_FALSE(m_watch.changedSince());
}

TEST_F(FileWatchTest, ADeletedFileIsAChange) {
    ASSERT_EQ(std::remove(m_path.c_str()), 0);
    EXPECT_FALSE(m_watch.beingWritten());
    EXPECT_TRUE(m_watch.changedSince());
}

TEST_F(FileWatchTest, WatchingAgainForgetsTheEarlierFile) {
    std::ofstream writer(m_path, std::ios::binary | std::ios::app);
    writer << "v 1" << std::flush;
    ASSERT_TRUE(m_watch.beingWritten());
    const std::string other = m_dir.write("other.obj", "v 0 0 0\n");
    ASSERT_TRUE(m_watch.watch(other));
    EXPECT_FALSE(m_watch.beingWritten());
    writer << " 2 3\n" << std::flush;
    EXPECT_FALSE(m_watch.beingWritten()) << "the earlier file is no longer watched";
}

TEST(FileWatch, ADirectoryThatCannotBeWatchedIsReported) {
    CFileWatch watch;
    EXPECT_FALSE(watch.watch("/nonexistent-directory-of-the-test/model.obj"));
    EXPECT_FALSE(watch.beingWritten());
    EXPECT_FALSE(watch.changedSince());
}

} // namespace
