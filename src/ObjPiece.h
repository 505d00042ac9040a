// SPDX-License-Identifier: MIT
// ObjPiece.h - one piece of an OBJ file read in pieces: its range, its
// counts, and what its reading made, to be replayed in file order.
#ifndef TESSALOOM_OBJPIECE_H
#define TESSALOOM_OBJPIECE_H

#include "Mesh.h"
#include "ObjIndexListTally.h"
#include "ObjStatementCounter.h"
#include "TextCursor.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

// A material statement of a piece, recorded to be carried out in order.
struct SMaterialStatement {
    bool library;          // "mtllib" (text is the rest of its line) or "usemtl" (text is the name)
    std::uint64_t ordinal; // the statement's number in its piece, from 1
    std::size_t faces;     // faces of the piece before it
    std::size_t lines;     // line elements of the piece before it
    std::string text;
};

// The first statement of a piece at or past a progress threshold.
struct SProgressMark {
    bool present = false;
    std::uint64_t ordinal = 0;
    std::uint64_t position = 0;
};

// Progress steps 1 to 10 stand for 10 to 100 percent.
const int OBJ_PIECE_LAST_STEP = 10;

struct SPiece {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    // The counting pass.
    SObjStatementCounts counts;
    int firstText = CTextCursor::NO_CHAR; // the first byte that is not white space

    // The reading pass.
    std::uint64_t verticesBefore = 0; // entries of the load's arrays before the piece
    std::uint64_t texCoordsBefore = 0;
    std::uint64_t normalsBefore = 0;
    std::unique_ptr<CMesh> mesh; // the piece's own arrays, placeholders included
    std::vector<SMaterialStatement> statements;
    SProgressMark progress[OBJ_PIECE_LAST_STEP + 1];
    SObjIndexListTally listTally; // of the piece's faces, by their place in the piece
    unsigned maker = 0;           // the pool thread that read it (CObjPieceHelpers::threadNumber())
    bool relativeIndex = false;
    bool stopped = false; // the reader ended the load inside the piece
    std::exception_ptr error;
};

#endif
