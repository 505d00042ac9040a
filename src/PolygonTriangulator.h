// PolygonTriangulator.h - splits one polygon of a mesh into triangles in its
// own plane, by ear clipping, so that a concave polygon covers exactly the
// area it encloses.
//
// The polygon's plane is given by its Newell normal (the sum over its edges
// of the cross products of their end points, M. E. Newell's method), which
// is exact for planar polygons and the least-squares plane for slightly bent
// ones. The corners are projected onto the coordinate plane most nearly
// parallel to it, and ears are cut there: an ear is a convex corner whose
// triangle holds no reflex corner (one at the very same point as a corner of
// the triangle does not count, so a ring cut open along a slit, whose slit
// corners come twice, is filled as a ring). Corners at the same point as the
// corner before them are left out; corners that lie on a straight line are
// dropped without a triangle. A polygon that has no ear left (it crosses
// itself) goes on with its first convex corner, so something is always
// drawn and the work stays bounded; one of more than MAX_CLIPPED_CORNERS
// corners is cut as a fan from its first corner, as GL draws a GL_POLYGON.
#ifndef TESSALOOM_POLYGONTRIANGULATOR_H
#define TESSALOOM_POLYGONTRIANGULATOR_H

#include "Vertex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CPolygonTriangulator {
public:
    // Ear clipping costs up to the square of the corners; larger polygons
    // (rare in real files) take the fan instead.
    static const std::size_t MAX_CLIPPED_CORNERS = 2048;

    // Appends the triangles of the polygon points[0..count) to triangles, as
    // positions in points, three a triangle, in the polygon's own winding.
    // Returns false, appending nothing, for a degenerate polygon: fewer than
    // three distinct corners, no area, or a coordinate that is not finite.
    // normal receives the polygon's unit normal (right-hand rule over the
    // corner order) when it returns true.
    bool triangulate(const SVertex* points, std::size_t count, std::vector<std::uint32_t>& triangles,
                     SVertex& normal);

private:
    void clipEars(std::vector<std::uint32_t>& triangles, double sign);
    void fan(std::vector<std::uint32_t>& triangles, double sign) const;
    double turn(std::uint32_t a, std::uint32_t b, std::uint32_t c) const;
    bool blocksEar(std::uint32_t point, std::uint32_t a, std::uint32_t b, std::uint32_t c, double sign) const;

    // Scratch, kept from polygon to polygon so that a mesh of many
    // polygons allocates once.
    std::vector<std::uint32_t> m_ring; // positions in points of the corners kept
    std::vector<double> m_x;           // their projected coordinates, by place in m_ring
    std::vector<double> m_y;
    std::vector<std::uint32_t> m_previous;
    std::vector<std::uint32_t> m_next;
};

#endif
