// SPDX-License-Identifier: MIT
#include "Mesh.h"

#include "GlMaterial.h"
#include "Logger.h"
#include "ObjPieceFaceRelease.h"
#include "Texture.h"
#include "VectorTrim.h"

#include "GlFunctions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

const SVertex kMinStart = {FLT_MAX, FLT_MAX, FLT_MAX};
const SVertex kMaxStart = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
const SVertex kPlaceholder = {0.0f, 0.0f, 0.0f};

} // namespace

const int CMesh::FIRST_INDEX;

CMesh::CMesh() : m_min(kMinStart), m_max(kMaxStart) { appendPlaceholders(); }

// The faces' lists of a large mesh loaded in pieces are freed by the load's
// threads (ObjPieceFaceRelease.h).
CMesh::~CMesh() { releaseFaceLists(*this, m_faces); }

void CMesh::appendPlaceholders() {
    m_vertices.push_back(kPlaceholder);
    m_texCoords.push_back(kPlaceholder);
    m_normals.push_back(kPlaceholder);
}

void CMesh::addVertex(const SVertex& vertex) {
    m_vertices.push_back(vertex);
    // Strict comparisons both ways, so the first vertex sets both corners and
    // a NaN never enters the bounds.
    if (m_min.x > vertex.x) m_min.x = vertex.x;
    if (vertex.x > m_max.x) m_max.x = vertex.x;
    if (m_min.y > vertex.y) m_min.y = vertex.y;
    if (vertex.y > m_max.y) m_max.y = vertex.y;
    if (m_min.z > vertex.z) m_min.z = vertex.z;
    if (vertex.z > m_max.z) m_max.z = vertex.z;
}

void CMesh::clear() {
    m_usedMaterials.clear();
    m_usedMaterialExtras.clear();
    m_materialRuns.clear();
    m_usedMaterialIndex.clear();
    m_currentMaterial = SLineElement::DEFAULT_MATERIAL;
    m_lines.clear();
    m_libraryFailures.clear();
    m_min = kMinStart;
    m_max = kMaxStart;
    m_vertices.clear();
    m_texCoords.clear();
    m_normals.clear();
    releaseFaceLists(*this, m_faces);
    m_faces.clear();
    appendPlaceholders();
}

void CMesh::shrinkToFit() {
    shrinkExactly(m_vertices);
    shrinkExactly(m_texCoords);
    shrinkExactly(m_normals);
    shrinkExactly(m_faces);
    shrinkExactly(m_usedMaterials);
    shrinkExactly(m_usedMaterialExtras);
    shrinkExactly(m_materialRuns);
    shrinkExactly(m_lines);
    for (SLineElement& line : m_lines) {
        shrinkExactly(line.vertIndices);
        shrinkExactly(line.texIndices);
    }
    for (SPolygonFace& face : m_faces) {
        shrinkExactly(face.vertIndices);
        shrinkExactly(face.texIndices);
        shrinkExactly(face.normIndices);
    }
}

std::int64_t CMesh::getByteSize() const {
    std::int64_t size =
        static_cast<std::int64_t>(m_vertices.capacity() + m_texCoords.capacity() + m_normals.capacity()) *
        static_cast<std::int64_t>(sizeof(SVertex));
    size += static_cast<std::int64_t>(m_faces.capacity()) * static_cast<std::int64_t>(sizeof(SPolygonFace));
    for (const SPolygonFace& face : m_faces) {
        size += static_cast<std::int64_t>(face.vertIndices.capacity() + face.texIndices.capacity() +
                                          face.normIndices.capacity()) *
                static_cast<std::int64_t>(sizeof(int));
    }
    size += static_cast<std::int64_t>(m_lines.capacity()) * static_cast<std::int64_t>(sizeof(SLineElement));
    for (const SLineElement& line : m_lines) {
        size += static_cast<std::int64_t>(line.vertIndices.capacity() + line.texIndices.capacity()) *
                static_cast<std::int64_t>(sizeof(int));
    }
    return size;
}

void CMesh::dumpBounds() const {
    // One statement: the log's own lock keeps it whole, without waiting for
    // a load on another thread.
    CLogger::get() << "Mesh bounds: (" << static_cast<double>(m_min.x) << ", " << static_cast<double>(m_min.y) << ", "
                   << static_cast<double>(m_min.z) << ") , (" << static_cast<double>(m_max.x) << ", "
                   << static_cast<double>(m_max.y) << ", " << static_cast<double>(m_max.z) << ").\n";
}

void CMesh::generateFlatNormals() {
    if (m_normals.size() > static_cast<size_t>(FIRST_INDEX)) return;

    const std::int64_t vertexCount = static_cast<std::int64_t>(m_vertices.size());
    auto valid = [vertexCount](int index) { return index >= 0 && index < vertexCount; };

    m_normals.reserve(m_normals.size() + m_faces.size());
    for (SPolygonFace& face : m_faces) {
        SVertex n = kPlaceholder;
        const std::vector<int>& v = face.vertIndices;
        // A face that cannot give three positions gets the zero normal, so
        // face k still uses normal FIRST_INDEX + k.
        if (v.size() >= 3 && valid(v[0]) && valid(v[1]) && valid(v[2])) {
            const SVertex& p0 = m_vertices[v[0]];
            const SVertex& p1 = m_vertices[v[1]];
            const SVertex& p2 = m_vertices[v[2]];
            const SVertex e1 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
            const SVertex e2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
            n.x = e1.y * e2.z - e2.y * e1.z;
            n.y = e1.z * e2.x - e1.x * e2.z;
            n.z = e1.x * e2.y - e1.y * e2.x;
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            if (length > 0.0f) {
                const float r = 1.0f / length;
                n.x *= r;
                n.y *= r;
                n.z *= r;
            }
        }
        m_normals.push_back(n);
        const int index = static_cast<int>(m_normals.size() - 1);
        for (int& normIndex : face.normIndices) normIndex = index;
    }
}

namespace {

// Every field, floats by their bits: a NaN shininess ("Ns 0e400") equals itself.
bool sameMaterial(const SMaterial& a, const SMaterial& b) {
    auto sameFloats = [](const float* x, const float* y, std::size_t count) {
        return std::memcmp(x, y, count * sizeof(float)) == 0;
    };
    return a.name == b.name && a.textureFile == b.textureFile && sameFloats(&a.shininess, &b.shininess, 1) &&
           sameFloats(a.ambient, b.ambient, 4) && sameFloats(a.diffuse, b.diffuse, 4) &&
           sameFloats(a.specular, b.specular, 4) && a.illum == b.illum && sameFloats(&a.dissolve, &b.dissolve, 1);
}

} // namespace

void CMesh::useMaterialFrom(std::size_t firstFace, const SMaterial& material) {
    static const SMaterialExtras none;
    useMaterialFrom(firstFace, material, none);
}

const SMaterialExtras& CMesh::getUsedMaterialExtras(std::size_t index) const {
    static const SMaterialExtras none;
    return index < m_usedMaterialExtras.size() ? m_usedMaterialExtras[index] : none;
}

void CMesh::useMaterialFrom(std::size_t firstFace, const SMaterial& material, const SMaterialExtras& extras) {
    // A library read between two "usemtl" of one name may have changed the
    // table's entry: the faces keep the material as it was when chosen.
    std::size_t index = m_usedMaterials.size();
    const auto known = m_usedMaterialIndex.find(material.name);
    if (known != m_usedMaterialIndex.end() && sameMaterial(m_usedMaterials[known->second], material) &&
        getUsedMaterialExtras(known->second).sameAs(extras)) {
        index = known->second;
    } else {
        // A host may have filled m_usedMaterials alone: the extras catch up
        // with defaults first, so that index i stays the material's.
        if (m_usedMaterialExtras.size() < m_usedMaterials.size()) m_usedMaterialExtras.resize(m_usedMaterials.size());
        m_usedMaterials.push_back(material);
        m_usedMaterialExtras.resize(m_usedMaterials.size() - 1);
        m_usedMaterialExtras.push_back(extras);
        m_usedMaterialIndex[material.name] = index;
    }
    m_currentMaterial = index;
    // Runs stay as few as the faces need: one that would cover no face is
    // replaced, and one that goes on in the same material is not started.
    if (!m_materialRuns.empty() && m_materialRuns.back().firstFace >= firstFace) {
        m_materialRuns.pop_back();
    }
    if (!m_materialRuns.empty() && m_materialRuns.back().material == index) return;
    m_materialRuns.push_back(SMaterialRun{firstFace, index});
}

// --- Drawing (animate, draw, drawBox, setTexture) ---------------------------

namespace {

const SVertex kNoEntries = {0.0f, 0.0f, 0.0f};

// One of the mesh's arrays as drawing reads it. Face indices are stored
// unchecked, so every look-up stays inside: an index outside the array (-1,
// "none", included) reads entry 0, the placeholder. An array that a host
// emptied by hand reads as a lone zero entry.
class CDrawArray {
public:
    explicit CDrawArray(const std::vector<SVertex>& entries)
        : m_entries(entries.empty() ? &kNoEntries : entries.data()), m_count(entries.empty() ? 1 : entries.size()) {}

    // A negative index converts to a huge size_t, so one comparison
    // rejects both ends.
    bool contains(int index) const { return static_cast<size_t>(index) < m_count; }
    const GLfloat* at(int index) const { return &m_entries[contains(index) ? static_cast<size_t>(index) : 0].x; }
    const GLfloat* atValid(int index) const { return &m_entries[static_cast<size_t>(index)].x; }

private:
    const SVertex* m_entries;
    size_t m_count;
};

// Whether texture coordinates are sent is fixed for the whole mesh, so it is
// decided once, outside the corner loop.
template <bool WithTexCoords>
void drawFaces(const std::vector<SPolygonFace>& faces, const CDrawArray& vertices, const CDrawArray& texCoords,
               const CDrawArray& normals) {
    for (const SPolygonFace& face : faces) {
        glColor3f(1.0f, 1.0f, 0.0f);
        glBegin(GL_POLYGON);
        // The three lists have one entry per corner; should a host have made
        // them unequal, corners beyond the shortest list are left out.
        const size_t corners =
            std::min(face.vertIndices.size(), std::min(face.texIndices.size(), face.normIndices.size()));
        const int* vertIndices = face.vertIndices.data();
        const int* texIndices = face.texIndices.data();
        const int* normIndices = face.normIndices.data();
        for (size_t i = 0; i < corners; ++i) {
            const int vertIndex = vertIndices[i];
            // Without a position there is no corner to give a normal to.
            if (!vertices.contains(vertIndex)) continue;
            glNormal3fv(normals.at(normIndices[i]));
            if (WithTexCoords) glTexCoord3fv(texCoords.at(texIndices[i]));
            glVertex3fv(vertices.atValid(vertIndex));
        }
        glEnd();
    }
}

} // namespace

void CMesh::setTexture(const boost::shared_ptr<CTexture>& texture) { m_texture = texture; }

// The new texture is built before m_texture is touched, so a failed load
// leaves the slot as it was.
void CMesh::setTexture(const std::string& path) { m_texture.reset(new CTexture(path)); }

void CMesh::animate(float) {
    if (!m_texture && !m_material.textureFile.empty()) setTexture(m_material.textureFile);
    if (m_texture && m_texture->m_pImage) m_texture->registerGL();
}

void CMesh::draw() const {
    bool transparent = false;
    if (m_texture) {
        // Bound whatever its state: before the upload that is INVALID_ID.
        glBindTexture(GL_TEXTURE_2D, m_texture->m_textureID);
        transparent = m_texture->m_transparent;
    }
    const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
    if (transparent) glDisable(GL_DEPTH_TEST);

    sendMaterial(m_material);

    const CDrawArray vertices(m_vertices);
    const CDrawArray texCoords(m_texCoords);
    const CDrawArray normals(m_normals);
    if (m_texture && m_texCoords.size() > static_cast<size_t>(FIRST_INDEX))
        drawFaces<true>(m_faces, vertices, texCoords, normals);
    else
        drawFaces<false>(m_faces, vertices, texCoords, normals);

    if (depthTest)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

void CMesh::drawBox() const {
    // A corner by which bound each axis takes: 0 for m_min, 1 for m_max.
    auto corner = [this](int x, int y, int z) {
        glVertex3f(x ? m_max.x : m_min.x, y ? m_max.y : m_min.y, z ? m_max.z : m_min.z);
    };
    glColor3f(1.0f, 0.0f, 1.0f);
    glPointSize(3.0f);

    glBegin(GL_POINTS);
    corner(0, 0, 0);
    corner(0, 0, 1);
    corner(0, 1, 0);
    corner(1, 0, 0);
    corner(1, 1, 1);
    corner(1, 1, 0);
    corner(1, 0, 1);
    corner(0, 1, 1);
    glEnd();

    glBegin(GL_LINE_LOOP); // the face at the lower y
    corner(0, 0, 0);
    corner(0, 0, 1);
    corner(1, 0, 1);
    corner(1, 0, 0);
    glEnd();

    glBegin(GL_LINE_LOOP); // the face at the upper y
    corner(1, 1, 1);
    corner(1, 1, 0);
    corner(0, 1, 0);
    corner(0, 1, 1);
    glEnd();

    glBegin(GL_LINES); // the edges along y, each from its upper end down
    corner(1, 1, 1);
    corner(1, 0, 1);
    corner(0, 1, 0);
    corner(0, 0, 0);
    corner(0, 1, 1);
    corner(0, 0, 1);
    corner(1, 1, 0);
    corner(1, 0, 0);
    glEnd();
}
