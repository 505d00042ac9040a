// SPDX-License-Identifier: MIT
// A library that the drawing or image code opens on first use and cannot
// find, or that lacks a function, fails that call with a message naming the
// library and the loader's reason, the way the call's other failures reach
// its caller; nothing crashes. Each case runs in a child process with one
// library's soname replaced by one that cannot be opened.
#include "ChildReport.h"
#include "Corpus.h"
#include "DynamicLibrary.h"
#include "Exception.h"
#include "GlFunctions.h"
#include "GifFunctions.h"
#include "GluFunctions.h"
#include "JpegFunctions.h"
#include "Mesh.h"
#include "MeshViewer.h"
#include "PngFunctions.h"
#include "SdlFunctions.h"
#include "SdlImageFunctions.h"
#include "Tessaloom.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace {

const char* const kMissing = "libtessaloom-no-such-library.so.0";

std::string corpusFile(const std::string& name) { return std::string(TESSALOOM_CORPUS_DIR) + "/" + name; }

boost::shared_ptr<CMesh> oneTriangle() {
    boost::shared_ptr<CMesh> mesh(new CMesh);
    SVertex corner;
    for (int i = 0; i < 3; ++i) {
        corner.set(float(i == 1), float(i == 2), 0.0f);
        mesh->m_vertices.push_back(corner);
    }
    SPolygonFace face;
    for (int i = 0; i < 3; ++i) face.addVertTexNorm(CMesh::FIRST_INDEX + i, 0, 0);
    mesh->m_faces.push_back(face);
    return mesh;
}

// The message of the CException that step throws, with its kind.
template <typename Step>
std::string failure(Step step) {
    try {
        step();
    } catch (const CImageLoadException& error) {
        return std::string("image: ") + error.getMessage();
    } catch (const CException& error) {
        return std::string("library: ") + error.getMessage();
    }
    return "no failure";
}

const std::string kNoSuchFile = ": cannot open shared object file: No such file or directory";

TEST(MissingLibrary, EachLibraryFailsItsFirstCallWithTheLoadersReason) {
    struct SCase {
        const char* name;
        CDynamicLibrary& (*library)();
        std::function<void()> step;
        std::string expected;
    };
    const std::string missing = kMissing;
    const std::string imageFailure = "image: failed to load image (\"cannot load the shared library " + missing + ": " +
                                     missing + kNoSuchFile + "\")";
    const SCase cases[] = {
        {"GL", glLibrary, [] { oneTriangle()->draw(); },
         "library: cannot load the shared library " + missing + ": " + missing + kNoSuchFile},
        {"GLU", gluLibrary, [] { CMeshViewer().adaptViewport(); },
         "library: cannot load the shared library " + missing + ": " + missing + kNoSuchFile},
        {"SDL", sdlLibrary, [] { CTexture texture(corpusFile("teapot-blender41/teapot.png")); },
         "image: failed to load image (\"cannot load the shared library " + missing + ": " + missing + kNoSuchFile +
             "\")"},
        {"SDL_image", sdlImageLibrary, [] { CTexture texture(corpusFile("tinyrenderer-floor-tga/floor_diffuse.tga")); },
         imageFailure},
        {"libpng", pngLibrary, [] { CTexture texture(corpusFile("teapot-blender41/teapot.png")); }, imageFailure},
        {"libjpeg", jpegLibrary, [] { CTexture texture(corpusFile("learnwgpu-models/cube-diffuse.jpg")); },
         imageFailure},
        {"giflib", gifLibrary, [] { CTexture texture(corpusFile("bullet-floor-gif/checker_huge.gif")); }, imageFailure},
    };
    if (!corpusAvailable()) GTEST_SKIP() << "no corpus at " << TESSALOOM_CORPUS_DIR;
    for (const SCase& c : cases) {
        const std::string report = childReport([&] {
            c.library().replaceSonames({kMissing});
            // The first call fails, and so does the next: nothing half-bound
            // is taken for the library.
            const std::string first = failure(c.step);
            const std::string second = failure(c.step);
            return first == second ? first : first + " then " + second;
        });
        EXPECT_EQ(report, c.expected) << c.name;
    }
}

TEST(MissingLibrary, AFunctionMissingFromTheLibraryIsNamed) {
    const std::string report = childReport([] {
        // A library that loads but is not GLU.
        gluLibrary().replaceSonames({"libc.so.6"});
        return failure([] { CMeshViewer().adaptViewport(); });
    });
    EXPECT_EQ(report.rfind("library: the shared library libc.so.6 has no function gluLookAt: ", 0), 0u) << report;
    EXPECT_NE(report.find("undefined symbol: gluLookAt"), std::string::npos) << report;
}

TEST(MissingLibrary, OnlyTheMissingLibraryFails) {
    SKIP_WITHOUT_CORPUS();
    const std::string report = childReport([] {
        sdlImageLibrary().replaceSonames({kMissing});
        CTexture png(corpusFile("teapot-blender41/teapot.png"));
        return std::string(png.m_pImage ? "png decoded; " : "no png; ") +
               failure([] { CTexture tga(corpusFile("tinyrenderer-floor-tga/floor_diffuse.tga")); }).substr(0, 6);
    });
    EXPECT_EQ(report, "png decoded; image:");
}

TEST(MissingLibrary, TheCInterfaceDrawsNothingAndGoesOn) {
    const std::string report = childReport([] {
        glLibrary().replaceSonames({kMissing});
        MeshHandle mesh = meshCreateFromFile(nullptr);
        meshDraw(nullptr, mesh);
        meshRelease(&mesh);
        return std::string("returned");
    });
    EXPECT_EQ(report, "returned");
}

} // namespace
