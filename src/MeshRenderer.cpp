// Buffer objects are GL 1.5; the prototypes are declared only on request.
#define GL_GLEXT_PROTOTYPES 1

#include "MeshRenderer.h"

#include "Exception.h"
#include "GlMaterial.h"
#include "Image.h"
#include "Logger.h"
#include "PolygonTriangulator.h"
#include "SmoothNormals.h"
#include "Texture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL/SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

namespace {

std::atomic<std::uint64_t> g_memoryLimit(0);

// A texture file by what it is, not by how it is spelt: "tex.png",
// "./tex.png" and a link to it are one file, decoded and uploaded once. A
// name that cannot be looked up keeps its spelling (it will not load, and is
// reported once).
class CTextureIdentities {
public:
    const std::string& of(const std::string& path) {
        const auto known = m_known.find(path);
        if (known != m_known.end()) return known->second;
        struct stat status;
        std::string identity;
        if (::stat(path.c_str(), &status) == 0)
            identity = "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
        else
            identity = "name " + path;
        return m_known.emplace(path, std::move(identity)).first->second;
    }

private:
    std::map<std::string, std::string> m_known;
};

// Everything draw hands GL for a material, bit for bit, with the identity of
// its texture file: materials of the same key are drawn as one group.
// Whatever draw comes to send for a material belongs in the key too.
std::string drawingStateKey(const SMaterial& material, CTextureIdentities& identities) {
    std::string key;
    auto add = [&key](const float* values, std::size_t count) {
        key.append(reinterpret_cast<const char*>(values), count * sizeof(float));
    };
    add(material.ambient, 4);
    add(material.diffuse, 4);
    add(material.specular, 4);
    const GLfloat shininess = glShininess(material.shininess);
    add(&shininess, 1);
    if (!material.textureFile.empty()) key += identities.of(material.textureFile);
    return key;
}

const std::uint32_t kNoVertex = 0xFFFFFFFFu;

// Finds the drawn vertex of a corner that the file gave a normal, by its
// (position, texture coordinate, normal) indices, so that corners shared by
// faces are one vertex, as in the file. Open addressing over a power-of-two
// table kept at most half full. Hashing, not a list per position, so that a
// file whose faces all share one position costs no more than any other.
class CCornerTable {
public:
    explicit CCornerTable(std::size_t expected) : m_size(0) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected) capacity *= 2;
        m_slots.assign(capacity, SSlot{0, 0, 0, kNoVertex});
        m_mask = capacity - 1;
    }

    // The vertex stored for the key; kNoVertex for a new key, whose slot
    // the caller then fills through the returned reference.
    std::uint32_t& find(std::int32_t vertex, std::int32_t texCoord, std::int32_t normal) {
        if (2 * (m_size + 1) > m_slots.size()) grow();
        SSlot* slot = probe(vertex, texCoord, normal);
        if (slot->vertex == kNoVertex) {
            slot->position = vertex;
            slot->texCoord = texCoord;
            slot->normal = normal;
            ++m_size;
        }
        return slot->vertex;
    }

private:
    struct SSlot {
        std::int32_t position;
        std::int32_t texCoord;
        std::int32_t normal;
        std::uint32_t vertex; // kNoVertex: empty
    };

    static std::size_t hash(std::int32_t a, std::int32_t b, std::int32_t c) {
        std::uint64_t h = static_cast<std::uint32_t>(a) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint32_t>(b) * 0xC2B2AE3D27D4EB4Full;
        h ^= static_cast<std::uint32_t>(c) * 0x165667B19E3779F9ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return static_cast<std::size_t>(h);
    }

    SSlot* probe(std::int32_t a, std::int32_t b, std::int32_t c) {
        std::size_t i = hash(a, b, c) & m_mask;
        for (;;) {
            SSlot& slot = m_slots[i];
            if (slot.vertex == kNoVertex || (slot.position == a && slot.texCoord == b && slot.normal == c))
                return &slot;
            i = (i + 1) & m_mask;
        }
    }

    void grow() {
        std::vector<SSlot> old(m_slots.size() * 2, SSlot{0, 0, 0, kNoVertex});
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        for (const SSlot& slot : old)
            if (slot.vertex != kNoVertex) *probe(slot.position, slot.texCoord, slot.normal) = slot;
    }

    std::vector<SSlot> m_slots;
    std::size_t m_mask;
    std::size_t m_size;
};

// An index from a file checked against its array: a negative index converts
// to a huge size_t, so one comparison rejects both ends.
bool inside(int index, const std::vector<SVertex>& entries) {
    return static_cast<std::size_t>(index) < entries.size();
}

// The context's version as major * 10 + minor, 0 when no context answers.
int glVersion() {
    const char* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long major = std::strtol(text, &end, 10);
    if (end == text || *end != '.') return 0;
    const long minor = std::strtol(end + 1, nullptr, 10);
    return static_cast<int>(std::min(major, 99L) * 10 + std::min(std::max(minor, 0L), 9L));
}

// Whether the buffer bound to target holds the bytes it was given. The size
// is asked in 64 bits where GL has that (3.2); before, a size past GLint's
// range cannot be asked and is taken as made.
bool bufferHolds(GLenum target, std::size_t bytes, int version) {
    if (version >= 32) {
        GLint64 size = 0;
        glGetBufferParameteri64v(target, GL_BUFFER_SIZE, &size);
        return size >= 0 && static_cast<std::uint64_t>(size) == bytes;
    }
    if (bytes > static_cast<std::size_t>(INT_MAX)) return true;
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    return size >= 0 && static_cast<std::size_t>(size) == bytes;
}

// A byte offset into the bound buffer object, as GL takes it for a pointer.
const void* bufferOffset(std::size_t offset) { return reinterpret_cast<const void*>(offset); }

} // namespace

CMeshRenderer::CMeshRenderer(const CMesh& mesh, EStorage storage, float creaseAngle)
    : m_vertexCount(0), m_indexCount(0), m_vertexBuffer(0), m_indexBuffer(0), m_glVersion(glVersion()),
      m_creaseAngle(std::isnan(creaseAngle) ? 0.0f : creaseAngle), m_forgotten(false) {
    build(mesh);
    try {
        loadTextures();
        upload(storage);
    } catch (...) {
        // No destructor runs for a renderer that was never made.
        if (!m_textures.empty()) glDeleteTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
        throw;
    }
}

CMeshRenderer::~CMeshRenderer() {
    if (m_forgotten) return;
    if (!m_textures.empty()) glDeleteTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
    if (m_vertexBuffer != 0) glDeleteBuffers(1, &m_vertexBuffer);
    if (m_indexBuffer != 0) glDeleteBuffers(1, &m_indexBuffer);
}

void CMeshRenderer::build(const CMesh& mesh) {
    const std::vector<SVertex>& positions = mesh.m_vertices;
    const std::vector<SVertex>& texCoords = mesh.m_texCoords;
    const std::vector<SVertex>& normals = mesh.m_normals;
    const std::vector<SMaterialRun>& runs = mesh.m_materialRuns;
    const std::size_t materials = mesh.m_usedMaterials.size();

    // Slot 0 is the default material, slot k + 1 the used material k: the
    // order the groups are drawn in. Each slot draws into the range of its
    // group: the first slot of the same drawing state.
    const std::size_t slots = materials + 1;
    std::vector<std::size_t> rangeOf(slots);
    {
        CTextureIdentities identities;
        std::map<std::string, std::size_t> firstSlotOf;
        for (std::size_t s = 0; s < slots; ++s) {
            const SMaterial& material = s == 0 ? SMaterial() : mesh.m_usedMaterials[s - 1];
            rangeOf[s] = firstSlotOf.emplace(drawingStateKey(material, identities), s).first->second;
        }
    }
    auto forEachFace = [&](auto body) {
        std::size_t run = 0;
        std::size_t slot = 0;
        for (std::size_t f = 0; f < mesh.m_faces.size(); ++f) {
            while (run < runs.size() && runs[run].firstFace <= f) {
                // A host may have written a run by hand; one naming no
                // used material means the default.
                slot = runs[run].material < materials ? runs[run].material + 1 : 0;
                ++run;
            }
            body(mesh.m_faces[f], rangeOf[slot]);
        }
    };
    auto cornersOf = [](const SPolygonFace& face) {
        return std::min(face.vertIndices.size(), std::min(face.texIndices.size(), face.normIndices.size()));
    };

    // The index array holds each slot's triangles in one range, sized first
    // for at most n - 2 triangles a face of n corners, then closed up.
    std::vector<std::size_t> start(slots + 1, 0);
    forEachFace([&](const SPolygonFace& face, std::size_t slot) {
        const std::size_t corners = cornersOf(face);
        if (corners >= 3) start[slot + 1] += 3 * (corners - 2);
    });
    for (std::size_t s = 0; s < slots; ++s) start[s + 1] += start[s];
    // The memory limit holds before the arrays are made: the indices are
    // known from the corners, the vertices are counted as they come.
    const std::uint64_t limit = getMemoryLimit();
    const std::uint64_t indexBytes = static_cast<std::uint64_t>(start[slots]) * sizeof(std::uint32_t);
    if (limit != 0 && indexBytes > limit) refuseDrawingData(limit);
    const std::size_t vertexRoom = limit == 0 ? SIZE_MAX : static_cast<std::size_t>((limit - indexBytes) / sizeof(SVertexData));
    m_indices.resize(start[slots]);
    std::vector<std::size_t> cursor(start.begin(), start.end() - 1);
    std::vector<std::uint32_t> minVertex(slots, kNoVertex);
    std::vector<std::uint32_t> maxVertex(slots, 0);

    m_vertices.reserve(std::min(positions.size(), vertexRoom));
    CCornerTable table(positions.size());
    CPolygonTriangulator triangulator;
    std::vector<SVertex> points;
    std::vector<std::size_t> cornerOf;  // the face's corner of each point
    std::vector<std::uint32_t> local;   // triangles, as places in points
    std::vector<std::uint32_t> vertexOf; // the drawn vertex of each point
    bool full = false;

    auto appendVertex = [&](const SVertex& position, const SVertex& normal, int texIndex) {
        SVertexData vertex;
        vertex.position[0] = position.x;
        vertex.position[1] = position.y;
        vertex.position[2] = position.z;
        vertex.normal[0] = normal.x;
        vertex.normal[1] = normal.y;
        vertex.normal[2] = normal.z;
        const bool hasTexCoord = inside(texIndex, texCoords);
        vertex.texCoord[0] = hasTexCoord ? texCoords[static_cast<std::size_t>(texIndex)].x : 0.0f;
        vertex.texCoord[1] = hasTexCoord ? texCoords[static_cast<std::size_t>(texIndex)].y : 0.0f;
        if (m_vertices.size() == vertexRoom) refuseDrawingData(limit);
        m_vertices.push_back(vertex);
        return static_cast<std::uint32_t>(m_vertices.size() - 1);
    };

    // The file's normal of a corner made unit length; false for none, a
    // zero normal or one from unreadable text, which light nothing: such a
    // corner takes the face's normal (or a smooth one), like one without.
    auto givenNormal = [&](int normIndex, SVertex& unit) {
        if (!inside(normIndex, normals)) return false;
        const SVertex& n = normals[static_cast<std::size_t>(normIndex)];
        const float squared = n.x * n.x + n.y * n.y + n.z * n.z;
        if (!(squared > 0.0f) || !std::isfinite(squared)) return false;
        const float scale = 1.0f / std::sqrt(squared);
        unit.set(n.x * scale, n.y * scale, n.z * scale);
        return true;
    };
    auto vertexOfGivenNormal = [&](int vertIndex, int texIndex, int normIndex, const SVertex& unit) {
        std::uint32_t& found = table.find(vertIndex, inside(texIndex, texCoords) ? texIndex : -1, normIndex);
        if (found == kNoVertex) found = appendVertex(positions[static_cast<std::size_t>(vertIndex)], unit, texIndex);
        return found;
    };

    auto vertexOfCorner = [&](const SPolygonFace& face, std::size_t corner, const SVertex& flatNormal) {
        const int vertIndex = face.vertIndices[corner];
        const int texIndex = face.texIndices[corner];
        const int normIndex = face.normIndices[corner];
        SVertex unit;
        if (givenNormal(normIndex, unit)) return vertexOfGivenNormal(vertIndex, texIndex, normIndex, unit);
        return appendVertex(positions[static_cast<std::size_t>(vertIndex)], flatNormal, texIndex);
    };

    // Smooth normals need every triangle before the first vertex: the
    // corners are kept as written (one a polygon corner, with its polygon's
    // normal) and the index array holds them until the vertices are made.
    // Only a mesh with a corner that needs a normal is built so; the others
    // are built as before.
    const bool smooth = m_creaseAngle > 0.0f && start[slots] < 0x7FFFFFFFu && [&] {
        bool lacking = false;
        SVertex unit;
        forEachFace([&](const SPolygonFace& face, std::size_t) {
            if (lacking) return;
            const std::size_t corners = cornersOf(face);
            for (std::size_t c = 0; c < corners && !lacking; ++c) lacking = !givenNormal(face.normIndices[c], unit);
        });
        return lacking;
    }();
    struct SPendingCorner {
        std::int32_t vertIndex;
        std::int32_t texIndex;
        std::int32_t normIndex; // -1: the corner needs a normal made
        std::uint32_t polygon;  // into polygonNormals
    };
    std::vector<SPendingCorner> pending;
    std::vector<SVertex> polygonNormals;
    auto pendingCorner = [&](const SPolygonFace& face, std::size_t corner) {
        SVertex unit;
        const int normIndex = face.normIndices[corner];
        pending.push_back(SPendingCorner{face.vertIndices[corner], face.texIndices[corner],
                                         givenNormal(normIndex, unit) ? normIndex : -1,
                                         static_cast<std::uint32_t>(polygonNormals.size() - 1)});
        return static_cast<std::uint32_t>(pending.size() - 1);
    };

    forEachFace([&](const SPolygonFace& face, std::size_t slot) {
        const std::size_t corners = cornersOf(face);
        if (corners < 3 || full) return;
        points.clear();
        cornerOf.clear();
        for (std::size_t c = 0; c < corners; ++c) {
            const int vertIndex = face.vertIndices[c];
            if (!inside(vertIndex, positions)) continue;
            points.push_back(positions[static_cast<std::size_t>(vertIndex)]);
            cornerOf.push_back(c);
        }
        if (points.size() < 3) return;
        // Every point may become a vertex of its own.
        if ((smooth ? pending.size() : m_vertices.size()) + points.size() >= kNoVertex) {
            full = true;
            return;
        }
        local.clear();
        SVertex flatNormal;
        if (!triangulator.triangulate(points.data(), points.size(), local, flatNormal)) return;
        vertexOf.assign(points.size(), kNoVertex);
        if (smooth) polygonNormals.push_back(flatNormal);
        std::uint32_t* out = &m_indices[cursor[slot]];
        for (std::uint32_t place : local) {
            std::uint32_t& vertex = vertexOf[place];
            if (vertex == kNoVertex)
                vertex = smooth ? pendingCorner(face, cornerOf[place]) : vertexOfCorner(face, cornerOf[place], flatNormal);
            *out++ = vertex;
            minVertex[slot] = std::min(minVertex[slot], vertex);
            maxVertex[slot] = std::max(maxVertex[slot], vertex);
        }
        cursor[slot] += local.size();
    });
    if (full) {
        // One statement: the log keeps it whole, whatever other threads write.
        CLogger::get() << "  * Mesh too large to draw whole: faces after the first "
                       << (smooth ? pending.size() : m_vertices.size())
                       << " vertices left out.\n";
    }

    // Close up the ranges and name the groups.
    std::size_t written = 0;
    for (std::size_t s = 0; s < slots; ++s) {
        const std::size_t count = cursor[s] - start[s];
        if (count == 0) continue;
        if (written != start[s])
            std::memmove(&m_indices[written], &m_indices[start[s]], count * sizeof(std::uint32_t));
        SGroup group;
        group.material = s == 0 ? SMaterial() : mesh.m_usedMaterials[s - 1];
        group.textureID = 0;
        group.firstIndex = written;
        group.indexCount = count;
        group.minVertex = minVertex[s];
        group.maxVertex = maxVertex[s];
        m_groups.push_back(group);
        written += count;
    }
    m_indices.resize(written);
    if (smooth && written != 0) {
        const std::size_t triangles = written / 3;
        CSmoothNormals smoothNormals;
        {
            std::vector<std::uint32_t> cornerPositions(written);
            std::vector<SVertex> triangleNormals(triangles);
            for (std::size_t k = 0; k < written; ++k)
                cornerPositions[k] = static_cast<std::uint32_t>(pending[m_indices[k]].vertIndex);
            for (std::size_t t = 0; t < triangles; ++t)
                triangleNormals[t] = polygonNormals[pending[m_indices[3 * t]].polygon];
            smoothNormals.compute(positions.data(), positions.size(), cornerPositions.data(), triangleNormals.data(),
                                  triangles, m_creaseAngle);
        }
        // One vertex for each position, texture coordinate and group: the
        // group's first vertex serves the corners that agree with it on the
        // other two, the table the rest (seams).
        const std::size_t groupCount = smoothNormals.getGroupCount();
        std::vector<std::uint32_t> vertexOfGroup(groupCount, kNoVertex);
        std::vector<std::int32_t> groupVertIndex(groupCount);
        std::vector<std::int32_t> groupTexIndex(groupCount);
        for (std::size_t k = 0; k < written; ++k) {
            const SPendingCorner& corner = pending[m_indices[k]];
            SVertex unit;
            if (corner.normIndex >= 0 && givenNormal(corner.normIndex, unit)) {
                m_indices[k] = vertexOfGivenNormal(corner.vertIndex, corner.texIndex, corner.normIndex, unit);
                continue;
            }
            const std::uint32_t group = smoothNormals.groupOf(k);
            const std::int32_t texKey = inside(corner.texIndex, texCoords) ? corner.texIndex : -1;
            const SVertex& position = positions[static_cast<std::size_t>(corner.vertIndex)];
            std::uint32_t& first = vertexOfGroup[group];
            if (first == kNoVertex) {
                first = appendVertex(position, smoothNormals.normalOf(k), corner.texIndex);
                groupVertIndex[group] = corner.vertIndex;
                groupTexIndex[group] = texKey;
                m_indices[k] = first;
            } else if (groupVertIndex[group] == corner.vertIndex && groupTexIndex[group] == texKey) {
                m_indices[k] = first;
            } else {
                // Normal keys of the file's are never negative.
                std::uint32_t& found = table.find(corner.vertIndex, texKey, -2 - static_cast<std::int32_t>(group));
                if (found == kNoVertex) found = appendVertex(position, smoothNormals.normalOf(k), corner.texIndex);
                m_indices[k] = found;
            }
        }
        for (SGroup& group : m_groups) {
            const std::uint32_t* first = m_indices.data() + group.firstIndex;
            const auto range = std::minmax_element(first, first + group.indexCount);
            group.minVertex = *range.first;
            group.maxVertex = *range.second;
        }
    }
    m_vertexCount = m_vertices.size();
    m_indexCount = written;

    if (m_groups.size() > MAX_GROUPS) {
        std::ostringstream message;
        message << "the model has " << m_groups.size() << " materials that draw differently, more than the "
                << MAX_GROUPS << " a renderer draws";
        throw CException(message.str());
    }
}

void CMeshRenderer::refuseDrawingData(std::uint64_t limit) {
    std::ostringstream message;
    message << "the model's vertex and index data would take more than the renderer's memory limit of " << limit
            << " bytes";
    throw CException(message.str());
}

void CMeshRenderer::loadTextures() {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    CTextureIdentities identities;
    std::map<std::string, unsigned int> byFile; // by the file's identity
    const std::uint64_t limit = CImage::getMemoryLimit();
    std::uint64_t used = 0; // RGBA bytes of the textures uploaded so far
    auto fail = [this](const std::string& path, const std::string& message) {
        m_textureFailures.push_back(STextureFailure{path, message});
        // One statement: the log keeps it whole, and the log's own lock is
        // all it waits for, never a load on another thread.
        CLogger::get() << "  * Texture \"" << CLogger::escape(path) << "\" not loaded: " << CLogger::escape(message)
                       << ". Drawing its faces untextured.\n";
    };
    for (SGroup& group : m_groups) {
        const std::string& path = group.material.textureFile;
        if (path.empty()) continue;
        const std::string& identity = identities.of(path);
        const auto known = byFile.find(identity);
        if (known != byFile.end()) {
            group.textureID = known->second;
            continue;
        }
        unsigned int name = 0;
        std::unique_ptr<CTexture> texture;
        try {
            texture.reset(new CTexture(path));
            const SDL_Surface* surface = texture->m_pImage->getSurface();
            const std::uint64_t bytes =
                static_cast<std::uint64_t>(surface->w) * static_cast<std::uint64_t>(surface->h) * 4u;
            if (limit != 0 && bytes > limit - std::min(used, limit)) {
                std::ostringstream message;
                message << "its " << surface->w << " x " << surface->h << " pixels would take the model's textures past "
                        << "the texture memory limit of " << limit << " bytes (" << used << " bytes in use)";
                fail(path, message.str());
            } else {
                texture->registerGL();
                name = texture->m_textureID;
                m_textures.push_back(name);
                used += bytes;
            }
        } catch (const CImageLoadException& error) {
            // The upload may have made a name before the conversion failed.
            if (texture && texture->m_textureID != CTexture::INVALID_ID) glDeleteTextures(1, &texture->m_textureID);
            fail(path, error.getMessage());
        }
        byFile[identity] = name;
        group.textureID = name;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void CMeshRenderer::upload(EStorage storage) {
    if (storage != BUFFER_OBJECTS || m_glVersion < 15 || m_indexCount == 0) {
        m_indices.shrink_to_fit();
        return;
    }
    GLint previousArray = 0;
    GLint previousElements = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousArray);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previousElements);
    glGenBuffers(1, &m_vertexBuffer);
    glGenBuffers(1, &m_indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vertices.size() * sizeof(SVertexData)),
                 m_vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_indices.size() * sizeof(std::uint32_t)),
                 m_indices.data(), GL_STATIC_DRAW);
    // A driver out of memory makes a buffer of no size (GL_OUT_OF_MEMORY);
    // drawing from it would read nothing or worse. Asked of the buffers, so
    // the host's own GL error stays for it to read.
    const bool vertexBufferMade = bufferHolds(GL_ARRAY_BUFFER, m_vertices.size() * sizeof(SVertexData), m_glVersion);
    const bool indexBufferMade = bufferHolds(GL_ELEMENT_ARRAY_BUFFER, m_indices.size() * sizeof(std::uint32_t), m_glVersion);
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousArray));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(previousElements));
    if (!vertexBufferMade || !indexBufferMade) {
        glDeleteBuffers(1, &m_vertexBuffer);
        glDeleteBuffers(1, &m_indexBuffer);
        m_vertexBuffer = 0;
        m_indexBuffer = 0;
        std::ostringstream message;
        message << "GL could not make buffers for the model's " << getByteSize() << " bytes of vertex and index data";
        throw CException(message.str());
    }
    // GL holds the data now.
    std::vector<SVertexData>().swap(m_vertices);
    std::vector<std::uint32_t>().swap(m_indices);
}

void CMeshRenderer::setMemoryLimit(std::uint64_t bytes) { g_memoryLimit.store(bytes); }

std::uint64_t CMeshRenderer::getMemoryLimit() { return g_memoryLimit.load(); }

std::int64_t CMeshRenderer::getByteSize() const {
    return static_cast<std::int64_t>(m_vertexCount * sizeof(SVertexData) + m_indexCount * sizeof(std::uint32_t));
}

void CMeshRenderer::forgetGL() {
    m_forgotten = true;
    m_textures.clear();
    m_vertexBuffer = 0;
    m_indexBuffer = 0;
}

void CMeshRenderer::draw() const {
    if (m_forgotten || m_groups.empty()) return;
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);

    const bool buffers = m_vertexBuffer != 0;
    if (m_glVersion >= 15) {
        // Client arrays are read as offsets while a buffer is bound.
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    }
    const std::size_t vertexBase = buffers ? 0 : reinterpret_cast<std::size_t>(m_vertices.data());
    const std::size_t indexBase = buffers ? 0 : reinterpret_cast<std::size_t>(m_indices.data());
    const GLsizei stride = static_cast<GLsizei>(sizeof(SVertexData));
    glVertexPointer(3, GL_FLOAT, stride, bufferOffset(vertexBase + offsetof(SVertexData, position)));
    glNormalPointer(GL_FLOAT, stride, bufferOffset(vertexBase + offsetof(SVertexData, normal)));
    glTexCoordPointer(2, GL_FLOAT, stride, bufferOffset(vertexBase + offsetof(SVertexData, texCoord)));
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Arrays the host left enabled would be read for our vertices.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_INDEX_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    if (m_glVersion >= 14) {
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
        glDisableClientState(GL_FOG_COORD_ARRAY);
    }

    // GLsizei is an int: a larger group goes in whole triangles at a time.
    const std::size_t maxCount = static_cast<std::size_t>(INT_MAX / 3 * 3);
    std::size_t drawn = 0;
    for (const SGroup& group : m_groups) {
        // Renders what the driver holds for the groups so far, so that its
        // memory does not grow with the number of groups (see the header).
        if (++drawn % GROUPS_PER_FLUSH == 0) glFlush();
        sendMaterial(group.material);
        glColor4fv(group.material.diffuse);
        glBindTexture(GL_TEXTURE_2D, group.textureID);
        for (std::size_t done = 0; done < group.indexCount; done += maxCount) {
            const GLsizei count = static_cast<GLsizei>(std::min(maxCount, group.indexCount - done));
            const void* indices = bufferOffset(indexBase + (group.firstIndex + done) * sizeof(std::uint32_t));
            if (m_glVersion >= 12)
                glDrawRangeElements(GL_TRIANGLES, group.minVertex, group.maxVertex, count, GL_UNSIGNED_INT, indices);
            else
                glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
        }
    }

    glPopClientAttrib();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
}
