#include "Mesh.h"

#include "Logger.h"
#include "Texture.h"

#include <cfloat>
#include <cmath>

namespace {

const SVertex kMinStart = {FLT_MAX, FLT_MAX, FLT_MAX};
const SVertex kMaxStart = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
const SVertex kPlaceholder = {0.0f, 0.0f, 0.0f};

template <typename T>
void shrinkExactly(std::vector<T>& items) {
    // Already exact: nothing to gain from a copy (a face list built with
    // exactly reserved lists is common for big meshes).
    if (items.capacity() != items.size()) std::vector<T>(items).swap(items);
}

} // namespace

const int CMesh::FIRST_INDEX;

CMesh::CMesh() : m_min(kMinStart), m_max(kMaxStart) { appendPlaceholders(); }

CMesh::~CMesh() = default;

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
    m_min = kMinStart;
    m_max = kMaxStart;
    m_vertices.clear();
    m_texCoords.clear();
    m_normals.clear();
    m_faces.clear();
    appendPlaceholders();
}

void CMesh::shrinkToFit() {
    shrinkExactly(m_vertices);
    shrinkExactly(m_texCoords);
    shrinkExactly(m_normals);
    shrinkExactly(m_faces);
    for (SPolygonFace& face : m_faces) {
        shrinkExactly(face.vertIndices);
        shrinkExactly(face.texIndices);
        shrinkExactly(face.normIndices);
    }
}

std::int64_t CMesh::getByteSize() const {
    std::int64_t size = static_cast<std::int64_t>(m_vertices.capacity() + m_texCoords.capacity() +
                                                  m_normals.capacity()) *
                        static_cast<std::int64_t>(sizeof(SVertex));
    size += static_cast<std::int64_t>(m_faces.capacity()) * static_cast<std::int64_t>(sizeof(SPolygonFace));
    for (const SPolygonFace& face : m_faces) {
        size += static_cast<std::int64_t>(face.vertIndices.capacity() + face.texIndices.capacity() +
                                          face.normIndices.capacity()) *
                static_cast<std::int64_t>(sizeof(int));
    }
    return size;
}

void CMesh::dumpBounds() const {
    CLogger::get() << "Mesh bounds: (" << static_cast<double>(m_min.x) << ", " << static_cast<double>(m_min.y)
                   << ", " << static_cast<double>(m_min.z) << ") , (" << static_cast<double>(m_max.x) << ", "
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

// --- Drawing (animate, draw, drawBox, setTexture) ---------------------------

void CMesh::setTexture(const boost::shared_ptr<CTexture>& texture) { m_texture = texture; }

void CMesh::setTexture(const std::string& path) { m_texture.reset(new CTexture(path)); }

void CMesh::animate(float) {}

void CMesh::draw() const {}

void CMesh::drawBox() const {}
