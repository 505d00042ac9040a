// SPDX-License-Identifier: MIT
// ObjArrayReservation.h - capacity for a load's arrays before the reading pass,
// from the statement counts, and the memory hints that go with it.
#ifndef TESSALOOM_OBJARRAYRESERVATION_H
#define TESSALOOM_OBJARRAYRESERVATION_H

#include "Mesh.h"
#include "ObjStatementCounter.h"

// Capacity for the counted statements (plus the placeholders). The counts are
// a guess: capacity that cannot be had now is left to the arrays' own growth.
// Large arrays are asked to live on huge pages: the load writes hundreds of
// megabytes of fresh memory, and faulting it in page by page costs more than
// the parsing. Only a hint; ignored where the system has no transparent
// huge pages.
// Throws CLoadMemoryException first, making nothing, when the arrays and
// face records alone would take more than the load memory limit.
void reserveForStatements(CMesh& mesh, const SObjStatementCounts& counts);

// Capacity for exactly the counted statements (plus the placeholders), no
// more: a piece read on its own thread reserves its mesh with it. Throws
// std::bad_alloc (or std::length_error) when it cannot be had.
void reserveArrays(CMesh& mesh, const SObjStatementCounts& counts);

// What the arrays and the faces of the counted statements take: the face
// records and their index lists' capacity for three corners each.
std::uint64_t bytesForStatements(const SObjStatementCounts& counts);

#endif
