// SPDX-License-Identifier: MIT
// ModelLoader.h - loads a model for the programs.
//
// The reader reports a material library that cannot be read in its log and
// goes on, so a model whose libraries are missing (always, in a thumbnailer
// sandbox) still loads its geometry with the default material. Only a model
// file that cannot be read at all ends in an exception.
#ifndef TESSALOOM_PROGRAMS_MODELLOADER_H
#define TESSALOOM_PROGRAMS_MODELLOADER_H

#include <tessaloom/Mesh.h>

#include <boost/shared_ptr.hpp>

#include <string>

// The programs load with one thread per CPU, unless the user chose a number
// in TESSALOOM_LOAD_THREADS, and with the heap on huge pages, unless the
// user chose otherwise in TESSALOOM_HUGE_PAGES.
void loadWithAllCpus();

// The library's load memory limit for the programs: half of the machine's
// memory, or of addressSpace (bytes, 0 for none) when that is less. A model
// whose statements claim more is refused at once, rather than read until
// the machine swaps or the process runs out of memory.
void limitLoadMemory(unsigned long long addressSpace);

// Reads the OBJ file at path into a new mesh, with only the materials of its
// own libraries (none that an earlier load read), brings its framing into the
// range of floats (see fitFramingToFloats) and takes the shapeless highlight
// off its materials (the mesh's and those its faces use). Throws the
// library's CException (file missing, not a regular file, empty) and
// std::bad_alloc.
boost::shared_ptr<CMesh> loadModel(const std::string& path);

// The viewer frames a mesh in single precision: with coordinates near the
// float limit (about 3.4e38) the radius, the centre or the eye's distance
// overflow and nothing would show. Such a mesh (and only such a one: every
// other keeps its coordinates bit for bit) has its positions and bounds
// scaled by one power of two, exactly, so that the largest coordinate is at
// below 2^21 (flat normals stay finite too). Returns true if it scaled.
bool fitFramingToFloats(const boost::shared_ptr<CMesh>& mesh);

// The power of two by which fitFramingToFloats would divide the mesh's
// coordinates: 0 when it would leave them as they are. Changes nothing.
int framingShift(const boost::shared_ptr<CMesh>& mesh);

// Loads the model and checks that it can be shown: it holds faces and its
// bounds are finite. On failure returns false with a one-line reason for the
// user (without the program's name); never throws.
bool loadShowableModel(const std::string& path, boost::shared_ptr<CMesh>& mesh, std::string& reason);

// What the file at path is when it is plainly no OBJ text the reader could
// make sense of: a directory, or UTF-16 text (the reader takes UTF-8 and
// would see no statement in it). Returns false with the reason ("... is a
// directory", "... is UTF-16 text: save it as UTF-8"); true otherwise,
// also for a file that cannot be opened (the reader says why).
bool checkModelFile(const std::string& path, std::string& reason);

// Whether a loaded mesh has anything to draw: faces, positions for them and
// at least one face of three corners (one or two corners make no surface),
// or a line ("l") of two points or more, which shows on its own. Returns
// false with the reason, path in front.
bool checkDrawableFaces(const CMesh& mesh, const std::string& path, std::string& reason);

// The checks of loadShowableModel after the load, for a mesh loaded
// already (path names it in the reason).
bool isShowable(const std::string& path, const CMesh& mesh, std::string& reason);

// A material whose specular exponent is below 1 has no highlight to show: GL
// would add its specular colour to every lit face alike, washing a model with
// "Ns 0" and a bright Ks out white. Such a material is drawn without specular
// light. Returns true if the material was changed.
bool dropShapelessHighlight(SMaterial& material);

#endif
