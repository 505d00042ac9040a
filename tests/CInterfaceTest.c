/* SPDX-License-Identifier: MIT */
/* The public C header compiles as strict C and its entry points link and
 * run from C: a failed load still gives a handle and says why, a good load
 * tells its counts and bounds, nothing is current, and drawing and
 * releasing through C are safe. */
#include <tessaloom/Tessaloom.h>
#include <tessaloom/Version.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Drives the public entry points from C in one fixed sequence and counts the expectations that do
   not hold. Failures go to stderr through check() and add to this counter, so one run can report
   several, and main turns the count into the exit status. The order of the calls matters: the log
   switch, the memory and time limits and the huge-page switch belong to no handle, and each setter
   returns the value before it, so a check on a setter depends on the calls made earlier. */
static int failures = 0;

/* Returns after a failure, so later checks still run. Code that cannot go on without the condition
   has to leave by itself, as main does for a null handle. */
static void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

int main(void) {
    MeshHandle handle = meshCreateFromFile("/nonexistent/model.obj");
    CGLContextObj context = CGLGetCurrentContext();
    float min[3] = {0.0f, 0.0f, 0.0f};
    float max[3] = {0.0f, 0.0f, 0.0f};
    MeshHandle cube;
    const char* error;

    /* The checks that follow need a handle, so this failure ends the run at once instead of going
       through check(). */
    if (handle == NULL) {
        fputs("meshCreateFromFile returned NULL\n", stderr);
        return 1;
    }
    check(context == NULL, "a context was captured although none is current");
    check(CGLSetCurrentContext(NULL) != 0, "CGLSetCurrentContext(NULL) reported success");

    error = meshGetLoadError(handle);
    check(error != NULL && strcmp(error, "file \"/nonexistent/model.obj\" not found") == 0,
          "a missing file's handle does not say so");
    check(meshGetVertexCount(handle) == 0 && meshGetFaceCount(handle) == 0, "a missing file has geometry");
    check(meshGetBounds(handle, min, max) == 0, "a missing file has bounds");

    /* There is no result to compare here: drawing a failed load with a null context passes by
       returning. */
    meshDraw(context, handle);
    meshRelease(&handle);
    /* The second release gets what the first left behind, so releasing twice through the same
       variable must be harmless. */
    meshRelease(&handle);
    check(handle == NULL, "meshRelease left the handle set");

    /* The return value is the state before the call: 1 here means the log was on, and the 0 from
       the next call confirms that this one switched it off. */
    check(tessaloomSetLogEnabled(0) == 1, "the log did not start on");
    cube = meshCreateFromFile(TESSALOOM_EXAMPLES_DIR "/cube.obj");
    check(tessaloomSetLogEnabled(1) == 0, "the log was not switched off");
    check(meshGetLoadError(cube) == NULL, "the whole cube was read, yet an error is reported");
    check(meshGetVertexCount(cube) == 8 && meshGetTexCoordCount(cube) == 4 && meshGetNormalCount(cube) == 6 &&
              meshGetFaceCount(cube) == 12,
          "the cube's counts are not 8 positions, 4 texture coordinates, 6 normals, 12 faces");
    /* Comparing floats with == is sound here, because -1 and 1 are exact in binary. */
    check(meshGetBounds(cube, min, max) == 1 && min[0] == -1.0f && min[1] == -1.0f && min[2] == -1.0f &&
              max[0] == 1.0f && max[1] == 1.0f && max[2] == 1.0f,
          "the cube's bounds are not -1..1");
    meshRelease(&cube);

    tessaloomSetLogEnabled(0);
    cube = meshCreateFromFile(TESSALOOM_EXAMPLES_DIR "/red-cube.obj");
    tessaloomSetLogEnabled(1);
    /* Index 1 is one past the only material and must give null. The null test on index 0 stands
       before strcmp, which must not be given null. */
    check(meshGetMaterialCount(cube) == 1 && meshGetMaterialName(cube, 0) != NULL &&
              strcmp(meshGetMaterialName(cube, 0), "red") == 0 && meshGetMaterialName(cube, 1) == NULL,
          "the red cube is not drawn in its one material, red");
    /* With a count of 0 even index 0 is out of range, and the getters answer with 0 or null. */
    check(meshGetLibraryFailureCount(cube) == 0 && meshGetLibraryFailureKind(cube, 0) == 0 &&
              meshGetLibraryFailurePath(cube, 0) == NULL && meshGetLibraryFailureMessage(cube, 0) == NULL,
          "the red cube's library is reported as not read");
    check(TESSALOOM_LIBRARY_MISSING != TESSALOOM_LIBRARY_REJECTED &&
              TESSALOOM_LIBRARY_REJECTED != TESSALOOM_LIBRARY_UNREADABLE,
          "the kinds of library failure are not told apart");
    meshRelease(&cube);

    /* The cube's arrays and face records take more than 1000 bytes. */
    check(tessaloomSetLoadMemoryLimit(1000) == 0, "the load memory limit did not start at none");
    check(tessaloomSetLogEnabled(0) == 1, "the log was not on again");
    cube = meshCreateFromFile(TESSALOOM_EXAMPLES_DIR "/cube.obj");
    tessaloomSetLogEnabled(1);
    error = meshGetLoadError(cube);
    /* 24 is the length of the opening text, so the byte count after it is left open and only the
       wording and the limit are fixed. */
    check(error != NULL && strncmp(error, "the file needs at least ", 24) == 0 &&
              strstr(error, " bytes of memory to load, more than the load memory limit of 1000 bytes") != NULL,
          "a load past the load memory limit does not say so");
    check(meshGetVertexCount(cube) == 0 && meshGetFaceCount(cube) == 0, "a load past the limit has geometry");
    meshRelease(&cube);
    /* Returning 1000 shows that the limit was in force, and passing 0 lifts it for the loads
       below. */
    check(tessaloomSetLoadMemoryLimit(0) == 1000, "the load memory limit was not set");

    /* The huge-page heap changes nothing of what a load gives. */
    check(tessaloomSetHugePageHeap(1) == 0, "the huge-page heap did not start off");
    check(tessaloomSetLogEnabled(0) == 1, "the log was not on again");
    cube = meshCreateFromFile(TESSALOOM_EXAMPLES_DIR "/cube.obj");
    tessaloomSetLogEnabled(1);
    check(meshGetLoadError(cube) == NULL && meshGetFaceCount(cube) > 0, "a load with huge pages on failed");
    meshRelease(&cube);
    check(tessaloomSetHugePageHeap(0) == 1, "the huge-page heap was not switched on");

    /* 8192 x 8192 x 4 = 268435456, which is four bytes for each texel. */
    check(tessaloomSetTextureMemoryLimit(4096) == 268435456ull, "the texture limit did not start at 8192 x 8192");
    check(tessaloomSetTextureMemoryLimit(268435456ull) == 4096, "the texture limit was not set");
    check(tessaloomSetTextureTimeLimit(2.5) == 20.0, "the decode time limit did not start at 20 s");
    check(tessaloomSetTextureTimeLimit(-1.0) == 2.5, "the decode time limit was not set");
    /* The call before stored -1.0, yet this one returns 0.0 as the previous value, so a negative
       limit reads back as 0. It also puts the starting 20 seconds back. */
    check(tessaloomSetTextureTimeLimit(20.0) == 0.0, "a negative decode time limit is not 'none'");

    check(strcmp(tessaloomGetVersion(), TESSALOOM_VERSION_STRING) == 0,
          "the library's version differs from the header it was built with");
    /* The count itself is not returned, because an exit status commonly keeps just its low eight
       bits and 256 failures would look like success. */
    return failures == 0 ? 0 : 1;
}
