// SPDX-License-Identifier: MIT
// A host that only loads models maps none of SDL, SDL_image, GL, GLU, EGL,
// GLX or the image decoders' libraries: the library opens them when it
// first draws or decodes a texture.
// This program links the shared library as a host does, and nothing that
// draws.
#include "ChildReport.h"
#include "Corpus.h"
#include "TempDir.h"

#include <tessaloom/Exception.h>
#include <tessaloom/Tessaloom.h>
#include <tessaloom/Texture.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <thread>
#include <vector>
#include <sstream>
#include <string>

namespace {

// The families of the window, image and GL libraries that the process has
// mapped, by name ("SDL", "SDL_image", "GL", "OpenGL", "GLU", "GLX", "EGL",
// "GLdispatch", "png16", "jpeg", "gif"), as one sorted, blank-separated text.
std::string mappedFamilies() {
    static const char* const families[] = {"SDL_image", "SDL", "GLdispatch", "GLX",  "GLU", "GL",
                                           "OpenGL",    "EGL", "png16",      "jpeg", "gif"};
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string name = line.substr(slash + 1);
        for (const char* family : families) {
            const std::string prefix = std::string("lib") + family;
            if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
            const char next = name[prefix.size()];
            if (next == '-' || next == '.' || next == '_') {
                found.insert(family);
                break;
            }
        }
    }
    std::string text;
    for (const std::string& family : found) text += (text.empty() ? "" : " ") + family;
    return text;
}

std::string corpusModel(const std::string& name) { return std::string(TESSALOOM_CORPUS_DIR) + "/" + name; }

TEST(LazyLibraries, TheSharedLibraryNeedsNoneOfThem) {
    FILE* pipe = ::popen("readelf -d '" TESSALOOM_LIBRARY_FILE "'", "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    ASSERT_EQ(::pclose(pipe), 0) << output;
    std::istringstream lines(output);
    std::string needed;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find("Shared library: [");
        if (line.find("(NEEDED)") == std::string::npos || open == std::string::npos) continue;
        ++count;
        needed += line.substr(open + 17, line.find(']', open) - open - 17) + " ";
    }
    ASSERT_GT(count, 0) << output; // readelf read the file
    for (const char* library :
         {"libSDL", "libGL", "libOpenGL", "libEGL", "libGLU", "libGLX", "libpng", "libjpeg", "libgif"}) {
        EXPECT_EQ(needed.find(library), std::string::npos) << needed;
    }
}

TEST(LazyLibraries, LoadingModelsMapsNone) {
    SKIP_WITHOUT_CORPUS();
    CTempDir dir;
    const std::string triangle = dir.write("triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string report = childReport([&] {
        tessaloomSetLogEnabled(0);
        std::string counts;
        // One triangle, then textured models of every texture format the
        // corpus has: a load names the texture and decodes nothing.
        for (const std::string& path :
             {triangle, corpusModel("teapot-blender41/teapot.obj"), corpusModel("learnwgpu-models/cube.obj"),
              corpusModel("bullet-floor-gif/floor.obj"), corpusModel("male02-c4d/male02.obj")}) {
            MeshHandle mesh = meshCreateFromFile(path.c_str());
            counts += std::to_string(meshGetFaceCount(mesh)) + " ";
            meshRelease(&mesh);
        }
        return counts + "| " + mappedFamilies();
    });
    EXPECT_EQ(report, "1 997 428 2 21121 | ");
}

// A texture is decoded into an SDL surface when it is made: the first one
// opens SDL, and each format its decoder's library (SDL_image for BMP and
// TGA); none opens GL.
TEST(LazyLibraries, TheFirstTextureOpensSdlAndItsDecoderOnly) {
    SKIP_WITHOUT_CORPUS();
    struct SCase {
        const char* image;
        const char* mapped;
    };
    for (const SCase& c :
         {SCase{"teapot-blender41/teapot.png", "SDL png16"}, SCase{"learnwgpu-models/cube-diffuse.jpg", "SDL jpeg"},
          SCase{"bullet-floor-gif/checker_huge.gif", "SDL gif"},
          // SDL_image links libpng and libjpeg itself.
          SCase{"tinyrenderer-floor-tga/floor_diffuse.tga", "SDL SDL_image jpeg png16"}}) {
        const std::string report = childReport([&] {
            const std::string before = mappedFamilies();
            CTexture texture(corpusModel(c.image));
            return before + "| " + mappedFamilies() + (texture.m_pImage ? "" : " (no image)");
        });
        EXPECT_EQ(report, std::string("| ") + c.mapped) << c.image;
    }
}

// The first textures of a process, made on many threads at once: each
// library is opened once and every image decodes.
TEST(LazyLibraries, FirstTexturesOnManyThreadsAtOnce) {
    SKIP_WITHOUT_CORPUS();
    const std::string report = childReport([] {
        const char* const images[] = {"teapot-blender41/teapot.png", "learnwgpu-models/cube-diffuse.jpg",
                                      "bullet-floor-gif/checker_huge.gif", "tinyrenderer-floor-tga/floor_diffuse.tga"};
        std::vector<std::string> results(16);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < results.size(); ++i) {
            threads.emplace_back([&results, &images, i] {
                try {
                    CTexture texture(corpusModel(images[i % 4]));
                    results[i] = texture.m_pImage ? "ok" : "no image";
                } catch (const CException& error) {
                    results[i] = error.getMessage();
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        std::string text;
        for (const std::string& result : results)
            if (result != "ok") text += result + "; ";
        return text + "| " + mappedFamilies();
    });
    EXPECT_EQ(report, "| SDL SDL_image gif jpeg png16");
}

} // namespace
