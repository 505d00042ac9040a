// ObjLoadSteps.h - the steps of an OBJ load around the statement reading:
// the opening line, and the finishing steps of a load that read to the end
// (closing line, statistics, trimming, the size before and after it).
#ifndef TESSALOOM_OBJLOADSTEPS_H
#define TESSALOOM_OBJLOADSTEPS_H

#include "Logger.h"
#include "Mesh.h"

#include <cstdint>
#include <string>

// "Parsing file ..." with the 64-bit size, flushed.
void logParsingFile(CLogger& log, const std::string& path, std::uint64_t size);

// Closing lines, statistics and trimming of a load that read to the end.
// The first half of the size line is flushed before the trimming.
void finishObjLoad(CLogger& log, CMesh& mesh, const std::string& path);

#endif
