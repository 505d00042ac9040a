/* SPDX-License-Identifier: MIT */
/* Export.h - marks the library's public interface.
 *
 * The library is built with hidden default visibility, so only what carries
 * TESSALOOM_API (the C entry points and the classes a host uses or catches)
 * is exported from libtessaloom.so. Usable from C and C++. */
#ifndef TESSALOOM_EXPORT_H
#define TESSALOOM_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define TESSALOOM_API __attribute__((visibility("default")))
#else
#define TESSALOOM_API
#endif

#endif
