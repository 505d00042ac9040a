// SPDX-License-Identifier: MIT
#include "MaterialExtras.h"

#include <cmath>
#include <cstring>

namespace {

// Sets the defaults of what a library adds to a material, compares such records and turns stored
// values into drawable ones. Equality runs downwards: the extras compare their maps, a map
// compares its options, and floats on every level come through here. The comparison is bitwise, so
// a NaN equals itself, while 0 and -0 differ. The accessors for drawing leave the stored values as
// they are.
bool sameFloats(const float* a, const float* b, std::size_t count) {
    return std::memcmp(a, b, count * sizeof(float)) == 0;
}

} // namespace

STextureOptions::STextureOptions()
    : scale{1.0f, 1.0f, 1.0f}, offset{0.0f, 0.0f, 0.0f}, turbulence{0.0f, 0.0f, 0.0f}, clamp(false), blendU(true),
      blendV(true), colourCorrection(false), bumpMultiplier(1.0f), boost(0.0f), rangeBase(0.0f), rangeGain(1.0f),
      resolution(0.0f), channel(0), type(), colourSpace() {}

// Goes field by field, since a memcmp over the whole struct would take in padding and the strings'
// internals. A new field has to be added here too, or options that differ in it count as equal.
bool STextureOptions::sameAs(const STextureOptions& other) const {
    return sameFloats(scale, other.scale, 3) && sameFloats(offset, other.offset, 3) &&
           sameFloats(turbulence, other.turbulence, 3) && clamp == other.clamp && blendU == other.blendU &&
           blendV == other.blendV && colourCorrection == other.colourCorrection &&
           sameFloats(&bumpMultiplier, &other.bumpMultiplier, 1) && sameFloats(&boost, &other.boost, 1) &&
           sameFloats(&rangeBase, &other.rangeBase, 1) && sameFloats(&rangeGain, &other.rangeGain, 1) &&
           sameFloats(&resolution, &other.resolution, 1) && channel == other.channel && type == other.type &&
           colourSpace == other.colourSpace;
}

bool STextureMap::sameAs(const STextureMap& other) const {
    return file == other.file && options.sameAs(other.options) && libraryDirectory == other.libraryDirectory;
}

SMaterialExtras::SMaterialExtras()
    : hasDissolve(false), dissolve(1.0f), hasEmission(false), emission{0.0f, 0.0f, 0.0f, 1.0f}, hasIllum(false),
      illum(2), hasRefractionIndex(false), refractionIndex(1.0f), hasRoughness(false), roughness(0.0f),
      hasMetallic(false), metallic(0.0f), bumpIsNormalMap(false) {}

float SMaterialExtras::opacityForDrawing() const {
    // A NaN fails both range comparisons below and would be returned as it is, so it is caught
    // here. A stored 7 gives 1, and -0.5 gives 0.
    if (!hasDissolve || std::isnan(dissolve)) return 1.0f;
    return dissolve < 0.0f ? 0.0f : (dissolve > 1.0f ? 1.0f : dissolve);
}

void SMaterialExtras::emissionForDrawing(float rgba[4]) const {
    for (int i = 0; i < 3; ++i) {
        const float value = hasEmission ? emission[i] : 0.0f;
        // There is no upper limit: 2.5 stays 2.5.
        rgba[i] = std::isnan(value) || value < 0.0f ? 0.0f : value;
    }
    rgba[3] = 1.0f;
}

// Values count even while their "has" flag is false. CMesh::useMaterialFrom relies on this to
// decide whether faces can share a stored material; a field left out would give them the wrong
// extras.
bool SMaterialExtras::sameAs(const SMaterialExtras& other) const {
    return hasDissolve == other.hasDissolve && sameFloats(&dissolve, &other.dissolve, 1) &&
           hasEmission == other.hasEmission && sameFloats(emission, other.emission, 4) && hasIllum == other.hasIllum &&
           illum == other.illum && hasRefractionIndex == other.hasRefractionIndex &&
           sameFloats(&refractionIndex, &other.refractionIndex, 1) && hasRoughness == other.hasRoughness &&
           sameFloats(&roughness, &other.roughness, 1) && hasMetallic == other.hasMetallic &&
           sameFloats(&metallic, &other.metallic, 1) && diffuseMap.sameAs(other.diffuseMap) &&
           alphaMap.sameAs(other.alphaMap) && emissionMap.sameAs(other.emissionMap) &&
           specularMap.sameAs(other.specularMap) && shininessMap.sameAs(other.shininessMap) &&
           bumpMap.sameAs(other.bumpMap) && bumpIsNormalMap == other.bumpIsNormalMap &&
           roughnessMap.sameAs(other.roughnessMap) && metallicMap.sameAs(other.metallicMap);
}
