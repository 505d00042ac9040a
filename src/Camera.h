// SPDX-License-Identifier: MIT
// Camera.h - the eye, the point looked at, the field of view and clipping.
#ifndef TESSALOOM_CAMERA_H
#define TESSALOOM_CAMERA_H

#include "Export.h"
#include "Vertex.h"

class CSceneObject;

struct TESSALOOM_API SCamera {
    SCamera();

    // pointAt, then closeUp.
    void init(const CSceneObject& object);
    // target = the object's centre.
    void pointAt(const CSceneObject& object);
    // Eye on the -Z side of the centre so the bounding sphere fills fovy;
    // clipping distances from the radius and the current target.
    void closeUp(const CSceneObject& object);

    SVertex position; // (0, 0, 0)
    float fovy;       // 45 degrees
    SVertex target;   // (0, 0, 0)
    float zNear;      // 1
    float zFar;       // 100
};

#endif
