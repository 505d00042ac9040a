// SPDX-License-Identifier: MIT
// ModelInfo.h - tessaloom-view --info: what a model holds, without drawing it.
#ifndef TESSALOOM_PROGRAMS_MODELINFO_H
#define TESSALOOM_PROGRAMS_MODELINFO_H

#include <ostream>
#include <string>
#include <vector>

enum EInfoFormat { INFO_TEXT, INFO_JSON };

// Loads each model and writes its statistics to out: the counts of
// positions, texture coordinates, normals and faces (and of the faces with
// three corners or more), the bounds, the materials the faces use with
// their textures and whether each texture file is there, and the load's
// time. INFO_JSON writes one JSON object a model, one a line. A model that
// cannot be read or shown is reported on err (text) or as an object with an
// "error" member (JSON). Returns the exit status: 0 when every model was
// read. Needs no display and no OpenGL.
int printModelInfo(const std::vector<std::string>& modelPaths, EInfoFormat format, const std::string& programName,
                   std::ostream& out, std::ostream& err);

// text as a JSON string, quotes included; bytes that are not valid UTF-8 are
// written as U+FFFD.
std::string jsonString(const std::string& text);

#endif
