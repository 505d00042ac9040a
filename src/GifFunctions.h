// SPDX-License-Identifier: MIT
// GifFunctions.h - the giflib functions of the GIF decoder, bound on first use.
//
// Opened by the first GIF texture decoded, not by a load.
// The first call through the table opens the library and resolves every
// entry at once (DynamicLibrary.h); a library or function that is missing
// throws CException from that call. Include this header instead of the
// library's own: it includes those for the types and prototypes, then
// redirects each function named below through the table, so that the calls
// read as plain calls.
#ifndef TESSALOOM_GIFFUNCTIONS_H
#define TESSALOOM_GIFFUNCTIONS_H

#include <gif_lib.h>

#include <atomic>

class CDynamicLibrary;

// The functions called through the table; a new call adds its function
// here (a function left out is called directly, and links the library).
#define TESSALOOM_GIF_LIST(X) \
    X(DGifCloseFile)          \
    X(DGifExtensionToGCB)     \
    X(DGifGetExtension)       \
    X(DGifGetExtensionNext)   \
    X(DGifGetImageDesc)       \
    X(DGifGetLine)            \
    X(DGifGetRecordType)      \
    X(DGifOpen)               \
    X(GifErrorString)

struct SGifFunctions {
#define TESSALOOM_GIF_MEMBER(name) decltype(&::name) name;
    TESSALOOM_GIF_LIST(TESSALOOM_GIF_MEMBER)
#undef TESSALOOM_GIF_MEMBER
};

// Published once every entry is resolved.
extern std::atomic<const SGifFunctions*> g_gifFunctions;
// Opens the library and fills the table; throws CException.
const SGifFunctions& bindGifFunctions();
// The library itself, for the tests (CDynamicLibrary::replaceSonames).
CDynamicLibrary& gifLibrary();

inline const SGifFunctions& gifFunctions() {
    const SGifFunctions* table = g_gifFunctions.load(std::memory_order_acquire);
    return table != nullptr ? *table : bindGifFunctions();
}

#ifndef TESSALOOM_GIF_NO_REDIRECT
#define TESSALOOM_GIF(name) (gifFunctions().name)
#define DGifCloseFile TESSALOOM_GIF(DGifCloseFile)
#define DGifExtensionToGCB TESSALOOM_GIF(DGifExtensionToGCB)
#define DGifGetExtension TESSALOOM_GIF(DGifGetExtension)
#define DGifGetExtensionNext TESSALOOM_GIF(DGifGetExtensionNext)
#define DGifGetImageDesc TESSALOOM_GIF(DGifGetImageDesc)
#define DGifGetLine TESSALOOM_GIF(DGifGetLine)
#define DGifGetRecordType TESSALOOM_GIF(DGifGetRecordType)
#define DGifOpen TESSALOOM_GIF(DGifOpen)
#define GifErrorString TESSALOOM_GIF(GifErrorString)
#endif

#endif
