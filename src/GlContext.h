/* GlContext.h - a handle on "the GL context current on this thread".
 *
 * meshDraw takes the host's context and makes it current before drawing.
 * CGLGetCurrentContext captures the context current on the calling thread
 * (EGL or GLX) with what is needed to make it current again;
 * CGLSetCurrentContext makes it current on the calling thread. Usable from C. */
#ifndef TESSALOOM_GLCONTEXT_H
#define TESSALOOM_GLCONTEXT_H

#include "Export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SCGLContext* CGLContextObj;

/* Returns a handle on the current context, or NULL when none is current.
 * Capturing the same context and surfaces again returns the same handle;
 * handles live until the process ends. */
TESSALOOM_API CGLContextObj CGLGetCurrentContext(void);

/* Makes the captured context current on the calling thread. Returns 0 on
 * success and non-zero on failure (a NULL handle releases nothing and fails). */
TESSALOOM_API int CGLSetCurrentContext(CGLContextObj context);

#ifdef __cplusplus
}
#endif

#endif
