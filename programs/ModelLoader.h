// ModelLoader.h - loads a model for a program, surviving unreadable material libraries.
//
// The library's reader stops at a "mtllib" statement whose library cannot be
// read, and that statement usually comes first, which leaves no geometry. A
// viewer should still show the shape, and a thumbnailer in a sandbox never
// sees the libraries at all. So when the reader fails on a material library,
// the model is read again from a scratch copy in which every "mtllib" keyword
// is turned into a comment: the geometry then loads with the default material.
#ifndef TESSALOOM_PROGRAMS_MODELLOADER_H
#define TESSALOOM_PROGRAMS_MODELLOADER_H

#include "Mesh.h"

#include <boost/shared_ptr.hpp>

#include <string>

struct SLoadedModel {
    boost::shared_ptr<CMesh> m_mesh;
    // Why the materials were dropped (the library's exception text); empty
    // when the model loaded as written.
    std::string m_materialProblem;
    // True when the geometry comes from the copy without material libraries.
    bool m_withoutMaterials = false;
};

// Reads the OBJ file at path. Throws the library's CException (file missing,
// not a regular file, empty) when the model itself cannot be read. When one of
// its material libraries cannot be read, reloads without them, writing the
// scratch copy into scratchDirectory (removed again before returning); if
// even that copy cannot be made, keeps what the first read produced.
SLoadedModel loadModel(const std::string& path, const std::string& scratchDirectory);

// The file's bytes with each whitespace-delimited "mtllib" token turned into
// "#tllib": a comment where it starts a statement, a harmless word elsewhere.
// Same length, so positions and progress stay as in the original.
void neutraliseMaterialLibraries(std::string& text);

// A mesh without normals is drawn unlit in flat yellow; give it one normal per
// face so lighting shows its shape and material. Returns true if it did.
bool ensureNormals(CMesh& mesh);

#endif
