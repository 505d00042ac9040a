// SPDX-License-Identifier: MIT
#include "ObjLoadLogAndTrim.h"

#include "VectorTrim.h"

#include <cstddef>
#include <ostream>

namespace {

// getByteSize() without the faces' index lists.
std::int64_t arrayBytes(const CMesh& mesh) {
    const std::int64_t vertices =
        static_cast<std::int64_t>(mesh.m_vertices.capacity() + mesh.m_texCoords.capacity() + mesh.m_normals.capacity());
    return vertices * static_cast<std::int64_t>(sizeof(SVertex)) +
           static_cast<std::int64_t>(mesh.m_faces.capacity()) * static_cast<std::int64_t>(sizeof(SPolygonFace));
}

std::int64_t listTally(const SPolygonFace& face) {
    return static_cast<std::int64_t>(face.vertIndices.capacity() + face.texIndices.capacity() +
                                     face.normIndices.capacity());
}

} // namespace

void logParsingFile(CLogger& log, const std::string& path, std::uint64_t size) {
    log << "Parsing file \"" << CLogger::escape(path) << "\" (file size = " << size << " bytes)...\n" << std::flush;
}

void finishObjLoad(CLogger& log, CMesh& mesh, const std::string& path, const SObjIndexListTally& tally) {
    const std::size_t first = static_cast<std::size_t>(CMesh::FIRST_INDEX);
    log << "File \"" << CLogger::escape(path) << "\" fully parsed.\n";
    log << "  Total vertices: " << mesh.m_vertices.size() - first << ".\n";
    log << "  Total texture coords: " << mesh.m_texCoords.size() - first << ".\n";
    log << "  Total normals: " << mesh.m_normals.size() - first << ".\n";
    log << "  Total faces: " << mesh.m_faces.size() << ".\n";

    const std::int64_t intBytes = static_cast<std::int64_t>(sizeof(int));
    std::int64_t listEntries = tally.capacity;
    // The size line is written in two halves around the trim; no other
    // thread's text may come between them.
    const std::unique_lock<std::recursive_mutex> wholeLine = log.lock();
    log << "Approximative mesh size: " << arrayBytes(mesh) + listEntries * intBytes << " bytes (reduced to "
        << std::flush;

    // What shrinkToFit() does, limited to what has capacity to spare: the arrays (exact
    // already when the statement counts were), and the faces the tally names.
    shrinkExactly(mesh.m_vertices);
    shrinkExactly(mesh.m_texCoords);
    shrinkExactly(mesh.m_normals);
    shrinkExactly(mesh.m_faces);
    for (std::size_t index : tally.facesWithSpareCapacity) {
        SPolygonFace& face = mesh.m_faces[index];
        listEntries -= listTally(face);
        shrinkExactly(face.vertIndices);
        shrinkExactly(face.texIndices);
        shrinkExactly(face.normIndices);
        listEntries += listTally(face);
    }
    log << arrayBytes(mesh) + listEntries * intBytes << " bytes).\n";
}
