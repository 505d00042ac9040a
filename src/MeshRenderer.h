// SPDX-License-Identifier: MIT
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
//  - draws the file's "l" elements (CMesh::m_lines, kept when the reader is
//    asked to) as lines in the material they were read in, unlit, in its
//    diffuse colour and untextured: a wireframe or an outline shows as the
//    file drew it, beside the faces or alone. A point whose position index
//    lies outside the positions, or whose coordinates are not finite, is
//    left out and its neighbours joined;
//  - uploads the geometry once, into GL buffer objects (client-side vertex
//    arrays where the context is older than GL 1.5), and draws it with one
//    call per group: materials that draw alike (the same colours,
//    shininess, texture file and everything below) share one group, drawn
//    in the first one's material;
//  - draws what a material holds beyond its diffuse colour and texture:
//    texels of alpha 0 cut out with an alpha test; partly transparent
//    texels, an alpha map and a dissolve below 1 blended, after every opaque
//    face, without depth writes, the groups back to front; emission added
//    to the lit colour; normal, bump and specular maps, and texture scale
//    and offset. Where the context runs GLSL 1.20 the faces of materials
//    with normal, specular or emission maps are lit per pixel by a small
//    program (CMeshShader) that reads the host's fixed-function lights and
//    material from GL state; every other face, and all of them where the
//    context has no GLSL 1.20 or when asked, goes through the
//    fixed-function pipeline, without those maps. getShadingPath() says
//    which.
//
// Bounds: a model needing more than MAX_GROUPS groups, or vertex and index
// data above the memory limit (setMemoryLimit), or buffers GL cannot hold,
// is refused with CException, before anything is drawn. While drawing, GL
// is made to render what it has queued every GROUPS_PER_FLUSH groups: a
// software driver otherwise keeps every group's state for each screen tile
// it covers until the frame ends, gigabytes for a few hundred thousand
// large faces in distinct materials. On a software driver it also hands
// GL every TRIANGLES_PER_FINISH triangles to draw, and waits for it to
// finish every second time: such a driver bins the triangles of a frame
// faster than its threads draw them, and holds every binned triangle
// meanwhile (a hundred megabytes and more for a million-triangle scan);
// with one part drawn while the next is binned, it holds at most two
// parts, and the threads are not left idle while the next part is binned.
// Drawn in whole triangles, in order, the picture is the same.
//
// It keeps nothing of the mesh: the mesh may change or die afterwards, and
// a renderer built again shows the change. In buffer objects it keeps no
// copy of its own either (getByteSize() is GL's), so a host that only
// draws the model may free the mesh as soon as the renderer is built, and
// a picture's memory then holds GL's copy alone. Like draw, it obeys the host's
// GL state: lighting, texturing, the depth test and the texture environment
// are the host's; it switches none of them on or off. Only for the faces
// that need them it sets the alpha test, blending and the depth mask, and
// puts them back as it found them.
//
// GL context: the constructor (or finishInContext), draw and the
// destructor need the same context current (or one sharing objects with
// it); prepare needs none, and a renderer never finished is destroyed
// without one. After that context is gone, call forgetGL() before
// destroying the renderer, then build a new one in the new context.
#ifndef TESSALOOM_MESHRENDERER_H
#define TESSALOOM_MESHRENDERER_H

#include "Export.h"
#include "Material.h"
#include "Mesh.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMeshShader;
class CTextureSearch;

class TESSALOOM_API CMeshRenderer {
public:
    // Degrees: the crease angle unless told otherwise.
    static constexpr float DEFAULT_CREASE_ANGLE = 60.0f;

    enum EStorage {
        BUFFER_OBJECTS, // GL buffer objects where the context has them (GL 1.5), else CLIENT_ARRAYS
        CLIENT_ARRAYS   // vertex arrays in the renderer's own memory
    };

    enum EShading {
        SHADING_AUTO,          // the GLSL program for mapped materials where the context runs it
        SHADING_FIXED_FUNCTION // fixed function always
    };

    enum EShadingPath { PATH_FIXED_FUNCTION, PATH_GLSL };

    // How a group's faces are drawn for their alpha.
    enum EAlpha {
        ALPHA_OPAQUE,  // as any face
        ALPHA_CUT_OUT, // texels of alpha 0 left out by an alpha test
        ALPHA_BLENDED  // blended over what lies behind, after the opaque faces
    };

    // Scale and offset of a map's texture coordinates: (u, v) * scale + offset.
    struct SMapTransform {
        float scale[2];
        float offset[2];
        bool isIdentity() const {
            return scale[0] == 1.0f && scale[1] == 1.0f && offset[0] == 0.0f && offset[1] == 0.0f;
        }
    };

    // The faces of one material, drawn as one range of the index array.
    struct SGroup {
        SMaterial material;
        unsigned int textureID;  // the material's texture, 0 when it has none or it could not be loaded
        std::size_t firstIndex;  // into the index array
        std::size_t indexCount;  // three a triangle
        std::uint32_t minVertex; // smallest and largest vertex the range uses
        std::uint32_t maxVertex;

        // Beyond the material record: what the rest of its statements ask for.
        EAlpha textureAlpha; // what the texture's alpha (with the alpha map's) asks for
        float opacity;       // the dissolve, in [0, 1]; below 1 the faces are blended
        bool emits;          // emission: the colour below, or an emission map
        float emission[4];
        unsigned int normalMapID; // tangent space; 0: none (or not loaded)
        unsigned int specularMapID;
        unsigned int emissionMapID;
        float bumpStrength; // scales the normal map's slant
        SMapTransform diffuseTransform, normalTransform, specularTransform, emissionTransform;
        float center[3]; // middle of the group's bounds, for sorting blended groups
        // The maps' files as the material names them; empty: none.
        std::string alphaMapFile, normalMapFile, specularMapFile, emissionMapFile;

        // How the faces are drawn while texturing is on or off.
        EAlpha alphaWhen(bool texturing) const {
            if (opacity < 1.0f || (texturing && textureID != 0 && textureAlpha == ALPHA_BLENDED)) return ALPHA_BLENDED;
            return texturing && textureID != 0 ? textureAlpha : ALPHA_OPAQUE;
        }
    };

    // The "l" elements of one material, as GL_LINES: two of the renderer's
    // line points a segment.
    struct SLineGroup {
        SMaterial material;
        std::size_t firstPoint;
        std::size_t pointCount;
    };

    struct STextureFailure {
        std::string path;    // the material's textureFile
        std::string message; // why it could not be loaded
    };

    // Most groups a renderer draws: 2^18, far beyond any real model's
    // materials, and about six seconds a frame on a software driver.
    static constexpr std::size_t MAX_GROUPS = 262144;
    static constexpr std::size_t GROUPS_PER_FLUSH = 256;
    static constexpr std::size_t TRIANGLES_PER_FINISH = 100000;

    // Largest vertex and index data (getByteSize()) a renderer makes; a
    // model needing more is refused. 0, the default, sets no limit.
    // Process-wide, for every later renderer; safe to call from any thread.
    static void setMemoryLimit(std::uint64_t bytes);
    static std::uint64_t getMemoryLimit();

    // How many threads a renderer's build may use: 1 builds on the calling
    // thread only, 0 on one thread per CPU the process may run on, n on at
    // most n (the calling thread and pool threads of the loads). A large
    // mesh is then triangulated, counted and, where its corners need no
    // smooth normals, given its vertices and indices in pieces at once; what
    // is built is the same, bit for bit, as on one thread. Until set, the
    // loads' setting (CObjMeshParser::getLoadThreads()). Process-wide, for
    // every later renderer; safe to call from any thread.
    static void setBuildThreads(unsigned count);
    static unsigned getBuildThreads();

    // Builds the drawing data of mesh and uploads it, with the textures, into
    // the current GL context. Throws std::bad_alloc when memory runs out, and
    // CException (saying which bound) for a model of more than MAX_GROUPS
    // groups, of drawing data above the memory limit, or whose buffers GL
    // could not make. Leaves the texture and buffer bindings as it found them.
    // creaseAngle (degrees) decides the normals of corners the file gave
    // none: 0 (or less, or NaN) flat, 180 (or more) smooth across every
    // edge, between them smooth across edges whose faces' normals differ by
    // no more. shading: SHADING_FIXED_FUNCTION keeps the GLSL program out; a
    // program that cannot be had (no GLSL 1.20, or it fails to compile)
    // falls back to fixed function, with one line in the log the first time.
    // textureSearch, when given, finds the texture and map files that are
    // not where the libraries name them (TextureSearch.h); the groups then
    // name the files found. It is used during the constructor only.
    explicit CMeshRenderer(const CMesh& mesh, EStorage storage = BUFFER_OBJECTS,
                           float creaseAngle = DEFAULT_CREASE_ANGLE, EShading shading = SHADING_AUTO,
                           CTextureSearch* textureSearch = nullptr);

    // The constructor in two steps, for a host that would otherwise wait
    // for its context: prepare builds the drawing data (everything but the
    // textures and the upload) on the calling thread, with no GL context
    // needed, and throws as the constructor does for the model's bounds;
    // finishInContext then loads the textures and uploads, into the context
    // current on its thread, as the constructor does, and throws as it does.
    // The renderer is then the one the constructor makes, bit for bit. The
    // mesh may change or die once prepare returns. Until finished, and
    // after finishInContext threw, the renderer draws nothing; a second
    // call does nothing.
    static std::unique_ptr<CMeshRenderer> prepare(const CMesh& mesh, float creaseAngle = DEFAULT_CREASE_ANGLE,
                                                  CTextureSearch* textureSearch = nullptr);
    void finishInContext(EStorage storage = BUFFER_OBJECTS, EShading shading = SHADING_AUTO);
    // Deletes the renderer's buffers and textures, in the current context.
    ~CMeshRenderer();

    CMeshRenderer(const CMeshRenderer&) = delete;
    CMeshRenderer& operator=(const CMeshRenderer&) = delete;

    // Draws every group: for each, the material for both faces (ambient,
    // diffuse, specular, shininess, as draw sets them; the diffuse alpha
    // times the opacity; the emission where the material has one), the
    // current colour set to the material's diffuse colour (what shows with
    // lighting off), its texture bound (or none), then its triangles. The
    // opaque and cut-out groups go first, in order, then the blended ones
    // from the farthest to the nearest. Leaves the material and the current
    // colour of the last group drawn; restores the texture bindings, the
    // texture matrix, the current program, the alpha test, blending, the
    // depth mask, the host's emission and the client vertex-array state
    // (pointers, enables, buffer bindings). In feedback or selection mode it
    // draws through the fixed-function pipeline, whose vertices those
    // modes report. Then the line groups, through the fixed-function
    // pipeline, each in its material's diffuse colour, with lighting and
    // texturing switched off for them and back as they were, and the
    // current colour as the faces left it.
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
    // In the order of the groups: the default material's first.
    const std::vector<SLineGroup>& getLineGroups() const { return m_lineGroups; }
    std::size_t getLineSegmentCount() const { return m_linePoints.size() / 2; }
    std::size_t getVertexCount() const { return m_vertexCount; }
    std::size_t getTriangleCount() const { return m_indexCount / 3; }
    // Bytes of vertex and index data held for drawing (by GL for buffer
    // objects, by the renderer for client arrays), the line points included;
    // textures not counted.
    std::int64_t getByteSize() const;
    bool usesBufferObjects() const { return m_vertexBuffer != 0; }
    EShadingPath getShadingPath() const;
    // Why the fixed-function path was taken; empty on the GLSL path.
    const std::string& getShadingNote() const { return m_shadingNote; }
    // The crease angle it was built with (NaN read as 0).
    float getCreaseAngle() const { return m_creaseAngle; }

    // One vertex as drawn: position, unit normal, texture coordinate (u, v).
    struct SVertexData {
        float position[3];
        float normal[3];
        float texCoord[2];
    };

    // The vertices and the index array (three a triangle, the groups'
    // ranges in it) as they are drawn, read back from GL's buffers where
    // the renderer uploaded them (in the context the renderer was built in)
    // or copied from its own memory. Empty after forgetGL().
    void readDrawingData(std::vector<SVertexData>& vertices, std::vector<std::uint32_t>& indices) const;

private:
    // The drawing data alone, no GL: what prepare makes.
    CMeshRenderer(const CMesh& mesh, float creaseAngle, CTextureSearch* textureSearch);
    struct SPieceBuild;
    void build(const CMesh& mesh);
#if defined(__GNUC__) || defined(__clang__)
    // Of the library's own files only: kept out of its exported names.
    __attribute__((visibility("hidden")))
#endif
    void
    buildInPieces(const CMesh& mesh, const SPieceBuild& build);
    void finishBuild();
    void buildLines(const CMesh& mesh);
    void drawLines() const;
    void resolveFiles(CTextureSearch& search);
    void loadTextures();
    void loadMaps();
    void makeShader(EShading shading);
    void reportFailure(const std::string& path, const std::string& message, const char* what);
    void measureGroups();
    void buildTangents();
    [[noreturn]] static void refuseDrawingData(std::uint64_t limit);
    void upload(EStorage storage);
    // The textures, buffers and program made in the context (current).
    void deleteGLObjects();

    std::vector<SGroup> m_groups;
    std::vector<STextureFailure> m_textureFailures;
    std::vector<unsigned int> m_textures; // the renderer's own texture names
    std::vector<SVertexData> m_vertices;  // emptied after an upload into buffer objects
    std::vector<std::uint32_t> m_indices;
    std::vector<float> m_tangents; // four a vertex, only when some group has a normal map
    std::vector<SLineGroup> m_lineGroups;
    std::vector<SVertex> m_linePoints; // drawn from the renderer's memory: lines are few
    std::size_t m_vertexCount;
    std::size_t m_indexCount;
    std::uint64_t m_textureBytes; // RGBA bytes of the textures and maps, against the texture memory limit
    unsigned int m_vertexBuffer;
    unsigned int m_indexBuffer;
    unsigned int m_tangentBuffer;
    std::unique_ptr<CMeshShader> m_shader; // null on the fixed-function path
    std::string m_shadingNote;
    int m_glVersion;       // major * 10 + minor of the context, for what draw may call
    bool m_softwareDriver; // the context draws on the CPU (Mesa's llvmpipe, softpipe, swrast)
    float m_creaseAngle;
    bool m_forgotten;
    bool m_unfinished; // prepared, finishInContext not yet called
};

#endif
