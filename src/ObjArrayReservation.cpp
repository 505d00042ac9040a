// SPDX-License-Identifier: MIT
#include "ObjArrayReservation.h"

#include "Exception.h"
#include "ObjMeshParser.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstddef>
#include <exception>
#include <vector>

namespace {

template <typename T>
void adviseHugePages(const std::vector<T>& items) {
#ifdef MADV_HUGEPAGE
    const std::uintptr_t hugePage = 2u << 20;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(items.data());
    const std::uintptr_t last = first + items.capacity() * sizeof(T);
    const std::uintptr_t begin = (first + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = last & ~(hugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)items;
#endif
}

} // namespace

// Every face's three lists start with capacity for three corners, so a face
// takes them whatever its corners; corners beyond three add twelve bytes
// each, which the face's text (at least two bytes a corner) bounds.
const std::uint64_t kLeastFaceListBytes = 9 * sizeof(int);

std::uint64_t bytesForStatements(const SObjStatementCounts& counts) {
    // Saturating: the counts of a huge file must not wrap to a small sum.
    const std::uint64_t entries = counts.vertices + counts.texCoords + counts.normals + 3 * CMesh::FIRST_INDEX;
    const long double bytes = static_cast<long double>(entries) * sizeof(SVertex) +
                              static_cast<long double>(counts.faces) * (sizeof(SPolygonFace) + kLeastFaceListBytes);
    return bytes >= 1.8e19L ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
}

void reserveArrays(CMesh& mesh, const SObjStatementCounts& counts) {
    mesh.m_vertices.reserve(static_cast<std::size_t>(counts.vertices) + CMesh::FIRST_INDEX);
    mesh.m_texCoords.reserve(static_cast<std::size_t>(counts.texCoords) + CMesh::FIRST_INDEX);
    mesh.m_normals.reserve(static_cast<std::size_t>(counts.normals) + CMesh::FIRST_INDEX);
    mesh.m_faces.reserve(static_cast<std::size_t>(counts.faces));
}

void reserveForStatements(CMesh& mesh, const SObjStatementCounts& counts) {
    const std::uint64_t limit = CObjMeshParser::getLoadMemoryLimit();
    const std::uint64_t needed = bytesForStatements(counts);
    if (limit != 0 && needed > limit) throw CLoadMemoryException(needed, limit);
    try {
        reserveArrays(mesh, counts);
    } catch (const std::exception&) {
        return; // std::bad_alloc or std::length_error
    }
    adviseHugePages(mesh.m_vertices);
    adviseHugePages(mesh.m_texCoords);
    adviseHugePages(mesh.m_normals);
    adviseHugePages(mesh.m_faces);
}
