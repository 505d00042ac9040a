// SPDX-License-Identifier: MIT
// Real-world models: every OBJ of the corpus beside the project loads with
// the counts its MANIFEST.md gives and draws to a picture that is not empty.
// The manifest is read at test time; its table counts statement lines, the
// mesh counts entries, and the two agree for every statement the reader
// keeps. Where they differ by the rules, the table below says why.
#include "Exception.h"
#include "Logger.h"
#include "Mesh.h"
#include "MeshRenderer.h"
#include "ObjMeshParser.h"
#include "Texture.h"

#include "GlTestContext.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <boost/filesystem.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SCounts {
    long vertices;
    long texCoords;
    long normals;
    long faces;
};

bool operator==(const SCounts& a, const SCounts& b) {
    return a.vertices == b.vertices && a.texCoords == b.texCoords && a.normals == b.normals && a.faces == b.faces;
}

std::ostream& operator<<(std::ostream& out, const SCounts& c) {
    return out << c.vertices << " / " << c.texCoords << " / " << c.normals << " / " << c.faces;
}

struct SCorpusModel {
    std::string name; // "folder/file.obj", as the manifest writes it
    SCounts manifest; // statement lines
};

std::ostream& operator<<(std::ostream& out, const SCorpusModel& m) { return out << m.name; }

// Models whose mesh differs from the statement counts, and why. Each entry
// is the mesh the rules give.
struct SKnownDifference {
    const char* name;
    SCounts mesh;
    const char* why;
};

// None today: a bare "usemtl" used to swallow the next line's keyword (the
// Rhino model lost its first position and every index shifted by one); the
// name now comes from the statement's own line.
const std::vector<SKnownDifference> kKnownDifferences = {};

const std::string kCorpus = TESSALOOM_CORPUS_DIR;

std::string trim(const std::string& text) {
    const std::string::size_type first = text.find_first_not_of(" `");
    if (first == std::string::npos) return std::string();
    const std::string::size_type last = text.find_last_not_of(" `");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> result;
    std::string::size_type start = row.find('|');
    while (start != std::string::npos) {
        const std::string::size_type end = row.find('|', start + 1);
        if (end == std::string::npos) break;
        result.push_back(row.substr(start + 1, end - start - 1));
        start = end;
    }
    return result;
}

// The rows "| # | folder / `file.obj` | source | licence | v / vt / vn / f | ...".
std::vector<SCorpusModel> readManifest() {
    std::vector<SCorpusModel> models;
    std::ifstream in(kCorpus + "/MANIFEST.md");
    for (std::string row; std::getline(in, row);) {
        if (row.size() < 3 || row[0] != '|' || row[2] < '0' || row[2] > '9') continue;
        const std::vector<std::string> c = cells(row);
        if (c.size() < 5) continue;
        const std::string::size_type slash = c[1].find(" / ");
        std::istringstream counts(c[4]);
        SCorpusModel model;
        char separator = 0;
        counts >> model.manifest.vertices >> separator >> model.manifest.texCoords >> separator >>
            model.manifest.normals >> separator >> model.manifest.faces;
        if (slash == std::string::npos || !counts) continue;
        model.name = trim(c[1].substr(0, slash)) + "/" + trim(c[1].substr(slash + 3));
        models.push_back(model);
    }
    return models;
}

std::string caseName(const testing::TestParamInfo<SCorpusModel>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

TEST(Corpus, ManifestListsTheModels) {
    if (!boost::filesystem::exists(kCorpus + "/MANIFEST.md")) GTEST_SKIP() << "no corpus at " << kCorpus;
    EXPECT_GE(readManifest().size(), 30u);
}

class CorpusModel : public testing::TestWithParam<SCorpusModel> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusModel);

// Draws the mesh (through draw, by default) turned so that no face is seen
// edge-on, scaled to fill the picture, and counts the pixels that are not
// the clear colour.
int drawnPixels(const CGlTestContext& gl, const CMesh& mesh, const std::function<void()>& draw = nullptr) {
    if (mesh.m_vertices.size() <= static_cast<size_t>(CMesh::FIRST_INDEX)) return 0; // no bounds to frame
    const float cx = 0.5f * (mesh.m_min.x + mesh.m_max.x);
    const float cy = 0.5f * (mesh.m_min.y + mesh.m_max.y);
    const float cz = 0.5f * (mesh.m_min.z + mesh.m_max.z);
    const float dx = mesh.m_max.x - mesh.m_min.x;
    const float dy = mesh.m_max.y - mesh.m_min.y;
    const float dz = mesh.m_max.z - mesh.m_min.z;
    const double radius = std::max(1e-6, 0.5 * std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz));

    glViewport(0, 0, gl.width(), gl.height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-radius, radius, -radius, radius, -4 * radius, 4 * radius);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(30.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(40.0f, 0.0f, 1.0f, 0.0f);
    glTranslatef(-cx, -cy, -cz);
    glClearColor(0.2f, 0.0f, 0.4f, 1.0f); // 51, 0, 102: exact in 8 bits
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (mesh.m_texture || draw) glEnable(GL_TEXTURE_2D);
    if (draw)
        draw();
    else
        mesh.draw();
    glDisable(GL_TEXTURE_2D);

    const std::vector<unsigned char> pixels = gl.readPixels();
    int drawn = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        if (!(pixels[i] == 51 && pixels[i + 1] == 0 && pixels[i + 2] == 102)) ++drawn;
    return drawn;
}

TEST_P(CorpusModel, LoadsWithTheManifestCountsAndDraws) {
    const SCorpusModel& model = GetParam();
    const std::string path = kCorpus + "/" + model.name;
    boost::shared_ptr<CMesh> mesh(new CMesh);

    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(CObjMeshParser::parse(mesh, path));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("\" fully parsed.\n"), std::string::npos) << log;

    const SCounts loaded = {static_cast<long>(mesh->m_vertices.size()) - CMesh::FIRST_INDEX,
                            static_cast<long>(mesh->m_texCoords.size()) - CMesh::FIRST_INDEX,
                            static_cast<long>(mesh->m_normals.size()) - CMesh::FIRST_INDEX,
                            static_cast<long>(mesh->m_faces.size())};
    SCounts expected = model.manifest;
    for (const SKnownDifference& known : kKnownDifferences)
        if (model.name == known.name) expected = known.mesh;
    EXPECT_EQ(loaded, expected) << "manifest: " << model.manifest << "\nlog:\n" << log;

    CGlTestContext gl(64, 64);
    REQUIRE_GL(gl);
    try {
        mesh->animate(0.0f);
    } catch (const CImageLoadException& error) {
        // Some models name textures that their authors never shipped; those
        // draw untextured. The manifest lists them.
        std::cout << model.name << ": texture not loaded: " << error.getMessage() << "\n";
    }
    const int drawn = drawnPixels(gl, *mesh);
    // Exporters write Ns up to 1000 (Blender: 250) where GL takes 0 to 128;
    // drawing clamps, so no model leaves a GL error behind.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "shininess " << mesh->m_material.shininess;
    // A polygon shows when three of its corners name positions.
    bool drawable = false;
    for (const SPolygonFace& face : mesh->m_faces) {
        int valid = 0;
        for (int index : face.vertIndices)
            if (index >= CMesh::FIRST_INDEX && static_cast<size_t>(index) < mesh->m_vertices.size()) ++valid;
        drawable = drawable || valid >= 3;
    }
    if (drawable) {
        EXPECT_GT(drawn, 0) << "nothing drawn";
    } else {
        EXPECT_EQ(drawn, 0) << "drawn without a polygon to draw";
    }

    // Through the renderer, each material with its own texture: a model
    // with a polygon of area shows, with no GL error.
    testing::internal::CaptureStderr();
    CMeshRenderer renderer(*mesh);
    const std::string rendererLog = testing::internal::GetCapturedStderr();
    for (const CMeshRenderer::STextureFailure& failure : renderer.getTextureFailures())
        std::cout << model.name << ": renderer: texture not loaded: " << failure.path << "\n";
    const int rendered = drawnPixels(gl, *mesh, [&renderer] { renderer.draw(); });
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (renderer.getTriangleCount() > 0) {
        EXPECT_GT(rendered, 0) << "nothing drawn by the renderer\n" << rendererLog;
    } else {
        EXPECT_EQ(rendered, 0);
        EXPECT_FALSE(drawable && drawn > 0) << "draw shows faces the renderer leaves out";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusModel, testing::ValuesIn(readManifest()), caseName);

} // namespace
