// SPDX-License-Identifier: MIT
// ObjPieceLoad.h - the statements of an OBJ file read by several threads,
// with exactly the result of one.
//
// The file is cut at line starts into pieces. Threads count the pieces'
// statements (which sizes the arrays as one pass over the file would), then
// read each piece with the unchanged statement logic into a mesh of its own,
// knowing from the counts how many entries come before it, so that relative
// indices are resolved at once. The calling thread takes the pieces in file
// order and carries out what must stay in order: appends the arrays, widens
// the bounds, moves the face records, reads the libraries and chooses the
// materials where the file names them (with their log lines), and writes
// the progress lines at the statements where a single reader would.
//
// A cut is sound when no read of the statement before it can run past it.
// Only a number read can, skipping the line end when its line ends early (a
// short "v", a two-value "vt", a face continued on the next line); so a cut
// is doubtful when the next text after it could begin a number. Then the
// pieces on both sides, up to the next sound cut, are read again on the
// calling thread as one. A piece whose
// count before it turns out wrong (the counts look at line starts only) and
// that holds relative indices is read again the same way. So the result,
// log included, is always the single reader's.
#ifndef TESSALOOM_OBJPIECELOAD_H
#define TESSALOOM_OBJPIECELOAD_H

#include "ObjIndexListTally.h"
#include "InputFile.h"
#include "Logger.h"
#include "Mesh.h"
#include "ObjMaterialContext.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Pieces are at least this long, so that a small file is not split into
// more pieces than it is worth.
const std::uint64_t OBJ_PIECE_MIN_SIZE = std::uint64_t(256) << 10;

// The stack of each load thread beside the calling one.
const std::size_t OBJ_LOAD_THREAD_STACK = std::size_t(256) << 10;

// Reads the statements of file from begin (after a byte-order mark) to its
// end into mesh, which the caller has cleared, with up to threads threads
// (the calling thread among them) and pieces of at least minimumPiece bytes:
// the counting pass, the sizing of the arrays, the statements with their
// progress lines; listTally gets the tally of the faces' index lists. Returns
// false, having done nothing, when the file makes a single piece. What an
// exception leaves is what the single reader leaves
// when the same statement throws. readLines: whether "l" statements go to
// the mesh's m_lines, each in the material the single reader would give it.
bool readObjStatementsInParallel(CMesh& mesh, const CInputFile& file, std::uint64_t begin, CObjMaterialContext& context,
                                 unsigned threads, std::uint64_t minimumPiece, SObjIndexListTally& listTally,
                                 bool readLines = false);

#endif
