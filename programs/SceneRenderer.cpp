// SPDX-License-Identifier: MIT
// SceneRenderer.cpp - the programs' side of the viewer's host order.
#include "SceneRenderer.h"

#include <tessaloom/Exception.h>
#include <tessaloom/Logger.h>

#include "GlFunctions.h"
#include "GluFunctions.h"

#include <cmath>
#include <iostream>
#include <new>
#include <system_error>

namespace {

// Closest the eye may come to the target, as a share of the model's radius,
// and the nearest clipping plane as a share of the eye's distance: together
// they keep the depth buffer's precision usable while zoomed in.
const float kMinZoomDistance = 0.05f;
const float kMinNearShare = 0.01f;

const double kDegreesPerRadian = 57.29577951308232;

// The programs' lights, in eye space (the modelview matrix is the identity
// when they are set, so they turn with the camera, not with the model). All
// are white, so a grey model stays grey whichever way it is turned. The head
// light shines along the view: whatever faces the camera is lit, a white
// face at 0.6 + 0.26 of full. The key light from the upper left gives the
// shape; it alone has a highlight, off the view axis, so flat faces facing
// the camera are not all highlighted at once. The fill light from the lower
// right keeps faces turned away from the key light from going black. The
// back light mirrors the head light: two-sided lighting turns a face's
// normal away from the viewer when its corners run clockwise on screen, so
// a model whose normals point out but whose faces are wound the other way
// round would otherwise show only its fill-lit rim.
struct SLight {
    GLenum light;
    GLfloat position[4];
    GLfloat diffuse;
    GLfloat specular;
};
const SLight kLights[] = {
    {GL_LIGHT0, {0.0f, 0.0f, 1.0f, 0.0f}, 0.65f, 0.0f},
    {GL_LIGHT1, {-0.5f, 0.7f, 0.6f, 0.0f}, 0.45f, 0.35f},
    {GL_LIGHT2, {0.6f, -0.4f, 0.3f, 0.0f}, 0.2f, 0.0f},
    {GL_LIGHT3, {0.0f, 0.0f, -1.0f, 0.0f}, 0.65f, 0.0f},
};
// A little light everywhere for materials with an ambient colour (Ka).
const GLfloat kAmbient[4] = {0.15f, 0.15f, 0.15f, 1.0f};

// R = Rx(a) Ry(b) Rz(c) (the scene object's order), as the three angles.
SVertex anglesOf(const double m[3][3]) {
    double a = 0.0;
    double c = 0.0;
    const double sb = m[0][2] > 1.0 ? 1.0 : (m[0][2] < -1.0 ? -1.0 : m[0][2]);
    const double b = std::asin(sb);
    if (std::fabs(sb) < 0.999999) {
        a = std::atan2(-m[1][2], m[2][2]);
        c = std::atan2(-m[0][1], m[0][0]);
    } else {
        // Turned a quarter round about Y: only a + c (or a - c) is defined.
        a = std::atan2(m[2][1], m[1][1]);
    }
    SVertex angles;
    angles.set(static_cast<float>(a * kDegreesPerRadian), static_cast<float>(b * kDegreesPerRadian),
               static_cast<float>(c * kDegreesPerRadian));
    return angles;
}

void multiply(const double a[3][3], const double b[3][3], double out[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

void rotation(int axis, double degrees, double out[3][3]) {
    const double c = std::cos(degrees / kDegreesPerRadian);
    const double s = std::sin(degrees / kDegreesPerRadian);
    const int i = (axis + 1) % 3;
    const int j = (axis + 2) % 3;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) out[r][k] = r == k ? 1.0 : 0.0;
    out[i][i] = c;
    out[i][j] = -s;
    out[j][i] = s;
    out[j][j] = c;
}

} // namespace

const float CSceneRenderer::kFramingFovy = 45.0f;
const float CSceneRenderer::kFramingFill = 0.84f;

float CSceneRenderer::fovyFor(int width, int height) {
    if (width >= height || width < 1) return kFramingFovy;
    const double half = kFramingFovy / 2.0 / kDegreesPerRadian;
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    return static_cast<float>(2.0 * std::atan(std::tan(half) / aspect) * kDegreesPerRadian);
}

CSceneRenderer::CSceneRenderer(CMeshViewer& viewer)
    : m_showAxes(true), m_textureFailed(false), m_viewer(viewer), m_startRotation(), m_turn(), m_up(UP_Y),
      m_lights(LIGHTS_NEUTRAL), m_shading(CMeshRenderer::SHADING_AUTO),
      m_creaseAngle(CMeshRenderer::DEFAULT_CREASE_ANGLE), m_lighting(true), m_texturing(true),
      m_refusalReported(false) {}

CSceneRenderer::~CSceneRenderer() {
    if (m_faceRelease.joinable()) m_faceRelease.join();
}

void CSceneRenderer::prepareContext(const float background[4]) {
    glClearColor(background[0], background[1], background[2], background[3]);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    if (m_texturing)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glEnable(GL_NORMALIZE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void CSceneRenderer::show(const boost::shared_ptr<CMesh>& mesh, int width, int height, const SVertex& startRotation) {
    m_startRotation = startRotation;
    m_turn = startRotation;
    m_viewer.m_windowWidth = width;
    m_viewer.m_windowHeight = height;
    // The camera is placed for the framing field of view; a tall picture
    // then widens only the projection, so the eye stays far enough away for
    // the model to fit across.
    m_viewer.m_camera.fovy = kFramingFovy;
    m_viewer.setMesh(mesh);
    m_meshRenderer.reset();
    m_refusal.clear();
    m_refusalReported = false;
    m_edgeListMesh = nullptr;
    setupLights();
    applyFovy();
    applyRotation();
    frameProjectedBounds();
}

void CSceneRenderer::replaceMesh(const boost::shared_ptr<CMesh>& mesh) {
    const SVertex position = m_viewer.m_sceneObject.m_position;
    const SCamera camera = m_viewer.m_camera;
    const float exponent = m_viewer.m_axesExponent;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    m_viewer.m_camera.fovy = kFramingFovy;
    m_viewer.setMesh(mesh);
    m_viewer.m_sceneObject.m_position = position;
    m_viewer.m_camera = camera;
    m_viewer.m_axesExponent = exponent;
    m_meshRenderer.reset();
    m_refusal.clear();
    m_refusalReported = false;
    m_edgeListMesh = nullptr;
    m_textureFailed = false;
    m_reportedTextures.clear();
    setupLights();
    applyFovy();
    applyRotation();
}

void CSceneRenderer::recoverContext(const float background[4]) {
    prepareContext(background);
    // setMesh frames the same mesh again and keeps the host's placement; it
    // also sets up the lights under the identity loaded just now.
    const SVertex position = m_viewer.m_sceneObject.m_position;
    const SCamera camera = m_viewer.m_camera;
    m_viewer.setMesh(m_viewer.m_sceneObject.m_mesh);
    m_viewer.m_sceneObject.m_position = position;
    m_viewer.m_camera = camera;
    setupLights();
    applyRotation();
    m_viewer.adaptViewport();
    // The buffers and textures belonged to the old context: forget them
    // there, and make them anew in this one.
    if (m_meshRenderer) m_meshRenderer->forgetGL();
    // The display list belonged to the old context too.
    m_edgeList = 0;
    m_edgeListMesh = nullptr;
    m_meshRenderer.reset();
    m_refusal.clear();
}

void CSceneRenderer::resize(int width, int height) {
    m_viewer.m_windowWidth = width;
    m_viewer.m_windowHeight = height;
    applyFovy();
}

void CSceneRenderer::applyFovy() {
    m_viewer.m_camera.fovy = fovyFor(m_viewer.m_windowWidth, m_viewer.m_windowHeight);
    m_viewer.adaptViewport();
}

void CSceneRenderer::setupLights() {
    if (m_lights == LIGHTS_LIBRARY) return; // setMesh has set the library's own
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (const SLight& light : kLights) {
        const GLfloat diffuse[4] = {light.diffuse, light.diffuse, light.diffuse, 1.0f};
        const GLfloat specular[4] = {light.specular, light.specular, light.specular, 1.0f};
        glLightfv(light.light, GL_AMBIENT, black);
        glLightfv(light.light, GL_DIFFUSE, diffuse);
        glLightfv(light.light, GL_SPECULAR, specular);
        glLightfv(light.light, GL_POSITION, light.position);
        glEnable(light.light);
    }
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kAmbient);
    glPopMatrix();
}

void CSceneRenderer::applyRotation() {
    if (m_up == UP_Y) {
        m_viewer.m_sceneObject.m_rotation = m_turn;
        return;
    }
    // The model's up axis turned to +Y before the user's turn. +Z up: a
    // quarter turn about X brings +Z to +Y (and -Y, where such files put the
    // front, towards +Z); -Z the other way round; +X and -X a quarter turn
    // about Z; -Y half a turn about X.
    int upAxis = 0;
    double upDegrees = -90.0;
    switch (m_up) {
    case UP_NEGATIVE_Z: upDegrees = 90.0; break;
    case UP_X:
        upAxis = 2;
        upDegrees = 90.0;
        break;
    case UP_NEGATIVE_X:
        upAxis = 2;
        upDegrees = -90.0;
        break;
    case UP_NEGATIVE_Y: upDegrees = 180.0; break;
    default: break;
    }
    double rx[3][3];
    double ry[3][3];
    double rz[3][3];
    double up[3][3];
    rotation(0, m_turn.x, rx);
    rotation(1, m_turn.y, ry);
    rotation(2, m_turn.z, rz);
    rotation(upAxis, upDegrees, up);
    double xy[3][3];
    double xyz[3][3];
    double all[3][3];
    multiply(rx, ry, xy);
    multiply(xy, rz, xyz);
    multiply(xyz, up, all);
    m_viewer.m_sceneObject.m_rotation = anglesOf(all);
}

void CSceneRenderer::setModelPath(const std::string& objPath) {
    // A search of its own for each model: the answers and directory
    // listings of the last one belong to its files.
    dropPreparedRenderer();
    m_textureSearch.reset(objPath.empty() ? nullptr : new CTextureSearch(objPath));
}

void CSceneRenderer::prepareRenderer(const boost::shared_ptr<CMesh>& mesh) {
    dropPreparedRenderer();
    if (!mesh) return;
    try {
        if (m_textureSearch) m_textureSearch->learnLibraries(*mesh);
        m_preparedRenderer = CMeshRenderer::prepare(*mesh, m_creaseAngle, m_textureSearch.get());
    } catch (const CException& error) {
        m_preparedRefusal = error.getMessage();
    } catch (const std::bad_alloc&) {
        // Built again at the step, which meets the shortage as it always has.
        return;
    }
    m_preparedMesh = mesh;
}

void CSceneRenderer::dropPreparedRenderer() {
    m_preparedRenderer.reset();
    m_preparedMesh.reset();
    m_preparedRefusal.clear();
}

CMeshRenderer* CSceneRenderer::meshRenderer() {
    const CMesh* mesh = m_viewer.m_sceneObject.m_mesh.get();
    if (mesh == nullptr) return nullptr;
    if (!m_meshRenderer && m_refusal.empty()) {
        // A model past the renderer's bounds is refused once, not tried
        // again every frame.
        try {
            if (m_preparedMesh.get() == mesh) {
                std::unique_ptr<CMeshRenderer> prepared = std::move(m_preparedRenderer);
                const std::string refusal = m_preparedRefusal;
                dropPreparedRenderer();
                if (!refusal.empty()) throw CException(refusal);
                prepared->finishInContext(CMeshRenderer::BUFFER_OBJECTS, m_shading);
                m_meshRenderer = std::move(prepared);
            } else {
                dropPreparedRenderer();
                if (m_textureSearch) m_textureSearch->learnLibraries(*mesh);
                m_meshRenderer.reset(new CMeshRenderer(*mesh, CMeshRenderer::BUFFER_OBJECTS, m_creaseAngle, m_shading,
                                                       m_textureSearch.get()));
            }
        } catch (const CException& error) {
            m_refusal = error.getMessage();
        }
    }
    return m_meshRenderer.get();
}

std::string CSceneRenderer::shadingDescription() const {
    if (!m_meshRenderer) return std::string();
    if (m_meshRenderer->getShadingPath() == CMeshRenderer::PATH_GLSL)
        return "normal, specular and emission maps lit per pixel by the GLSL program";
    return "drawn through fixed-function OpenGL only, without normal, specular and emission maps (" +
           m_meshRenderer->getShadingNote() + ")";
}

void CSceneRenderer::step(float, const std::string& programName) {
    // The viewer's animate would load the last material's texture into the
    // mesh's own slot, which nothing here draws: the renderer has its own.
    const CMeshRenderer* renderer = meshRenderer();
    if (!m_refusal.empty() && !m_refusalReported) {
        m_refusalReported = true;
        std::cerr << programName << ": cannot draw the model: " << CLogger::escape(m_refusal) << "\n";
    }
    if (renderer == nullptr) return;
    for (const CMeshRenderer::STextureFailure& failure : renderer->getTextureFailures()) {
        m_textureFailed = true;
        if (!m_reportedTextures.insert(failure.path).second || !m_textureReports) continue;
        std::cerr << programName << ": cannot load the texture \"" << CLogger::escape(failure.path)
                  << "\": " << CLogger::escape(failure.message) << "; showing its faces untextured\n";
    }
}

void CSceneRenderer::drawPlacedModel() {
    CMeshRenderer* renderer = meshRenderer();
    if (renderer == nullptr) return;
    // As CSceneObject::draw places its mesh: moved by the position, turned
    // about the centre of the bounds.
    const CSceneObject& object = m_viewer.m_sceneObject;
    const float centerX = object.getCenterX();
    const float centerY = object.getCenterY();
    const float centerZ = object.getCenterZ();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(object.m_position.x, object.m_position.y, object.m_position.z);
    glTranslatef(centerX, centerY, centerZ);
    glRotatef(object.m_rotation.x, 1.0f, 0.0f, 0.0f);
    glRotatef(object.m_rotation.y, 0.0f, 1.0f, 0.0f);
    glRotatef(object.m_rotation.z, 0.0f, 0.0f, 1.0f);
    glTranslatef(-centerX, -centerY, -centerZ);
    renderer->draw();
    glPopMatrix();
}

void CSceneRenderer::drawModel() {
    // Unlit, the renderer gives each face its material's diffuse colour
    // (times its texture) as the current colour, which shows once lighting
    // is off.
    const GLboolean lighting = glIsEnabled(GL_LIGHTING);
    if (!m_lighting) glDisable(GL_LIGHTING);
    drawPlacedModel();
    if (lighting) glEnable(GL_LIGHTING);
}

void CSceneRenderer::drawAxesUnderModel() {
    const CSceneObject& object = m_viewer.m_sceneObject;
    const CMesh* mesh = object.m_mesh.get();
    // The grid is the floor the model stands on: turned with the model (so
    // the starting view, from above, sees it from above), under its lowest
    // point along the up axis, centred below its middle.
    float halfHeight = 0.0f;
    if (mesh != nullptr) {
        const bool alongX = m_up == UP_X || m_up == UP_NEGATIVE_X;
        const bool alongZ = m_up == UP_Z || m_up == UP_NEGATIVE_Z;
        halfHeight = alongZ   ? 0.5f * (mesh->m_max.z - mesh->m_min.z)
                     : alongX ? 0.5f * (mesh->m_max.x - mesh->m_min.x)
                              : 0.5f * (mesh->m_max.y - mesh->m_min.y);
        if (!std::isfinite(halfHeight)) halfHeight = 0.0f;
    }
    const GLboolean lighting = glIsEnabled(GL_LIGHTING);
    const GLboolean texturing = glIsEnabled(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(object.m_position.x, object.m_position.y, object.m_position.z);
    glTranslatef(object.getCenterX(), object.getCenterY(), object.getCenterZ());
    glRotatef(m_turn.x, 1.0f, 0.0f, 0.0f);
    glRotatef(m_turn.y, 0.0f, 1.0f, 0.0f);
    glRotatef(m_turn.z, 0.0f, 0.0f, 1.0f);
    glTranslatef(m_viewer.m_axesOffsetX, m_viewer.m_axesOffsetY - halfHeight, 0.0f);
    m_viewer.drawAxes();
    glPopMatrix();
    if (lighting) glEnable(GL_LIGHTING);
    if (texturing) glEnable(GL_TEXTURE_2D);
}

void CSceneRenderer::lookThroughCamera() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const SCamera& camera = m_viewer.m_camera;
    gluLookAt(camera.position.x, camera.position.y, camera.position.z, camera.target.x, camera.target.y,
              camera.target.z, 0.0, 1.0, 0.0);
}

void CSceneRenderer::drawFrame() {
    applyRotation();
    // The viewer's own draw lays the grid through the model's centre in the
    // plane of the eye, where it shows as one line across the model. The
    // frame is therefore the same clear, look-at and scene object drawing
    // that draw begins with, done here through the same public camera and
    // scene object, and the grid follows under the model.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    applyProjection();
    lookThroughCamera();
    if (m_edges) {
        // The faces a little behind their edges, so the lines win the depth test.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
    }
    drawModel();
    if (m_edges) {
        glDisable(GL_POLYGON_OFFSET_FILL);
        drawEdges();
    }
    if (m_showAxes) drawAxesUnderModel();
}

void CSceneRenderer::releaseMeshArrays() {
    const boost::shared_ptr<CMesh>& shown = m_viewer.m_sceneObject.m_mesh;
    CMesh* mesh = shown && m_meshRenderer ? shown.get() : m_preparedRenderer ? m_preparedMesh.get() : nullptr;
    if (mesh == nullptr || m_edges) return;
    // Released before: the faces may still be going on their thread, which
    // the draw must not wait for.
    if (mesh->m_faces.capacity() == 0 && mesh->m_vertices.capacity() == 0 && mesh->m_texCoords.capacity() == 0 &&
        mesh->m_normals.capacity() == 0)
        return;
    std::vector<SVertex>().swap(mesh->m_vertices);
    std::vector<SVertex>().swap(mesh->m_texCoords);
    std::vector<SVertex>().swap(mesh->m_normals);
    // Each face holds blocks of its own: freeing a million of them takes
    // tens of milliseconds, done beside the draw instead of before it.
    if (m_faceRelease.joinable()) m_faceRelease.join();
    std::vector<SPolygonFace> faces;
    faces.swap(mesh->m_faces);
    try {
        m_faceRelease = std::thread([held = std::move(faces)]() mutable { std::vector<SPolygonFace>().swap(held); });
    } catch (const std::system_error&) {
        // No thread to be had: the faces went with the lambda, freed here.
    }
}

void CSceneRenderer::setOrthographic(bool on) {
    m_orthographic = on;
    if (!on) m_viewer.adaptViewport();
}

void CSceneRenderer::applyProjection() {
    if (!m_orthographic) return;
    const SCamera& camera = m_viewer.m_camera;
    const float dx = camera.target.x - camera.position.x;
    const float dy = camera.target.y - camera.position.y;
    const float dz = camera.target.z - camera.position.z;
    const double distance = std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz));
    const int width = m_viewer.m_windowWidth > 0 ? m_viewer.m_windowWidth : 1;
    const int height = m_viewer.m_windowHeight > 0 ? m_viewer.m_windowHeight : 1;
    const double halfHeight = distance * std::tan(static_cast<double>(camera.fovy) / 2.0 / kDegreesPerRadian);
    const double halfWidth = halfHeight * width / height;
    if (!(halfHeight > 0.0) || !std::isfinite(halfWidth)) return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-halfWidth, halfWidth, -halfHeight, halfHeight, camera.zNear, camera.zFar);
    glMatrixMode(GL_MODELVIEW);
}

void CSceneRenderer::drawEdges() {
    const CSceneObject& object = m_viewer.m_sceneObject;
    const CMesh* mesh = object.m_mesh.get();
    if (mesh == nullptr) return;
    const GLboolean lighting = glIsEnabled(GL_LIGHTING);
    const GLboolean texturing = glIsEnabled(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(object.m_position.x, object.m_position.y, object.m_position.z);
    glTranslatef(object.getCenterX(), object.getCenterY(), object.getCenterZ());
    glRotatef(object.m_rotation.x, 1.0f, 0.0f, 0.0f);
    glRotatef(object.m_rotation.y, 0.0f, 1.0f, 0.0f);
    glRotatef(object.m_rotation.z, 0.0f, 0.0f, 1.0f);
    glTranslatef(-object.getCenterX(), -object.getCenterY(), -object.getCenterZ());
    glColor3f(0.08f, 0.08f, 0.1f);
    if (m_edgeList == 0 || m_edgeListMesh != mesh) {
        if (m_edgeList == 0) m_edgeList = glGenLists(1);
        m_edgeListMesh = mesh;
        glNewList(m_edgeList, GL_COMPILE);
        const std::size_t positions = mesh->m_vertices.size();
        for (const SPolygonFace& face : mesh->m_faces) {
            // Indices are not range-checked when read: a face naming a
            // position that is not there has no edges to draw.
            bool valid = face.vertIndices.size() >= 2;
            for (int index : face.vertIndices)
                valid = valid && index >= CMesh::FIRST_INDEX && static_cast<std::size_t>(index) < positions;
            if (!valid) continue;
            glBegin(GL_LINE_LOOP);
            for (int index : face.vertIndices) {
                const SVertex& v = mesh->m_vertices[static_cast<std::size_t>(index)];
                glVertex3f(v.x, v.y, v.z);
            }
            glEnd();
        }
        glEndList();
    }
    glCallList(m_edgeList);
    glPopMatrix();
    if (lighting) glEnable(GL_LIGHTING);
    if (texturing) glEnable(GL_TEXTURE_2D);
}

void CSceneRenderer::turnAboutScreen(int axis, double degrees) {
    double current[3][3];
    double rx[3][3];
    double ry[3][3];
    double rz[3][3];
    double xy[3][3];
    rotation(0, m_turn.x, rx);
    rotation(1, m_turn.y, ry);
    rotation(2, m_turn.z, rz);
    multiply(rx, ry, xy);
    multiply(xy, rz, current);
    double quarter[3][3];
    rotation(axis, degrees, quarter);
    double turned[3][3];
    multiply(quarter, current, turned);
    m_turn = anglesOf(turned);
}

bool CSceneRenderer::frameAlphaIsCoverage() const {
    // Untextured faces without maps, drawn unblended in a material of alpha
    // 1 (lit, the diffuse alpha is the colour's), write alpha 1 into every
    // sample they cover; a sample that fails the depth test was covered by
    // a face in front, which wrote 1 there. Edges are drawn on their own.
    if (!m_meshRenderer || m_edges || m_showAxes) return false;
    for (const CMeshRenderer::SGroup& group : m_meshRenderer->getGroups()) {
        if (group.alphaWhen(true) != CMeshRenderer::ALPHA_OPAQUE || group.textureID != 0 || group.normalMapID != 0 ||
            group.specularMapID != 0 || group.emissionMapID != 0 || !(group.opacity == 1.0f) ||
            !(group.material.diffuse[3] == 1.0f))
            return false;
    }
    for (const CMeshRenderer::SLineGroup& group : m_meshRenderer->getLineGroups())
        if (!(group.material.diffuse[3] == 1.0f)) return false;
    return glIsEnabled(GL_BLEND) == GL_FALSE && glIsEnabled(GL_ALPHA_TEST) == GL_FALSE;
}

void CSceneRenderer::drawCoverageAlpha() {
    // Where the frame has already written its coverage, a second pass over a
    // large model would cost as much as the frame.
    if (frameAlphaIsCoverage()) return;
    // The model again, into the alpha channel only, every bit set by the
    // logic operation whatever colour the material gives: alpha 1 wherever
    // some face of the model is, in front of the grid or behind it.
    // Texturing stays as the frame had it, so that the texels the renderer
    // cuts out (alpha 0) are holes in the coverage too, as in the picture.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_SET);
    lookThroughCamera();
    drawPlacedModel();
    glPopAttrib();
}

void CSceneRenderer::resetView() {
    m_viewer.m_camera.fovy = kFramingFovy;
    m_viewer.resetScene();
    m_turn = m_startRotation;
    applyRotation();
    // resetScene leaves the projection alone; zooming may have changed the
    // clipping distances that init has just recomputed.
    applyFovy();
    frameProjectedBounds();
}

void CSceneRenderer::setView(const SVertex& turn) {
    resetView();
    m_turn = turn;
    applyRotation();
    frameProjectedBounds();
}

void CSceneRenderer::frameProjectedBounds() {
    const CSceneObject& object = m_viewer.m_sceneObject;
    const CMesh* mesh = object.m_mesh.get();
    const float radius = object.getRadius();
    const int width = m_viewer.m_windowWidth;
    const int height = m_viewer.m_windowHeight;
    if (mesh == nullptr || !(radius > 0.0f) || !std::isfinite(radius) || width < 1 || height < 1) return;
    SCamera& camera = m_viewer.m_camera;

    // The box's corners where they are drawn: turned about the centre of the
    // bounds, then moved by the position (as drawPlacedModel places them).
    double turn[3][3];
    {
        double rx[3][3];
        double ry[3][3];
        double rz[3][3];
        double xy[3][3];
        rotation(0, object.m_rotation.x, rx);
        rotation(1, object.m_rotation.y, ry);
        rotation(2, object.m_rotation.z, rz);
        multiply(rx, ry, xy);
        multiply(xy, rz, turn);
    }
    const double centre[3] = {object.getCenterX(), object.getCenterY(), object.getCenterZ()};
    const double low[3] = {mesh->m_min.x, mesh->m_min.y, mesh->m_min.z};
    const double high[3] = {mesh->m_max.x, mesh->m_max.y, mesh->m_max.z};
    double corners[8][3];
    for (int k = 0; k < 8; ++k) {
        const double local[3] = {((k & 1) ? high[0] : low[0]) - centre[0], ((k & 2) ? high[1] : low[1]) - centre[1],
                                 ((k & 4) ? high[2] : low[2]) - centre[2]};
        const double placed[3] = {object.m_position.x, object.m_position.y, object.m_position.z};
        for (int i = 0; i < 3; ++i)
            corners[k][i] =
                centre[i] + placed[i] + turn[i][0] * local[0] + turn[i][1] * local[1] + turn[i][2] * local[2];
    }

    // The eye's axes as gluLookAt makes them (up is +Y).
    double eye[3] = {camera.position.x, camera.position.y, camera.position.z};
    double target[3] = {camera.target.x, camera.target.y, camera.target.z};
    double forward[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const double length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    if (!(length > 0.0) || !std::isfinite(length)) return;
    for (double& f : forward) f /= length;
    double right[3] = {-forward[2], 0.0, forward[0]}; // forward x (0, 1, 0)
    const double rightLength = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    if (!(rightLength > 1e-9)) return; // looking straight up or down: no framing of our own
    for (double& r : right) r /= rightLength;
    const double up[3] = {right[1] * forward[2] - right[2] * forward[1], right[2] * forward[0] - right[0] * forward[2],
                          right[0] * forward[1] - right[1] * forward[0]};
    const double tanY = std::tan(static_cast<double>(camera.fovy) / 2.0 / kDegreesPerRadian);
    const double tanX = tanY * static_cast<double>(width) / static_cast<double>(height);

    // Perspective makes the projected box shift and grow unevenly as the
    // eye moves; a few rounds of centring and moving closer or away settle
    // to within a small fraction of a pixel.
    double distance = length;
    for (int round = 0; round < 12; ++round) {
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300, nearest = 1e300;
        for (const double* corner : corners) {
            const double v[3] = {corner[0] - eye[0], corner[1] - eye[1], corner[2] - eye[2]};
            const double depth = v[0] * forward[0] + v[1] * forward[1] + v[2] * forward[2];
            nearest = std::fmin(nearest, depth);
            if (!(depth > 1e-6 * radius)) continue;
            const double x = (v[0] * right[0] + v[1] * right[1] + v[2] * right[2]) / (depth * tanX);
            const double y = (v[0] * up[0] + v[1] * up[1] + v[2] * up[2]) / (depth * tanY);
            x0 = std::fmin(x0, x);
            x1 = std::fmax(x1, x);
            y0 = std::fmin(y0, y);
            y1 = std::fmax(y1, y);
        }
        if (!(nearest > 1e-6 * radius)) {
            // A corner at or behind the eye: step back and look again.
            for (int i = 0; i < 3; ++i) eye[i] -= forward[i] * radius;
            distance += radius;
            continue;
        }
        // Centre: move eye and target together across the view, by the
        // offset as it stands at the target's distance.
        const double shiftX = 0.5 * (x0 + x1) * distance * tanX;
        const double shiftY = 0.5 * (y0 + y1) * distance * tanY;
        // Fill: the projected size goes with the inverse of the distance.
        const double extent = std::fmax(0.5 * (x1 - x0), 0.5 * (y1 - y0));
        if (!(extent > 0.0) || !std::isfinite(extent)) return;
        const double closer = distance * (1.0 - extent / kFramingFill);
        for (int i = 0; i < 3; ++i) {
            const double across = right[i] * shiftX + up[i] * shiftY;
            eye[i] += across + forward[i] * closer;
            target[i] += across;
        }
        distance -= closer;
    }
    if (!(distance > 0.0) || !std::isfinite(distance)) return;
    camera.position.set(static_cast<float>(eye[0]), static_cast<float>(eye[1]), static_cast<float>(eye[2]));
    camera.target.set(static_cast<float>(target[0]), static_cast<float>(target[1]), static_cast<float>(target[2]));
    const float d = static_cast<float>(distance);
    camera.zNear = std::fmax(d - radius, d * kMinNearShare);
    camera.zFar = std::fmax(3.0f * d, d + 2.0f * radius);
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
    // Taken into account by drawModel: the lights stay set up, the model is
    // drawn with GL's lighting off in its materials' own colours.
    m_lighting = on;
}

void CSceneRenderer::setTexturing(bool on) {
    m_texturing = on;
    if (on)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
}
