#include "Tessaloom.h"

#include "MeshHandleCell.h"
#include "ObjMeshParser.h"

#include <tessaloom/Version.h>

#include <new>
#include <string>

extern "C" MeshHandle meshCreateFromFile(const char* path) {
    MeshHandle handle = nullptr;
    try {
        boost::shared_ptr<CMesh> mesh(new CMesh);
        handle = new SMeshHandle;
        handle->m_pMesh = mesh;
    } catch (...) {
        // No memory for the mesh or the cell: nothing may reach the C caller.
        delete handle;
        return nullptr;
    }

    try {
        if (path != nullptr) {
            const std::string pathString(path);
            CObjMeshParser::parse(handle->m_pMesh, pathString);
        }
    } catch (...) {
        // A failed load leaves the mesh as the reader left it; the caller
        // gets the handle anyway.
    }
    return handle;
}

extern "C" void meshDraw(CGLContextObj context, MeshHandle handle) {
    // Drawing goes ahead whatever the result: with the context not made
    // current the calls land in whatever is current, or nowhere.
    (void)CGLSetCurrentContext(context);
    if (handle == nullptr || !handle->m_pMesh) return;
    try {
        handle->m_pMesh->draw();
    } catch (...) {
        // Nothing may reach the C caller, and there is no one to tell.
    }
}

extern "C" void meshRelease(MeshHandle* handle) {
    if (handle == nullptr) return;
    delete *handle;
    *handle = nullptr;
}

extern "C" const char* tessaloomVersion(void) {
    return TESSALOOM_VERSION_STRING;
}
