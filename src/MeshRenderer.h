// MeshRenderer.h - draws a loaded mesh as its files describe it, beside
// CMesh::draw.
//
// CMesh::draw shows the whole mesh in one material (the last "usemtl"'s),
// sends every face as one GL_POLYGON in immediate mode, and lights a face
// without normals with whatever normal is current. CMeshRenderer is the
// opt-in alternative for C++ hosts. Built once from a loaded CMesh, it
//  - draws each face in the material that the last "usemtl" before it named
//    (CMesh::m_materialRuns; faces before any "usemtl": the default
//    SMaterial()), each material with its own diffuse texture, loaded from
//    its textureFile and uploaded once per file (rows bottom first, as
//    CTexture does); a file is known by its identity (device and inode), so
//    "tex.png" and "./tex.png" are one texture; a texture that cannot be
//    loaded, or whose pixels (RGBA, four bytes each) would take the
//    renderer's textures past the texture memory limit
//    (CImage::getMemoryLimit()), is reported once, in the log and in
//    getTextureFailures(), and its faces are drawn untextured;
//  - splits faces of more than three corners into triangles in their own
//    plane by ear clipping (CPolygonTriangulator), so a concave polygon is
//    drawn as written; degenerate faces (fewer than three distinct corners,
//    no area, a coordinate that is not finite) are left out;
//  - gives a corner whose normal the file did not give (or gave as zero) a
//    smooth normal: the angle-weighted average of the face normals around
//    its point, split at edges sharper than the crease angle (60 degrees
//    unless told otherwise), so that a scan is smooth and a box keeps its
//    edges (CSmoothNormals); with a crease angle of 0 such a corner takes
//    its face's flat normal instead. It normalises the normals the file
//    gave;
//  - leaves out corners whose position index lies outside the mesh's
//    positions (as draw does) and reads a texture coordinate index outside
//    its array as (0, 0): indices from files are never trusted;
//  - uploads the geometry once, into GL buffer objects (client-side vertex
//    arrays where the context is older than GL 1.5), and draws it with one
//    call per group: materials that draw alike (the same colours,
//    shininess and texture file) share one group, drawn in the first one's
//    material.
//
// Bounds: a model needing more than MAX_GROUPS groups, or vertex and index
// data above the memory limit (setMemoryLimit), or buffers GL cannot hold,
// is refused with CException, before anything is drawn. While drawing, GL
// is made to render what it has queued every GROUPS_PER_FLUSH groups: a
// software driver otherwise keeps every group's state for each screen tile
// it covers until the frame ends, gigabytes for a few hundred thousand
// large faces in distinct materials.
//
// It keeps nothing of the mesh: the mesh may change or die afterwards, and
// a renderer built again shows the change. Like draw, it obeys the host's
// GL state: lighting, texturing, the depth test, blending and the texture
// environment are the host's; it switches none of them on or off.
//
// GL context: the constructor, draw and the destructor need the same
// context current (or one sharing objects with it). After that context is
// gone, call forgetGL() before destroying the renderer, then build a new
// one in the new context.
#ifndef TESSALOOM_MESHRENDERER_H
#define TESSALOOM_MESHRENDERER_H

#include "Export.h"
#include "Material.h"
#include "Mesh.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TESSALOOM_API CMeshRenderer {
public:
    // Degrees: the crease angle unless told otherwise.
    static constexpr float DEFAULT_CREASE_ANGLE = 60.0f;

    enum EStorage {
        BUFFER_OBJECTS, // GL buffer objects where the context has them (GL 1.5), else CLIENT_ARRAYS
        CLIENT_ARRAYS   // vertex arrays in the renderer's own memory
    };

    // The faces of one material, drawn as one range of the index array.
    struct SGroup {
        SMaterial material;
        unsigned int textureID;  // the material's texture, 0 when it has none or it could not be loaded
        std::size_t firstIndex;  // into the index array
        std::size_t indexCount;  // three a triangle
        std::uint32_t minVertex; // smallest and largest vertex the range uses
        std::uint32_t maxVertex;
    };

    struct STextureFailure {
        std::string path;    // the material's textureFile
        std::string message; // why it could not be loaded
    };

    // Most groups a renderer draws: 2^18, far beyond any real model's
    // materials, and about six seconds a frame on a software driver.
    static constexpr std::size_t MAX_GROUPS = 262144;
    static constexpr std::size_t GROUPS_PER_FLUSH = 256;

    // Largest vertex and index data (getByteSize()) a renderer makes; a
    // model needing more is refused. 0, the default, sets no limit.
    // Process-wide, for every later renderer; safe to call from any thread.
    static void setMemoryLimit(std::uint64_t bytes);
    static std::uint64_t getMemoryLimit();

    // Builds the drawing data of mesh and uploads it, with the textures, into
    // the current GL context. Throws std::bad_alloc when memory runs out, and
    // CException (saying which bound) for a model of more than MAX_GROUPS
    // groups, of drawing data above the memory limit, or whose buffers GL
    // could not make. Leaves the texture and buffer bindings as it found them.
    // creaseAngle (degrees) decides the normals of corners the file gave
    // none: 0 (or less, or NaN) flat, 180 (or more) smooth across every
    // edge, between them smooth across edges whose faces' normals differ by
    // no more.
    explicit CMeshRenderer(const CMesh& mesh, EStorage storage = BUFFER_OBJECTS,
                           float creaseAngle = DEFAULT_CREASE_ANGLE);

    // Deletes the renderer's buffers and textures, in the current context.
    ~CMeshRenderer();

    CMeshRenderer(const CMeshRenderer&) = delete;
    CMeshRenderer& operator=(const CMeshRenderer&) = delete;

    // Draws every group: for each, the material for both faces (ambient,
    // diffuse, specular, shininess, as draw sets them), the current colour
    // set to the material's diffuse colour (what shows with lighting off),
    // its texture bound (or none), then its triangles. Leaves the material
    // and the current colour of the last group; restores the texture binding
    // and the client vertex-array state (pointers, enables, buffer bindings).
    void draw() const;

    // The context the renderer was built in is gone: forget the GL names
    // without deleting them. draw() then draws nothing.
    void forgetGL();

    // The groups in drawing order: the default material's first (faces
    // before any "usemtl"), then the materials in the order of first use;
    // a material that draws like an earlier one is in that one's group.
    // Only groups with at least one triangle are kept.
    const std::vector<SGroup>& getGroups() const { return m_groups; }
    const std::vector<STextureFailure>& getTextureFailures() const { return m_textureFailures; }
    std::size_t getVertexCount() const { return m_vertexCount; }
    std::size_t getTriangleCount() const { return m_indexCount / 3; }
    // Bytes of vertex and index data held for drawing (by GL for buffer
    // objects, by the renderer for client arrays); textures not counted.
    std::int64_t getByteSize() const;
    bool usesBufferObjects() const { return m_vertexBuffer != 0; }
    // The crease angle it was built with (NaN read as 0).
    float getCreaseAngle() const { return m_creaseAngle; }

    // One vertex as drawn: position, unit normal, texture coordinate (u, v).
    struct SVertexData {
        float position[3];
        float normal[3];
        float texCoord[2];
    };

private:
    void build(const CMesh& mesh);
    void loadTextures();
    [[noreturn]] static void refuseDrawingData(std::uint64_t limit);
    void upload(EStorage storage);

    std::vector<SGroup> m_groups;
    std::vector<STextureFailure> m_textureFailures;
    std::vector<unsigned int> m_textures; // the renderer's own texture names
    std::vector<SVertexData> m_vertices;  // emptied after an upload into buffer objects
    std::vector<std::uint32_t> m_indices;
    std::size_t m_vertexCount;
    std::size_t m_indexCount;
    unsigned int m_vertexBuffer;
    unsigned int m_indexBuffer;
    int m_glVersion; // major * 10 + minor of the context, for what draw may call
    float m_creaseAngle;
    bool m_forgotten;
};

#endif
