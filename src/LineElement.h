// SPDX-License-Identifier: MIT
// LineElement.h - one "l" element of an OBJ file: a polyline through
// positions, as the reader keeps it when asked to
// (CObjMeshParser::setReadLineElements) in CMesh::m_lines.
#ifndef TESSALOOM_LINEELEMENT_H
#define TESSALOOM_LINEELEMENT_H

#include "Export.h"

#include <cstddef>
#include <vector>

// Indices address CMesh's arrays directly, resolved as a face's are (a
// relative index counts back from the end of its array); -1 as a
// texture-coordinate index means the file gave none. Like a face's, they are
// not range-checked when stored. The two lists are parallel; a line has at
// least two points.
struct TESSALOOM_API SLineElement {
    // The material the line was read in: an index into CMesh::m_usedMaterials
    // (and m_usedMaterialExtras), or DEFAULT_MATERIAL for the lines before
    // the first "usemtl" that found its material, which are in SMaterial().
    static constexpr std::size_t DEFAULT_MATERIAL = static_cast<std::size_t>(-1);

    std::vector<int> vertIndices;
    std::vector<int> texIndices;
    std::size_t material = DEFAULT_MATERIAL;
};

#endif
