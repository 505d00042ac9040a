// SPDX-License-Identifier: MIT
// GlFunctions.h - the OpenGL functions the library calls, bound on first use.
//
// GL is reached through GLVND's libOpenGL.so.0 (or a libGL.so.1 where that
// is missing), as the host's current context, GLX or EGL, dispatches.
// The first call through the table opens the library and resolves every
// entry at once (DynamicLibrary.h); a library or function that is missing
// throws CException from that call. Include this header instead of the
// library's own: it includes those for the types and prototypes, then
// redirects each function named below through the table, so that the calls
// read as plain calls.
#ifndef TESSALOOM_GLFUNCTIONS_H
#define TESSALOOM_GLFUNCTIONS_H

// The prototypes of GL 1.5 and later, for the table's types.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>

// Turns plain GL calls into calls through one process-wide table of function pointers. A single
// list drives both the table's members and the code that binds them, and the macros at the end
// rewrite each listed name to a member access. A call thus runs glFunctions(), which returns the
// published table or, while there is none, has bindGlFunctions() fill and publish it. The order
// matters: the prototypes must precede the struct that takes their types, and the macros must
// follow it, or they would rewrite the names inside it.
class CDynamicLibrary;

// The functions called through the table; a new call adds its function
// here (a function left out is called directly, and links the library).
#define TESSALOOM_GL_LIST(X)      \
    X(glActiveTexture)            \
    X(glAlphaFunc)                \
    X(glAttachShader)             \
    X(glBegin)                    \
    X(glBindAttribLocation)       \
    X(glBindBuffer)               \
    X(glBindTexture)              \
    X(glBlendFunc)                \
    X(glBlendFuncSeparate)        \
    X(glBufferData)               \
    X(glCallList)                 \
    X(glClear)                    \
    X(glClearColor)               \
    X(glColor3f)                  \
    X(glColor4fv)                 \
    X(glColorMask)                \
    X(glCompileShader)            \
    X(glCreateProgram)            \
    X(glCreateShader)             \
    X(glDeleteBuffers)            \
    X(glDeleteProgram)            \
    X(glDeleteShader)             \
    X(glDeleteTextures)           \
    X(glDepthMask)                \
    X(glDisable)                  \
    X(glDisableClientState)       \
    X(glDisableVertexAttribArray) \
    X(glDrawArrays)               \
    X(glDrawElements)             \
    X(glDrawRangeElements)        \
    X(glEnable)                   \
    X(glEnableClientState)        \
    X(glEnableVertexAttribArray)  \
    X(glEnd)                      \
    X(glEndList)                  \
    X(glFinish)                   \
    X(glFlush)                    \
    X(glGenBuffers)               \
    X(glGenLists)                 \
    X(glGenTextures)              \
    X(glGetBooleanv)              \
    X(glGetBufferParameteri64v)   \
    X(glGetBufferParameteriv)     \
    X(glGetBufferSubData)         \
    X(glGetError)                 \
    X(glGetFloatv)                \
    X(glGetIntegerv)              \
    X(glGetLightfv)               \
    X(glGetMaterialfv)            \
    X(glGetProgramInfoLog)        \
    X(glGetProgramiv)             \
    X(glGetShaderInfoLog)         \
    X(glGetShaderiv)              \
    X(glGetString)                \
    X(glGetTexEnviv)              \
    X(glGetUniformLocation)       \
    X(glIsEnabled)                \
    X(glLightModelfv)             \
    X(glLightModeli)              \
    X(glLightfv)                  \
    X(glLinkProgram)              \
    X(glLoadIdentity)             \
    X(glLoadMatrixf)              \
    X(glLogicOp)                  \
    X(glMaterialf)                \
    X(glMaterialfv)               \
    X(glMatrixMode)               \
    X(glNewList)                  \
    X(glNormal3fv)                \
    X(glNormalPointer)            \
    X(glOrtho)                    \
    X(glPixelStorei)              \
    X(glPointSize)                \
    X(glPolygonOffset)            \
    X(glPopAttrib)                \
    X(glPopClientAttrib)          \
    X(glPopMatrix)                \
    X(glPushAttrib)               \
    X(glPushClientAttrib)         \
    X(glPushMatrix)               \
    X(glReadPixels)               \
    X(glRotatef)                  \
    X(glScalef)                   \
    X(glShaderSource)             \
    X(glTexCoord3fv)              \
    X(glTexCoordPointer)          \
    X(glTexImage2D)               \
    X(glTexParameteri)            \
    X(glTranslatef)               \
    X(glUniform1f)                \
    X(glUniform1i)                \
    X(glUniform4fv)               \
    X(glUseProgram)               \
    X(glVertex3f)                 \
    X(glVertex3fv)                \
    X(glVertexAttrib4f)           \
    X(glVertexAttribPointer)      \
    X(glVertexPointer)            \
    X(glViewport)

// One table serves all contexts and threads, since the bound entry points dispatch by the context
// current when they are called. The list sets the layout, so after a change to it every source
// file that includes this header must be rebuilt.
struct SGlFunctions {
// Taking the type from the prototype keeps argument checking: glBegin becomes the member void
// (*glBegin)(GLenum), and a call with wrong arguments still fails to compile. The leading :: names
// the global function, as the member has the same name.
#define TESSALOOM_GL_MEMBER(name) decltype(&::name) name;
    TESSALOOM_GL_LIST(TESSALOOM_GL_MEMBER)
#undef TESSALOOM_GL_MEMBER
};

// Published once every entry is resolved.
extern std::atomic<const SGlFunctions*> g_glFunctions;
// Opens the library and fills the table; throws CException.
const SGlFunctions& bindGlFunctions();
// The library itself, for the tests (CDynamicLibrary::replaceSonames).
CDynamicLibrary& glLibrary();

// Runs at each redirected call, so once the table is bound it costs an atomic load and a test,
// with no lock. Threads that see null at the same time all call bindGlFunctions(), where one fills
// the table and the others wait, then get the same one.
inline const SGlFunctions& glFunctions() {
    // Acquire pairs with the release store in bindGlFunctions(): a thread that sees the pointer
    // also sees the entries written before it. A relaxed load would not promise that.
    const SGlFunctions* table = g_glFunctions.load(std::memory_order_acquire);
    return table != nullptr ? *table : bindGlFunctions();
}

#ifndef TESSALOOM_GL_NO_REDIRECT
// Each define below needs its entry in the list, and the compiler checks only one direction. A
// define without an entry names a member that does not exist and fails at the first use; an entry
// without a define compiles, but its calls bypass the table.
#define TESSALOOM_GL(name) (glFunctions().name)
// glActiveTexture(GL_TEXTURE0) expands to (glFunctions().glActiveTexture)(GL_TEXTURE0). The inner
// name stays as it is because the preprocessor does not expand a macro again within its own
// expansion. The macro takes no parameters, so the call's arguments stay outside it, and listed
// names among them are redirected in turn.
#define glActiveTexture TESSALOOM_GL(glActiveTexture)
#define glAlphaFunc TESSALOOM_GL(glAlphaFunc)
#define glAttachShader TESSALOOM_GL(glAttachShader)
#define glBegin TESSALOOM_GL(glBegin)
#define glBindAttribLocation TESSALOOM_GL(glBindAttribLocation)
#define glBindBuffer TESSALOOM_GL(glBindBuffer)
#define glBindTexture TESSALOOM_GL(glBindTexture)
#define glBlendFunc TESSALOOM_GL(glBlendFunc)
#define glBlendFuncSeparate TESSALOOM_GL(glBlendFuncSeparate)
#define glBufferData TESSALOOM_GL(glBufferData)
#define glCallList TESSALOOM_GL(glCallList)
#define glClear TESSALOOM_GL(glClear)
#define glClearColor TESSALOOM_GL(glClearColor)
#define glColor3f TESSALOOM_GL(glColor3f)
#define glColor4fv TESSALOOM_GL(glColor4fv)
#define glColorMask TESSALOOM_GL(glColorMask)
#define glCompileShader TESSALOOM_GL(glCompileShader)
#define glCreateProgram TESSALOOM_GL(glCreateProgram)
#define glCreateShader TESSALOOM_GL(glCreateShader)
// Like the other redirected names, this can throw CException if it is the first GL call.
// Destructors are noexcept by default, so one that may make the first call has to catch it or the
// process terminates.
#define glDeleteBuffers TESSALOOM_GL(glDeleteBuffers)
#define glDeleteProgram TESSALOOM_GL(glDeleteProgram)
#define glDeleteShader TESSALOOM_GL(glDeleteShader)
#define glDeleteTextures TESSALOOM_GL(glDeleteTextures)
#define glDepthMask TESSALOOM_GL(glDepthMask)
#define glDisable TESSALOOM_GL(glDisable)
#define glDisableClientState TESSALOOM_GL(glDisableClientState)
#define glDisableVertexAttribArray TESSALOOM_GL(glDisableVertexAttribArray)
#define glDrawArrays TESSALOOM_GL(glDrawArrays)
#define glDrawElements TESSALOOM_GL(glDrawElements)
#define glDrawRangeElements TESSALOOM_GL(glDrawRangeElements)
#define glEnable TESSALOOM_GL(glEnable)
#define glEnableClientState TESSALOOM_GL(glEnableClientState)
#define glEnableVertexAttribArray TESSALOOM_GL(glEnableVertexAttribArray)
#define glEnd TESSALOOM_GL(glEnd)
#define glEndList TESSALOOM_GL(glEndList)
#define glFinish TESSALOOM_GL(glFinish)
#define glFlush TESSALOOM_GL(glFlush)
#define glGenBuffers TESSALOOM_GL(glGenBuffers)
#define glGenLists TESSALOOM_GL(glGenLists)
#define glGenTextures TESSALOOM_GL(glGenTextures)
#define glGetBooleanv TESSALOOM_GL(glGetBooleanv)
// The newest function in the list, from GL 3.2; the others date from GL 2.0 or before. As binding
// is all or nothing, a library that does not export this one makes even glClear throw.
#define glGetBufferParameteri64v TESSALOOM_GL(glGetBufferParameteri64v)
#define glGetBufferParameteriv TESSALOOM_GL(glGetBufferParameteriv)
#define glGetBufferSubData TESSALOOM_GL(glGetBufferSubData)
// Reports only errors of GL itself; a failed binding arrives as a CException instead.
#define glGetError TESSALOOM_GL(glGetError)
#define glGetFloatv TESSALOOM_GL(glGetFloatv)
#define glGetIntegerv TESSALOOM_GL(glGetIntegerv)
#define glGetLightfv TESSALOOM_GL(glGetLightfv)
#define glGetMaterialfv TESSALOOM_GL(glGetMaterialfv)
#define glGetProgramInfoLog TESSALOOM_GL(glGetProgramInfoLog)
#define glGetProgramiv TESSALOOM_GL(glGetProgramiv)
#define glGetShaderInfoLog TESSALOOM_GL(glGetShaderInfoLog)
#define glGetShaderiv TESSALOOM_GL(glGetShaderiv)
#define glGetString TESSALOOM_GL(glGetString)
#define glGetTexEnviv TESSALOOM_GL(glGetTexEnviv)
#define glGetUniformLocation TESSALOOM_GL(glGetUniformLocation)
#define glIsEnabled TESSALOOM_GL(glIsEnabled)
#define glLightModelfv TESSALOOM_GL(glLightModelfv)
#define glLightModeli TESSALOOM_GL(glLightModeli)
#define glLightfv TESSALOOM_GL(glLightfv)
#define glLinkProgram TESSALOOM_GL(glLinkProgram)
#define glLoadIdentity TESSALOOM_GL(glLoadIdentity)
#define glLoadMatrixf TESSALOOM_GL(glLoadMatrixf)
#define glLogicOp TESSALOOM_GL(glLogicOp)
#define glMaterialf TESSALOOM_GL(glMaterialf)
#define glMaterialfv TESSALOOM_GL(glMaterialfv)
#define glMatrixMode TESSALOOM_GL(glMatrixMode)
#define glNewList TESSALOOM_GL(glNewList)
#define glNormal3fv TESSALOOM_GL(glNormal3fv)
#define glNormalPointer TESSALOOM_GL(glNormalPointer)
#define glOrtho TESSALOOM_GL(glOrtho)
#define glPixelStorei TESSALOOM_GL(glPixelStorei)
#define glPointSize TESSALOOM_GL(glPointSize)
#define glPolygonOffset TESSALOOM_GL(glPolygonOffset)
#define glPopAttrib TESSALOOM_GL(glPopAttrib)
#define glPopClientAttrib TESSALOOM_GL(glPopClientAttrib)
#define glPopMatrix TESSALOOM_GL(glPopMatrix)
#define glPushAttrib TESSALOOM_GL(glPushAttrib)
#define glPushClientAttrib TESSALOOM_GL(glPushClientAttrib)
#define glPushMatrix TESSALOOM_GL(glPushMatrix)
#define glReadPixels TESSALOOM_GL(glReadPixels)
#define glRotatef TESSALOOM_GL(glRotatef)
#define glScalef TESSALOOM_GL(glScalef)
#define glShaderSource TESSALOOM_GL(glShaderSource)
#define glTexCoord3fv TESSALOOM_GL(glTexCoord3fv)
#define glTexCoordPointer TESSALOOM_GL(glTexCoordPointer)
#define glTexImage2D TESSALOOM_GL(glTexImage2D)
#define glTexParameteri TESSALOOM_GL(glTexParameteri)
#define glTranslatef TESSALOOM_GL(glTranslatef)
#define glUniform1f TESSALOOM_GL(glUniform1f)
#define glUniform1i TESSALOOM_GL(glUniform1i)
#define glUniform4fv TESSALOOM_GL(glUniform4fv)
#define glUseProgram TESSALOOM_GL(glUseProgram)
#define glVertex3f TESSALOOM_GL(glVertex3f)
// Macros match whole identifiers, so glVertex3f leaves this name alone and each variant needs its
// own line. Used without a call, the name yields the pointer: auto f = glVertex3fv; copies it,
// which spares a loop the load per call. &glVertex3fv is the address of the table's member, not of
// the function.
#define glVertex3fv TESSALOOM_GL(glVertex3fv)
#define glVertexAttrib4f TESSALOOM_GL(glVertexAttrib4f)
#define glVertexAttribPointer TESSALOOM_GL(glVertexAttribPointer)
#define glVertexPointer TESSALOOM_GL(glVertexPointer)
// The redirects hold to the end of the source file and rewrite these names wherever they appear,
// also as members of other classes. A header that declares any of them must therefore be included
// before this one.
#define glViewport TESSALOOM_GL(glViewport)
#endif

#endif
