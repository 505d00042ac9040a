// SPDX-License-Identifier: MIT
// ObjPieceReplay.h - the calling thread's part of a load read in pieces:
// each piece's results into the load's mesh, in file order, with the
// material statements carried out and the progress lines written where the
// one-thread load writes them.
#ifndef TESSALOOM_OBJPIECEREPLAY_H
#define TESSALOOM_OBJPIECEREPLAY_H

#include "Mesh.h"
#include "ObjIndexListTally.h"
#include "ObjMaterialContext.h"
#include "ObjPiece.h"

#include <cstddef>
#include <cstdint>

class CObjPieceReplay {
public:
    // listTally gets the tally of every face replayed.
    CObjPieceReplay(CMesh& mesh, CObjMaterialContext& context, std::uint64_t fileSize, SObjIndexListTally& listTally)
        : m_mesh(mesh), m_context(context), m_fileSize(fileSize), m_listTally(listTally) {}

    // The piece's entries, faces, lines and material statements into the
    // mesh; its face records and lines are moved out of piece.mesh.
    void apply(SPiece& piece);

private:
    void moveFaces(CMesh& source, std::size_t& moved, std::size_t upTo);
    void moveLines(CMesh& source, std::size_t& moved, std::size_t upTo);
    void writeProgress(const SPiece& piece, std::uint64_t ordinal);

    CMesh& m_mesh;
    CObjMaterialContext& m_context;
    const std::uint64_t m_fileSize;
    SObjIndexListTally& m_listTally;
    int m_step = 1;
};

#endif
