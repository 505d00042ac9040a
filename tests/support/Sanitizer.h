// SPDX-License-Identifier: MIT
// Sanitizer.h - TESSALOOM_UNDER_ASAN is defined when this translation unit
// is built with AddressSanitizer (GCC says so with a macro, clang with a
// feature test): memory figures and address-space limits mean nothing there.
#ifndef TESSALOOM_TEST_SANITIZER_H
#define TESSALOOM_TEST_SANITIZER_H

#if defined(__SANITIZE_ADDRESS__)
#define TESSALOOM_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSALOOM_UNDER_ASAN 1
#endif
#endif

#endif
