// SPDX-License-Identifier: MIT
// Textures that are not where the library names them: where the search
// looks, in which order, what it refuses (above the model's tree, through a
// link out of it, directories), that it says once where it found a file,
// and that the renderer draws the texture found.
#include "GlTestContext.h"
#include "TempDir.h"
#include "TestImages.h"

#include "Logger.h"
#include "MeshRenderer.h"
#include "ObjMeshParser.h"
#include "TextureSearch.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <GL/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string realFile(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    const std::string result = resolved ? resolved : "";
    std::free(resolved);
    return result;
}

struct SSearchCase {
    const char* name;
    std::string library;            // where the MTL file lies, relative to the temporary directory
    std::string textureName;        // as map_Kd writes it
    std::vector<std::string> files; // texture files that exist (relative)
    std::vector<std::string> links; // "link=target" symbolic links; a target "@dir" is dir outside the model's tree
    std::string found;              // relative path resolve gives, "" when the path stays as joined
};

std::ostream& operator<<(std::ostream& out, const SSearchCase& c) { return out << c.name; }

// The OBJ file is always model/model.obj.
const SSearchCase kSearchCases[] = {
    {"WhereTheLibraryNamesIt",
     "model/lib.mtl",
     "wood.png",
     {"model/wood.png", "model/textures/wood.png"},
     {},
     "model/wood.png"},
    {"InTextures", "model/lib.mtl", "wood.png", {"model/textures/wood.png"}, {}, "model/textures/wood.png"},
    {"InCapitalTextures", "model/lib.mtl", "wood.png", {"model/Textures/wood.png"}, {}, "model/Textures/wood.png"},
    {"InParentTextures", "model/lib.mtl", "wood.png", {"textures/wood.png"}, {}, "textures/wood.png"},
    {"OtherLetterCase", "model/lib.mtl", "Wood.PNG", {"model/wood.png"}, {}, "model/wood.png"},
    {"ExactCaseFirst",
     "model/lib.mtl",
     "wood.png",
     {"model/textures/WOOD.png", "model/textures/wood.png"},
     {},
     "model/textures/wood.png"},
    {"LibraryDirectoryBeforeObjDirectory",
     "model/mat/lib.mtl",
     "wood.png",
     {"model/textures/wood.png", "model/mat/textures/wood.png"},
     {},
     "model/mat/textures/wood.png"},
    {"ObjDirectoryAfterTheLibrarys",
     "model/mat/lib.mtl",
     "wood.png",
     {"model/textures/wood.png"},
     {},
     "model/textures/wood.png"},
    {"NameWithADirectoryPart",
     "model/lib.mtl",
     "maps/wood.png",
     {"model/textures/wood.png"},
     {},
     "model/textures/wood.png"},
    {"AnotherMachinesPath",
     "model/lib.mtl",
     "C:\\art\\maps\\wood.png",
     {"model/Textures/wood.png"},
     {},
     "model/Textures/wood.png"},
    {"OrderWithinADirectoryRoot",
     "model/lib.mtl",
     "wood.png",
     {"model/Textures/wood.png", "model/textures/wood.png", "textures/wood.png"},
     {},
     "model/textures/wood.png"},
    {"NotFound", "model/lib.mtl", "wood.png", {"model/other.png"}, {}, ""},
    // Never above the one "..": two levels up, or a sibling directory.
    {"NotTwoLevelsUp", "model/lib.mtl", "wood.png", {"../textures/wood.png", "elsewhere/wood.png"}, {}, ""},
    {"ADirectoryIsNoTexture", "model/lib.mtl", "wood.png", {"model/textures/wood.png/inner"}, {}, ""},
    // A link inside the tree is fine; one out of it is not followed.
    {"LinkInsideTheTree",
     "model/lib.mtl",
     "wood.png",
     {"model/real.png"},
     {"model/textures/wood.png=../real.png"},
     "model/textures/wood.png"},
    {"LinkOutOfTheTree", "model/lib.mtl", "wood.png", {}, {"model/textures=@outside"}, ""},
};

class TextureSearchCase : public testing::TestWithParam<SSearchCase> {
protected:
    void SetUp() override {
        CObjMeshParser::m_materialMap.clear();
        CObjMeshParser::m_materialExtrasMap.clear();
    }
};

TEST_P(TextureSearchCase, FindsWhatLiesInTheSearchedDirectories) {
    const SSearchCase& c = GetParam();
    CTempDir outer; // the cases' "../textures" from the temporary directory lies here
    const std::string root = outer.path() + "/root";
    const CTempDir& dir = outer;
    for (const std::string& file : c.files) dir.write("root/" + file, "not really an image");
    for (const std::string& link : c.links) {
        const std::string at = root + "/" + link.substr(0, link.find('='));
        std::string target = link.substr(link.find('=') + 1);
        if (target[0] == '@') {
            target = outer.path() + "/" + target.substr(1);
            outer.write(target.substr(outer.path().size() + 1) + "/wood.png", "outside the model's tree");
        }
        dir.write("root/" + link.substr(0, link.find('=')) + ".tmp", "");
        ::unlink((at + ".tmp").c_str());
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    }
    dir.write("root/" + c.library, "newmtl m\nmap_Kd " + c.textureName + "\n");
    const std::string libraryName = c.library.substr(std::string("model/").size());
    const std::string objPath =
        dir.write("root/model/model.obj", "mtllib " + libraryName + "\nv 0 0 0\nusemtl m\nf 1 1 1\n");
    boost::shared_ptr<CMesh> mesh(new CMesh);
    CLogger::get().m_enabled = false;
    CObjMeshParser::parse(mesh, objPath);
    CLogger::get().m_enabled = true;
    ASSERT_EQ(mesh->m_usedMaterials.size(), 1u);
    const std::string joined = mesh->m_usedMaterials[0].textureFile;

    CTextureSearch search(objPath);
    search.learnLibraries(*mesh);
    testing::internal::CaptureStderr();
    const std::string resolved = search.resolve(joined);
    const std::string again = search.resolve(joined);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again, resolved);
    if (c.found.empty()) {
        EXPECT_EQ(resolved, joined);
        EXPECT_EQ(log, "");
    } else {
        EXPECT_EQ(resolved.substr(0, root.size() + 1), root + "/") << resolved;
        // Compared as the file it names: the path may be spelt with "..".
        EXPECT_EQ(realFile(resolved), realFile(root + "/" + c.found));
        if (resolved != joined) {
            EXPECT_EQ(log, "  * Texture \"" + joined + "\" not found; using \"" + resolved + "\".\n") << "said once";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texture, TextureSearchCase, testing::ValuesIn(kSearchCases),
                         [](const testing::TestParamInfo<SSearchCase>& info) { return std::string(info.param.name); });

TEST(TextureSearch, DirectoriesInOrderForABareObjPath) {
    CTextureSearch search("model.obj");
    EXPECT_EQ(search.searchDirectories("lib/wood.png"),
              (std::vector<std::string>{"lib", "lib/textures", "lib/Textures", "lib/../textures", "", "textures",
                                        "Textures", "../textures"}));
    EXPECT_EQ(search.searchDirectories("wood.png"),
              (std::vector<std::string>{"", "textures", "Textures", "../textures"}));
    // Nothing to look for: the path as it is.
    EXPECT_EQ(search.resolve(""), "");
    EXPECT_EQ(search.resolve("lib/"), "lib/");
}

// A directory the process may not read (a sandbox shows only the model) is
// passed over; the search goes on with the next.
TEST(TextureSearch, UnreadableDirectoriesArePassedOver) {
    {
        // A "textures" that is no directory cannot be listed.
        CTempDir dir;
        dir.write("model/textures", "a file, not a directory");
        dir.write("model/Textures/wood.png", "x");
        CTextureSearch search(dir.file("model/model.obj"));
        EXPECT_EQ(search.resolve(dir.file("model/wood.png")), dir.file("model/Textures/wood.png"));
    }
    if (::geteuid() == 0) return; // root lists every directory, whatever its mode
    CTempDir dir;
    dir.write("model/textures/wood.png", "x");
    dir.write("model/Textures/wood.png", "x");
    ASSERT_EQ(::chmod(dir.file("model/textures").c_str(), 0), 0);
    CTextureSearch search(dir.file("model/model.obj"));
    EXPECT_EQ(search.resolve(dir.file("model/wood.png")), dir.file("model/Textures/wood.png"));
    ::chmod(dir.file("model/textures").c_str(), 0755);
}

// The renderer draws the texture the search found; without a search the
// same model is drawn untextured, as before.
TEST(TextureSearchRenderer, TextureInParentTexturesIsDrawn) {
    CGlTestContext gl(64, 64);
    REQUIRE_GL(gl);
    CObjMeshParser::m_materialMap.clear();
    CTempDir dir;
    dir.write("textures/.keep", "");
    writeRgbPng(dir.file("textures/green.png"), 4, 4, solidPixels(4, 4, {0, 255, 0}));
    dir.write("model/lib.mtl", "newmtl m\nKd 1 0 0\nmap_Kd green.png\n");
    const std::string objPath = dir.write(
        "model/model.obj", "mtllib lib.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                           "usemtl m\nf 1/1 2/2 3/3 4/4\n");
    boost::shared_ptr<CMesh> mesh(new CMesh);
    CLogger::get().m_enabled = false;
    CObjMeshParser::parse(mesh, objPath);
    CLogger::get().m_enabled = true;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    auto drawnCentre = [&](const CMeshRenderer& renderer) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        renderer.draw();
        glDisable(GL_TEXTURE_2D);
        return gl.pixel(32, 32);
    };
    testing::internal::CaptureStderr();
    {
        const CMeshRenderer without(*mesh);
        EXPECT_EQ(without.getTextureFailures().size(), 1u);
        EXPECT_EQ(drawnCentre(without), (std::vector<unsigned char>{255, 0, 0, 255})) << "untextured, red";
    }
    CTextureSearch search(objPath);
    search.learnLibraries(*mesh);
    const CMeshRenderer with(*mesh, CMeshRenderer::BUFFER_OBJECTS, CMeshRenderer::DEFAULT_CREASE_ANGLE,
                             CMeshRenderer::SHADING_AUTO, &search);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(with.getTextureFailures().empty());
    ASSERT_EQ(with.getGroups().size(), 1u);
    EXPECT_NE(with.getGroups()[0].textureID, 0u);
    // Red modulated by green is black: the texture is applied over the material.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    EXPECT_EQ(drawnCentre(with), (std::vector<unsigned char>{0, 255, 0, 255})) << "the texture found";
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    EXPECT_NE(log.find("not found; using \"" + dir.path() + "/model/../textures/green.png\".\n"), std::string::npos)
        << log;
    CObjMeshParser::m_materialMap.clear();
}

} // namespace
