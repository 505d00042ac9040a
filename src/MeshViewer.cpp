// SPDX-License-Identifier: MIT
#include "MeshViewer.h"

#include "GlFunctions.h"
#include "GluFunctions.h"

#include <cmath>

namespace {

// Aspect ratio used for a window of zero height, instead of dividing by 0.
const float kZeroHeightAspect = 10000.0f;

const int kGridSteps = 20;

struct SLight {
    GLenum light;
    GLfloat specular[4];
    GLfloat diffuse[4];
    GLfloat position[4];
};

// Directional (w = 0): two almost exactly along X, slightly blue from -X and
// slightly yellow from +X, and a dimmer blue one from above.
const SLight kLights[] = {
    {GL_LIGHT0, {1.0f, 1.0f, 1.0f, 1.0f}, {0.8f, 0.8f, 1.0f, 1.0f}, {-414.0f, 0.0f, 0.414f, 0.0f}},
    {GL_LIGHT1, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.8f, 1.0f}, {414.0f, 0.0f, 0.414f, 0.0f}},
    {GL_LIGHT3, {1.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.8f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
};

} // namespace

CMeshViewer& CMeshViewer::getInstance() {
    // Function-local static: its first construction is thread-safe.
    static CMeshViewer theMeshViewer;
    return theMeshViewer;
}

CMeshViewer::CMeshViewer()
    : m_windowWidth(400), m_windowHeight(300), m_windowX(100), m_windowY(100), m_axesOffsetX(0.0f), m_axesOffsetY(0.0f),
      m_axesExponent(0.0f) {}

CMeshViewer::~CMeshViewer() = default;

void CMeshViewer::setMesh(const boost::shared_ptr<CMesh>& mesh) {
    m_sceneObject.setMesh(mesh);
    // The smallest power of ten at least the radius: a radius of 0 gives -inf
    // (the axes shrink to the origin), no vertices +inf.
    const float radius = m_sceneObject.getRadius();
    m_axesExponent = ceilf(log10f(radius));
    m_camera.init(m_sceneObject);
    adaptViewport();
    setupLights();
}

void CMeshViewer::animate(float elapsed) { m_sceneObject.animate(elapsed); }

void CMeshViewer::draw() const {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(m_camera.position.x, m_camera.position.y, m_camera.position.z, m_camera.target.x, m_camera.target.y,
              m_camera.target.z, 0.0, 1.0, 0.0);
    m_sceneObject.draw();

    // The axes and grid keep their own flat colours.
    const GLboolean lighting = glIsEnabled(GL_LIGHTING);
    const GLboolean texturing = glIsEnabled(GL_TEXTURE_2D);
    if (lighting) glDisable(GL_LIGHTING);
    if (texturing) glDisable(GL_TEXTURE_2D);
    glTranslatef(m_axesOffsetX, m_axesOffsetY, 0.0f);
    drawAxes();
    if (lighting) glEnable(GL_LIGHTING);
    if (texturing) glEnable(GL_TEXTURE_2D);
}

void CMeshViewer::drawAxes() const {
    const float extent = powf(10.0f, m_axesExponent);
    const float cell = extent / 10.0f;

    glPointSize(7.0f);
    glBegin(GL_POINTS);
    glColor3f(1.0f, 1.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glEnd();

    glPointSize(5.0f);
    glBegin(GL_POINTS);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(cell, 0.0f, 0.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex3f(0.0f, cell, 0.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex3f(0.0f, 0.0f, cell);
    glEnd();

    glBegin(GL_LINES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(cell, 0.0f, 0.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, cell, 0.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, cell);

    // Counted by an integer so that infinite or NaN extents still end.
    glColor3f(0.5f, 0.5f, 0.5f);
    for (int step = 0; step <= kGridSteps; ++step) {
        const float offset = -extent + static_cast<float>(step) * cell;
        glVertex3f(extent, 0.0f, offset);
        glVertex3f(-extent, 0.0f, offset);
        glVertex3f(offset, 0.0f, extent);
        glVertex3f(offset, 0.0f, -extent);
    }
    glEnd();
}

void CMeshViewer::adaptViewport() {
    glViewport(0, 0, m_windowWidth, m_windowHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float aspect = m_windowHeight == 0 ? kZeroHeightAspect
                                             : static_cast<float>(m_windowWidth) / static_cast<float>(m_windowHeight);
    gluPerspective(m_camera.fovy, aspect, m_camera.zNear, m_camera.zFar);
}

void CMeshViewer::setupLights() {
    // No matrix is loaded: the positions go through the current modelview, so
    // with the identity the lights stay fixed to the viewer.
    for (const SLight& light : kLights) {
        glLightfv(light.light, GL_SPECULAR, light.specular);
        glLightfv(light.light, GL_DIFFUSE, light.diffuse);
        glLightfv(light.light, GL_POSITION, light.position);
        glEnable(light.light);
    }
}

void CMeshViewer::resetScene() {
    m_axesOffsetX = 0.0f;
    m_axesOffsetY = 0.0f;
    m_sceneObject.resetPosition();
    m_camera.init(m_sceneObject);
}
