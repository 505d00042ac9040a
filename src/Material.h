// SPDX-License-Identifier: MIT
// Material.h - the one material of a mesh, as read from an MTL library.
#ifndef TESSALOOM_MATERIAL_H
#define TESSALOOM_MATERIAL_H

#include "Export.h"

#include <string>

// Colours are RGBA arrays so that drawing hands them to glMaterialfv as they
// are. The material reader sets red, green and blue only; alpha stays 1.
struct TESSALOOM_API SMaterial {
    // Empty name and texture file, every other field at its default.
    SMaterial();

    // Every field except name back to its default.
    void reset();

    std::string name;
    float shininess;         // default 32
    float ambient[4];        // default (0, 0, 0, 1)
    float diffuse[4];        // default (1, 1, 1, 1)
    float specular[4];       // default (0.8, 0.8, 0.8, 1)
    int illum;               // default 2; stored, not used
    float dissolve;          // default 1; stored, not used
    std::string textureFile; // diffuse texture path; empty means none
};

#endif
