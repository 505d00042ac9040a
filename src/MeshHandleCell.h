// SPDX-License-Identifier: MIT
// MeshHandleCell.h - what a MeshHandle points to, for C++ hosts.
//
// A handle is the address of a heap cell holding one shared owner of the
// mesh. A C++ host may copy that owner (for example into the viewer) to keep
// the mesh alive beyond meshRelease.
#ifndef TESSALOOM_MESHHANDLECELL_H
#define TESSALOOM_MESHHANDLECELL_H

#include "Mesh.h"
#include "Tessaloom.h"

#include <boost/shared_ptr.hpp>

#include <optional>
#include <string>

struct SMeshHandle {
    boost::shared_ptr<CMesh> m_pMesh;
    // The message of the error that ended the load early; none when the load
    // read the whole file. meshGetLoadError hands it to C hosts.
    std::optional<std::string> m_loadError;
};

#endif
