// SPDX-License-Identifier: MIT
// The context layer and meshDraw on two real EGL contexts: capturing,
// making current again, and drawing landing in the context it was given.
#include "GlContext.h"
#include "GlTestContext.h"
#include "MeshHandleCell.h"
#include "Tessaloom.h"

#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GL/gl.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Builds the four bytes, red first, that a read pixel is compared with. The casts are needed
// because brace initialisation refuses to narrow a plain int.
std::vector<unsigned char> rgba(int r, int g, int b, int a) {
    return {static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
            static_cast<unsigned char>(a)};
}

// Leaves gl current on the calling thread. The identity matrices stay in the context, so a later
// draw takes mesh coordinates as clip coordinates: on the 16 pixel surface, -0.5 to 0.5 lands on 4
// to 12.
void clearTo(const CGlTestContext& gl, float r, float g, float b) {
    gl.makeCurrent();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// A square over the middle of the viewport.
boost::shared_ptr<CMesh> squareMesh() {
    // The corners go round counter-clockwise and the face names them 1 to 4, since mesh indices do
    // not start at 0. Each corner passes -1 for texture coordinate and normal because the mesh has
    // neither. No colour is set here, so the yellow the tests expect comes from drawing a mesh
    // whose material colours were left as constructed.
    boost::shared_ptr<CMesh> mesh(new CMesh);
    const float corners[][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (const auto& c : corners) {
        SVertex v;
        v.set(c[0], c[1], 0.0f);
        mesh->addVertex(v);
    }
    SPolygonFace face;
    for (int i = 1; i <= 4; ++i) face.addVertTexNorm(i, -1, -1);
    mesh->m_faces.push_back(face);
    return mesh;
}

// Releases whatever context the calling thread holds; gl supplies just the display. Passing
// m_first therefore also works while m_second is current.
void releaseCurrent(const CGlTestContext& gl) {
    eglMakeCurrent(gl.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Gives each test two contexts with different clear colours. Yellow is neither of them, so a pixel
// tells both whether the square was drawn and which context received it.
class GlContextLayer : public testing::Test {
protected:
    GlContextLayer() : m_first(16, 16), m_second(16, 16) {}
    void SetUp() override {
        REQUIRE_GL(m_first);
        REQUIRE_GL(m_second);
        clearTo(m_first, 0.0f, 0.0f, 1.0f);  // blue
        // This second clear leaves m_second current when SetUp returns, so a test that needs
        // m_first has to make it current itself.
        clearTo(m_second, 0.0f, 1.0f, 0.0f); // green
    }

    CGlTestContext m_first;
    CGlTestContext m_second;
};

TEST_F(GlContextLayer, NothingCurrentCapturesNull) {
    releaseCurrent(m_first);
    EXPECT_EQ(CGLGetCurrentContext(), nullptr);
}

TEST_F(GlContextLayer, SameContextAndSurfacesGiveTheSameHandleEveryTime) {
    m_first.makeCurrent();
    const CGLContextObj first = CGLGetCurrentContext();
    ASSERT_NE(first, nullptr);
    // Repeated captures must find the existing handle instead of making a new one. ASSERT stops at
    // the first mismatch, which avoids up to a thousand copies of the same failure.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(CGLGetCurrentContext(), first);

    m_second.makeCurrent();
    const CGLContextObj second = CGLGetCurrentContext();
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first);

    // The same context on another pbuffer is another thing to make current.
    const EGLint size[] = {EGL_WIDTH, 8, EGL_HEIGHT, 8, EGL_NONE};
    // The extra surface uses the same config as the context, which EGL needs to accept the pair.
    // It becomes the draw surface while reading stays on the first one, so the handle has to
    // depend on the surfaces as well as on the context.
    EGLSurface other = eglCreatePbufferSurface(m_first.display(), m_first.config(), size);
    ASSERT_NE(other, EGL_NO_SURFACE);
    ASSERT_TRUE(eglMakeCurrent(m_first.display(), other, m_first.surface(), m_first.context()));
    const CGLContextObj mixed = CGLGetCurrentContext();
    EXPECT_NE(mixed, first);
    EXPECT_NE(mixed, second);

    // Switching back and forth checks that a handle restores its own draw and read surfaces. For
    // the mixed handle these differ, so restoring one surface for both roles would fail here.
    EXPECT_EQ(CGLSetCurrentContext(first), 0);
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), m_first.surface());
    EXPECT_EQ(CGLSetCurrentContext(mixed), 0);
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), other);
    EXPECT_EQ(eglGetCurrentSurface(EGL_READ), m_first.surface());
    // EGL puts off destroying a surface for as long as it is current, so it is released first.
    releaseCurrent(m_first);
    eglDestroySurface(m_first.display(), other);
}

TEST_F(GlContextLayer, SetMakesTheCapturedContextCurrentAgain) {
    m_first.makeCurrent();
    const CGLContextObj first = CGLGetCurrentContext();
    m_second.makeCurrent();

    EXPECT_EQ(CGLSetCurrentContext(first), 0);
    EXPECT_EQ(eglGetCurrentContext(), m_first.context());
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), m_first.surface());
    EXPECT_EQ(eglGetCurrentSurface(EGL_READ), m_first.surface());
    EXPECT_EQ(CGLSetCurrentContext(first), 0) << "already current";
    EXPECT_EQ(eglGetCurrentContext(), m_first.context());

    releaseCurrent(m_first);
    EXPECT_EQ(CGLSetCurrentContext(first), 0) << "from no context at all";
    EXPECT_EQ(eglGetCurrentContext(), m_first.context());
}

TEST_F(GlContextLayer, SetNullFailsAndChangesNothing) {
    m_second.makeCurrent();
    // A null handle must give a non-zero result and must not release the context that is current,
    // which the next line checks.
    EXPECT_NE(CGLSetCurrentContext(nullptr), 0);
    EXPECT_EQ(eglGetCurrentContext(), m_second.context());
}

// Each thread captures its own current context; a context current on
// another thread cannot be taken over, and the failure is reported.
TEST_F(GlContextLayer, ThreadsCaptureTheirOwnContextsAndCannotStealOneInUse) {
    m_first.makeCurrent();
    const CGLContextObj first = CGLGetCurrentContext();
    // A context can be current on one thread at a time, so this thread lets go of m_first before
    // the other one asks for it.
    releaseCurrent(m_first);

    // The thread writes these variables and this thread reads them after join(), so they need no
    // lock.
    CGLContextObj second = nullptr;
    CGLContextObj firstAgain = nullptr;
    int takeOver = 0;
    std::thread other([&] {
        m_second.makeCurrent();
        second = CGLGetCurrentContext();
        // Replaces m_second by m_first on this thread. Capturing it again must give the handle
        // made on the main thread, and the next switch goes back through the handle made here.
        CGLSetCurrentContext(first);
        firstAgain = CGLGetCurrentContext();
        takeOver = CGLSetCurrentContext(second);
        // Without this release m_second would still belong to the other thread, and the main
        // thread could not rely on making it current below.
        releaseCurrent(m_second);
    });
    other.join();
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(firstAgain, first) << "one table for all threads";
    EXPECT_EQ(takeOver, 0);

    m_second.makeCurrent();
    // takeOver is 0 from the earlier success, so the non-zero value expected below can come just
    // from this refused attempt.
    std::thread thief([&] { takeOver = CGLSetCurrentContext(second); });
    thief.join();
    EXPECT_NE(takeOver, 0) << "current on this thread, so not on another";
    EXPECT_EQ(eglGetCurrentContext(), m_second.context());
}

TEST_F(GlContextLayer, MeshDrawMakesTheGivenContextCurrentAndDrawsIntoIt) {
    m_first.makeCurrent();
    const CGLContextObj first = CGLGetCurrentContext();
    m_second.makeCurrent();
    const CGLContextObj second = CGLGetCurrentContext();
    SMeshHandle cell;
    cell.m_pMesh = squareMesh();

    meshDraw(first, &cell); // with the second context current
    EXPECT_EQ(eglGetCurrentContext(), m_first.context()) << "stays current afterwards";
    // The centre pixel lies inside the square, which covers 4 to 12, and pixel (1, 1) lies outside
    // it. The second must keep the blue clear colour, which shows that the draw neither cleared
    // nor filled the whole surface.
    EXPECT_EQ(m_first.pixel(8, 8), rgba(255, 255, 0, 255));
    EXPECT_EQ(m_first.pixel(1, 1), rgba(0, 0, 255, 255));
    m_second.makeCurrent();
    EXPECT_EQ(m_second.pixel(8, 8), rgba(0, 255, 0, 255)) << "nothing landed in the other context";

    // Wipes the square of the first draw and leaves m_first current, so the next meshDraw has to
    // switch contexts and a stray draw into m_first would show.
    clearTo(m_first, 0.0f, 0.0f, 1.0f);
    meshDraw(second, &cell); // and the other way round
    EXPECT_EQ(eglGetCurrentContext(), m_second.context());
    EXPECT_EQ(m_second.pixel(8, 8), rgba(255, 255, 0, 255));
    m_first.makeCurrent();
    EXPECT_EQ(m_first.pixel(8, 8), rgba(0, 0, 255, 255));
}

TEST_F(GlContextLayer, MeshDrawWithoutAMeshStillMakesTheContextCurrent) {
    m_first.makeCurrent();
    const CGLContextObj first = CGLGetCurrentContext();
    SMeshHandle empty;
    // Covers both ways to have no mesh: no cell at all, and a cell whose m_pMesh is empty.
    const MeshHandle handles[] = {nullptr, &empty};
    for (MeshHandle handle : handles) {
        // Each round starts from the other context. Otherwise the second handle would find m_first
        // already current and the check would prove nothing.
        m_second.makeCurrent();
        meshDraw(first, handle);
        EXPECT_EQ(eglGetCurrentContext(), m_first.context());
        EXPECT_EQ(m_first.pixel(8, 8), rgba(0, 0, 255, 255)) << "nothing drawn";
    }
}

TEST_F(GlContextLayer, MeshDrawNeverLoadsTheTexture) {
    m_first.makeCurrent();
    const CGLContextObj first = CGLGetCurrentContext();
    SMeshHandle cell;
    cell.m_pMesh = squareMesh();
    cell.m_pMesh->m_material.textureFile = "/nonexistent/texture.png";
    // Binding 0 gives a known state to compare with afterwards. The query variable starts at -1,
    // so a query that writes nothing cannot pass for an unbound texture.
    glBindTexture(GL_TEXTURE_2D, 0);
    meshDraw(first, &cell);
    EXPECT_FALSE(cell.m_pMesh->m_texture);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(m_first.pixel(8, 8), rgba(255, 255, 0, 255)) << "drawn untextured";
}

} // namespace
