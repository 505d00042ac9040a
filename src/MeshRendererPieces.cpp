// SPDX-License-Identifier: MIT
#include "MeshRendererPieces.h"

#include "MeshRenderer.h"
#include "MeshRendererCorners.h"
#include "ObjPieceThreadPool.h"
#include "PolygonTriangulator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <sstream>

using renderer_corners::CCornerTable;
using renderer_corners::givenNormal;
using renderer_corners::inside;
using renderer_corners::kNoVertex;
using renderer_corners::polygonPoints;
using renderer_corners::setVertexData;
using renderer_corners::SFirstAtPosition;
using renderer_corners::vertexOfCorner;

namespace renderer_pieces {

namespace {

// Most piece records (one per piece and slot) a build keeps: a model of
// many materials is cut into fewer pieces.
const std::size_t kMaxPieceRecords = std::size_t(1) << 18;

} // namespace

std::size_t pieceCountFor(std::size_t faces, std::size_t slots, unsigned threads) {
    if (threads < 2) return 1;
    std::size_t count = std::min(static_cast<std::size_t>(threads) * 4, faces / kMinPieceFaces);
    count = std::min(count, kMaxPieceRecords / std::max<std::size_t>(slots, 1));
    return std::max<std::size_t>(count, 1);
}

std::vector<SFacePiece> splitFaces(const CMesh& mesh, std::size_t count) {
    const std::vector<SMaterialRun>& runs = mesh.m_materialRuns;
    const std::size_t materials = mesh.m_usedMaterials.size();
    const std::size_t faces = mesh.m_faces.size();
    count = std::max<std::size_t>(count, 1);
    std::vector<SFacePiece> pieces;
    pieces.reserve(count);
    // The state of the walk through the runs at each piece's first face, as
    // the walk from the first face leaves it there.
    std::size_t run = 0;
    std::size_t slot = 0;
    for (std::size_t p = 0; p < count; ++p) {
        const std::size_t first = faces / count * p + std::min(p, faces % count);
        const std::size_t end = first + faces / count + (p < faces % count ? 1 : 0);
        while (first < end && run < runs.size() && runs[run].firstFace <= first) {
            slot = runs[run].material < materials ? runs[run].material + 1 : 0;
            ++run;
        }
        pieces.push_back(SFacePiece{first, end, run, slot});
    }
    return pieces;
}

void runPieces(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next(0);
    std::atomic<bool> failed(false);
    std::mutex errorMutex;
    std::exception_ptr error;
    auto work = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t piece = next.fetch_add(1);
            if (piece >= count) return;
            try {
                task(piece);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(errorMutex);
                if (!error) error = std::current_exception();
                failed.store(true);
            }
        }
    };
    if (threads > 1 && count > 1) {
        const CObjPieceHelpers helpers(static_cast<unsigned>(std::min<std::size_t>(threads - 1, count - 1)), work);
        work();
    } else {
        work();
    }
    if (error) std::rethrow_exception(error);
}

STally tallyFaces(const CMesh& mesh, const std::vector<SFacePiece>& pieces, const std::vector<std::size_t>& rangeOf,
                  bool askNormals, unsigned threads) {
    const std::size_t slots = rangeOf.size();
    STally tally;
    tally.room.assign(pieces.size() * slots, 0);
    std::vector<char> lacking(pieces.size(), 0);
    runPieces(pieces.size(), threads, [&](std::size_t p) {
        std::size_t* room = &tally.room[p * slots];
        bool lacks = false;
        SVertex unit;
        forEachFaceOf(mesh, pieces[p], [&](const SPolygonFace& face, std::size_t slot) {
            const std::size_t corners = cornersOfFace(face);
            if (corners >= 3) room[rangeOf[slot]] += 3 * (corners - 2);
            for (std::size_t c = 0; askNormals && !lacks && c < corners; ++c)
                lacks = !givenNormal(face.normIndices[c], mesh.m_normals, unit);
        });
        lacking[p] = lacks ? 1 : 0;
    });
    tally.lacksNormal = std::find(lacking.begin(), lacking.end(), 1) != lacking.end();
    return tally;
}

std::vector<std::size_t>
triangulateForSmoothing(const CMesh& mesh, const std::vector<SFacePiece>& pieces, const std::vector<std::size_t>& room,
                        const std::vector<std::size_t>& start, const std::vector<std::size_t>& rangeOf,
                        unsigned threads, std::vector<std::uint32_t>& indices, std::vector<SPendingCorner>& pending,
                        std::vector<SVertex>& polygonNormals) {
    const std::vector<SVertex>& positions = mesh.m_vertices;
    const std::vector<SVertex>& normals = mesh.m_normals;
    const std::size_t slots = rangeOf.size();
    const std::size_t pieceCount = pieces.size();
    indices.resize(start[slots]);
    std::vector<std::size_t> begin(pieceCount * slots);
    std::vector<std::size_t> end(pieceCount * slots);
    for (std::size_t s = 0; s < slots; ++s) {
        std::size_t at = start[s];
        for (std::size_t p = 0; p < pieceCount; ++p) {
            begin[p * slots + s] = at;
            at += room[p * slots + s];
        }
    }
    struct SPieceCorners {
        std::vector<SPendingCorner> pending; // polygons numbered within the piece
        std::vector<SVertex> polygonNormals;
    };
    std::vector<SPieceCorners> results(pieceCount);

    // Each piece names its corners within itself, as the one-thread build
    // names them within the mesh.
    runPieces(pieceCount, threads, [&](std::size_t p) {
        SPieceCorners result; // the piece's own while it runs (see buildInPieces)
        std::vector<std::size_t> cursor(&begin[p * slots], &begin[p * slots] + slots);
        CPolygonTriangulator triangulator;
        std::vector<SVertex> points;
        std::vector<std::size_t> cornerOf;
        std::vector<std::uint32_t> local;
        std::vector<std::uint32_t> vertexOf;
        forEachFaceOf(mesh, pieces[p], [&](const SPolygonFace& face, std::size_t rawSlot) {
            const std::size_t slot = rangeOf[rawSlot];
            const std::size_t corners = cornersOfFace(face);
            if (corners < 3) return;
            if (!polygonPoints(face, corners, positions, points, cornerOf)) return;
            local.clear();
            SVertex flatNormal;
            if (!triangulator.triangulate(points.data(), points.size(), local, flatNormal)) return;
            vertexOf.assign(points.size(), kNoVertex);
            result.polygonNormals.push_back(flatNormal);
            const std::uint32_t polygon = static_cast<std::uint32_t>(result.polygonNormals.size() - 1);
            std::uint32_t* out = &indices[cursor[slot]];
            for (std::uint32_t place : local) {
                std::uint32_t& corner = vertexOf[place];
                if (corner == kNoVertex) {
                    const std::size_t c = cornerOf[place];
                    SVertex unit;
                    const int normIndex = face.normIndices[c];
                    result.pending.push_back(SPendingCorner{face.vertIndices[c], face.texIndices[c],
                                                            givenNormal(normIndex, normals, unit) ? normIndex : -1,
                                                            polygon});
                    corner = static_cast<std::uint32_t>(result.pending.size() - 1);
                }
                *out++ = corner;
            }
            cursor[slot] += local.size();
        });
        std::copy(cursor.begin(), cursor.end(), &end[p * slots]);
        results[p] = std::move(result);
    });

    // The pieces' corners and polygons after each other, each piece's let
    // go once copied, so that the two copies are never held whole at once.
    std::vector<std::uint32_t> cornerBase(pieceCount);
    {
        std::size_t corners = 0;
        std::size_t polygons = 0;
        for (const SPieceCorners& result : results) {
            corners += result.pending.size();
            polygons += result.polygonNormals.size();
        }
        pending.clear();
        pending.reserve(corners);
        polygonNormals.clear();
        polygonNormals.reserve(polygons);
        for (std::size_t p = 0; p < pieceCount; ++p) {
            SPieceCorners& result = results[p];
            cornerBase[p] = static_cast<std::uint32_t>(pending.size());
            const std::uint32_t polygonBase = static_cast<std::uint32_t>(polygonNormals.size());
            for (SPendingCorner corner : result.pending) {
                corner.polygon += polygonBase;
                pending.push_back(corner);
            }
            polygonNormals.insert(polygonNormals.end(), result.polygonNormals.begin(), result.polygonNormals.end());
            std::vector<SPendingCorner>().swap(result.pending);
            std::vector<SVertex>().swap(result.polygonNormals);
        }
    }
    runPieces(pieceCount, threads, [&](std::size_t p) {
        for (std::size_t s = 0; s < slots; ++s)
            for (std::size_t i = begin[p * slots + s]; i < end[p * slots + s]; ++i) indices[i] += cornerBase[p];
    });

    // Close up the ranges, as the one-thread build does.
    std::vector<std::size_t> counts(slots, 0);
    std::size_t written = 0;
    for (std::size_t s = 0; s < slots; ++s) {
        const std::size_t first = written;
        for (std::size_t p = 0; p < pieceCount; ++p) {
            const std::size_t from = begin[p * slots + s];
            const std::size_t count = end[p * slots + s] - from;
            if (count == 0) continue;
            if (written != from) std::memmove(&indices[written], &indices[from], count * sizeof(std::uint32_t));
            written += count;
        }
        counts[s] = written - first;
    }
    indices.resize(written);
    return counts;
}

} // namespace renderer_pieces

namespace {

// A drawn vertex as a piece first meets it: the corner's indices, and the
// face's flat normal where the file gave the corner none.
struct SPieceVertex {
    std::int32_t vertIndex;
    std::int32_t texIndex;
    std::int32_t normIndex; // negative: the corner takes flatNormals[-1 - normIndex]
};

struct SPieceResult {
    std::vector<SPieceVertex> vertices; // in the order the piece's faces meet them
    std::vector<SVertex> flatNormals;   // of the faces whose corners take them, few where the file gives normals
    std::vector<std::uint32_t> drawn;   // the drawn vertex of each, over the whole mesh
    std::uint32_t firstNew;             // the drawn vertices from here on are first met in this piece
};

} // namespace

// Every corner here has a normal of the file's or takes its face's flat
// normal, so a vertex depends on its own corner alone. Each piece
// triangulates its faces into its share of the index array, naming its
// vertices in the order it meets them; one pass over the pieces in order
// then gives each the number of the one-thread build, which numbers the
// vertices in the order the faces meet them: a vertex first met in piece p
// is numbered after every vertex of the pieces before it, in p's order.
// The pieces then write their new vertices and renumber their indices.
void CMeshRenderer::buildInPieces(const CMesh& mesh, const SPieceBuild& build) {
    const std::vector<SVertex>& positions = mesh.m_vertices;
    const std::vector<SVertex>& texCoords = mesh.m_texCoords;
    const std::vector<SVertex>& normals = mesh.m_normals;
    const std::size_t slots = build.rangeOf.size();
    const std::size_t pieceCount = build.pieces.size();

    m_indices.resize(build.start[slots]);
    // begin and end of each piece's part of each slot's range.
    std::vector<std::size_t> begin(pieceCount * slots);
    std::vector<std::size_t> end(pieceCount * slots);
    for (std::size_t s = 0; s < slots; ++s) {
        std::size_t at = build.start[s];
        for (std::size_t p = 0; p < pieceCount; ++p) {
            begin[p * slots + s] = at;
            at += build.room[p * slots + s];
        }
    }
    std::vector<SPieceResult> results(pieceCount);

    renderer_pieces::runPieces(pieceCount, build.threads, [&](std::size_t p) {
        const renderer_pieces::SFacePiece& piece = build.pieces[p];
        // The piece's own records while it runs: beside another piece's,
        // every store would take the cache line from the other's thread.
        SPieceResult result;
        std::vector<std::size_t> cursor(&begin[p * slots], &begin[p * slots] + slots);
        // The piece's first vertex at each position of a window of them,
        // placed where its first corner lies: the faces of a piece mostly
        // share positions near each other, which are then found in a small
        // array rather than a large table. The vertices of a position
        // beyond its first, and positions outside the window, go through
        // the table.
        const std::size_t faceCount = piece.endFace - piece.firstFace;
        const std::size_t window = std::min(positions.size(), 2 * faceCount + 256);
        std::vector<std::uint32_t> firstAt;
        std::size_t windowBase = 0;
        CCornerTable table(64);
        result.vertices.reserve(faceCount);
        CPolygonTriangulator triangulator;
        std::vector<SVertex> points;
        std::vector<std::size_t> cornerOf;
        std::vector<std::uint32_t> local;
        std::vector<std::uint32_t> vertexOf;
        renderer_pieces::forEachFaceOf(mesh, piece, [&](const SPolygonFace& face, std::size_t rawSlot) {
            const std::size_t slot = build.rangeOf[rawSlot];
            const std::size_t corners = renderer_pieces::cornersOfFace(face);
            if (corners < 3) return;
            if (!polygonPoints(face, corners, positions, points, cornerOf)) return;
            local.clear();
            SVertex flatNormal;
            if (!triangulator.triangulate(points.data(), points.size(), local, flatNormal)) return;
            std::int32_t flatRef = 0; // the face's place in flatNormals, once a corner needs it (-1 - place)
            vertexOf.assign(points.size(), kNoVertex);
            std::uint32_t* out = &m_indices[cursor[slot]];
            for (std::uint32_t place : local) {
                std::uint32_t& vertex = vertexOf[place];
                if (vertex == kNoVertex) {
                    const std::size_t corner = cornerOf[place];
                    const int vertIndex = face.vertIndices[corner];
                    const int texIndex = face.texIndices[corner];
                    const int normIndex = face.normIndices[corner];
                    SVertex unit;
                    if (givenNormal(normIndex, normals, unit)) {
                        const std::int32_t texKey = inside(texIndex, texCoords) ? texIndex : -1;
                        const std::size_t position = static_cast<std::size_t>(vertIndex);
                        if (firstAt.empty()) {
                            windowBase = position - std::min(position, window / 4);
                            firstAt.assign(window, kNoVertex);
                        }
                        std::uint32_t* found = nullptr;
                        if (position - windowBase < window) {
                            found = &firstAt[position - windowBase];
                            if (*found != kNoVertex) {
                                const SPieceVertex& first = result.vertices[*found];
                                if (first.normIndex != normIndex ||
                                    (inside(first.texIndex, texCoords) ? first.texIndex : -1) != texKey)
                                    found = &table.find(vertIndex, texKey, normIndex);
                            }
                        } else {
                            found = &table.find(vertIndex, texKey, normIndex);
                        }
                        if (*found == kNoVertex) {
                            *found = static_cast<std::uint32_t>(result.vertices.size());
                            result.vertices.push_back(SPieceVertex{vertIndex, texIndex, normIndex});
                        }
                        vertex = *found;
                    } else {
                        vertex = static_cast<std::uint32_t>(result.vertices.size());
                        if (flatRef == 0) {
                            result.flatNormals.push_back(flatNormal);
                            flatRef = -static_cast<std::int32_t>(result.flatNormals.size());
                        }
                        result.vertices.push_back(SPieceVertex{vertIndex, texIndex, flatRef});
                    }
                }
                *out++ = vertex;
            }
            cursor[slot] += local.size();
        });
        std::copy(cursor.begin(), cursor.end(), &end[p * slots]);
        results[p] = std::move(result);
    });

    // The numbers over the whole mesh, piece by piece in order. The table
    // of first vertices (twelve bytes a position) is gone before the
    // vertex array is made.
    std::size_t next = 0;
    {
        std::vector<SFirstAtPosition> firstAt(positions.size(), SFirstAtPosition{kNoVertex, 0, 0});
        CCornerTable others(0); // vertices of a position beyond its first
        for (SPieceResult& result : results) {
            result.firstNew = static_cast<std::uint32_t>(next);
            result.drawn.resize(result.vertices.size());
            for (std::size_t l = 0; l < result.vertices.size(); ++l) {
                const SPieceVertex& vertex = result.vertices[l];
                if (vertex.normIndex < 0) {
                    result.drawn[l] = static_cast<std::uint32_t>(next++);
                    continue;
                }
                const std::int32_t texKey = inside(vertex.texIndex, texCoords) ? vertex.texIndex : -1;
                result.drawn[l] = vertexOfCorner(firstAt, others, vertex.vertIndex, texKey, vertex.normIndex,
                                                 [&] { return static_cast<std::uint32_t>(next++); });
            }
        }
    }
    if (next > build.vertexRoom) refuseDrawingData(build.limit);
    m_vertices.resize(next);

    std::vector<std::uint32_t> minVertex(pieceCount * slots, kNoVertex);
    std::vector<std::uint32_t> maxVertex(pieceCount * slots, 0);
    renderer_pieces::runPieces(pieceCount, build.threads, [&](std::size_t p) {
        SPieceResult& result = results[p];
        for (std::size_t l = 0; l < result.vertices.size(); ++l) {
            const std::uint32_t drawn = result.drawn[l];
            if (drawn < result.firstNew) continue;
            const SPieceVertex& corner = result.vertices[l];
            SVertexData& vertex = m_vertices[drawn];
            const SVertex& position = positions[static_cast<std::size_t>(corner.vertIndex)];
            // A corner keeps its own normal's index only where that normal was
            // usable (checked while the piece was read), so it is found again.
            SVertex normal{0.0f, 0.0f, 0.0f};
            if (corner.normIndex >= 0)
                givenNormal(corner.normIndex, normals, normal);
            else
                normal = result.flatNormals[static_cast<std::size_t>(-1 - corner.normIndex)];
            setVertexData(vertex, position, normal, corner.texIndex, texCoords);
        }
        for (std::size_t s = 0; s < slots; ++s) {
            std::uint32_t low = kNoVertex;
            std::uint32_t high = 0;
            for (std::size_t i = begin[p * slots + s]; i < end[p * slots + s]; ++i) {
                const std::uint32_t drawn = result.drawn[m_indices[i]];
                m_indices[i] = drawn;
                low = std::min(low, drawn);
                high = std::max(high, drawn);
            }
            minVertex[p * slots + s] = low;
            maxVertex[p * slots + s] = high;
        }
        std::vector<SPieceVertex>().swap(result.vertices);
        std::vector<SVertex>().swap(result.flatNormals);
        std::vector<std::uint32_t>().swap(result.drawn);
    });

    // Close up the ranges and name the groups, as the one-thread build does.
    std::size_t written = 0;
    for (std::size_t s = 0; s < slots; ++s) {
        const std::size_t first = written;
        std::uint32_t low = kNoVertex;
        std::uint32_t high = 0;
        for (std::size_t p = 0; p < pieceCount; ++p) {
            const std::size_t from = begin[p * slots + s];
            const std::size_t count = end[p * slots + s] - from;
            if (count == 0) continue;
            if (written != from) std::memmove(&m_indices[written], &m_indices[from], count * sizeof(std::uint32_t));
            written += count;
            low = std::min(low, minVertex[p * slots + s]);
            high = std::max(high, maxVertex[p * slots + s]);
        }
        if (written == first) continue;
        SGroup group = build.groupOf[s];
        group.firstIndex = first;
        group.indexCount = written - first;
        group.minVertex = low;
        group.maxVertex = high;
        m_groups.push_back(group);
    }
    m_indices.resize(written);
}
