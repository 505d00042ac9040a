// SceneRenderer.cpp - the programs' side of the viewer's host order.
#include "SceneRenderer.h"

#include <tessaloom/Exception.h>
#include <tessaloom/Texture.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <iostream>

namespace {

// Closest the eye may come to the target, as a share of the model's radius,
// and the nearest clipping plane as a share of the eye's distance: together
// they keep the depth buffer's precision usable while zoomed in.
const float kMinZoomDistance = 0.05f;
const float kMinNearShare = 0.01f;

} // namespace

CSceneRenderer::CSceneRenderer(CMeshViewer& viewer)
    : m_showAxes(true), m_textureFailed(false), m_viewer(viewer), m_startRotation(), m_lighting(true),
      m_texturing(true) {}

void CSceneRenderer::prepareContext(const float background[4]) {
    glClearColor(background[0], background[1], background[2], background[3]);
    glEnable(GL_DEPTH_TEST);
    if (m_lighting) glEnable(GL_LIGHTING); else glDisable(GL_LIGHTING);
    if (m_texturing) glEnable(GL_TEXTURE_2D); else glDisable(GL_TEXTURE_2D);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void CSceneRenderer::show(const boost::shared_ptr<CMesh>& mesh, int width, int height,
                          const SVertex& startRotation) {
    m_startRotation = startRotation;
    m_viewer.m_windowWidth = width;
    m_viewer.m_windowHeight = height;
    m_viewer.setMesh(mesh);
    m_viewer.m_sceneObject.m_rotation = startRotation;
}

void CSceneRenderer::recoverContext(const float background[4]) {
    prepareContext(background);
    // setMesh frames the same mesh again and keeps the host's placement; it
    // also sets up the lights under the identity loaded just now.
    const SVertex rotation = m_viewer.m_sceneObject.m_rotation;
    const SVertex position = m_viewer.m_sceneObject.m_position;
    const SCamera camera = m_viewer.m_camera;
    m_viewer.setMesh(m_viewer.m_sceneObject.m_mesh);
    m_viewer.m_sceneObject.m_rotation = rotation;
    m_viewer.m_sceneObject.m_position = position;
    m_viewer.m_camera = camera;
    m_viewer.adaptViewport();
    // The texture name belonged to the old context: drop the texture so the
    // next step loads and uploads it again.
    if (m_viewer.m_sceneObject.m_mesh && !m_textureFailed)
        m_viewer.m_sceneObject.m_mesh->setTexture(boost::shared_ptr<CTexture>());
}

void CSceneRenderer::resize(int width, int height) {
    m_viewer.m_windowWidth = width;
    m_viewer.m_windowHeight = height;
    m_viewer.adaptViewport();
}

void CSceneRenderer::step(float elapsed, const std::string& programName) {
    if (m_textureFailed) return;
    try {
        m_viewer.animate(elapsed);
    } catch (const CImageLoadException& error) {
        m_textureFailed = true;
        const CMesh* mesh = m_viewer.m_sceneObject.m_mesh.get();
        std::cerr << programName << ": cannot load the texture";
        if (mesh != nullptr && !mesh->m_material.textureFile.empty())
            std::cerr << " \"" << mesh->m_material.textureFile << "\"";
        std::cerr << ": " << error.getMessage() << "; showing the model untextured\n";
    }
}

void CSceneRenderer::drawFrame() const {
    if (m_showAxes) {
        m_viewer.draw();
        return;
    }
    // The viewer's draw always adds the axes and grid. Without them, the frame
    // is the same clear, look-at and scene object drawing that draw begins with,
    // done here through the same public camera and scene object, so the model
    // appears exactly where it does with the axes.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const SCamera& camera = m_viewer.m_camera;
    gluLookAt(camera.position.x, camera.position.y, camera.position.z, camera.target.x, camera.target.y,
              camera.target.z, 0.0, 1.0, 0.0);
    m_viewer.m_sceneObject.draw();
}

void CSceneRenderer::resetView() {
    m_viewer.resetScene();
    m_viewer.m_sceneObject.m_rotation = m_startRotation;
    // resetScene leaves the projection alone; zooming may have changed the
    // clipping distances that init has just recomputed.
    m_viewer.adaptViewport();
}

void CSceneRenderer::zoom(float factor) {
    SCamera& camera = m_viewer.m_camera;
    const float radius = m_viewer.m_sceneObject.getRadius();
    if (!(radius > 0.0f) || !std::isfinite(radius) || !(factor > 0.0f)) return;
    const float dx = camera.position.x - camera.target.x;
    const float dy = camera.position.y - camera.target.y;
    const float dz = camera.position.z - camera.target.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(distance > 0.0f)) return;
    float newDistance = distance * factor;
    if (newDistance < radius * kMinZoomDistance) newDistance = radius * kMinZoomDistance;
    const float scale = newDistance / distance;
    camera.position.set(camera.target.x + dx * scale, camera.target.y + dy * scale, camera.target.z + dz * scale);
    camera.zNear = std::fmax(newDistance - radius, newDistance * kMinNearShare);
    camera.zFar = std::fmax(3.0f * newDistance, newDistance + 2.0f * radius);
    m_viewer.adaptViewport();
}

void CSceneRenderer::setLighting(bool on) {
    m_lighting = on;
    if (on) glEnable(GL_LIGHTING); else glDisable(GL_LIGHTING);
}

void CSceneRenderer::setTexturing(bool on) {
    m_texturing = on;
    if (on) glEnable(GL_TEXTURE_2D); else glDisable(GL_TEXTURE_2D);
}
