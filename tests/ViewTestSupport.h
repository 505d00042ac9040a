// SPDX-License-Identifier: MIT
// ViewTestSupport.h - small meshes and a projection that maps feedback
// window coordinates back to object space, for the scene and viewer tests.
#ifndef TESSALOOM_TEST_VIEWTESTSUPPORT_H
#define TESSALOOM_TEST_VIEWTESTSUPPORT_H

#include "GlTestContext.h"
#include "Mesh.h"

#include <boost/shared_ptr.hpp>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include <initializer_list>
#include <ostream>
#include <vector>

inline SVertex vertex(float x, float y, float z) {
    SVertex v;
    v.set(x, y, z);
    return v;
}

// Table cases print as their name instead of a byte dump.
#define TESSALOOM_PRINT_CASE_NAME(Type) \
    inline void PrintTo(const Type& testCase, std::ostream* out) { *out << testCase.name; }

// A mesh holding these positions and no faces.
inline boost::shared_ptr<CMesh> meshWithPoints(std::initializer_list<SVertex> points) {
    boost::shared_ptr<CMesh> mesh(new CMesh);
    for (const SVertex& point : points) mesh->addVertex(point);
    return mesh;
}

// One face through all given positions, in order; with a normal per corner
// when withNormal is set, none (-1) otherwise.
inline boost::shared_ptr<CMesh> polygonMesh(std::initializer_list<SVertex> corners, bool withNormal) {
    boost::shared_ptr<CMesh> mesh = meshWithPoints(corners);
    int normal = -1;
    if (withNormal) {
        mesh->m_normals.push_back(vertex(0.0f, 0.0f, 1.0f));
        normal = CMesh::FIRST_INDEX;
    }
    SPolygonFace face;
    for (int i = 0; i < static_cast<int>(corners.size()); ++i) face.addVertTexNorm(CMesh::FIRST_INDEX + i, -1, normal);
    mesh->m_faces.push_back(face);
    return mesh;
}

// Loads a projection that shows the cube [-scale, scale]^3 of eye space from
// above: clip x follows x, clip y follows z and depth follows y, so every
// feedback vertex can be decoded back to the coordinates it was sent with
// (with an identity modelview).
class CTopView {
public:
    explicit CTopView(float scale) : m_scale(scale) {
        const float s = 1.0f / scale;
        const GLfloat matrix[16] = {s, 0, 0, 0, 0, 0, s, 0, 0, s, 0, 0, 0, 0, 0, 1};
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(matrix);
        glGetIntegerv(GL_VIEWPORT, m_viewport);
    }

    SVertex decode(const SFeedbackVertex& fed) const {
        const float x = ((fed.position[0] - m_viewport[0]) / m_viewport[2] * 2.0f - 1.0f) * m_scale;
        const float z = ((fed.position[1] - m_viewport[1]) / m_viewport[3] * 2.0f - 1.0f) * m_scale;
        const float y = (fed.position[2] * 2.0f - 1.0f) * m_scale;
        return vertex(x, y, z);
    }

    // How far a decoded coordinate may be off: feedback holds floats.
    float tolerance() const { return m_scale * 1e-5f; }

private:
    float m_scale;
    GLint m_viewport[4];
};

inline std::vector<SFeedbackPrimitive> primitivesOfKind(const std::vector<SFeedbackPrimitive>& all,
                                                        SFeedbackPrimitive::Kind kind) {
    std::vector<SFeedbackPrimitive> selected;
    for (const SFeedbackPrimitive& primitive : all)
        if (primitive.kind == kind) selected.push_back(primitive);
    return selected;
}

// Each expected corner matches exactly one fed-back corner: feedback may
// start a polygon at another corner than the one sent first.
inline void expectSameCorners(const std::vector<SVertex>& actual, const std::vector<SVertex>& expected,
                              float tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (const SVertex& want : expected) {
        int matches = 0;
        for (const SVertex& got : actual)
            if (std::fabs(got.x - want.x) <= tolerance && std::fabs(got.y - want.y) <= tolerance &&
                std::fabs(got.z - want.z) <= tolerance)
                ++matches;
        EXPECT_EQ(matches, 1) << "corner (" << want.x << ", " << want.y << ", " << want.z << ")";
    }
}

inline std::vector<float> matrix(GLenum which) {
    std::vector<float> values(16);
    glGetFloatv(which, values.data());
    return values;
}

#endif
