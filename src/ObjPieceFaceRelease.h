// SPDX-License-Identifier: MIT
// ObjPieceFaceRelease.h - the index lists of a mesh loaded in pieces freed
// by the threads that made them, not all by the one that drops the mesh.
//
// A face holds three heap blocks; a mesh of millions of faces takes the one
// thread that frees it about as long as its load on all CPUs took (the
// generated grid: 55 ms of frees after a 70 ms load on 15 threads). The
// lists were made by the load's threads, each in its own malloc arena. Split
// among threads by plain ranges, the frees took as long again: a block goes
// back to the arena that made it, and threads freeing into the same arena
// wait on each other there. So a load in pieces records which thread read
// which range of the mesh's faces, and the release hands each range to that
// thread where it takes part, the rest to whichever thread is free.
#ifndef TESSALOOM_OBJPIECEFACERELEASE_H
#define TESSALOOM_OBJPIECEFACERELEASE_H

#include "PolygonFace.h"

#include <cstddef>
#include <vector>

class CMesh;

// Faces [begin, end) of a mesh, read on the pool thread numbered maker
// (CObjPieceHelpers::threadNumber(); 0: a thread not of the pool), the
// first of them with its vertex list at firstList.
struct SFaceRange {
    std::size_t begin;
    std::size_t end;
    unsigned maker;
    const int* firstList;
};

// Records who made mesh's faces, replacing what was recorded for it. Only
// a hint: nothing breaks when the faces change afterwards. Never throws.
void recordFaceMakers(const CMesh& mesh, std::vector<SFaceRange>&& ranges) noexcept;

// When makers are recorded for mesh (the record is dropped), faces are
// many and still hold the recorded lists where each range begins (a host
// may have replaced them: then the makers are unknown, and threads freeing
// into the same arena would be slower than one): frees the faces' index lists on the makers and the calling thread
// (the faces stay, with empty lists). Otherwise does nothing, and the
// caller's own clear or destruction frees them. Never throws.
void releaseFaceLists(const CMesh& mesh, std::vector<SPolygonFace>& faces) noexcept;

#endif
