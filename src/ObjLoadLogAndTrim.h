// SPDX-License-Identifier: MIT
// ObjLoadLogAndTrim.h - the steps of an OBJ load around the statement reading:
// the opening line, and the finishing steps of a load that read to the end
// (closing line, statistics, trimming, the size before and after it).
#ifndef TESSALOOM_OBJLOADLOGANDTRIM_H
#define TESSALOOM_OBJLOADLOGANDTRIM_H

#include "ObjIndexListTally.h"
#include "Logger.h"
#include "Mesh.h"

#include <cstdint>
#include <string>

// "Parsing file ..." with the 64-bit size, flushed.
void logParsingFile(CLogger& log, const std::string& path, std::uint64_t size);

// Closing lines, statistics and trimming of a load that read to the end.
// The first half of the size line is flushed before the trimming. tally is
// the reader's tally of every face of the load: the sizes printed are what
// getByteSize() gives before and after a full shrinkToFit(), and the mesh is
// left as shrinkToFit() leaves it, but only the arrays and the faces that
// have capacity to give back are touched.
void finishObjLoad(CLogger& log, CMesh& mesh, const std::string& path, const SObjIndexListTally& tally);

#endif
