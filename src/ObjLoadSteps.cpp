/*
 * Frames an OBJ load in the log: a line with path and size before reading, then, once reading is
 * complete, the totals and the mesh's byte size measured on either side of the trim.
 */
#include "ObjLoadSteps.h"

#include <cstddef>
#include <ostream>

void logParsingFile(CLogger& log, const std::string& path, std::uint64_t size) {
    log << "Parsing file \"" << CLogger::escape(path) << "\" (file size = " << size << " bytes)...\n" << std::flush;
}

void finishObjLoad(CLogger& log, CMesh& mesh, const std::string& path) {
    // Placeholders are left out of the totals; each array must hold at least this many entries, or
    // the unsigned subtraction wraps.
    const std::size_t first = static_cast<std::size_t>(CMesh::FIRST_INDEX);
    log << "File \"" << CLogger::escape(path) << "\" fully parsed.\n";
    log << "  Total vertices: " << mesh.m_vertices.size() - first << ".\n";
    log << "  Total texture coords: " << mesh.m_texCoords.size() - first << ".\n";
    log << "  Total normals: " << mesh.m_normals.size() - first << ".\n";
    log << "  Total faces: " << mesh.m_faces.size() << ".\n";
    log << "Approximative mesh size: " << mesh.getByteSize() << " bytes (reduced to " << std::flush;
    mesh.shrinkToFit();
    log << mesh.getByteSize() << " bytes).\n";
}
