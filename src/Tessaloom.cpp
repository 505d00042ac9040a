// SPDX-License-Identifier: MIT
#include "Tessaloom.h"

#include "Exception.h"
#include "Image.h"
#include "LibraryLock.h"
#include "Logger.h"
#include "MeshHandleCell.h"
#include "ObjMeshParser.h"

#include <tessaloom/Version.h>

#include <exception>
#include <new>
#include <string>

namespace {

// Entries of a vertex array that came from the file: all but the placeholder.
size_t fileEntries(const std::vector<SVertex>& entries) {
    return entries.size() > static_cast<size_t>(CMesh::FIRST_INDEX) ? entries.size() - CMesh::FIRST_INDEX : 0;
}

const CMesh* meshOf(MeshHandle handle) { return handle != nullptr ? handle->m_pMesh.get() : nullptr; }

} // namespace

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

    // A failed load leaves the mesh as the reader left it and the caller gets
    // the handle anyway; only the message is kept, for meshGetLoadError.
    // Keeping it can itself run out of memory, which must not escape either.
    try {
        if (path == nullptr) {
            handle->m_loadError = "no file name given";
        } else {
            const std::string pathString(path);
            CObjMeshParser::parse(handle->m_pMesh, pathString);
        }
    } catch (const CException& error) {
        try {
            handle->m_loadError = error.getMessage();
        } catch (...) {
        }
    } catch (const std::bad_alloc&) {
        try {
            handle->m_loadError = "out of memory";
        } catch (...) {
        }
    } catch (const std::exception& error) {
        try {
            handle->m_loadError = error.what();
        } catch (...) {
        }
    } catch (...) {
        try {
            handle->m_loadError = "unknown error";
        } catch (...) {
        }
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

extern "C" size_t meshGetVertexCount(MeshHandle handle) {
    const CMesh* mesh = meshOf(handle);
    return mesh != nullptr ? fileEntries(mesh->m_vertices) : 0;
}

extern "C" size_t meshGetTexCoordCount(MeshHandle handle) {
    const CMesh* mesh = meshOf(handle);
    return mesh != nullptr ? fileEntries(mesh->m_texCoords) : 0;
}

extern "C" size_t meshGetNormalCount(MeshHandle handle) {
    const CMesh* mesh = meshOf(handle);
    return mesh != nullptr ? fileEntries(mesh->m_normals) : 0;
}

extern "C" size_t meshGetFaceCount(MeshHandle handle) {
    const CMesh* mesh = meshOf(handle);
    return mesh != nullptr ? mesh->m_faces.size() : 0;
}

extern "C" int meshGetBounds(MeshHandle handle, float min[3], float max[3]) {
    const CMesh* mesh = meshOf(handle);
    // An axis stays inverted (min above max) until a position with a number
    // on it arrives: not-a-number coordinates never enter the bounds.
    if (mesh == nullptr || min == nullptr || max == nullptr) return 0;
    if (!(mesh->m_min.x <= mesh->m_max.x && mesh->m_min.y <= mesh->m_max.y && mesh->m_min.z <= mesh->m_max.z)) return 0;
    min[0] = mesh->m_min.x;
    min[1] = mesh->m_min.y;
    min[2] = mesh->m_min.z;
    max[0] = mesh->m_max.x;
    max[1] = mesh->m_max.y;
    max[2] = mesh->m_max.z;
    return 1;
}

extern "C" const char* meshGetLoadError(MeshHandle handle) {
    return handle != nullptr && handle->m_loadError ? handle->m_loadError->c_str() : nullptr;
}

extern "C" size_t meshGetMaterialCount(MeshHandle handle) {
    const CMesh* mesh = meshOf(handle);
    return mesh != nullptr ? mesh->m_usedMaterials.size() : 0;
}

extern "C" const char* meshGetMaterialName(MeshHandle handle, size_t index) {
    const CMesh* mesh = meshOf(handle);
    return mesh != nullptr && index < mesh->m_usedMaterials.size() ? mesh->m_usedMaterials[index].name.c_str()
                                                                   : nullptr;
}

namespace {

const SMaterialLibraryFailure* libraryFailure(MeshHandle handle, size_t index) {
    const CMesh* mesh = meshOf(handle);
    return mesh != nullptr && index < mesh->m_libraryFailures.size() ? &mesh->m_libraryFailures[index] : nullptr;
}

} // namespace

extern "C" size_t meshGetLibraryFailureCount(MeshHandle handle) {
    const CMesh* mesh = meshOf(handle);
    return mesh != nullptr ? mesh->m_libraryFailures.size() : 0;
}

extern "C" int meshGetLibraryFailureKind(MeshHandle handle, size_t index) {
    const SMaterialLibraryFailure* failure = libraryFailure(handle, index);
    if (failure == nullptr) return 0;
    switch (failure->kind) {
    case SMaterialLibraryFailure::MISSING: return TESSALOOM_LIBRARY_MISSING;
    case SMaterialLibraryFailure::REJECTED: return TESSALOOM_LIBRARY_REJECTED;
    default: return TESSALOOM_LIBRARY_UNREADABLE;
    }
}

extern "C" const char* meshGetLibraryFailurePath(MeshHandle handle, size_t index) {
    const SMaterialLibraryFailure* failure = libraryFailure(handle, index);
    return failure != nullptr ? failure->path.c_str() : nullptr;
}

extern "C" const char* meshGetLibraryFailureMessage(MeshHandle handle, size_t index) {
    const SMaterialLibraryFailure* failure = libraryFailure(handle, index);
    return failure != nullptr ? failure->message.c_str() : nullptr;
}

extern "C" int tessaloomSetLogEnabled(int enabled) {
    const CLibraryLock lock; // never while a load reads the switch
    CLogger& logger = CLogger::get();
    const std::unique_lock<std::recursive_mutex> logLock = logger.lock(); // nor a statement being written
    const bool previous = logger.m_enabled;
    logger.m_enabled = enabled != 0;
    return previous ? 1 : 0;
}

extern "C" unsigned long long tessaloomSetTextureMemoryLimit(unsigned long long bytes) {
    const std::uint64_t previous = CImage::getMemoryLimit();
    CImage::setMemoryLimit(bytes);
    return previous;
}

extern "C" double tessaloomSetTextureTimeLimit(double seconds) {
    const double previous = CImage::getDecodeTimeLimit();
    CImage::setDecodeTimeLimit(seconds);
    return previous;
}

extern "C" unsigned long long tessaloomSetLoadMemoryLimit(unsigned long long bytes) {
    const std::uint64_t previous = CObjMeshParser::getLoadMemoryLimit();
    CObjMeshParser::setLoadMemoryLimit(bytes);
    return previous;
}

extern "C" int tessaloomSetHugePageHeap(int enabled) {
    const bool previous = CObjMeshParser::getHugePageHeap();
    CObjMeshParser::setHugePageHeap(enabled != 0);
    return previous ? 1 : 0;
}

extern "C" unsigned int tessaloomSetLoadThreads(unsigned int count) {
    const unsigned previous = CObjMeshParser::getLoadThreads();
    CObjMeshParser::setLoadThreads(count);
    return previous;
}

extern "C" const char* tessaloomGetVersion(void) { return TESSALOOM_VERSION_STRING; }
