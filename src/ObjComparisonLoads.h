// SPDX-License-Identifier: MIT
// ObjComparisonLoads.h - the OBJ load of CObjMeshParser::parse run two other
// ways, for comparisons: the differential tests, the fuzz targets and the
// benchmarks hold each against parse. Internal: neither installed nor
// exported; what calls them links the library's objects (tessaloom_internal).
//
// Both take the process-wide load lock as parse does and set
// CObjMeshParser::m_branchPath; neither clears anything but the mesh.
#ifndef TESSALOOM_OBJCOMPARISONLOADS_H
#define TESSALOOM_OBJCOMPARISONLOADS_H

#include <cstdint>
#include <iosfwd>
#include <string>

class CMesh;

// The load over a standard input stream instead of the file: every read is
// the stream's own formatted extraction (in the classic locale), the
// statement logic is the same. in must be seekable (its size is its end
// position); path names the file in the log and gives m_branchPath. Throws
// CEmptyFileException for an empty stream.
void parseObjStream(CMesh& mesh, std::istream& in, const std::string& path);

// The load of parse read in pieces of at least minimumPiece bytes by up to
// threads threads, whatever the thread setting: the same mesh and log as
// parse with one thread. Small pieces cut even a small file many times.
void parseObjInPieces(CMesh& mesh, const std::string& path, unsigned threads, std::uint64_t minimumPiece);

#endif
