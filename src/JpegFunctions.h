// SPDX-License-Identifier: MIT
// JpegFunctions.h - the libjpeg functions of the JPEG decoder, bound on first use.
//
// Opened by the first JPEG texture decoded, not by a load.
// The first call through the table opens the library and resolves every
// entry at once (DynamicLibrary.h); a library or function that is missing
// throws CException from that call. Include this header instead of the
// library's own: it includes those for the types and prototypes, then
// redirects each function named below through the table, so that the calls
// read as plain calls.
#ifndef TESSALOOM_JPEGFUNCTIONS_H
#define TESSALOOM_JPEGFUNCTIONS_H

#include <cstdio> // jpeglib.h needs FILE

#include <jpeglib.h>

#include <atomic>

class CDynamicLibrary;

// The functions called through the table; a new call adds its function
// here (a function left out is called directly, and links the library).
#define TESSALOOM_JPEG_LIST(X)     \
    X(jpeg_CreateDecompress)       \
    X(jpeg_calc_output_dimensions) \
    X(jpeg_destroy_decompress)     \
    X(jpeg_read_header)            \
    X(jpeg_read_scanlines)         \
    X(jpeg_resync_to_restart)      \
    X(jpeg_start_decompress)       \
    X(jpeg_std_error)

struct SJpegFunctions {
#define TESSALOOM_JPEG_MEMBER(name) decltype(&::name) name;
    TESSALOOM_JPEG_LIST(TESSALOOM_JPEG_MEMBER)
#undef TESSALOOM_JPEG_MEMBER
};

// Published once every entry is resolved.
extern std::atomic<const SJpegFunctions*> g_jpegFunctions;
// Opens the library and fills the table; throws CException.
const SJpegFunctions& bindJpegFunctions();
// The library itself, for the tests (CDynamicLibrary::replaceSonames).
CDynamicLibrary& jpegLibrary();

inline const SJpegFunctions& jpegFunctions() {
    const SJpegFunctions* table = g_jpegFunctions.load(std::memory_order_acquire);
    return table != nullptr ? *table : bindJpegFunctions();
}

#ifndef TESSALOOM_JPEG_NO_REDIRECT
#define TESSALOOM_JPEG(name) (jpegFunctions().name)
#define jpeg_CreateDecompress TESSALOOM_JPEG(jpeg_CreateDecompress)
#define jpeg_calc_output_dimensions TESSALOOM_JPEG(jpeg_calc_output_dimensions)
#define jpeg_destroy_decompress TESSALOOM_JPEG(jpeg_destroy_decompress)
#define jpeg_read_header TESSALOOM_JPEG(jpeg_read_header)
#define jpeg_read_scanlines TESSALOOM_JPEG(jpeg_read_scanlines)
#define jpeg_resync_to_restart TESSALOOM_JPEG(jpeg_resync_to_restart)
#define jpeg_start_decompress TESSALOOM_JPEG(jpeg_start_decompress)
#define jpeg_std_error TESSALOOM_JPEG(jpeg_std_error)
#endif

#endif
