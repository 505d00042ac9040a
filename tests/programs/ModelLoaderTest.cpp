// SPDX-License-Identifier: MIT
// The programs' model loading: each model is read as if it were the first
// of the process, so that a batch or a reload never gives a model what an
// earlier model's library said of a material of the same name.
#include "ModelLoader.h"

#include "TempDir.h"

#include <tessaloom/Logger.h>

#include <gtest/gtest.h>

namespace {

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

TEST(ModelLoader, AModelNeverTakesTheMapsOfAnEarlierModelsMaterial) {
    CLogger::get().m_enabled = false;
    CTempDir dir;
    dir.write("a.mtl", "# a\nnewmtl skin\nKd 1 0 0\nKe 1 1 1\nnorm bumps.png\n");
    const std::string a = dir.write("a.obj", "mtllib a.mtl\n" + kTriangle + "usemtl skin\nf 1 2 3\n");
    dir.write("b.mtl", "# b\nnewmtl skin\nKd 0 1 0\n");
    const std::string b = dir.write("b.obj", "mtllib b.mtl\n" + kTriangle + "usemtl skin\nf 1 2 3\n");

    const boost::shared_ptr<CMesh> first = loadModel(a);
    ASSERT_EQ(first->m_usedMaterials.size(), 1u);
    EXPECT_TRUE(first->getUsedMaterialExtras(0).bumpMap.present());
    EXPECT_TRUE(first->getUsedMaterialExtras(0).hasEmission);

    const boost::shared_ptr<CMesh> second = loadModel(b);
    ASSERT_EQ(second->m_usedMaterials.size(), 1u);
    EXPECT_EQ(second->m_usedMaterials[0].diffuse[1], 1.0f);
    EXPECT_FALSE(second->getUsedMaterialExtras(0).bumpMap.present());
    EXPECT_FALSE(second->getUsedMaterialExtras(0).hasEmission);
    CLogger::get().m_enabled = true;
}

} // namespace
