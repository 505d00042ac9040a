// SPDX-License-Identifier: MIT
// Buffer objects are GL 1.5; the prototypes are declared only on request.
#define GL_GLEXT_PROTOTYPES 1

#include "MeshRenderer.h"

#include "Exception.h"
#include "GlMaterial.h"
#include "Image.h"
#include "Logger.h"
#include "MaterialMaps.h"
#include "MeshRendererCorners.h"
#include "MeshRendererPieces.h"
#include "MeshShader.h"
#include "ObjPieceThreadPool.h"
#include "ObjMeshParser.h"
#include "PolygonTriangulator.h"
#include "SmoothNormals.h"
#include "Texture.h"
#include "TextureSearch.h"

#include "GlFunctions.h"
#include "SdlFunctions.h"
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
std::string drawingStateKey(const CMeshRenderer::SGroup& group, CTextureIdentities& identities) {
    const SMaterial& material = group.material;
    std::string key;
    auto add = [&key](const float* values, std::size_t count) {
        key.append(reinterpret_cast<const char*>(values), count * sizeof(float));
    };
    add(material.ambient, 4);
    add(material.diffuse, 4);
    add(material.specular, 4);
    const GLfloat shininess = glShininess(material.shininess);
    add(&shininess, 1);
    // Each file after a separator of its own, so that no two lists of
    // files give one key.
    auto file = [&](const std::string& path) {
        key += '\n';
        if (!path.empty()) key += identities.of(path);
    };
    file(material.textureFile);
    add(&group.opacity, 1);
    key += group.emits ? 'e' : '-';
    add(group.emission, 4);
    file(group.alphaMapFile);
    file(group.normalMapFile);
    file(group.specularMapFile);
    file(group.emissionMapFile);
    add(&group.bumpStrength, 1);
    for (const CMeshRenderer::SMapTransform* transform :
         {&group.diffuseTransform, &group.normalTransform, &group.specularTransform, &group.emissionTransform}) {
        add(transform->scale, 2);
        add(transform->offset, 2);
    }
    return key;
}

// A map's scale and offset as drawing takes them: a value that is not a
// finite number keeps its default.
CMeshRenderer::SMapTransform transformOf(const STextureMap& map) {
    CMeshRenderer::SMapTransform transform{{1.0f, 1.0f}, {0.0f, 0.0f}};
    for (int k = 0; k < 2; ++k) {
        if (std::isfinite(map.options.scale[k])) transform.scale[k] = map.options.scale[k];
        if (std::isfinite(map.options.offset[k])) transform.offset[k] = map.options.offset[k];
    }
    return transform;
}

// A group of the material, its fields beyond the material record as the
// material's other statements ask; no faces yet.
CMeshRenderer::SGroup groupFor(const SMaterial& material, const SMaterialExtras& extras) {
    CMeshRenderer::SGroup group;
    group.material = material;
    group.textureID = 0;
    group.firstIndex = 0;
    group.indexCount = 0;
    group.minVertex = 0;
    group.maxVertex = 0;
    group.textureAlpha = CMeshRenderer::ALPHA_OPAQUE;
    group.opacity = 1.0f;
    group.emits = false;
    std::fill(group.emission, group.emission + 3, 0.0f);
    group.emission[3] = 1.0f;
    group.normalMapID = group.specularMapID = group.emissionMapID = 0;
    group.bumpStrength = 1.0f;
    for (CMeshRenderer::SMapTransform* transform :
         {&group.diffuseTransform, &group.normalTransform, &group.specularTransform, &group.emissionTransform})
        *transform = CMeshRenderer::SMapTransform{{1.0f, 1.0f}, {0.0f, 0.0f}};
    std::fill(group.center, group.center + 3, 0.0f);

    group.opacity = extras.opacityForDrawing();
    // A material wholly transparent hides its faces for nothing: what
    // writes it is nearly always an exporter that means "Tr 1" as opaque.
    if (group.opacity <= 0.0f) group.opacity = 1.0f;
    extras.emissionForDrawing(group.emission);
    group.emits = group.emission[0] > 0.0f || group.emission[1] > 0.0f || group.emission[2] > 0.0f;
    group.alphaMapFile = extras.alphaMap.file;
    group.normalMapFile = extras.bumpMap.file;
    group.specularMapFile = extras.specularMap.file;
    group.emissionMapFile = extras.emissionMap.file;
    // "-bm" beyond any sensible strength bends every normal flat into the
    // surface; a value that is not a number is none.
    const float strength = extras.bumpMap.options.bumpMultiplier;
    group.bumpStrength = std::isfinite(strength) ? std::max(-16.0f, std::min(16.0f, strength)) : 1.0f;
    // The diffuse texture's options are those its map_Kd statement wrote.
    if (!material.textureFile.empty()) group.diffuseTransform = transformOf(extras.diffuseMap);
    if (!group.alphaMapFile.empty() && material.textureFile.empty())
        group.diffuseTransform = transformOf(extras.alphaMap);
    group.normalTransform = transformOf(extras.bumpMap);
    group.specularTransform = transformOf(extras.specularMap);
    group.emissionTransform = transformOf(extras.emissionMap);
    return group;
}

using renderer_corners::CCornerTable;
using renderer_corners::inside;
using renderer_corners::kNoVertex;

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

// Whether the context's renderer draws on the CPU, by the names Mesa's
// software drivers give it.
bool softwareDriver() {
    const char* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (text == nullptr) return false;
    const std::string renderer(text);
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (renderer.find(name) != std::string::npos) return true;
    return false;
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

CMeshRenderer::CMeshRenderer(const CMesh& mesh, EStorage storage, float creaseAngle, EShading shading,
                             CTextureSearch* textureSearch)
    : CMeshRenderer(mesh, creaseAngle, textureSearch) {
    finishInContext(storage, shading);
}

CMeshRenderer::CMeshRenderer(const CMesh& mesh, float creaseAngle, CTextureSearch* textureSearch)
    : m_vertexCount(0), m_indexCount(0), m_textureBytes(0), m_vertexBuffer(0), m_indexBuffer(0), m_tangentBuffer(0),
      m_glVersion(0), m_softwareDriver(false), m_creaseAngle(std::isnan(creaseAngle) ? 0.0f : creaseAngle),
      m_forgotten(true), m_unfinished(true) {
    build(mesh);
    buildLines(mesh);
    if (textureSearch) resolveFiles(*textureSearch);
    measureGroups();
}

std::unique_ptr<CMeshRenderer> CMeshRenderer::prepare(const CMesh& mesh, float creaseAngle,
                                                      CTextureSearch* textureSearch) {
    return std::unique_ptr<CMeshRenderer>(new CMeshRenderer(mesh, creaseAngle, textureSearch));
}

void CMeshRenderer::finishInContext(EStorage storage, EShading shading) {
    if (!m_unfinished) return;
    m_glVersion = glVersion();
    m_softwareDriver = softwareDriver();
    try {
        loadTextures();
        loadMaps();
        buildTangents();
        upload(storage);
        makeShader(shading);
    } catch (...) {
        // Nothing of this context is kept: the renderer draws nothing, and
        // its destructor calls no GL.
        deleteGLObjects();
        m_textures.clear();
        m_vertexBuffer = m_indexBuffer = m_tangentBuffer = 0;
        m_shader.reset();
        m_unfinished = false;
        throw;
    }
    m_forgotten = false;
    m_unfinished = false;
}

void CMeshRenderer::resolveFiles(CTextureSearch& search) {
    for (SGroup& group : m_groups)
        for (std::string* file : {&group.material.textureFile, &group.alphaMapFile, &group.normalMapFile,
                                  &group.specularMapFile, &group.emissionMapFile})
            *file = search.resolve(*file);
}

CMeshRenderer::~CMeshRenderer() {
    if (!m_forgotten) deleteGLObjects();
}

void CMeshRenderer::deleteGLObjects() {
    if (!m_textures.empty()) glDeleteTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
    if (m_vertexBuffer != 0) glDeleteBuffers(1, &m_vertexBuffer);
    if (m_indexBuffer != 0) glDeleteBuffers(1, &m_indexBuffer);
    if (m_tangentBuffer != 0) glDeleteBuffers(1, &m_tangentBuffer);
    if (m_shader) m_shader->destroy();
}

CMeshRenderer::EShadingPath CMeshRenderer::getShadingPath() const {
    return m_shader && m_shader->valid() ? PATH_GLSL : PATH_FIXED_FUNCTION;
}

void CMeshRenderer::makeShader(EShading shading) {
    if (shading == SHADING_FIXED_FUNCTION) {
        m_shadingNote = "fixed function as asked";
        return;
    }
    if (!CMeshShader::offered()) {
        m_shadingNote = "the context offers no GLSL 1.20";
        return;
    }
    std::unique_ptr<CMeshShader> shader(new CMeshShader);
    std::string error;
    if (shader->create(error)) {
        m_shader = std::move(shader);
        return;
    }
    m_shadingNote = error;
    // A driver that refuses the program refuses it for every model: said once.
    static std::atomic<bool> told(false);
    if (told.exchange(true)) return;
    CLogger::get() << "  * No GLSL program: " << CLogger::escape(error) << ". Drawing through fixed function.\n";
}

void CMeshRenderer::reportFailure(const std::string& path, const std::string& message, const char* what) {
    m_textureFailures.push_back(STextureFailure{path, message});
    // One statement: the log keeps it whole, and the log's own lock is all
    // it waits for, never a load on another thread.
    CLogger::get() << "  * " << what << " \"" << CLogger::escape(path) << "\" not loaded: " << CLogger::escape(message)
                   << ". Drawing its faces " << (std::strcmp(what, "Texture") == 0 ? "untextured" : "without it")
                   << ".\n";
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
    std::vector<SGroup> groupOf;
    groupOf.reserve(slots);
    {
        CTextureIdentities identities;
        std::map<std::string, std::size_t> firstSlotOf;
        for (std::size_t s = 0; s < slots; ++s) {
            groupOf.push_back(s == 0 ? groupFor(SMaterial(), SMaterialExtras())
                                     : groupFor(mesh.m_usedMaterials[s - 1], mesh.getUsedMaterialExtras(s - 1)));
            rangeOf[s] = firstSlotOf.emplace(drawingStateKey(groupOf.back(), identities), s).first->second;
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

    // The index array holds each slot's triangles in one range, sized first
    // for at most n - 2 triangles a face of n corners, then closed up.
    // Counted in pieces at once where the build has threads.
    const unsigned threads = threadsForSetting(getBuildThreads());
    const std::vector<renderer_pieces::SFacePiece> pieces =
        renderer_pieces::splitFaces(mesh, renderer_pieces::pieceCountFor(mesh.m_faces.size(), slots, threads));
    const renderer_pieces::STally tally =
        renderer_pieces::tallyFaces(mesh, pieces, rangeOf, m_creaseAngle > 0.0f, threads);
    std::vector<std::size_t> start(slots + 1, 0);
    for (std::size_t p = 0; p < pieces.size(); ++p)
        for (std::size_t s = 0; s < slots; ++s) start[s + 1] += tally.room[p * slots + s];
    for (std::size_t s = 0; s < slots; ++s) start[s + 1] += start[s];
    // The memory limit holds before the arrays are made: the indices are
    // known from the corners, the vertices are counted as they come.
    const std::uint64_t limit = getMemoryLimit();
    const std::uint64_t indexBytes = static_cast<std::uint64_t>(start[slots]) * sizeof(std::uint32_t);
    if (limit != 0 && indexBytes > limit) refuseDrawingData(limit);
    const std::size_t vertexRoom =
        limit == 0 ? SIZE_MAX : static_cast<std::size_t>((limit - indexBytes) / sizeof(SVertexData));
    // Smooth normals need every triangle before the first vertex: the
    // corners are kept as written (one a polygon corner, with its polygon's
    // normal) and the index array holds them until the vertices are made.
    // Only a mesh with a corner that needs a normal is built so; the others
    // are built as before, in pieces where there are several (a mesh of
    // more corners than vertices can be numbered never comes near one).
    const bool smooth = m_creaseAngle > 0.0f && start[slots] < 0x7FFFFFFFu && tally.lacksNormal;
    if (!smooth && pieces.size() > 1 && start[slots] < kNoVertex) {
        buildInPieces(mesh, SPieceBuild{pieces, tally.room, start, rangeOf, groupOf, vertexRoom, limit, threads});
        finishBuild();
        return;
    }
    m_indices.resize(start[slots]);
    std::vector<std::size_t> cursor(start.begin(), start.end() - 1);
    std::vector<std::uint32_t> minVertex(slots, kNoVertex);
    std::vector<std::uint32_t> maxVertex(slots, 0);

    m_vertices.reserve(std::min(positions.size(), vertexRoom));
    std::vector<renderer_corners::SFirstAtPosition> firstAt; // made on the first corner with the file's normal
    CCornerTable table(0);
    CPolygonTriangulator triangulator;
    std::vector<SVertex> points;
    std::vector<std::size_t> cornerOf;   // the face's corner of each point
    std::vector<std::uint32_t> local;    // triangles, as places in points
    std::vector<std::uint32_t> vertexOf; // the drawn vertex of each point
    bool full = false;

    auto appendVertex = [&](const SVertex& position, const SVertex& normal, int texIndex) {
        SVertexData vertex;
        renderer_corners::setVertexData(vertex, position, normal, texIndex, texCoords);
        if (m_vertices.size() == vertexRoom) refuseDrawingData(limit);
        m_vertices.push_back(vertex);
        return static_cast<std::uint32_t>(m_vertices.size() - 1);
    };

    // The file's normal of a corner made unit length; false for none, a
    // zero normal or one from unreadable text, which light nothing: such a
    // corner takes the face's normal (or a smooth one), like one without.
    auto givenNormal = [&](int normIndex, SVertex& unit) {
        return renderer_corners::givenNormal(normIndex, normals, unit);
    };
    auto vertexOfGivenNormal = [&](int vertIndex, int texIndex, int normIndex, const SVertex& unit) {
        const std::int32_t texKey = inside(texIndex, texCoords) ? texIndex : -1;
        const SVertex& position = positions[static_cast<std::size_t>(vertIndex)];
        if (firstAt.empty()) firstAt.assign(positions.size(), renderer_corners::SFirstAtPosition{kNoVertex, 0, 0});
        return renderer_corners::vertexOfCorner(firstAt, table, vertIndex, texKey, normIndex,
                                                [&] { return appendVertex(position, unit, texIndex); });
    };

    auto vertexOfCorner = [&](const SPolygonFace& face, std::size_t corner, const SVertex& flatNormal) {
        const int vertIndex = face.vertIndices[corner];
        const int texIndex = face.texIndices[corner];
        const int normIndex = face.normIndices[corner];
        SVertex unit;
        if (givenNormal(normIndex, unit)) return vertexOfGivenNormal(vertIndex, texIndex, normIndex, unit);
        return appendVertex(positions[static_cast<std::size_t>(vertIndex)], flatNormal, texIndex);
    };

    using renderer_pieces::SPendingCorner;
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

    std::size_t written = 0;
    if (smooth && pieces.size() > 1) {
        // The triangles in pieces at once; the normals and vertices after.
        const std::vector<std::size_t> counts = renderer_pieces::triangulateForSmoothing(
            mesh, pieces, tally.room, start, rangeOf, threads, m_indices, pending, polygonNormals);
        for (std::size_t s = 0; s < slots; ++s) {
            if (counts[s] == 0) continue;
            SGroup group = groupOf[s];
            group.firstIndex = written;
            group.indexCount = counts[s];
            m_groups.push_back(group);
            written += counts[s];
        }
    } else {
        forEachFace([&](const SPolygonFace& face, std::size_t slot) {
            const std::size_t corners = renderer_pieces::cornersOfFace(face);
            if (corners < 3 || full) return;
            if (!renderer_corners::polygonPoints(face, corners, positions, points, cornerOf)) return;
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
                    vertex = smooth ? pendingCorner(face, cornerOf[place])
                                    : vertexOfCorner(face, cornerOf[place], flatNormal);
                *out++ = vertex;
                minVertex[slot] = std::min(minVertex[slot], vertex);
                maxVertex[slot] = std::max(maxVertex[slot], vertex);
            }
            cursor[slot] += local.size();
        });
        if (full) {
            // One statement: the log keeps it whole, whatever other threads write.
            CLogger::get() << "  * Mesh too large to draw whole: faces after the first "
                           << (smooth ? pending.size() : m_vertices.size()) << " vertices left out.\n";
        }

        // Close up the ranges and name the groups.
        for (std::size_t s = 0; s < slots; ++s) {
            const std::size_t count = cursor[s] - start[s];
            if (count == 0) continue;
            if (written != start[s])
                std::memmove(&m_indices[written], &m_indices[start[s]], count * sizeof(std::uint32_t));
            SGroup group = groupOf[s];
            group.firstIndex = written;
            group.indexCount = count;
            group.minVertex = minVertex[s];
            group.maxVertex = maxVertex[s];
            m_groups.push_back(group);
            written += count;
        }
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
    finishBuild();
}

void CMeshRenderer::finishBuild() {
    m_vertexCount = m_vertices.size();
    m_indexCount = m_indices.size();

    if (m_groups.size() > MAX_GROUPS) {
        std::ostringstream message;
        message << "the model has " << m_groups.size() << " materials that draw differently, more than the "
                << MAX_GROUPS << " a renderer draws";
        throw CException(message.str());
    }
}

void CMeshRenderer::buildLines(const CMesh& mesh) {
    const std::vector<SVertex>& positions = mesh.m_vertices;
    const std::size_t materials = mesh.m_usedMaterials.size();
    // Slot 0 the default material, slot k + 1 the used material k, as the
    // faces' groups; a material index from a host's own records that names
    // no used material means the default.
    auto slotOf = [materials](const SLineElement& line) { return line.material < materials ? line.material + 1 : 0; };
    auto usable = [&positions](int index) {
        if (static_cast<std::size_t>(index) >= positions.size()) return false;
        const SVertex& p = positions[static_cast<std::size_t>(index)];
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    };
    // Each slot's segments in one range: counted, then filled.
    std::vector<std::size_t> start(materials + 2, 0);
    for (const SLineElement& line : mesh.m_lines) {
        std::size_t points = 0;
        for (int index : line.vertIndices) points += usable(index) ? 1 : 0;
        if (points >= 2) start[slotOf(line) + 1] += 2 * (points - 1);
    }
    for (std::size_t s = 0; s + 1 < start.size(); ++s) start[s + 1] += start[s];
    const std::size_t pointCount = start.back();
    if (pointCount == 0) return;
    const std::uint64_t limit = getMemoryLimit();
    if (limit != 0 && static_cast<std::uint64_t>(getByteSize()) + pointCount * sizeof(SVertex) > limit)
        refuseDrawingData(limit);
    m_linePoints.resize(pointCount);
    std::vector<std::size_t> cursor(start.begin(), start.end() - 1);
    for (const SLineElement& line : mesh.m_lines) {
        std::size_t& out = cursor[slotOf(line)];
        const SVertex* previous = nullptr;
        for (int index : line.vertIndices) {
            if (!usable(index)) continue;
            const SVertex& point = positions[static_cast<std::size_t>(index)];
            if (previous != nullptr) {
                m_linePoints[out++] = *previous;
                m_linePoints[out++] = point;
            }
            previous = &point;
        }
    }
    for (std::size_t s = 0; s + 1 < start.size(); ++s) {
        if (start[s + 1] == start[s]) continue;
        m_lineGroups.push_back(
            SLineGroup{s == 0 ? SMaterial() : mesh.m_usedMaterials[s - 1], start[s], start[s + 1] - start[s]});
    }
    if (m_lineGroups.size() > MAX_GROUPS) {
        std::ostringstream message;
        message << "the model has lines in " << m_lineGroups.size() << " materials, more than the " << MAX_GROUPS
                << " groups a renderer draws";
        throw CException(message.str());
    }
}

void CMeshRenderer::refuseDrawingData(std::uint64_t limit) {
    std::ostringstream message;
    message << "the model's vertex and index data would take more than the renderer's memory limit of " << limit
            << " bytes";
    throw CException(message.str());
}

namespace {

CMeshRenderer::EAlpha alphaOf(EAlphaUse use) {
    return use == ALPHA_USE_BLENDED   ? CMeshRenderer::ALPHA_BLENDED
           : use == ALPHA_USE_CUT_OUT ? CMeshRenderer::ALPHA_CUT_OUT
                                      : CMeshRenderer::ALPHA_OPAQUE;
}

// The texture memory limit shared by all of a renderer's textures and maps.
class CTextureBudget {
public:
    explicit CTextureBudget(std::uint64_t& used) : m_limit(CImage::getMemoryLimit()), m_used(used) {}

    // Empty when width x height RGBA pixels fit, else why not.
    std::string take(int width, int height) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4u;
        if (m_limit != 0 && bytes > m_limit - std::min(m_used, m_limit)) {
            std::ostringstream message;
            message << "its " << width << " x " << height << " pixels would take the model's textures past "
                    << "the texture memory limit of " << m_limit << " bytes (" << m_used << " bytes in use)";
            return message.str();
        }
        m_used += bytes;
        return std::string();
    }

private:
    std::uint64_t m_limit;
    std::uint64_t& m_used; // RGBA bytes of the textures uploaded so far
};

} // namespace

void CMeshRenderer::loadTextures() {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    CTextureIdentities identities;
    CTextureBudget budget(m_textureBytes);
    // A texture is made once per file, and once per pair of file and alpha
    // map laid into it; both by the files' identities.
    struct SMade {
        unsigned int name;
        EAlpha alpha;
    };
    std::map<std::string, SMade> byFile;
    std::map<std::string, std::unique_ptr<SRgbaPixels>> alphaMaps; // null: could not be loaded
    for (SGroup& group : m_groups) {
        const std::string& path = group.material.textureFile;
        const std::string& alphaPath = group.alphaMapFile;
        if (path.empty() && alphaPath.empty()) continue;
        const std::string key = (path.empty() ? std::string() : identities.of(path)) + '\n' +
                                (alphaPath.empty() ? std::string() : identities.of(alphaPath));
        const auto known = byFile.find(key);
        if (known != byFile.end()) {
            group.textureID = known->second.name;
            group.textureAlpha = known->second.alpha;
            continue;
        }
        const SRgbaPixels* alphaMap = nullptr;
        // An alpha map that is the texture itself (map_d naming the map_Kd
        // file, for its alpha channel) is that alpha already.
        if (!alphaPath.empty() && !path.empty() && identities.of(alphaPath) == identities.of(path)) {
        } else if (!alphaPath.empty()) {
            const std::string& alphaIdentity = identities.of(alphaPath);
            auto found = alphaMaps.find(alphaIdentity);
            if (found == alphaMaps.end()) {
                std::unique_ptr<SRgbaPixels> pixels;
                try {
                    pixels.reset(new SRgbaPixels(loadRgbaPixels(alphaPath)));
                } catch (const CImageLoadException& error) {
                    reportFailure(alphaPath, error.getMessage(), "Alpha map");
                }
                found = alphaMaps.emplace(alphaIdentity, std::move(pixels)).first;
            }
            alphaMap = found->second.get();
        }
        unsigned int name = 0;
        EAlpha alpha = ALPHA_OPAQUE;
        if (!path.empty()) {
            std::unique_ptr<CTexture> texture;
            try {
                texture.reset(new CTexture(path));
                SDL_Surface* surface = texture->m_pImage->getSurface();
                const std::string refusal = budget.take(surface->w, surface->h);
                if (!refusal.empty()) {
                    reportFailure(path, refusal, "Texture");
                } else {
                    if (texture->m_transparent || alphaMap != nullptr) {
                        // Judged (and the alpha map laid in) on the pixels
                        // as they will be uploaded; the upload's own
                        // conversion then keeps them as they are.
                        texture->m_pImage->convertPixelFormat();
                        surface = texture->m_pImage->getSurface();
                        unsigned char* pixels = static_cast<unsigned char*>(surface->pixels);
                        if (surface->pitch == surface->w * 4) {
                            if (alphaMap != nullptr) applyAlphaMap(pixels, surface->w, surface->h, *alphaMap);
                            alpha = alphaOf(alphaUseOf(pixels, static_cast<std::size_t>(surface->w) *
                                                                   static_cast<std::size_t>(surface->h)));
                        }
                    }
                    texture->registerGL();
                    name = texture->m_textureID;
                    m_textures.push_back(name);
                }
            } catch (const CImageLoadException& error) {
                // The upload may have made a name before the conversion failed.
                if (texture && texture->m_textureID != CTexture::INVALID_ID) glDeleteTextures(1, &texture->m_textureID);
                name = 0;
                alpha = ALPHA_OPAQUE;
                reportFailure(path, error.getMessage(), "Texture");
            }
        } else if (alphaMap != nullptr) {
            // An alpha map without a texture: white, so that the material's
            // colour shows through the texture's modulation, with the map's
            // coverage as alpha.
            const std::string refusal = budget.take(alphaMap->width, alphaMap->height);
            if (!refusal.empty()) {
                reportFailure(alphaPath, refusal, "Alpha map");
            } else {
                try {
                    SRgbaPixels white;
                    white.width = alphaMap->width;
                    white.height = alphaMap->height;
                    white.bytes.assign(alphaMap->bytes.size(), 255);
                    applyAlphaMap(white.bytes.data(), white.width, white.height, *alphaMap);
                    alpha = alphaOf(alphaUseOf(white.bytes.data(), white.bytes.size() / 4));
                    name = uploadRgbaPixels(white);
                    m_textures.push_back(name);
                } catch (const CImageLoadException& error) {
                    name = 0;
                    alpha = ALPHA_OPAQUE;
                    reportFailure(alphaPath, error.getMessage(), "Alpha map");
                }
            }
        }
        byFile[key] = SMade{name, alpha};
        group.textureID = name;
        group.textureAlpha = alpha;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void CMeshRenderer::loadMaps() {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    CTextureIdentities identities;
    CTextureBudget budget(m_textureBytes);
    // Normal maps apart from the others: the same file as a height map
    // becomes other pixels.
    std::map<std::pair<std::string, bool>, unsigned int> byFile;
    auto load = [&](const std::string& path, bool normal) -> unsigned int {
        if (path.empty()) return 0;
        const auto key = std::make_pair(identities.of(path), normal);
        const auto known = byFile.find(key);
        if (known != byFile.end()) return known->second;
        unsigned int name = 0;
        const char* what = normal ? "Normal map" : "Map";
        try {
            SRgbaPixels pixels = loadRgbaPixels(path);
            const std::string refusal = budget.take(pixels.width, pixels.height);
            if (!refusal.empty()) {
                reportFailure(path, refusal, what);
            } else {
                // A grey map where a normal map belongs is a height map, as
                // "bump" maps are.
                if (normal && isGreyscale(pixels)) heightToNormalMap(pixels);
                name = uploadRgbaPixels(pixels);
                m_textures.push_back(name);
            }
        } catch (const CImageLoadException& error) {
            reportFailure(path, error.getMessage(), what);
        }
        byFile[key] = name;
        return name;
    };
    for (SGroup& group : m_groups) {
        group.normalMapID = load(group.normalMapFile, true);
        group.specularMapID = load(group.specularMapFile, false);
        group.emissionMapID = load(group.emissionMapFile, false);
        if (group.emissionMapID != 0) group.emits = true;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void CMeshRenderer::measureGroups() {
    if (m_vertices.empty()) return;
    // The bounds of a large mesh's groups in slices of indices at once (a
    // million triangles took the calling thread 5 ms); the smallest and
    // largest of the slices are those of the whole, whatever their order.
    const std::size_t kSlice = std::size_t(1) << 15;
    struct SBounds {
        float low[3];
        float high[3];
    };
    std::vector<std::pair<std::size_t, std::size_t>> slices; // group, first index
    for (std::size_t g = 0; g < m_groups.size(); ++g)
        for (std::size_t at = 0; at < m_groups[g].indexCount; at += kSlice) slices.emplace_back(g, at);
    std::vector<SBounds> bounds(slices.size());
    renderer_pieces::runPieces(slices.size(), threadsForSetting(getBuildThreads()), [&](std::size_t s) {
        const SGroup& group = m_groups[slices[s].first];
        SBounds& b = bounds[s];
        for (int k = 0; k < 3; ++k) {
            b.low[k] = INFINITY;
            b.high[k] = -INFINITY;
        }
        const std::size_t begin = group.firstIndex + slices[s].second;
        const std::size_t end = group.firstIndex + std::min(group.indexCount, slices[s].second + kSlice);
        for (std::size_t i = begin; i < end; ++i) {
            const float* p = m_vertices[m_indices[i]].position;
            for (int k = 0; k < 3; ++k) {
                b.low[k] = std::min(b.low[k], p[k]);
                b.high[k] = std::max(b.high[k], p[k]);
            }
        }
    });
    std::size_t s = 0;
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        float low[3] = {INFINITY, INFINITY, INFINITY};
        float high[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (; s < slices.size() && slices[s].first == g; ++s)
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], bounds[s].low[k]);
                high[k] = std::max(high[k], bounds[s].high[k]);
            }
        for (int k = 0; k < 3; ++k) m_groups[g].center[k] = 0.5f * low[k] + 0.5f * high[k];
    }
}

void CMeshRenderer::buildTangents() {
    bool wanted = false;
    for (const SGroup& group : m_groups) wanted = wanted || group.normalMapID != 0;
    if (!wanted || m_vertices.empty()) return;
    // Each triangle's direction of growing u in its plane, weighted by its
    // area in texture space, summed at its corners; the bitangent's side
    // (mirrored texture coordinates) goes in w.
    std::vector<float> sum(m_vertices.size() * 6, 0.0f); // tangent, bitangent
    for (const SGroup& group : m_groups) {
        if (group.normalMapID == 0) continue;
        for (std::size_t i = group.firstIndex; i + 2 < group.firstIndex + group.indexCount + 0; i += 3) {
            const std::uint32_t corner[3] = {m_indices[i], m_indices[i + 1], m_indices[i + 2]};
            const SVertexData& a = m_vertices[corner[0]];
            const SVertexData& b = m_vertices[corner[1]];
            const SVertexData& c = m_vertices[corner[2]];
            float e1[3], e2[3];
            for (int k = 0; k < 3; ++k) {
                e1[k] = b.position[k] - a.position[k];
                e2[k] = c.position[k] - a.position[k];
            }
            const float du1 = b.texCoord[0] - a.texCoord[0];
            const float dv1 = b.texCoord[1] - a.texCoord[1];
            const float du2 = c.texCoord[0] - a.texCoord[0];
            const float dv2 = c.texCoord[1] - a.texCoord[1];
            const float det = du1 * dv2 - du2 * dv1;
            // No area in texture space: no direction; such corners keep
            // their normal unbent.
            if (!(std::fabs(det) > 1e-20f) || !std::isfinite(det)) continue;
            const float sign = det > 0.0f ? 1.0f : -1.0f;
            float t[6];
            for (int k = 0; k < 3; ++k) {
                t[k] = (e1[k] * dv2 - e2[k] * dv1) * sign;
                t[3 + k] = (e2[k] * du1 - e1[k] * du2) * sign;
            }
            bool finite = true;
            for (float value : t) finite = finite && std::isfinite(value);
            if (!finite) continue;
            for (std::uint32_t v : corner)
                for (int k = 0; k < 6; ++k) sum[6 * v + k] += t[k];
        }
    }
    m_tangents.assign(m_vertices.size() * 4, 0.0f);
    for (std::size_t v = 0; v < m_vertices.size(); ++v) {
        const float* n = m_vertices[v].normal;
        const float* t = &sum[6 * v];
        const float* bt = &sum[6 * v + 3];
        // Gram-Schmidt against the normal.
        const float along = n[0] * t[0] + n[1] * t[1] + n[2] * t[2];
        float u[3] = {t[0] - n[0] * along, t[1] - n[1] * along, t[2] - n[2] * along};
        const float length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        if (!(length > 1e-20f) || !std::isfinite(length)) continue;
        const float cross[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        const float handed = cross[0] * bt[0] + cross[1] * bt[1] + cross[2] * bt[2] < 0.0f ? -1.0f : 1.0f;
        for (int k = 0; k < 3; ++k) m_tangents[4 * v + k] = u[k] / length;
        m_tangents[4 * v + 3] = handed;
    }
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
    // A driver out of memory makes a buffer of no size (GL_OUT_OF_MEMORY);
    // drawing from it would read nothing or worse. Asked of the buffers, so
    // the host's own GL error stays for it to read. Each array is let go
    // once GL holds its copy (or failed to, which ends the build), so that
    // the renderer's and GL's copies of the two are never all held at once.
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vertices.size() * sizeof(SVertexData)), m_vertices.data(),
                 GL_STATIC_DRAW);
    const bool vertexBufferMade = bufferHolds(GL_ARRAY_BUFFER, m_vertices.size() * sizeof(SVertexData), m_glVersion);
    std::vector<SVertexData>().swap(m_vertices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_indices.size() * sizeof(std::uint32_t)),
                 m_indices.data(), GL_STATIC_DRAW);
    const bool indexBufferMade =
        bufferHolds(GL_ELEMENT_ARRAY_BUFFER, m_indices.size() * sizeof(std::uint32_t), m_glVersion);
    std::vector<std::uint32_t>().swap(m_indices);
    bool tangentBufferMade = true;
    if (!m_tangents.empty()) {
        glGenBuffers(1, &m_tangentBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_tangentBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_tangents.size() * sizeof(float)), m_tangents.data(),
                     GL_STATIC_DRAW);
        tangentBufferMade = bufferHolds(GL_ARRAY_BUFFER, m_tangents.size() * sizeof(float), m_glVersion);
    }
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousArray));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(previousElements));
    if (!vertexBufferMade || !indexBufferMade || !tangentBufferMade) {
        glDeleteBuffers(1, &m_vertexBuffer);
        glDeleteBuffers(1, &m_indexBuffer);
        if (m_tangentBuffer != 0) glDeleteBuffers(1, &m_tangentBuffer);
        m_vertexBuffer = 0;
        m_indexBuffer = 0;
        m_tangentBuffer = 0;
        std::ostringstream message;
        message << "GL could not make buffers for the model's " << getByteSize() << " bytes of vertex and index data";
        throw CException(message.str());
    }
    // GL holds the data now.
    std::vector<float>().swap(m_tangents);
}

void CMeshRenderer::setMemoryLimit(std::uint64_t bytes) { g_memoryLimit.store(bytes); }

namespace {
// kBuildThreadsUnset: follow the loads' setting.
const unsigned kBuildThreadsUnset = ~0u;
std::atomic<unsigned> g_buildThreads(kBuildThreadsUnset);
} // namespace

void CMeshRenderer::setBuildThreads(unsigned count) { g_buildThreads.store(count == kBuildThreadsUnset ? 0 : count); }

unsigned CMeshRenderer::getBuildThreads() {
    const unsigned setting = g_buildThreads.load();
    return setting == kBuildThreadsUnset ? CObjMeshParser::getLoadThreads() : setting;
}

void CMeshRenderer::readDrawingData(std::vector<SVertexData>& vertices, std::vector<std::uint32_t>& indices) const {
    vertices.clear();
    indices.clear();
    if (m_forgotten) return;
    if (m_vertexBuffer == 0) {
        vertices = m_vertices;
        indices = m_indices;
        return;
    }
    vertices.resize(m_vertexCount);
    indices.resize(m_indexCount);
    GLint previousArray = 0;
    GLint previousElements = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousArray);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previousElements);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size() * sizeof(SVertexData)),
                       vertices.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                       indices.data());
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousArray));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(previousElements));
}

std::uint64_t CMeshRenderer::getMemoryLimit() { return g_memoryLimit.load(); }

std::int64_t CMeshRenderer::getByteSize() const {
    const std::size_t tangents = m_tangentBuffer != 0 || !m_tangents.empty() ? m_vertexCount * 4 * sizeof(float) : 0;
    return static_cast<std::int64_t>(m_vertexCount * sizeof(SVertexData) + m_indexCount * sizeof(std::uint32_t) +
                                     tangents + m_linePoints.size() * sizeof(SVertex));
}

void CMeshRenderer::forgetGL() {
    m_forgotten = true;
    m_textures.clear();
    m_vertexBuffer = 0;
    m_indexBuffer = 0;
    m_tangentBuffer = 0;
    if (m_shader) m_shader->forget();
}

namespace {

// The host's state of what the renderer sets for some groups only, read
// before the first such group and put back after the last.
struct SHostAlphaState {
    GLboolean alphaTest;
    GLint alphaFunction;
    GLfloat alphaReference;
    GLboolean blend;
    GLint blendSource[2]; // RGB, alpha
    GLint blendDestination[2];
    GLboolean depthMask;

    void read(int glVersion) {
        alphaTest = glIsEnabled(GL_ALPHA_TEST);
        glGetIntegerv(GL_ALPHA_TEST_FUNC, &alphaFunction);
        glGetFloatv(GL_ALPHA_TEST_REF, &alphaReference);
        blend = glIsEnabled(GL_BLEND);
        if (glVersion >= 14) {
            glGetIntegerv(GL_BLEND_SRC_RGB, &blendSource[0]);
            glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSource[1]);
            glGetIntegerv(GL_BLEND_DST_RGB, &blendDestination[0]);
            glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDestination[1]);
        } else {
            glGetIntegerv(GL_BLEND_SRC, &blendSource[0]);
            glGetIntegerv(GL_BLEND_DST, &blendDestination[0]);
            blendSource[1] = blendSource[0];
            blendDestination[1] = blendDestination[0];
        }
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    }

    void restore(int glVersion) const {
        if (alphaTest)
            glEnable(GL_ALPHA_TEST);
        else
            glDisable(GL_ALPHA_TEST);
        glAlphaFunc(static_cast<GLenum>(alphaFunction), alphaReference);
        if (blend)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        if (glVersion >= 14)
            glBlendFuncSeparate(static_cast<GLenum>(blendSource[0]), static_cast<GLenum>(blendDestination[0]),
                                static_cast<GLenum>(blendSource[1]), static_cast<GLenum>(blendDestination[1]));
        else
            glBlendFunc(static_cast<GLenum>(blendSource[0]), static_cast<GLenum>(blendDestination[0]));
        glDepthMask(depthMask);
    }
};

void toShaderTransform(const CMeshRenderer::SMapTransform& transform, float out[4]) {
    out[0] = transform.scale[0];
    out[1] = transform.scale[1];
    out[2] = transform.offset[0];
    out[3] = transform.offset[1];
}

} // namespace

void CMeshRenderer::draw() const {
    if (m_forgotten || (m_groups.empty() && m_lineGroups.empty())) return;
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

    // The program draws the groups with normal, specular or emission maps,
    // which the fixed-function pipeline cannot show; every other group goes
    // through the pipeline as before, whose picture the program's would
    // only match at many times the cost a fragment on a software driver.
    // Feedback and selection report vertices as the pipeline lights them:
    // there the program draws nothing.
    GLint renderMode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &renderMode);
    const bool texturing = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
    bool anyMaps = false;
    bool anyEmission = false;
    bool anyTransform = false;
    for (const SGroup& group : m_groups) {
        anyMaps = anyMaps || group.normalMapID != 0 || group.specularMapID != 0 || group.emissionMapID != 0;
        anyEmission = anyEmission || group.emits;
        anyTransform = anyTransform || !group.diffuseTransform.isIdentity();
    }
    const bool glsl = m_shader && m_shader->valid() && renderMode == GL_RENDER && anyMaps && texturing;

    // The maps' texture units: the first three other than the host's
    // active one, whose bindings are put back afterwards.
    GLint activeUnit = GL_TEXTURE0;
    int mapUnits[3] = {0, 0, 0};
    GLint previousMaps[3] = {0, 0, 0};
    bool mapsBound = false;
    unsigned int previousProgram = 0;
    bool programReady = false;
    bool tangents = false;
    if (glsl) {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
        GLint units = 0;
        glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
        int found = 0;
        for (int unit = 0; unit < units && found < 3; ++unit)
            if (unit != activeUnit - GL_TEXTURE0) mapUnits[found++] = unit;
        mapsBound = found == 3;
        if (mapsBound) {
            for (int k = 0; k < 3; ++k) {
                glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + mapUnits[k]));
                glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousMaps[k]);
            }
            glActiveTexture(static_cast<GLenum>(activeUnit));
        }
        programReady = m_shader->begin(activeUnit - GL_TEXTURE0, mapUnits, previousProgram);
        const int location = programReady ? static_cast<int>(CMeshShader::kTangentLocation) : -1;
        if (location >= 0) {
            const GLuint index = static_cast<GLuint>(location);
            if (m_tangentBuffer != 0 || !m_tangents.empty()) {
                if (m_glVersion >= 15) glBindBuffer(GL_ARRAY_BUFFER, m_tangentBuffer);
                glVertexAttribPointer(index, 4, GL_FLOAT, GL_FALSE, 0,
                                      m_tangentBuffer != 0 ? bufferOffset(0) : m_tangents.data());
                if (m_glVersion >= 15) glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
                glEnableVertexAttribArray(index);
                tangents = true;
            } else {
                glVertexAttrib4f(index, 0.0f, 0.0f, 0.0f, 1.0f);
            }
        }
    }

    GLfloat hostEmission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (anyEmission) glGetMaterialfv(GL_FRONT, GL_EMISSION, hostEmission);
    GLfloat hostTextureMatrix[16];
    GLint matrixMode = GL_MODELVIEW;
    const bool textureMatrix = anyTransform;
    if (textureMatrix) {
        glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
        glGetFloatv(GL_TEXTURE_MATRIX, hostTextureMatrix);
    }

    SHostAlphaState host;
    bool hostRead = false;
    EAlpha alphaSet = ALPHA_OPAQUE; // what the state now is set for
    auto setAlpha = [&](EAlpha wanted) {
        if (wanted == alphaSet) return;
        if (!hostRead) {
            host.read(m_glVersion);
            hostRead = true;
        }
        if (wanted == ALPHA_OPAQUE) {
            host.restore(m_glVersion);
        } else if (wanted == ALPHA_CUT_OUT) {
            if (alphaSet == ALPHA_BLENDED) host.restore(m_glVersion);
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 0.5f);
        } else {
            // Texels of alpha 0 would blend nothing in; left out, they
            // cost nothing.
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 0.0f);
            glEnable(GL_BLEND);
            if (m_glVersion >= 14)
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            else
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        }
        alphaSet = wanted;
    };

    bool emissionSet = false;
    bool transformSet = false; // the texture matrix is not the host's
    bool programSet = false;   // the program is current, not the host's
    // GLsizei is an int: a larger group goes in whole triangles at a time;
    // on a software driver, at most as many as it may hold binned (see the
    // header), counted across groups.
    const std::size_t maxCount =
        m_softwareDriver ? 3 * TRIANGLES_PER_FINISH : static_cast<std::size_t>(INT_MAX / 3 * 3);
    std::size_t sinceFinish = 0; // indices sent since the last flush or finish
    bool flushedSince = false;   // a flush, not a finish, ended the last part
    std::size_t drawn = 0;
    auto drawGroup = [&](const SGroup& group, EAlpha alpha) {
        // Renders what the driver holds for the groups so far, so that its
        // memory does not grow with the number of groups (see the header).
        if (++drawn % GROUPS_PER_FLUSH == 0) glFlush();
        setAlpha(alpha);
        SMaterial material = group.material;
        material.diffuse[3] *= group.opacity;
        sendMaterial(material);
        glColor4fv(material.diffuse);
        if (group.emits) {
            // An emission map alone shines in its own colours.
            const bool colour = group.emission[0] != 0.0f || group.emission[1] != 0.0f || group.emission[2] != 0.0f;
            const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION,
                         colour || !glsl || !mapsBound || group.emissionMapID == 0 ? group.emission : white);
            emissionSet = true;
        } else if (emissionSet) {
            glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, hostEmission);
            emissionSet = false;
        }
        glBindTexture(GL_TEXTURE_2D, group.textureID);
        bool program = glsl && programReady && mapsBound &&
                       (group.normalMapID != 0 || group.specularMapID != 0 || group.emissionMapID != 0);
        CMeshShader::SMaps maps;
        if (program) {
            maps.diffuse = group.textureID != 0;
            maps.normal = group.normalMapID != 0 && tangents;
            maps.specular = group.specularMapID != 0;
            maps.emission = group.emissionMapID != 0;
            maps.bumpStrength = group.bumpStrength;
            std::copy(material.diffuse, material.diffuse + 4, maps.colour);
            toShaderTransform(group.diffuseTransform, maps.diffuseTransform);
            toShaderTransform(group.normalTransform, maps.normalTransform);
            toShaderTransform(group.specularTransform, maps.specularTransform);
            toShaderTransform(group.emissionTransform, maps.emissionTransform);
            // Binds the group's program; one that cannot be made leaves the
            // group to the pipeline.
            program = m_shader->use(maps);
        }
        if (programSet && !program) m_shader->leave(previousProgram);
        programSet = program;
        // The pipeline takes the diffuse map's scale and offset through the
        // texture matrix; the program applies each map's own after the host's
        // matrix.
        const bool transform = !program && !group.diffuseTransform.isIdentity();
        if (textureMatrix && (transformSet || transform)) {
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(hostTextureMatrix);
            if (transform) {
                glTranslatef(group.diffuseTransform.offset[0], group.diffuseTransform.offset[1], 0.0f);
                glScalef(group.diffuseTransform.scale[0], group.diffuseTransform.scale[1], 1.0f);
            }
            transformSet = transform;
        }
        if (program) {
            const unsigned int names[3] = {maps.normal ? group.normalMapID : 0u,
                                           maps.specular ? group.specularMapID : 0u,
                                           maps.emission ? group.emissionMapID : 0u};
            for (int k = 0; k < 3; ++k) {
                glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + mapUnits[k]));
                glBindTexture(GL_TEXTURE_2D, names[k]);
            }
            glActiveTexture(static_cast<GLenum>(activeUnit));
        }
        for (std::size_t done = 0; done < group.indexCount;) {
            std::size_t part = std::min(maxCount, group.indexCount - done);
            if (m_softwareDriver) {
                if (sinceFinish >= maxCount) {
                    // Flushed, one part is drawn by the driver's threads
                    // while the next is binned; finished after that one,
                    // no more than two parts are ever held.
                    if (flushedSince)
                        glFinish();
                    else
                        glFlush();
                    flushedSince = !flushedSince;
                    sinceFinish = 0;
                }
                part = std::min(part, maxCount - sinceFinish);
                sinceFinish += part;
            }
            const GLsizei count = static_cast<GLsizei>(part);
            const void* indices = bufferOffset(indexBase + (group.firstIndex + done) * sizeof(std::uint32_t));
            if (m_glVersion >= 12)
                glDrawRangeElements(GL_TRIANGLES, group.minVertex, group.maxVertex, count, GL_UNSIGNED_INT, indices);
            else
                glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
            done += part;
        }
    };

    // Opaque and cut-out faces first, in order; then the blended ones from
    // the farthest to the nearest, by the eye-space depth of their middle.
    std::vector<std::pair<float, const SGroup*>> blended;
    GLfloat modelview[16];
    bool modelviewRead = false;
    for (const SGroup& group : m_groups) {
        const EAlpha alpha = group.alphaWhen(texturing);
        if (alpha != ALPHA_BLENDED) {
            drawGroup(group, alpha);
            continue;
        }
        if (!modelviewRead) {
            glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
            modelviewRead = true;
        }
        const float z = modelview[2] * group.center[0] + modelview[6] * group.center[1] +
                        modelview[10] * group.center[2] + modelview[14];
        blended.emplace_back(std::isfinite(z) ? z : 0.0f, &group);
    }
    std::stable_sort(blended.begin(), blended.end(),
                     [](const std::pair<float, const SGroup*>& a, const std::pair<float, const SGroup*>& b) {
                         return a.first < b.first;
                     });
    for (const auto& entry : blended) drawGroup(*entry.second, ALPHA_BLENDED);

    setAlpha(ALPHA_OPAQUE);
    if (emissionSet) glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, hostEmission);
    if (textureMatrix) {
        if (transformSet) {
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(hostTextureMatrix);
        }
        glMatrixMode(static_cast<GLenum>(matrixMode));
    }
    if (glsl) {
        if (tangents) glDisableVertexAttribArray(CMeshShader::kTangentLocation);
        if (programSet) m_shader->leave(previousProgram);
        if (mapsBound) {
            for (int k = 0; k < 3; ++k) {
                glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + mapUnits[k]));
                glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousMaps[k]));
            }
            glActiveTexture(static_cast<GLenum>(activeUnit));
        }
    }
    // The lines last, through the fixed-function pipeline.
    drawLines();
    glPopClientAttrib();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
}

// Within draw's saved client state, after the faces.
void CMeshRenderer::drawLines() const {
    if (m_lineGroups.empty()) return;
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    if (m_glVersion >= 15) glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    // GLsizei is an int: a larger group goes in whole segments at a time,
    // each from its own start.
    const std::size_t maxCount = static_cast<std::size_t>(INT_MAX / 2 * 2);
    std::size_t drawn = 0;
    for (const SLineGroup& group : m_lineGroups) {
        if (++drawn % GROUPS_PER_FLUSH == 0) glFlush();
        glColor4fv(group.material.diffuse);
        for (std::size_t done = 0; done < group.pointCount; done += maxCount) {
            glVertexPointer(3, GL_FLOAT, static_cast<GLsizei>(sizeof(SVertex)), &m_linePoints[group.firstPoint + done]);
            glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(std::min(maxCount, group.pointCount - done)));
        }
    }
    glPopAttrib();
}
