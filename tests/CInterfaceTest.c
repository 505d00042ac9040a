/* The public C header compiles as strict C and its entry points link and
 * run from C: a failed load still gives a handle, nothing is current, and
 * drawing and releasing through C are safe. */
#include <tessaloom/Tessaloom.h>

#include <stddef.h>
#include <stdio.h>

int main(void) {
    MeshHandle handle = meshCreateFromFile("/nonexistent/model.obj");
    CGLContextObj context = CGLGetCurrentContext();
    if (handle == NULL) {
        fputs("meshCreateFromFile returned NULL\n", stderr);
        return 1;
    }
    if (context != NULL) {
        fputs("a context was captured although none is current\n", stderr);
        return 1;
    }
    if (CGLSetCurrentContext(NULL) == 0) {
        fputs("CGLSetCurrentContext(NULL) reported success\n", stderr);
        return 1;
    }
    meshDraw(context, handle);
    meshRelease(&handle);
    meshRelease(&handle);
    if (handle != NULL) {
        fputs("meshRelease left the handle set\n", stderr);
        return 1;
    }
    return 0;
}
