#include "Tessaloom.h"

#include "MeshHandleCell.h"
#include "ObjMeshParser.h"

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
    CGLSetCurrentContext(context);
    if (handle == nullptr || !handle->m_pMesh) return;
    try {
        handle->m_pMesh->draw();
    } catch (...) {
    }
}

extern "C" void meshRelease(MeshHandle* handle) {
    if (handle == nullptr) return;
    delete *handle;
    *handle = nullptr;
}
