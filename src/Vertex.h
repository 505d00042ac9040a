// SPDX-License-Identifier: MIT
// Vertex.h - three floats: a position, a texture coordinate (u, v, w) or a normal.
#ifndef TESSALOOM_VERTEX_H
#define TESSALOOM_VERTEX_H

// Deliberately without a constructor: arrays of millions of vertices are
// filled by the reader, and the contents are undefined until assigned.
struct SVertex {
    float x;
    float y;
    float z;

    void set(float newX, float newY, float newZ) {
        x = newX;
        y = newY;
        z = newZ;
    }
};

#endif
