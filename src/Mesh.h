// SPDX-License-Identifier: MIT
// Mesh.h - the in-memory mesh and its drawing.
//
// Entry 0 of m_vertices, m_texCoords and m_normals is a placeholder (0, 0, 0),
// so the 1-based indices of OBJ files index the arrays directly. A mesh has
// texture coordinates (or normals) when that array holds more than
// FIRST_INDEX entries. One material, m_material, serves every face when the
// mesh is drawn with draw(); the reader also records which material each face
// was read in (m_materialRuns), for CMeshRenderer.
#ifndef TESSALOOM_MESH_H
#define TESSALOOM_MESH_H

#include "Export.h"
#include "LineElement.h"
#include "Material.h"
#include "MaterialExtras.h"
#include "PolygonFace.h"
#include "Vertex.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CTexture;

// The faces m_faces[firstFace] up to the next run's firstFace (the last run:
// up to the end of m_faces) were read in the material m_usedMaterials[material].
struct SMaterialRun {
    std::size_t firstFace;
    std::size_t material;
};

// A material library that a load could not read (the log's "Material
// library not loaded" line): its joined path, why, and of which kind.
struct SMaterialLibraryFailure {
    enum EKind {
        MISSING = 1,   // no such file, or not a regular file
        REJECTED = 2,  // does not match the MTL grammar
        UNREADABLE = 3 // too large, or changed while it was read
    };
    std::string path;
    std::string message; // the exception's message, as the log line gives it
    EKind kind;
};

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

    // Records that the faces from firstFace on are in material, as a
    // "usemtl" that found it does: appends a run to m_materialRuns, and the
    // material to m_usedMaterials unless an equal one (every field) is there
    // already. A run that would cover no face replaces the last run, and one
    // in the last run's material is not started, so runs are as few as the
    // faces need. firstFace must not be below the last run's; m_material is
    // not touched.
    void useMaterialFrom(std::size_t firstFace, const SMaterial& material);
    // The same with the material's extras, kept in m_usedMaterialExtras at
    // the material's index; materials are equal only when their extras are
    // too. The overload above records SMaterialExtras().
    void useMaterialFrom(std::size_t firstFace, const SMaterial& material, const SMaterialExtras& extras);

    // The extras of m_usedMaterials[index]: SMaterialExtras() for an index
    // without (a host that filled m_usedMaterials itself).
    const SMaterialExtras& getUsedMaterialExtras(std::size_t index) const;

    // The index into m_usedMaterials of the material of the last
    // useMaterialFrom, SLineElement::DEFAULT_MATERIAL before the first (and
    // after clear()); what a line read now is in.
    std::size_t getCurrentMaterial() const { return m_currentMaterial; }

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

    // Which material each face was read in, for CMeshRenderer; draw() uses
    // m_material alone. The OBJ reader calls useMaterialFrom(m_faces.size(),
    // material) at every "usemtl" that found its material in the table, in
    // file order, and at no other time; a "usemtl" that found nothing changes
    // nothing. So the faces before the first run are in the default material
    // SMaterial(), and the runs' firstFace never decreases. A reader that
    // reads a file in pieces keeps the mesh equal by replaying its "usemtl"
    // statements in file order, each with the number of faces of the whole
    // file before it. clear() empties both; shrinkToFit() trims them.
    std::vector<SMaterial> m_usedMaterials; // each distinct material once, in order of first use
    std::vector<SMaterialRun> m_materialRuns;
    // m_usedMaterialExtras[i] is what the library said of m_usedMaterials[i]
    // beyond its fields (MaterialExtras.h): the renderer finds a run's
    // extras at the run's material index. Filled together by
    // useMaterialFrom; cleared and trimmed with it.
    std::vector<SMaterialExtras> m_usedMaterialExtras;

    // The material libraries the last load could not read, in the order of
    // its log lines; the loads' readers fill it, clear() empties it.
    std::vector<SMaterialLibraryFailure> m_libraryFailures;

    // The file's "l" elements, in file order, when the reader was asked to
    // keep them (CObjMeshParser::setReadLineElements); empty otherwise.
    // draw() ignores them. clear() empties, shrinkToFit() trims them.
    std::vector<SLineElement> m_lines;

private:
    void appendPlaceholders();

    std::size_t m_currentMaterial = SLineElement::DEFAULT_MATERIAL;

    // Name to the last index in m_usedMaterials of a material of that name.
    std::unordered_map<std::string, std::size_t> m_usedMaterialIndex;
};

#endif
