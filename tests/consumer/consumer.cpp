// SPDX-License-Identifier: MIT
// consumer.cpp - a C++ host against an installed Tessaloom: the exported
// classes, the exception family caught by type across the library boundary,
// the logger switch, and the reader's directory, a Boost.Filesystem path
// whose members live in Boost's library (so the host must be given it to
// link). It draws nothing and links no GL: what it needs comes from the
// library's CMake package or pkg-config file alone.
#include <tessaloom/Exception.h>
#include <tessaloom/Logger.h>
#include <tessaloom/Mesh.h>
#include <tessaloom/MeshHandleCell.h>
#include <tessaloom/MeshViewer.h>
#include <tessaloom/ObjMeshParser.h>
#include <tessaloom/Tessaloom.h>

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer MODEL.obj\n");
        return 2;
    }
    CLogger::get().m_enabled = false;
    boost::shared_ptr<CMesh> mesh(new CMesh);
    CObjMeshParser::parse(mesh, argv[1]);
    const std::size_t faces = mesh->m_faces.size();
    // The directory the load recorded is the model's own.
    const bool directoryKnown = CObjMeshParser::m_branchPath.lexically_normal() ==
                                boost::filesystem::path(argv[1]).parent_path().lexically_normal();

    bool caught = false;
    try {
        CObjMeshParser::parse(mesh, std::string(argv[1]) + ".missing");
    } catch (const CFileNotFoundException& error) {
        caught = std::string(error.getMessage()).find("not found") != std::string::npos;
    }

    // The C handle's cell shares its mesh with C++ code.
    MeshHandle handle = meshCreateFromFile(argv[1]);
    boost::shared_ptr<CMesh> shared = handle->m_pMesh;
    meshRelease(&handle);

    CMeshViewer& viewer = CMeshViewer::getInstance();
    viewer.m_sceneObject.setMesh(shared);
    const float radius = viewer.m_sceneObject.getRadius();

    std::printf("consumer: %zu faces, radius %.3f, missing file %s, directory %s\n", faces, radius,
                caught ? "caught" : "NOT caught", directoryKnown ? "known" : "NOT known");
    return faces > 0 && caught && directoryKnown && shared->m_faces.size() == faces && radius > 0.0f ? 0 : 1;
}
