/* SPDX-License-Identifier: MIT */
/* host.c - the smallest host: load a model, draw it with meshDraw into an
 * off-screen OpenGL context, count what was drawn, release the model.
 *
 * It uses only the C interface of Tessaloom.h, plus EGL and GL for the
 * context, which a host always owns. Build against an installed copy:
 *
 *   cc host.c $(pkg-config --cflags --libs tessaloom) -lEGL -lGL -o host
 *   ./host cube.obj
 *
 * Prints the model's size and how many pixels it covers, and exits 0 when it
 * covers any; a file that could not be read is reported with its reason. */
#include <tessaloom/Tessaloom.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <stdio.h>
#include <stdlib.h>

enum { SIZE = 64 };

/* A compatibility-profile context on a pbuffer, without any display. */
static int makeContext(void) {
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (getPlatformDisplay == NULL) return 0;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL) || !eglBindAPI(EGL_OPENGL_API)) return 0;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                       EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) return 0;
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    const EGLint surfaceAttributes[] = {EGL_WIDTH, SIZE, EGL_HEIGHT, SIZE, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (context == EGL_NO_CONTEXT || surface == EGL_NO_SURFACE) return 0;
    return eglMakeCurrent(display, surface, surface, context);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s MODEL.obj\n", argv[0]);
        return 2;
    }
    if (!makeContext()) {
        fprintf(stderr, "host: no OpenGL context\n");
        return 1;
    }
    /* meshDraw makes the host's context current before drawing: hand it
     * the one that is current now. */
    CGLContextObj context = CGLGetCurrentContext();
    if (context == NULL) {
        fprintf(stderr, "host: cannot capture the current context\n");
        return 1;
    }

    /* Loading never fails towards a C host: a missing file gives an empty
     * mesh. The handle says whether the whole file was read, and what. */
    MeshHandle mesh = meshCreateFromFile(argv[1]);
    if (mesh == NULL) {
        fprintf(stderr, "host: out of memory\n");
        return 1;
    }
    if (meshGetLoadError(mesh) != NULL) {
        fprintf(stderr, "host: %s\n", meshGetLoadError(mesh));
        meshRelease(&mesh);
        return 1;
    }
    float min[3], max[3];
    if (meshGetBounds(mesh, min, max))
        printf("host: %zu positions, %zu faces, from (%g, %g, %g) to (%g, %g, %g)\n", meshGetVertexCount(mesh),
               meshGetFaceCount(mesh), min[0], min[1], min[2], max[0], max[1], max[2]);

    /* Projection, view and clearing are the host's; this view fits models
     * within 4 units of the origin. Unlit, the library draws faces yellow. */
    glViewport(0, 0, SIZE, SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-4.0, 4.0, -4.0, 4.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    meshDraw(context, mesh);
    glFinish();

    static unsigned char pixels[SIZE * SIZE * 4];
    glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    int covered = 0;
    for (int i = 0; i < SIZE * SIZE; ++i)
        if (pixels[i * 4] != 0 || pixels[i * 4 + 1] != 0 || pixels[i * 4 + 2] != 0) ++covered;

    meshRelease(&mesh);
    meshRelease(&mesh); /* harmless: the variable is NULL now */
    printf("host: %s covers %d of %d pixels\n", argv[1], covered, SIZE * SIZE);
    return covered > 0 && mesh == NULL ? 0 : 1;
}
