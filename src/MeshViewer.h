// SPDX-License-Identifier: MIT
// MeshViewer.h - the process-wide viewer a host drives to show one mesh.
//
// Host order: getInstance(); write the window size if it is not 400 x 300;
// with the GL context current, setMesh; every frame animate then draw; on a
// resize write the size and call adaptViewport. The library never enables
// GL_LIGHTING, GL_TEXTURE_2D or GL_DEPTH_TEST and never sets the clear
// colour: the host does.
#ifndef TESSALOOM_MESHVIEWER_H
#define TESSALOOM_MESHVIEWER_H

#include "Camera.h"
#include "Export.h"
#include "Mesh.h"
#include "SceneObject.h"

#include <boost/shared_ptr.hpp>

class TESSALOOM_API CMeshViewer {
public:
    // The one viewer, built on the first call (no GL call).
    static CMeshViewer& getInstance();

    // Frames the mesh: axes size, camera, viewport, projection and lights.
    void setMesh(const boost::shared_ptr<CMesh>& mesh);
    // Hands the time step to the mesh (lazy texture upload); may throw
    // CImageLoadException while the texture cannot be loaded.
    void animate(float elapsed);
    // Clears, looks at the target, draws the mesh, then axes and grid.
    void draw() const;
    void drawAxes() const;
    // Viewport from the window size and perspective from the camera.
    void adaptViewport();
    // Lights 0, 1 and 3, taken through the current modelview matrix.
    void setupLights();
    // Placement and camera back to the starting view; no GL call.
    void resetScene();

    int m_windowWidth;   // 400
    int m_windowHeight;  // 300
    int m_windowX;       // 100, not read by the library
    int m_windowY;       // 100, not read by the library
    float m_axesOffsetX; // applied to axes and grid only
    float m_axesOffsetY;
    float m_axesExponent; // grid half-extent is 10 to this power
    SCamera m_camera;
    CSceneObject m_sceneObject;

    CMeshViewer();
    ~CMeshViewer();

private:
    CMeshViewer(const CMeshViewer&) = delete;
    CMeshViewer& operator=(const CMeshViewer&) = delete;
};

#endif
