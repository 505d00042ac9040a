// SPDX-License-Identifier: MIT
// The OBJ reader on arbitrary bytes, with a material library.
//
// The input is split at the first line "%%MTL%%": the bytes before it are
// the OBJ file model.obj, those after it the library model.mtl beside it
// (an input without the line has an empty library), so "mtllib model.mtl"
// and "usemtl" statements reach a library that the fuzzer also shapes.
// Nothing but CException may leave the reader, and no read may leave its
// arrays or mapping; afterwards the mesh's own operations run over what was
// read (flat normals walk every stored index) and drawing runs with no GL
// context current, where GL's dispatch ignores every call, so that each
// index the drawing code looks up is checked by the sanitizer.
//
// The same bytes are read twice more: by the statement reader over a heap
// copy of exactly the file (a read one byte past a mapping's end goes
// unseen while it stays inside the last page; past a heap block the
// sanitizer stops it), and by the same logic over std::istringstream. All
// three meshes must be equal: the cursor's reads are the stream's.
#include "FuzzInput.h"

#include "ByteOrderMark.h"
#include "Exception.h"
#include "Logger.h"
#include "Mesh.h"
#include "ObjComparisonLoads.h"
#include "ObjMeshParser.h"
#include "ObjMaterialContext.h"
#include "ObjStatementReader.h"
#include "PathRules.h"
#include "TextCursor.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace {

const char kSeparator[] = "\n%%MTL%%\n";

void checkMesh(const CMesh& mesh) {
    // The placeholders survive every load.
    if (mesh.m_vertices.size() < static_cast<size_t>(CMesh::FIRST_INDEX)) std::abort();
    if (mesh.m_texCoords.size() < static_cast<size_t>(CMesh::FIRST_INDEX)) std::abort();
    if (mesh.m_normals.size() < static_cast<size_t>(CMesh::FIRST_INDEX)) std::abort();
    for (const SPolygonFace& face : mesh.m_faces) {
        if (face.vertIndices.size() != face.texIndices.size() || face.vertIndices.size() != face.normIndices.size())
            std::abort();
    }
}

bool sameVertices(const std::vector<SVertex>& a, const std::vector<SVertex>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(SVertex)) == 0);
}

void expectSameMesh(const CMesh& a, const CMesh& b, const char* what) {
    bool same = sameVertices(a.m_vertices, b.m_vertices) && sameVertices(a.m_texCoords, b.m_texCoords) &&
                sameVertices(a.m_normals, b.m_normals) && a.m_faces.size() == b.m_faces.size() &&
                a.m_material.name == b.m_material.name && a.m_material.textureFile == b.m_material.textureFile;
    for (std::size_t i = 0; same && i < a.m_faces.size(); ++i)
        same = a.m_faces[i].vertIndices == b.m_faces[i].vertIndices &&
               a.m_faces[i].texIndices == b.m_faces[i].texIndices &&
               a.m_faces[i].normIndices == b.m_faces[i].normIndices;
    if (!same) {
        std::fprintf(stderr, "meshes differ: %s (v %zu/%zu vt %zu/%zu vn %zu/%zu f %zu/%zu)\n", what,
                     a.m_vertices.size(), b.m_vertices.size(), a.m_texCoords.size(), b.m_texCoords.size(),
                     a.m_normals.size(), b.m_normals.size(), a.m_faces.size(), b.m_faces.size());
        __builtin_trap();
    }
}

// The statement reader over an exactly sized heap copy, as parse runs it
// over the mapping.
void readFromHeap(CMesh& mesh, const std::uint8_t* data, std::size_t size, const std::string& path) {
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), data, size);
    const char* const end = copy.get() + size;
    const char* const begin =
        beginsWithByteOrderMark(copy.get(), size) ? copy.get() + BYTE_ORDER_MARK_SIZE : copy.get();
    CObjMaterialContext context(CObjMeshParser::m_materialMap, CPathRules::directoryOf(path), CLogger::get());
    mesh.clear();
    CTextCursor cursor(copy.get(), begin, end);
    CObjStatementReader<CTextCursor> reader(mesh, cursor, context);
    reader.readAll(size);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CLogger::get().m_enabled = false;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* end = data + size;
    const std::uint8_t* split = std::search(data, end, kSeparator, kSeparator + sizeof kSeparator - 1);
    const std::uint8_t* library = split == end ? end : split + sizeof kSeparator - 1;

    writeFuzzFile("model.mtl", library, static_cast<std::size_t>(end - library));
    const std::string path = writeFuzzFile("model.obj", data, static_cast<std::size_t>(split - data));

    // Each run starts from an empty table, so a finding replays alone.
    CObjMeshParser::m_materialMap.clear();
    boost::shared_ptr<CMesh> mesh(new CMesh);
    try {
        CObjMeshParser::parse(mesh, path);
    } catch (const CEmptyFileException&) {
        if (split != data) std::abort();
    } catch (const CException&) {
        // A library that cannot be read no longer ends the load; only the
        // allocation failure may still leave it, and that is not a CException.
        std::abort();
    }
    checkMesh(*mesh);

    const std::size_t objSize = static_cast<std::size_t>(split - data);
    if (objSize > 0) {
        CObjMeshParser::m_materialMap.clear();
        CMesh fromHeap;
        readFromHeap(fromHeap, data, objSize, path);
        expectSameMesh(*mesh, fromHeap, "mapped file and heap copy");

        CObjMeshParser::m_materialMap.clear();
        CMesh fromStream;
        std::istringstream stream(std::string(reinterpret_cast<const char*>(data), objSize));
        parseObjStream(fromStream, stream, path);
        expectSameMesh(*mesh, fromStream, "cursor and std::istringstream");
    }

    mesh->draw();
    mesh->drawBox();
    mesh->getByteSize();
    mesh->dumpBounds();
    const bool hadNormals = mesh->m_normals.size() > static_cast<size_t>(CMesh::FIRST_INDEX);
    mesh->generateFlatNormals();
    checkMesh(*mesh);
    if (!hadNormals && mesh->m_normals.size() != mesh->m_faces.size() + CMesh::FIRST_INDEX) std::abort();
    return 0;
}
