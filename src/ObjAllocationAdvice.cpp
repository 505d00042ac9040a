/*
 * Reserves the mesh arrays from the statement counts, then advises the kernel about the reserved
 * storage. The order matters: a later reallocation would move an array away from the advised
 * range.
 */
#include "ObjAllocationAdvice.h"

#include <sys/mman.h>

#include <cstdint>
#include <exception>
#include <vector>

namespace {

template <typename T>
void adviseHugePages(const std::vector<T>& items) {
#ifdef MADV_HUGEPAGE
    const std::uintptr_t hugePage = 2u << 20;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(items.data());
    const std::uintptr_t last = first + items.capacity() * sizeof(T);
    // Rounds the start up and the end down, so only whole 2 MiB pages inside the array are
    // advised. Storage from 1 MiB to 4 MiB yields 2 to 4; a small array may yield nothing.
    const std::uintptr_t begin = (first + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = last & ~(hugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)items;
#endif
}

} // namespace

void reserveForStatements(CMesh& mesh, const SObjStatementCounts& counts) {
    try {
        mesh.m_vertices.reserve(static_cast<std::size_t>(counts.vertices) + CMesh::FIRST_INDEX);
        mesh.m_texCoords.reserve(static_cast<std::size_t>(counts.texCoords) + CMesh::FIRST_INDEX);
        mesh.m_normals.reserve(static_cast<std::size_t>(counts.normals) + CMesh::FIRST_INDEX);
        mesh.m_faces.reserve(static_cast<std::size_t>(counts.faces));
    } catch (const std::exception&) {
        return; // std::bad_alloc or std::length_error
    }
    adviseHugePages(mesh.m_vertices);
    adviseHugePages(mesh.m_texCoords);
    adviseHugePages(mesh.m_normals);
    adviseHugePages(mesh.m_faces);
}
