// SPDX-License-Identifier: MIT
/* GlContext.h - a handle on "the GL context current on this thread".
 *
 * meshDraw takes the host's context and makes it current before drawing.
 * CGLGetCurrentContext captures the context current on the calling thread,
 * EGL or GLX, with what is needed to make it current again (EGL: display,
 * draw and read surfaces, context and bound API; GLX: display, draw and read
 * drawables, context); CGLSetCurrentContext makes it current on the calling
 * thread. Neither window system needs to be linked into the host: each is
 * used only when the process has loaded it. Usable from C. */
#ifndef TESSALOOM_GLCONTEXT_H
#define TESSALOOM_GLCONTEXT_H

#include "Export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SCGLContext* CGLContextObj;

/* Returns a handle on the current context, or NULL when none is current.
 * Capturing the same context and surfaces again returns the same handle, so
 * a host that captures once a frame does not grow memory; handles live until
 * the process ends. Thread-safe. A handle whose context or surfaces the host
 * has destroyed must not be used again. */
TESSALOOM_API CGLContextObj CGLGetCurrentContext(void);

/* Makes the captured context current on the calling thread, first releasing
 * a context of the other window system that is current there. Returns 0 on
 * success and non-zero on failure; a NULL handle changes nothing and fails. */
TESSALOOM_API int CGLSetCurrentContext(CGLContextObj context);

#ifdef __cplusplus
}
#endif

#endif
