// SPDX-License-Identifier: MIT
// SceneRenderer.h - drives the library's viewer for the programs, in its host order.
//
// The host, not the library, switches on lighting, the depth test and
// texturing and sets the clear colour; it writes the window size before
// setMesh and again, followed by adaptViewport, on every resize; every frame
// is a step then draw. The window viewer, the headless renderer and the
// thumbnailer all draw through this class, so they show the same picture.
//
// The model itself is drawn through the library's CMeshRenderer, not the
// scene object's CMesh::draw: every face in its own material and texture,
// concave polygons as written, smooth normals where the file gives none. The
// viewer still frames the model, places it (the scene object's position
// and rotation, applied here as CSceneObject::draw applies them) and draws
// the axes and grid.
//
// Beyond the library's own frame, the programs choose their lights, widen
// the field of view of tall pictures so the whole model fits, turn the model
// to an up axis of the user's choice, and lay the grid under the model.
#ifndef TESSALOOM_PROGRAMS_SCENERENDERER_H
#define TESSALOOM_PROGRAMS_SCENERENDERER_H

#include "Options.h"

#include <tessaloom/Mesh.h>
#include <tessaloom/MeshRenderer.h>
#include <tessaloom/TextureSearch.h>
#include <tessaloom/MeshViewer.h>
#include <tessaloom/Vertex.h>

#include <boost/shared_ptr.hpp>

#include <memory>
#include <set>
#include <string>
#include <thread>

class CSceneRenderer {
public:
    explicit CSceneRenderer(CMeshViewer& viewer);
    ~CSceneRenderer();

    // Host GL state for a fresh context (the context must be current):
    // lighting, depth test and texturing as switched, two-sided lighting so
    // open surfaces and inward normals are lit, normals normalised (files
    // carry normals of any length), and the clear colour.
    void prepareContext(const float background[4]);

    // Writes the size, then shows the mesh (setMesh), sets the lights and
    // turns it to the starting rotation. The context must be current and its
    // modelview matrix the identity, so that the lights stay fixed to the
    // viewer.
    void show(const boost::shared_ptr<CMesh>& mesh, int width, int height, const SVertex& startRotation);

    // Shows another mesh in place of the current one (a reload), keeping the
    // turn, the placement and the camera.
    void replaceMesh(const boost::shared_ptr<CMesh>& mesh);

    // After a new GL context replaced the old one: GL state, projection and
    // lights again, and the model's buffers and textures made anew.
    void recoverContext(const float background[4]);

    // The window size changed.
    void resize(int width, int height);

    // One animation step: builds the model's CMeshRenderer if it has none
    // yet (the context must be current), which loads and uploads the
    // textures. Each texture that cannot be loaded is reported once on the
    // standard error stream (prefixed with programName); its faces are drawn
    // untextured. The mesh's own texture slot is never filled. A model the
    // renderer refuses (past its bounds) is reported once the same way and
    // not drawn; refusal() then says why.
    void step(float elapsed, const std::string& programName);

    // Builds the drawing data of the mesh that show will show next, before
    // any context is current (CMeshRenderer::prepare), so that a program
    // builds while its context is still being made; the first step after
    // show then only loads the textures and uploads. Done after
    // setModelPath and the crease angle; a refusal is kept for that step to
    // report. A mesh shown other than the one prepared is built as always.
    void prepareRenderer(const boost::shared_ptr<CMesh>& mesh);

    // Whether step reports the textures that cannot be loaded (a warning:
    // not at --verbose=quiet); on by default.
    void setTextureReports(bool on) { m_textureReports = on; }

    // Why the model is not drawn; empty when it is (or no step ran yet).
    const std::string& refusal() const { return m_refusal; }

    // One frame: the model, and the axes and grid under it when shown.
    void drawFrame();

    // For a single picture, after step has built the renderer, or before
    // any context after prepareRenderer has prepared it (then of the mesh
    // prepared, so that the upload does not come on top of its arrays):
    // frees the mesh's vertex, normal, texture coordinate and face arrays,
    // which the renderer has copied, before the frame is drawn, so that the
    // driver's queue of binned triangles and the process's end do not come
    // on top of them either; the faces are freed on a thread of their own,
    // joined by the next release that frees anything and by the destructor.
    // Its bounds, materials and counts stay for the camera and the
    // messages. Nothing is freed where the edges are drawn (they are read
    // from the mesh) or the renderer was neither built nor prepared.
    void releaseMeshArrays();

    // Makes the alpha of every pixel the model covers 1 (edges partly, where
    // multisampled), after drawFrame on a background cleared to alpha 0:
    // whatever the material's or texture's alpha, the picture's alpha is the
    // model's coverage; texels the renderer cuts out (alpha 0, while
    // texturing is on) cover nothing. Nothing is drawn where the frame's
    // alpha is its coverage already (untextured faces without maps, all of
    // alpha 1, no grid or edges).
    void drawCoverageAlpha();

    // Back to the starting view: resetScene, the starting rotation, and the
    // projection for the camera's own clipping distances.
    void resetView();

    // A view of the model from a fixed direction (the window's view keys):
    // the turn becomes the given angles, placement and zoom start afresh.
    void setView(const SVertex& turn);

    // Moves the eye towards (factor < 1) or away from the target, keeping
    // the model between the clipping planes.
    void zoom(float factor);

    // The angles of the user's turn (degrees about X, then Y, then Z), read
    // and written by the window's drag.
    SVertex& turn() { return m_turn; }

    void setLighting(bool on);
    void setTexturing(bool on);
    bool lighting() const { return m_lighting; }
    bool texturing() const { return m_texturing; }

    // Orthographic projection (the window's 5, --projection=orthographic):
    // the view's height at the target's distance is what the perspective
    // shows there, so switching keeps the model's size at its middle.
    void setOrthographic(bool on);
    bool orthographic() const { return m_orthographic; }

    // The faces' edges drawn in dark lines over the shading (the window's E).
    void setEdges(bool on) { m_edges = on; }
    bool edges() const { return m_edges; }

    // Turns the model a quarter about the screen's horizontal (axis 0) or
    // vertical (axis 1) axis, after the turn so far.
    void turnAboutScreen(int axis, double degrees);

    void setUpAxis(EUpAxis up) { m_up = up; }
    EUpAxis upAxis() const { return m_up; }

    // Which lights show and sets them up; takes effect at show.
    void setLights(ELights lights) { m_lights = lights; }

    // Whether the model may be drawn through the renderer's GLSL program;
    // takes effect when the model's renderer is next built.
    void setShading(CMeshRenderer::EShading shading) { m_shading = shading; }
    // How the model is drawn, one line for the user (its maps through the
    // GLSL program, or the fixed-function path only and why); empty before
    // the first step.
    std::string shadingDescription() const;
    // The crease angle of faces without normals (degrees, 0 flat); takes
    // effect when the model's renderer is next built (show, a reload).
    void setCreaseAngle(float degrees) {
        m_creaseAngle = degrees;
        dropPreparedRenderer();
    }

    // The OBJ file the shown model comes from: textures not where its
    // libraries name them are looked for beside it (TextureSearch.h), and
    // where one was found is written to the log once. Takes effect when the
    // model's renderer is next built; an empty path searches nothing.
    void setModelPath(const std::string& objPath);

    bool m_showAxes;
    bool m_textureFailed; // some texture of the model could not be loaded

    // The vertical field of view that frames a model in a square or wide
    // picture; taller ones widen it so the model fits across as well.
    static const float kFramingFovy;

    // The share of the picture's width or height (whichever is tighter) that
    // the model's projected bounds fill when framed: the same margin on both
    // sides of each direction.
    static const float kFramingFill;

    // The field of view for a viewport of that size: kFramingFovy unless it is
    // taller than wide, then wide enough that the horizontal field is
    // kFramingFovy.
    static float fovyFor(int width, int height);

private:
    void dropPreparedRenderer();
    // The viewer's rotation from the turn and the up axis.
    void applyRotation();
    // The programs' lights under the identity modelview, replacing the
    // library's three (unless the library's are asked for).
    void setupLights();
    // Moves the camera (keeping its direction) so that the model's bounding
    // box, turned as it is shown, projects centred in the picture and fills
    // kFramingFill of it along the tighter direction: the library frames the
    // bounding sphere about the box's centre, which leaves a box off-centre
    // once perspective makes its near side larger than its far side.
    void frameProjectedBounds();
    void applyFovy();
    void drawModel();
    void drawAxesUnderModel();
    // The renderer of the viewer's mesh, built when missing; null without a mesh.
    CMeshRenderer* meshRenderer();
    // The model at the scene object's placement, through the renderer.
    void drawPlacedModel();
    // The modelview of the viewer's camera, as the viewer's own draw sets it.
    void lookThroughCamera();

    CMeshViewer& m_viewer;
    SVertex m_startRotation;
    SVertex m_turn;
    EUpAxis m_up;
    ELights m_lights;
    CMeshRenderer::EShading m_shading;
    float m_creaseAngle;
    bool m_lighting;
    bool m_texturing;
    std::unique_ptr<CMeshRenderer> m_meshRenderer;
    std::unique_ptr<CMeshRenderer> m_preparedRenderer; // prepareRenderer's, not yet finished
    boost::shared_ptr<CMesh> m_preparedMesh;           // whose it is
    std::string m_preparedRefusal;                     // or why it was refused
    std::unique_ptr<CTextureSearch> m_textureSearch;
    std::set<std::string> m_reportedTextures; // each failure is reported once
    std::string m_refusal;                    // why the renderer refused the model
    bool m_refusalReported;
    std::thread m_faceRelease; // frees the faces of releaseMeshArrays
    bool frameAlphaIsCoverage() const;
    bool m_orthographic = false;
    bool m_textureReports = true;
    bool m_edges = false;
    // The edges of the mesh in a display list, made when first drawn.
    unsigned int m_edgeList = 0;
    const CMesh* m_edgeListMesh = nullptr;
    void applyProjection();
    void drawEdges();
};

#endif
