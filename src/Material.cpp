// SPDX-License-Identifier: MIT
#include "Material.h"

// Sets a material's defaults in one place: the constructor leaves the numbers to reset(), which
// does not touch name.
SMaterial::SMaterial() : name(), textureFile() { reset(); }

void SMaterial::reset() {
    shininess = 32.0f;
    ambient[0] = 0.0f;
    ambient[1] = 0.0f;
    ambient[2] = 0.0f;
    ambient[3] = 1.0f;
    for (int i = 0; i < 4; ++i) {
        diffuse[i] = 1.0f;
        specular[i] = 0.8f;
    }
    // The loop also wrote 0.8 into alpha, so it is put back here.
    specular[3] = 1.0f;
    illum = 2;
    dissolve = 1.0f;
    textureFile.clear();
}
