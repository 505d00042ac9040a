// SPDX-License-Identifier: MIT
/* app.c - a host that builds Tessaloom inside its own project: the include
 * path and the link come from the Tessaloom::tessaloom target alone. Loads
 * the model given and prints its counts; exits 0 when it has faces. */
#include <tessaloom/Tessaloom.h>
#include <tessaloom/Version.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: app MODEL.obj\n");
        return 2;
    }
    if (strcmp(tessaloomGetVersion(), TESSALOOM_VERSION_STRING) != 0) {
        fprintf(stderr, "app: built with %s, running %s\n", TESSALOOM_VERSION_STRING, tessaloomGetVersion());
        return 1;
    }
    tessaloomSetLogEnabled(0);
    MeshHandle mesh = meshCreateFromFile(argv[1]);
    const size_t faces = meshGetFaceCount(mesh);
    const char* error = meshGetLoadError(mesh);
    printf("app: %zu positions, %zu faces%s%s\n", meshGetVertexCount(mesh), faces, error ? ": " : "",
           error ? error : "");
    meshRelease(&mesh);
    return faces > 0 && error == NULL ? 0 : 1;
}
