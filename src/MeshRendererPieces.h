// SPDX-License-Identifier: MIT
// MeshRendererPieces.h - the faces of a mesh in consecutive pieces, for the
// parts of CMeshRenderer's build that run on several threads at once: the
// count of each piece's triangles and the triangulation, vertices and
// indices of faces whose corners need no smooth normal. Each piece knows
// the material its first face is drawn in, so that a piece is read alone
// exactly as the whole mesh read from its start would read it.
#ifndef TESSALOOM_MESHRENDERERPIECES_H
#define TESSALOOM_MESHRENDERERPIECES_H

#include "Mesh.h"
#include "MeshRenderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace renderer_pieces {

// Faces [firstFace, endFace), the first in material slot `slot` (0 the
// default material, k + 1 the used material k), the next material run to
// look at being `run`.
struct SFacePiece {
    std::size_t firstFace;
    std::size_t endFace;
    std::size_t run;
    std::size_t slot;
};

// Fewest faces a piece is given: below, a thread costs more than it saves.
const std::size_t kMinPieceFaces = 1024;

// The faces in `count` pieces of about equal length (one when count < 2).
std::vector<SFacePiece> splitFaces(const CMesh& mesh, std::size_t count);

// How many pieces a build on `threads` threads makes of faces drawn in
// `slots` slots: a few a thread, so that none waits long at the end, and
// few enough that the per-piece records of every slot stay small.
std::size_t pieceCountFor(std::size_t faces, std::size_t slots, unsigned threads);

// A face's corners: as many as all three of its index lists hold.
inline std::size_t cornersOfFace(const SPolygonFace& face) {
    return std::min(face.vertIndices.size(), std::min(face.texIndices.size(), face.normIndices.size()));
}

// Calls body(face, slot) for each face of the piece, in order, with its
// slot as a read from the first face would give it: a run naming no used
// material (a host may have written one by hand) means the default.
template <class Body>
void forEachFaceOf(const CMesh& mesh, const SFacePiece& piece, Body body) {
    const std::vector<SMaterialRun>& runs = mesh.m_materialRuns;
    const std::size_t materials = mesh.m_usedMaterials.size();
    std::size_t run = piece.run;
    std::size_t slot = piece.slot;
    for (std::size_t f = piece.firstFace; f < piece.endFace; ++f) {
        while (run < runs.size() && runs[run].firstFace <= f) {
            slot = runs[run].material < materials ? runs[run].material + 1 : 0;
            ++run;
        }
        body(mesh.m_faces[f], slot);
    }
}

// Runs task(p) for every piece p in [0, count), on the calling thread and
// up to threads - 1 of the load's pool threads. The first exception a task
// throws is thrown again here, once every task that began has ended; the
// pieces not yet begun then are not run.
void runPieces(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

// What the build needs to know of the faces before anything is made: for
// each piece and group range, room for the triangles of its faces (three
// indices for each of n - 2 triangles of a face of n corners), and whether
// some corner has no usable normal of the file's.
struct STally {
    std::vector<std::size_t> room; // piece p, range slot s: room[p * slots + s]
    bool lacksNormal;
};
STally tallyFaces(const CMesh& mesh, const std::vector<SFacePiece>& pieces, const std::vector<std::size_t>& rangeOf,
                  bool askNormals, unsigned threads);

// A corner of a build with smooth normals, kept as written until every
// triangle is known: one a polygon corner, with its polygon's normal.
struct SPendingCorner {
    std::int32_t vertIndex;
    std::int32_t texIndex;
    std::int32_t normIndex; // -1: the corner needs a normal made
    std::uint32_t polygon;  // into the polygons' normals
};

// The first step of a build with smooth normals, in pieces at once:
// triangulates every face into indices (each slot's triangles in one range,
// closed up, naming pending corners), and fills pending and polygonNormals,
// all as the one-thread build makes them (the corners and polygons in the
// order of the faces). room and start are the tally's; the mesh has fewer
// corners than pending can number. Returns each slot's count of indices.
std::vector<std::size_t>
triangulateForSmoothing(const CMesh& mesh, const std::vector<SFacePiece>& pieces, const std::vector<std::size_t>& room,
                        const std::vector<std::size_t>& start, const std::vector<std::size_t>& rangeOf,
                        unsigned threads, std::vector<std::uint32_t>& indices, std::vector<SPendingCorner>& pending,
                        std::vector<SVertex>& polygonNormals);

} // namespace renderer_pieces

// What CMeshRenderer::buildInPieces is given by build.
struct CMeshRenderer::SPieceBuild {
    const std::vector<renderer_pieces::SFacePiece>& pieces;
    const std::vector<std::size_t>& room;  // per piece and slot, from the tally
    const std::vector<std::size_t>& start; // each slot's range in the index array, before closing up
    const std::vector<std::size_t>& rangeOf;
    const std::vector<SGroup>& groupOf;
    std::size_t vertexRoom;
    std::uint64_t limit;
    unsigned threads;
};

#endif
