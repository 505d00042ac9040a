// SPDX-License-Identifier: MIT
// SmoothNormals.h - vertex normals for triangles that came without any:
// angle-weighted averages of the face normals around each corner, split at
// edges sharper than a crease angle, so that a scan or a sphere is smooth
// while a box keeps its edges.
//
// Corners smooth together when their triangles meet at an edge whose two
// face normals differ by no more than the crease angle, and through chains
// of such edges around their point (the fan of a vertex is cut at each sharp
// edge into groups of its own). Positions are compared by their coordinates,
// not their indices: files that repeat a point for each texture coordinate
// or each face (seams, converted STL) smooth across it all the same.
// Each group's normal is the sum of its corners' face normals, each weighted
// by the angle of its triangle at that corner (so that the split of a
// polygon into triangles does not change it), made unit length; a group
// whose sum is zero (faces that cancel, or only triangles without area)
// gives each of its corners a group of its own with its face normal. The
// work is linear in the corners but for sorting the edges at each point: a
// point that every triangle shares costs a sort, never the square of its
// triangles.
#ifndef TESSALOOM_SMOOTHNORMALS_H
#define TESSALOOM_SMOOTHNORMALS_H

#include "Vertex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CSmoothNormals {
public:
    // corners holds three position indices a triangle, each below
    // positionCount; faceNormals one unit normal a triangle (its polygon's
    // normal, which the triangle's corners fall back to). creaseAngle in
    // degrees: 180 or more smooths across every edge, 0 or less across
    // edges between faces of exactly the same normal only. Positions must be
    // finite. Throws std::bad_alloc when memory runs out.
    void compute(const SVertex* positions, std::size_t positionCount, const std::uint32_t* corners,
                 const SVertex* faceNormals, std::size_t triangleCount, float creaseAngle);

    // For corner c (3 t + i: corner i of triangle t): the group it smooths
    // with (corners of one group share their point and normal) and its unit
    // normal.
    std::uint32_t groupOf(std::size_t corner) const { return m_groupOfCorner[corner]; }
    const SVertex& normalOf(std::size_t corner) const { return m_groupNormals[m_groupOfCorner[corner]]; }
    std::size_t getGroupCount() const { return m_groupNormals.size(); }

private:
    void weld(const SVertex* positions, std::size_t positionCount, const std::uint32_t* corners,
              std::size_t cornerCount);
    void joinAtEdges(const SVertex* faceNormals, std::size_t triangleCount, float creaseAngle);
    void join(std::uint32_t a, std::uint32_t b);
    std::uint32_t root(std::uint32_t corner);
    void sumGroups(const SVertex* positions, const std::uint32_t* corners, const SVertex* faceNormals,
                   std::size_t triangleCount);

    std::vector<std::uint32_t> m_point;         // by corner: its position's first index of equal coordinates
    std::vector<std::uint32_t> m_parent;        // by corner: union-find parent (a corner of no larger index)
    std::vector<std::uint32_t> m_groupOfCorner; // by corner
    std::vector<SVertex> m_groupNormals;        // by group
};

#endif
