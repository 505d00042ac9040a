// SPDX-License-Identifier: MIT
// Soak: a host that shows one model for hours, and one that loads and drops
// models all day. Memory must stay flat and the texture must be uploaded
// once. "Flat" is judged by the bytes held from malloc. The resident size
// also moves with the software rasteriser's threads touching their arenas
// (it creeps by 10 MB or so over the first tens of thousands of frames and
// then levels off, with the heap flat), so it only bounds gross growth.
// The heap is not still either: the rasteriser keeps scene memory for as
// many frames as are queued behind one another (some 26 MB more after a
// hundred unfinished frames than after one), and now and then holds half a
// megabyte for a frame. So each sample is taken after a single frame drawn
// and finished on its own, and what is compared is the heap's floor: the
// least of ten samples, early and late.
// Under AddressSanitizer neither figure is a measure (its own allocator,
// freed blocks in quarantine); there LeakSanitizer proves the second case
// at exit.
#include "Mesh.h"
#include "MeshViewer.h"
#include "ObjMeshParser.h"
#include "Logger.h"
#include "Tessaloom.h"
#include "Texture.h"

#include "GlTestContext.h"
#include "Sanitizer.h"
#include "TempDir.h"
#include "reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

#ifdef TESSALOOM_UNDER_ASAN
const bool kMemoryFiguresAreMeaningful = false;
#else
const bool kMemoryFiguresAreMeaningful = true;
#endif

const char kCube[] = "mtllib soak.mtl\n"
                     "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                     "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                     "vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\nvn -1 0 0\nvn 1 0 0\n"
                     "usemtl checker\n"
                     "f 1/1/1 4/4/1 3/3/1 2/2/1\nf 5/1/2 6/2/2 7/3/2 8/4/2\nf 1/1/3 2/2/3 6/3/3 5/4/3\n"
                     "f 4/1/4 8/2/4 7/3/4 3/4/4\nf 1/1/5 5/2/5 8/3/5 4/4/5\nf 2/1/6 3/2/6 7/3/6 6/4/6\n";
const char kLibrary[] = "# soak\nnewmtl checker\nKd 1 1 1\nmap_Kd checker.png\n";

class Soak : public testing::Test {
protected:
    void SetUp() override {
        m_dir.write("checker.png", checkerPng(8, 8));
        m_dir.write("soak.mtl", kLibrary);
        m_model = m_dir.write("soak.obj", kCube);
        CLogger::get().m_enabled = false;
    }
    void TearDown() override { CLogger::get().m_enabled = true; }

    CTempDir m_dir;
    std::string m_model;
};

TEST_F(Soak, TheViewerDrawsATexturedModelTenThousandTimesWithFlatMemoryAndOneUpload) {
    CGlTestContext gl(64, 64);
    REQUIRE_GL(gl);
    boost::shared_ptr<CMesh> mesh(new CMesh);
    CObjMeshParser::parse(mesh, m_model);
    ASSERT_EQ(mesh->m_material.textureFile, m_dir.file("checker.png"));

    CMeshViewer& viewer = CMeshViewer::getInstance();
    viewer.m_windowWidth = gl.width();
    viewer.m_windowHeight = gl.height();
    viewer.setMesh(mesh);
    glClearColor(0.2f, 0.0f, 0.4f, 1.0f); // 51, 0, 102: exact in 8 bits
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);

    auto frame = [&] {
        viewer.animate(1.0f / 60.0f);
        viewer.draw();
    };
    const int warmUp = 500;
    for (int i = 0; i < warmUp; ++i) frame();
    glFinish();
    ASSERT_TRUE(mesh->m_texture);
    const CTexture* texture = mesh->m_texture.get();
    const GLuint name = texture->m_textureID;
    ASSERT_NE(name, CTexture::INVALID_ID);
    EXPECT_TRUE(glIsTexture(name));
    EXPECT_FALSE(texture->m_pImage) << "the image is kept after the upload";
    const std::size_t residentAfterWarmUp = residentBytes();

    const int frames = 10000, sampleEvery = 100, floorSamples = 10;
    std::size_t earlyHeapFloor = SIZE_MAX, lateHeapFloor = SIZE_MAX;
    for (int i = warmUp; i < frames; ++i) {
        frame();
        if (i % sampleEvery == 0) {
            glFinish();
            frame();
            glFinish();
            const std::size_t heap = heapBytesInUse();
            if (i < warmUp + floorSamples * sampleEvery) earlyHeapFloor = std::min(earlyHeapFloor, heap);
            if (i >= frames - floorSamples * sampleEvery) lateHeapFloor = std::min(lateHeapFloor, heap);
            ASSERT_EQ(mesh->m_texture.get(), texture) << "texture replaced at frame " << i;
            ASSERT_EQ(texture->m_textureID, name) << "texture re-named at frame " << i;
        }
    }
    glFinish();
    const std::size_t residentAtEnd = residentBytes();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // No texture name was used up on the way: the next free one follows ours.
    GLuint next = 0;
    glGenTextures(1, &next);
    EXPECT_EQ(next, name + 1);
    glDeleteTextures(1, &next);

    // The last frame shows the model.
    const std::vector<unsigned char> pixels = gl.readPixels();
    int model = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        if (!(pixels[i] == 51 && pixels[i + 1] == 0 && pixels[i + 2] == 102)) ++model;
    EXPECT_GT(model, 0);

    if (kMemoryFiguresAreMeaningful) {
        // 8,500 frames apart: anything kept per frame beyond 64 bytes shows.
        EXPECT_LT(lateHeapFloor, earlyHeapFloor + (512u << 10))
            << "heap in use grew from " << earlyHeapFloor << " to " << lateHeapFloor << " bytes";
        EXPECT_LT(residentAtEnd, residentAfterWarmUp + (64u << 20))
            << "resident size grew from " << residentAfterWarmUp << " to " << residentAtEnd << " bytes";
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
}

TEST_F(Soak, LoadingAndReleasingAThousandMeshesLeavesMemoryFlat) {
    auto loadAndRelease = [&] {
        MeshHandle handle = meshCreateFromFile(m_model.c_str());
        ASSERT_NE(handle, nullptr);
        meshRelease(&handle);
        ASSERT_EQ(handle, nullptr);

        // The class interface, with the texture image decoded and dropped.
        boost::shared_ptr<CMesh> mesh(new CMesh);
        CObjMeshParser::parse(mesh, m_model);
        ASSERT_EQ(mesh->m_faces.size(), 6u);
        mesh->setTexture(mesh->m_material.textureFile);
        ASSERT_TRUE(mesh->m_texture);
    };
    const int warmUp = 100;
    for (int i = 0; i < warmUp; ++i) loadAndRelease();
    const std::size_t heapAfterWarmUp = heapBytesInUse();
    const std::size_t residentAfterWarmUp = residentBytes();
    for (int i = warmUp; i < 1000; ++i) {
        loadAndRelease();
        if (HasFatalFailure()) return;
    }
    const std::size_t heapAtEnd = heapBytesInUse();
    const std::size_t residentAtEnd = residentBytes();
    if (kMemoryFiguresAreMeaningful) {
        // 900 cycles: a mesh, a material or an image of 64 bytes each shows.
        EXPECT_LT(heapAtEnd, heapAfterWarmUp + (56u << 10))
            << "heap in use grew from " << heapAfterWarmUp << " to " << heapAtEnd << " bytes";
        EXPECT_LT(residentAtEnd, residentAfterWarmUp + (16u << 20))
            << "resident size grew from " << residentAfterWarmUp << " to " << residentAtEnd << " bytes";
    }
}

} // namespace
