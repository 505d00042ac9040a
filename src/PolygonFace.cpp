#include "PolygonFace.h"

SPolygonFace::SPolygonFace() {
    vertIndices.reserve(3);
    texIndices.reserve(3);
    normIndices.reserve(3);
}
