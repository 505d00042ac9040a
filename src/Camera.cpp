// SPDX-License-Identifier: MIT
#include "Camera.h"

#include "SceneObject.h"

#include <cmath>

namespace {

const double kPi = 3.141592653589793;

} // namespace

SCamera::SCamera() : fovy(45.0f), zNear(1.0f), zFar(100.0f) {
    position.set(0.0f, 0.0f, 0.0f);
    target.set(0.0f, 0.0f, 0.0f);
}

void SCamera::init(const CSceneObject& object) {
    pointAt(object);
    closeUp(object);
}

void SCamera::pointAt(const CSceneObject& object) {
    target.set(object.getCenterX(), object.getCenterY(), object.getCenterZ());
}

void SCamera::closeUp(const CSceneObject& object) {
    const float centerZ = object.getCenterZ();
    const float radius = object.getRadius();
    position.x = object.getCenterX();
    position.y = object.getCenterY();

    // The half angle is formed in double and then rounded once; everything
    // after it stays in single precision so the placement is reproducible.
    const float halfAngle = static_cast<float>(static_cast<double>(fovy) * kPi / 360.0);
    const float sine = sinf(halfAngle);
    const float distanceFactor = 1.0f / sine;

    // At radius / sin(fovy / 2) from the centre the bounding sphere just fills
    // the vertical field of view.
    const float eyeOffset = distanceFactor * radius;
    position.z = centerZ - eyeOffset;
    zNear = radius * (distanceFactor - 1.0f);
    // From the target as it stands: a host may have moved it.
    const float eyeToTarget = target.z - position.z;
    zFar = 3.0f * eyeToTarget;
}
