// SPDX-License-Identifier: MIT
// PngFunctions.h - the libpng functions of the PNG decoder, bound on first use.
//
// Opened by the first PNG texture decoded, not by a load.
// The first call through the table opens the library and resolves every
// entry at once (DynamicLibrary.h); a library or function that is missing
// throws CException from that call. Include this header instead of the
// library's own: it includes those for the types and prototypes, then
// redirects each function named below through the table, so that the calls
// read as plain calls.
#ifndef TESSALOOM_PNGFUNCTIONS_H
#define TESSALOOM_PNGFUNCTIONS_H

#include <png.h>

#include <atomic>

class CDynamicLibrary;

// The functions called through the table; a new call adds its function
// here (a function left out is called directly, and links the library).
#define TESSALOOM_PNG_LIST(X)         \
    X(png_create_info_struct)         \
    X(png_create_read_struct)         \
    X(png_destroy_read_struct)        \
    X(png_error)                      \
    X(png_get_IHDR)                   \
    X(png_get_PLTE)                   \
    X(png_get_bit_depth)              \
    X(png_get_channels)               \
    X(png_get_color_type)             \
    X(png_get_error_ptr)              \
    X(png_get_io_ptr)                 \
    X(png_get_tRNS)                   \
    X(png_get_valid)                  \
    X(png_longjmp)                    \
    X(png_read_image)                 \
    X(png_read_info)                  \
    X(png_read_update_info)           \
    X(png_set_expand)                 \
    X(png_set_expand_gray_1_2_4_to_8) \
    X(png_set_gray_to_rgb)            \
    X(png_set_interlace_handling)     \
    X(png_set_longjmp_fn)             \
    X(png_set_option)                 \
    X(png_set_packing)                \
    X(png_set_read_fn)                \
    X(png_set_read_status_fn)         \
    X(png_set_scale_16)               \
    X(png_set_tRNS_to_alpha)          \
    X(png_set_user_limits)

struct SPngFunctions {
#define TESSALOOM_PNG_MEMBER(name) decltype(&::name) name;
    TESSALOOM_PNG_LIST(TESSALOOM_PNG_MEMBER)
#undef TESSALOOM_PNG_MEMBER
};

// Published once every entry is resolved.
extern std::atomic<const SPngFunctions*> g_pngFunctions;
// Opens the library and fills the table; throws CException.
const SPngFunctions& bindPngFunctions();
// The library itself, for the tests (CDynamicLibrary::replaceSonames).
CDynamicLibrary& pngLibrary();

inline const SPngFunctions& pngFunctions() {
    const SPngFunctions* table = g_pngFunctions.load(std::memory_order_acquire);
    return table != nullptr ? *table : bindPngFunctions();
}

#ifndef TESSALOOM_PNG_NO_REDIRECT
#define TESSALOOM_PNG(name) (pngFunctions().name)
#define png_create_info_struct TESSALOOM_PNG(png_create_info_struct)
#define png_create_read_struct TESSALOOM_PNG(png_create_read_struct)
#define png_destroy_read_struct TESSALOOM_PNG(png_destroy_read_struct)
#define png_error TESSALOOM_PNG(png_error)
#define png_get_IHDR TESSALOOM_PNG(png_get_IHDR)
#define png_get_PLTE TESSALOOM_PNG(png_get_PLTE)
#define png_get_bit_depth TESSALOOM_PNG(png_get_bit_depth)
#define png_get_channels TESSALOOM_PNG(png_get_channels)
#define png_get_color_type TESSALOOM_PNG(png_get_color_type)
#define png_get_error_ptr TESSALOOM_PNG(png_get_error_ptr)
#define png_get_io_ptr TESSALOOM_PNG(png_get_io_ptr)
#define png_get_tRNS TESSALOOM_PNG(png_get_tRNS)
#define png_get_valid TESSALOOM_PNG(png_get_valid)
#define png_longjmp TESSALOOM_PNG(png_longjmp)
#define png_read_image TESSALOOM_PNG(png_read_image)
#define png_read_info TESSALOOM_PNG(png_read_info)
#define png_read_update_info TESSALOOM_PNG(png_read_update_info)
#define png_set_expand TESSALOOM_PNG(png_set_expand)
#define png_set_expand_gray_1_2_4_to_8 TESSALOOM_PNG(png_set_expand_gray_1_2_4_to_8)
#define png_set_gray_to_rgb TESSALOOM_PNG(png_set_gray_to_rgb)
#define png_set_interlace_handling TESSALOOM_PNG(png_set_interlace_handling)
#define png_set_longjmp_fn TESSALOOM_PNG(png_set_longjmp_fn)
#define png_set_option TESSALOOM_PNG(png_set_option)
#define png_set_packing TESSALOOM_PNG(png_set_packing)
#define png_set_read_fn TESSALOOM_PNG(png_set_read_fn)
#define png_set_read_status_fn TESSALOOM_PNG(png_set_read_status_fn)
#define png_set_scale_16 TESSALOOM_PNG(png_set_scale_16)
#define png_set_tRNS_to_alpha TESSALOOM_PNG(png_set_tRNS_to_alpha)
#define png_set_user_limits TESSALOOM_PNG(png_set_user_limits)
#endif

#endif
