// SPDX-License-Identifier: MIT
// GlMaterial.h - hands an SMaterial to GL's fixed-function lighting; shared
// by CMesh::draw and CMeshRenderer so both light a material alike.
#ifndef TESSALOOM_GLMATERIAL_H
#define TESSALOOM_GLMATERIAL_H

#include "Material.h"

#include "GlFunctions.h"

// GL refuses a specular exponent outside [0, 128] with GL_INVALID_VALUE and
// keeps whatever exponent was set before, yet exporters write up to 1000
// (Blender's "Ns 250" is common). Clamping keeps the material's intent: the
// sharpest highlight GL can show. NaN (from "Ns 0e400") counts as 0.
inline GLfloat glShininess(float shininess) {
    if (!(shininess >= 0.0f)) return 0.0f;
    return shininess > 128.0f ? 128.0f : shininess;
}

// Ambient, diffuse and specular colour and the exponent, for both faces.
inline void sendMaterial(const SMaterial& material) {
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material.ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material.specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, glShininess(material.shininess));
}

#endif
