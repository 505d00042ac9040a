// SPDX-License-Identifier: MIT
#include "SceneObject.h"

#include "GlFunctions.h"

#include <cmath>

CSceneObject::CSceneObject() {
    m_position.set(0.0f, 0.0f, 0.0f);
    m_rotation.set(0.0f, 0.0f, 0.0f);
}

void CSceneObject::resetPosition() {
    m_position.set(0.0f, 0.0f, 0.0f);
    m_rotation.set(0.0f, 0.0f, 0.0f);
}

void CSceneObject::setMesh(const boost::shared_ptr<CMesh>& mesh) { m_mesh = mesh; }

// Worked out from the current bounds on every call: the host may change the
// mesh after handing it over. A mesh without positions has the inverted
// extreme bounds, whose sum is exactly 0 and whose extent overflows to +inf.
float CSceneObject::getCenterX() const {
    if (!m_mesh) return 0.0f;
    return (m_mesh->m_min.x + m_mesh->m_max.x) * 0.5f;
}

float CSceneObject::getCenterY() const {
    if (!m_mesh) return 0.0f;
    return (m_mesh->m_min.y + m_mesh->m_max.y) * 0.5f;
}

float CSceneObject::getCenterZ() const {
    if (!m_mesh) return 0.0f;
    return (m_mesh->m_min.z + m_mesh->m_max.z) * 0.5f;
}

float CSceneObject::getRadius() const {
    if (!m_mesh) return 0.0f;
    const float dx = m_mesh->m_max.x - m_mesh->m_min.x;
    const float dy = m_mesh->m_max.y - m_mesh->m_min.y;
    const float dz = m_mesh->m_max.z - m_mesh->m_min.z;
    const float squaredLength = dx * dx + dy * dy + dz * dz;
    return 0.5f * sqrtf(squaredLength);
}

void CSceneObject::animate(float elapsed) {
    if (m_mesh) m_mesh->animate(elapsed);
}

void CSceneObject::draw() const {
    if (!m_mesh) return;
    const GLboolean lighting = glIsEnabled(GL_LIGHTING);

    const float centerX = getCenterX();
    const float centerY = getCenterY();
    const float centerZ = getCenterZ();
    glPushMatrix();
    glTranslatef(m_position.x, m_position.y, m_position.z);
    // Turn about the centre of the bounds, not about the model's origin.
    glTranslatef(centerX, centerY, centerZ);
    glRotatef(m_rotation.x, 1.0f, 0.0f, 0.0f);
    glRotatef(m_rotation.y, 0.0f, 1.0f, 0.0f);
    glRotatef(m_rotation.z, 0.0f, 0.0f, 1.0f);
    glTranslatef(-centerX, -centerY, -centerZ);

    // Without normals every face would be lit with the same stale normal.
    if (m_mesh->m_normals.size() <= static_cast<size_t>(CMesh::FIRST_INDEX)) glDisable(GL_LIGHTING);
    m_mesh->draw();
    if (lighting) glEnable(GL_LIGHTING);
    glPopMatrix();
}
