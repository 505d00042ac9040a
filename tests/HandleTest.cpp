// The C handle entry points never fail towards the caller.
#include "MeshHandleCell.h"
#include "Tessaloom.h"
#include "TempDir.h"

#include <gtest/gtest.h>

TEST(Handle, ReleaseNullAddressAndNullVariable) {
    meshRelease(nullptr);
    MeshHandle handle = nullptr;
    meshRelease(&handle);
    EXPECT_EQ(handle, nullptr);
}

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
    boost::shared_ptr<CMesh> kept = handle->m_pMesh;
    meshRelease(&handle);
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(kept->m_vertices.size(), 1u);
}
