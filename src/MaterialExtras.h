// SPDX-License-Identifier: MIT
// MaterialExtras.h - what a material library says of a material beyond the
// fields of SMaterial: transparency, emission, the other texture maps, the
// options of every map, and the statements of the physically based extension.
//
// The MTL reader fills one SMaterialExtras per material name beside the
// material table (CMtlParser::parse with an extras table; the OBJ reader's is
// CObjMeshParser::m_materialExtrasMap, read with
// CObjMeshParser::getMaterialExtras). A mesh keeps the extras of each
// material its faces were read in: CMesh::m_usedMaterialExtras[i] belongs to
// CMesh::m_usedMaterials[i], and CMesh::getUsedMaterialExtras(i) gives them,
// which is how CMeshRenderer reaches them for every group it draws.
//
// Values are kept as written (a "d 7" stays 7); the accessors named "for
// drawing" bring them into the range a renderer can use. A statement that
// appears twice sets its value twice: the later wins.
#ifndef TESSALOOM_MATERIALEXTRAS_H
#define TESSALOOM_MATERIALEXTRAS_H

#include "Export.h"

#include <string>

// The options written before a map's file name ("map_Kd -s 2 2 -bm 0.5
// wood.png"). Each field holds its default until the option is read; an
// option written without its values ("-clamp wood.png") changes nothing.
struct TESSALOOM_API STextureOptions {
    STextureOptions();

    float scale[3];        // -s u [v [w]]: default (1, 1, 1); a value not written keeps its default
    float offset[3];       // -o u [v [w]]: default (0, 0, 0)
    float turbulence[3];   // -t u [v [w]]: default (0, 0, 0)
    bool clamp;            // -clamp on|off: default off (the texture repeats)
    bool blendU;           // -blendu on|off: default on
    bool blendV;           // -blendv on|off: default on
    bool colourCorrection; // -cc on|off: default off
    float bumpMultiplier;  // -bm: default 1; the strength of a bump or normal map
    float boost;           // -boost: default 0
    float rangeBase;       // -mm base gain: default 0 and 1
    float rangeGain;
    float resolution;        // -texres: default 0, none asked for
    char channel;            // -imfchan r|g|b|m|l|z: default 0, none named
    std::string type;        // -type (sphere, cube_top, ...): default empty
    std::string colourSpace; // -colorspace (sRGB, linear, ...): default empty

    bool sameAs(const STextureOptions& other) const;
};

// One map statement: the file (joined to the library's directory as the
// diffuse texture is, empty when the statement named none) and its options.
struct TESSALOOM_API STextureMap {
    std::string file;
    STextureOptions options;
    // The directory of the library whose statement named it (file is joined
    // to it), where a search for a missing file starts (TextureSearch.h).
    std::string libraryDirectory;

    bool present() const { return !file.empty(); }
    bool sameAs(const STextureMap& other) const;
};

struct TESSALOOM_API SMaterialExtras {
    // Nothing read: every "has" false, every map empty.
    SMaterialExtras();

    // d (dissolve, 1 is opaque) or Tr (transparency: dissolve = 1 - Tr),
    // whichever came later; as written.
    bool hasDissolve;
    float dissolve;
    // Ke: emitted colour (one value is grey); RGBA, alpha 1.
    bool hasEmission;
    float emission[4];
    // illum: the illumination model, a small integer.
    bool hasIllum;
    int illum;
    // Ni: index of refraction.
    bool hasRefractionIndex;
    float refractionIndex;
    // Pr, Pm: roughness and metallic factor of the physically based extension.
    bool hasRoughness;
    float roughness;
    bool hasMetallic;
    float metallic;

    STextureMap diffuseMap;   // map_Kd: the same file as SMaterial::textureFile, with its options
    STextureMap alphaMap;     // map_d
    STextureMap emissionMap;  // map_Ke
    STextureMap specularMap;  // map_Ks
    STextureMap shininessMap; // map_Ns
    // map_Bump, bump or norm, whichever came later; bumpIsNormalMap tells
    // that it was written as "norm" (a tangent-space normal map by name).
    // What the others hold, a height map or a normal map, only the image
    // tells: exporters write normal maps as map_Bump.
    STextureMap bumpMap;
    bool bumpIsNormalMap;
    STextureMap roughnessMap; // map_Pr
    STextureMap metallicMap;  // map_Pm

    // For drawing: the dissolve in [0, 1], 1 when none was read or it is not
    // a number.
    float opacityForDrawing() const;
    // For drawing: the emitted colour with every component not a number, or
    // below 0, as 0 (black when none was read); alpha 1.
    void emissionForDrawing(float rgba[4]) const;

    // Every field equal, floats by their bits (a NaN equals itself).
    bool sameAs(const SMaterialExtras& other) const;
};

#endif
