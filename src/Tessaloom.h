/* Tessaloom.h - the C interface: load, draw and release a mesh.
 *
 * A MeshHandle owns one share of a loaded mesh. Loading never fails towards
 * the caller: whatever goes wrong while reading the file is swallowed and the
 * handle's mesh is empty or partly filled. Compiles as C and as C++.
 *
 * Hosts include it as <tessaloom/Tessaloom.h>. The declarations are grouped
 * by what a host does with them, one section each; a new function goes into
 * the section of its kind. */
#ifndef TESSALOOM_TESSALOOM_H
#define TESSALOOM_TESSALOOM_H

#include "Export.h"
#include "GlContext.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SMeshHandle* MeshHandle;

/* ---- Loading, drawing, releasing ---- */

/* Loads the OBJ file at path (absolute, or relative to the working directory)
 * with its material libraries. Needs no GL context. Returns a new handle, even
 * when the file could not be read; NULL only when memory for the mesh or the
 * handle cannot be had. A NULL path gives a handle to an empty mesh. */
TESSALOOM_API MeshHandle meshCreateFromFile(const char* path);

/* Makes context current on the calling thread, then draws the handle's mesh
 * with its material into it. Never runs the texture upload, so a mesh drawn
 * only through this call is untextured. Reports nothing; a NULL handle draws
 * nothing. */
TESSALOOM_API void meshDraw(CGLContextObj context, MeshHandle handle);

/* Gives up the handle's share of the mesh and sets *handle to NULL. Does
 * nothing for a NULL address or a variable that already holds NULL. */
TESSALOOM_API void meshRelease(MeshHandle* handle);

/* ---- The library itself ---- */

/* The version of the library loaded at run time, "MAJOR.MINOR.PATCH"; the
 * numbers a host was compiled against are in <tessaloom/Version.h>. The
 * string is static. */
TESSALOOM_API const char* tessaloomVersion(void);

#ifdef __cplusplus
}
#endif

#endif
