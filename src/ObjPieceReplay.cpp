// SPDX-License-Identifier: MIT
#include "ObjPieceReplay.h"

#include "ObjStatementReader.h"

#include <iterator>
#include <utility>
#include <vector>

namespace {

typedef CObjStatementReader<CTextCursor> CWholeReader;

// Capacity for needed entries, as pushing one entry at a time would have made
// it: the capacity doubles from what it is.
template <typename T>
void reserveAsGrowing(std::vector<T>& items, std::size_t needed) {
    if (needed <= items.capacity()) return;
    std::size_t capacity = items.capacity();
    while (capacity < needed)
        capacity = capacity == 0 ? 1 : (capacity > items.max_size() - capacity ? items.max_size() : capacity * 2);
    items.reserve(capacity);
}

template <typename T>
void appendAsGrowing(std::vector<T>& items, const std::vector<T>& more, std::size_t from) {
    if (more.size() <= from) return;
    reserveAsGrowing(items, items.size() + (more.size() - from));
    items.insert(items.end(), more.begin() + static_cast<std::ptrdiff_t>(from), more.end());
}

void widen(float& min, float& max, float pieceMin, float pieceMax) {
    if (min > pieceMin) min = pieceMin;
    if (pieceMax > max) max = pieceMax;
}

} // namespace

void CObjPieceReplay::apply(SPiece& piece) {
    CMesh& source = *piece.mesh;
    m_listTally.append(piece.listTally, m_mesh.m_faces.size());
    const std::size_t first = static_cast<std::size_t>(CMesh::FIRST_INDEX);
    appendAsGrowing(m_mesh.m_vertices, source.m_vertices, first);
    appendAsGrowing(m_mesh.m_texCoords, source.m_texCoords, first);
    appendAsGrowing(m_mesh.m_normals, source.m_normals, first);
    // Strict comparisons in file order, as addVertex makes them: the
    // first of equal values stays.
    widen(m_mesh.m_min.x, m_mesh.m_max.x, source.m_min.x, source.m_max.x);
    widen(m_mesh.m_min.y, m_mesh.m_max.y, source.m_min.y, source.m_max.y);
    widen(m_mesh.m_min.z, m_mesh.m_max.z, source.m_min.z, source.m_max.z);

    std::size_t moved = 0;
    std::size_t movedLines = 0;
    for (const SMaterialStatement& statement : piece.statements) {
        writeProgress(piece, statement.ordinal);
        moveFaces(source, moved, statement.faces);
        moveLines(source, movedLines, statement.lines);
        if (statement.library)
            m_context.readLibraries(statement.text);
        else
            m_context.useMaterial(m_mesh, statement.text);
    }
    writeProgress(piece, ~std::uint64_t(0));
    moveFaces(source, moved, source.m_faces.size());
    moveLines(source, movedLines, source.m_lines.size());
}

void CObjPieceReplay::moveFaces(CMesh& source, std::size_t& moved, std::size_t upTo) {
    if (upTo <= moved) return;
    reserveAsGrowing(m_mesh.m_faces, m_mesh.m_faces.size() + (upTo - moved));
    const auto from = source.m_faces.begin() + static_cast<std::ptrdiff_t>(moved);
    const auto to = source.m_faces.begin() + static_cast<std::ptrdiff_t>(upTo);
    m_mesh.m_faces.insert(m_mesh.m_faces.end(), std::make_move_iterator(from), std::make_move_iterator(to));
    moved = upTo;
}

// The piece's lines were read without the load's materials: each takes
// the material the load is in when it is replayed.
void CObjPieceReplay::moveLines(CMesh& source, std::size_t& moved, std::size_t upTo) {
    for (; moved < upTo && moved < source.m_lines.size(); ++moved) {
        m_mesh.m_lines.push_back(std::move(source.m_lines[moved]));
        m_mesh.m_lines.back().material = m_mesh.getCurrentMaterial();
    }
}

// The progress lines due at the piece's statements up to ordinal.
void CObjPieceReplay::writeProgress(const SPiece& piece, std::uint64_t ordinal) {
    while (m_step <= OBJ_PIECE_LAST_STEP && piece.progress[m_step].present &&
           piece.progress[m_step].ordinal <= ordinal) {
        const SProgressMark& mark = piece.progress[m_step];
        const std::uint64_t shown = CWholeReader::logProgress(m_context.log(), mark.position, m_fileSize);
        m_step = static_cast<int>(shown / 10) + 1;
    }
}
