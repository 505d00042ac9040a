/* SPDX-License-Identifier: MIT */
/* Tessaloom.h - the C interface: load, draw and release a mesh.
 *
 * A MeshHandle owns one share of a loaded mesh. Loading never fails towards
 * the caller: whatever goes wrong while reading the file is swallowed and the
 * handle's mesh is empty or partly filled. Compiles as C and as C++.
 *
 * Threads: every call runs on the caller's thread. Loads may be started from
 * any number of threads at once; they take one process-wide lock, so they run
 * one after another and the log lines of each stand together. A mesh itself
 * is not locked: use each handle from one thread at a time (drawing needs
 * the GL context current on that thread); releasing a handle while another
 * thread holds its own share of the mesh is safe.
 *
 * Hosts include it as <tessaloom/Tessaloom.h>. The declarations are grouped
 * by what a host does with them, one section each; a new function goes into
 * the section of its kind. */
#ifndef TESSALOOM_TESSALOOM_H
#define TESSALOOM_TESSALOOM_H

#include "Export.h"
#include "GlContext.h"

#include <stddef.h>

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

/* ---- What a handle holds ----
 * For a host that frames the model or tells the user what went wrong. Each
 * takes a handle from meshCreateFromFile (NULL gives 0, or NULL), needs no GL
 * context, and reads the mesh as it is now. */

/* How many positions, texture coordinates and normals the file gave (the
 * mesh's placeholder entries are not counted), and how many faces. */
TESSALOOM_API size_t meshGetVertexCount(MeshHandle handle);
TESSALOOM_API size_t meshGetTexCoordCount(MeshHandle handle);
TESSALOOM_API size_t meshGetNormalCount(MeshHandle handle);
TESSALOOM_API size_t meshGetFaceCount(MeshHandle handle);

/* Writes the smallest and the largest x, y and z over the mesh's positions
 * into min[0..2] and max[0..2] and returns 1; returns 0 and writes nothing
 * when the mesh has no position (coordinates that are not a number do not
 * count) or min or max is NULL. */
TESSALOOM_API int meshGetBounds(MeshHandle handle, float min[3], float max[3]);

/* The message of the error that ended the handle's load early, for example
 * "file \"a.obj\" not found" or "empty file"; NULL when the load read the
 * whole file. The text lives as long as the handle. */
TESSALOOM_API const char* meshGetLoadError(MeshHandle handle);

/* How many materials the handle's faces are drawn in: the distinct materials
 * that its "usemtl" statements found in the material libraries (the default
 * material of faces before any of them is not counted). */
TESSALOOM_API size_t meshGetMaterialCount(MeshHandle handle);

/* The name of material index, 0 to meshGetMaterialCount - 1, or NULL beyond.
 * The text lives as long as the handle. */
TESSALOOM_API const char* meshGetMaterialName(MeshHandle handle, size_t index);

/* A material library that cannot be read does not end the load (the model is
 * drawn in the default material, and meshGetLoadError stays NULL); these say
 * which libraries the load could not read, in the order it met them, and
 * why. Kinds: */
#define TESSALOOM_LIBRARY_MISSING 1    /* no such file, or not a regular file */
#define TESSALOOM_LIBRARY_REJECTED 2   /* not an MTL library the reader accepts */
#define TESSALOOM_LIBRARY_UNREADABLE 3 /* too large, or changed while it was read */

TESSALOOM_API size_t meshGetLibraryFailureCount(MeshHandle handle);
/* The kind of failure index, one of the above; 0 beyond the count. */
TESSALOOM_API int meshGetLibraryFailureKind(MeshHandle handle, size_t index);
/* The library's path, as the OBJ file's directory and its name joined, and
 * the message, as in the log ("file \"PATH\" not found", "parse error in
 * file \"PATH\" (line -1)"); NULL beyond the count. The texts live as long as
 * the handle. */
TESSALOOM_API const char* meshGetLibraryFailurePath(MeshHandle handle, size_t index);
TESSALOOM_API const char* meshGetLibraryFailureMessage(MeshHandle handle, size_t index);

/* ---- Process-wide settings ----
 * Each holds for every later call, on any thread. */

/* Switches the library's log on the standard error stream (the lines of a
 * load, material warnings) on when enabled is non-zero and off otherwise.
 * Returns the previous state, 1 for on; the log starts on. Safe while loads
 * run on other threads: it waits for a running load to end, so a load's lines
 * are written whole or not at all. */
TESSALOOM_API int tessaloomSetLogEnabled(int enabled);

/* Sets the largest texture decoded: an image whose pixels would take more
 * than bytes in 32-bit RGBA (width x height x 4) is refused before decoding,
 * and its mesh is drawn untextured. 0 sets no limit. Returns the previous
 * limit; the default, 268435456, admits 8192 x 8192 pixels. */
TESSALOOM_API unsigned long long tessaloomSetTextureMemoryLimit(unsigned long long bytes);

/* Sets the longest time, in seconds, that decoding one texture may take; a
 * decode still running then is refused. 0 or less sets no limit. Returns the
 * previous limit; the default is 20. */
TESSALOOM_API double tessaloomSetTextureTimeLimit(double seconds);

/* Sets how many threads a load may use: 1 reads on the calling thread only,
 * 0 uses one thread per CPU the process may run on, n at most n. With more
 * than one the mesh, its log lines and everything else come out as with
 * one, only sooner for large files. Returns the previous setting. Before
 * the first call the setting is 1, or the number in the environment
 * variable TESSALOOM_LOAD_THREADS. */
TESSALOOM_API unsigned int tessaloomSetLoadThreads(unsigned int count);

/* Asks for huge pages for the heap a load fills with its faces' index lists
 * (three small blocks a face) when enabled is non-zero: on a system with
 * transparent huge pages for advised memory, a million faces then take
 * about 25,000 fewer page faults, a fifth of a one-thread load's time. The
 * mesh is the same either way; the cost is memory held in 2 MiB steps, and
 * glibc's top pad is raised while a load runs (which also ends glibc's own
 * adjustment of its threshold for mapped blocks in the process). Returns
 * the previous state, 1 for on. Before the first call it is off, or on when
 * the environment variable TESSALOOM_HUGE_PAGES is "1". */
TESSALOOM_API int tessaloomSetHugePageHeap(int enabled);

/* Sets the largest memory, in bytes, that a load may take as judged from the
 * file's statement counts before anything is read into the mesh (the arrays,
 * and one record a face with its index lists' room for three corners; not
 * the corners beyond three of longer faces): a load that would take
 * more ends at once, with an empty mesh, and meshGetLoadError says so. 0 sets
 * no limit. Returns the previous limit; the default is 0. */
TESSALOOM_API unsigned long long tessaloomSetLoadMemoryLimit(unsigned long long bytes);

/* ---- The library itself ---- */

/* The version of the library loaded at run time, "MAJOR.MINOR.PATCH"; the
 * numbers a host was compiled against are in <tessaloom/Version.h>. The
 * string is static. */
TESSALOOM_API const char* tessaloomGetVersion(void);

#ifdef __cplusplus
}
#endif

#endif
