// SPDX-License-Identifier: MIT
// SceneObject.h - one mesh placed in the scene, turned about its own centre.
#ifndef TESSALOOM_SCENEOBJECT_H
#define TESSALOOM_SCENEOBJECT_H

#include "Export.h"
#include "Mesh.h"
#include "Vertex.h"

#include <boost/shared_ptr.hpp>

class TESSALOOM_API CSceneObject {
public:
    CSceneObject();

    // Position and rotation back to zero; the mesh stays.
    void resetPosition();

    // Shares the given mesh (none for an empty owner); placement stays.
    void setMesh(const boost::shared_ptr<CMesh>& mesh);

    // Centre and half diagonal of the mesh's bounds; 0 without a mesh.
    float getCenterX() const;
    float getCenterY() const;
    float getCenterZ() const;
    float getRadius() const;

    // Hands the time step to the mesh's per-tick step (texture upload).
    void animate(float elapsed);

    // Draws the mesh translated by m_position and turned by m_rotation about
    // the centre of its bounds; unlit when it has no normals.
    void draw() const;

    SVertex m_position; // world units
    SVertex m_rotation; // degrees about X, Y and Z
    boost::shared_ptr<CMesh> m_mesh;
};

#endif
