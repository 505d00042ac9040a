// Mesh.h - the in-memory mesh and its drawing.
//
// Entry 0 of m_vertices, m_texCoords and m_normals is a placeholder (0, 0, 0),
// so the 1-based indices of OBJ files index the arrays directly. A mesh has
// texture coordinates (or normals) when that array holds more than
// FIRST_INDEX entries. One material serves every face.
#ifndef TESSALOOM_MESH_H
#define TESSALOOM_MESH_H

#include "Export.h"
#include "Material.h"
#include "PolygonFace.h"
#include "Vertex.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

class CTexture;

class TESSALOOM_API CMesh {
public:
    static const int FIRST_INDEX = 1;

    // The empty mesh: one placeholder in each array, no faces, inverted
    // bounds (FLT_MAX / -FLT_MAX), default material, no texture.
    CMesh();
    ~CMesh();

    // Appends a position and widens the bounds; the only way positions enter.
    void addVertex(const SVertex& vertex);

    // Back to the empty state, keeping material, texture and reserved storage.
    void clear();

    // Trims every array and index list to its size.
    void shrinkToFit();

    // Approximate memory held by the arrays in bytes (reserved room, not
    // entries). 64-bit so that it never wraps on a big mesh.
    std::int64_t getByteSize() const;

    // Writes "Mesh bounds: (...) , (...).\n" to the logger.
    void dumpBounds() const;

    // Gives a mesh without normals one normal per face (face k uses normal
    // FIRST_INDEX + k). A face with fewer than three corners or a vertex index
    // outside m_vertices gets the normal (0, 0, 0).
    void generateFlatNormals();

    // Per-tick step: creates the texture named by the material while the mesh
    // has none, and uploads it into the current GL context. Throws
    // CImageLoadException while the image cannot be loaded.
    void animate(float elapsed);

    // Sends every face as one GL_POLYGON with the material and the texture.
    // Needs a current GL context. Never reads outside the arrays.
    void draw() const;

    // Draws the bounding box as magenta corner points and edges.
    void drawBox() const;

    // Shares the given texture (or none, for an empty owner).
    void setTexture(const boost::shared_ptr<CTexture>& texture);
    // Loads a new texture from an image file; unchanged if that throws.
    void setTexture(const std::string& path);

    SVertex m_min;
    SVertex m_max;
    std::vector<SVertex> m_vertices;
    std::vector<SVertex> m_texCoords;
    std::vector<SVertex> m_normals;
    std::vector<SPolygonFace> m_faces;
    boost::shared_ptr<CTexture> m_texture;
    SMaterial m_material;

private:
    void appendPlaceholders();
};

#endif
