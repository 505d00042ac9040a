// SceneRenderer.h - drives the library's viewer for the programs, in its host order.
//
// The host, not the library, switches on lighting, the depth test and
// texturing and sets the clear colour; it writes the window size before
// setMesh and again, followed by adaptViewport, on every resize; every frame
// is animate then draw. The window viewer, the headless renderer and the
// thumbnailer all draw through this class, so they show the same picture.
#ifndef TESSALOOM_PROGRAMS_SCENERENDERER_H
#define TESSALOOM_PROGRAMS_SCENERENDERER_H

#include <tessaloom/Mesh.h>
#include <tessaloom/MeshViewer.h>
#include <tessaloom/Vertex.h>

#include <boost/shared_ptr.hpp>

#include <string>

class CSceneRenderer {
public:
    explicit CSceneRenderer(CMeshViewer& viewer);

    // Host GL state for a fresh context (the context must be current):
    // lighting, depth test and texturing as switched, two-sided lighting so
    // open surfaces and inward normals are lit, and the clear colour.
    void prepareContext(const float background[4]);

    // Writes the size, then shows the mesh (setMesh) and turns it to the
    // starting rotation. The context must be current and its modelview matrix
    // the identity, so that the lights stay fixed to the viewer.
    void show(const boost::shared_ptr<CMesh>& mesh, int width, int height, const SVertex& startRotation);

    // After a new GL context replaced the old one: GL state, projection and
    // lights again, and the texture uploaded anew by the next step.
    void recoverContext(const float background[4]);

    // The window size changed.
    void resize(int width, int height);

    // One animation step. The first CImageLoadException is reported on the
    // standard error stream (prefixed with programName) and the mesh is not
    // animated again, so it stays untextured instead of failing every frame.
    void step(float elapsed, const std::string& programName);

    // One frame, with or without the viewer's axes and grid.
    void drawFrame() const;

    // Back to the starting view: resetScene, the starting rotation, and the
    // projection for the camera's own clipping distances.
    void resetView();

    // Moves the eye towards (factor < 1) or away from the target, keeping
    // the model between the clipping planes.
    void zoom(float factor);

    void setLighting(bool on);
    void setTexturing(bool on);
    bool lighting() const { return m_lighting; }
    bool texturing() const { return m_texturing; }

    bool m_showAxes;
    bool m_textureFailed;

private:
    CMeshViewer& m_viewer;
    SVertex m_startRotation;
    bool m_lighting;
    bool m_texturing;
};

#endif
