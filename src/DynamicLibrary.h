// SPDX-License-Identifier: MIT
// DynamicLibrary.h - a shared library opened by its soname on first use.
//
// The library reads models without SDL, SDL_image or GL: a host that only
// loads should not pay for mapping and relocating them (tens of libraries
// with their own dependencies) when the process starts. The drawing and
// image code reaches them through tables of function pointers (GlFunctions.h,
// GluFunctions.h, SdlFunctions.h, SdlImageFunctions.h) that are filled from
// one of these on the first call that needs them.
#ifndef TESSALOOM_DYNAMICLIBRARY_H
#define TESSALOOM_DYNAMICLIBRARY_H

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

class CDynamicLibrary {
public:
    // The sonames to try, in order; the first that loads is kept.
    CDynamicLibrary(std::initializer_list<const char*> sonames);
    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;

    // The address of name in the library, which is opened on the first call
    // (never closed: pointers taken from it stay valid until the process
    // ends). Throws CException naming the library and the loader's reason
    // when no soname loads or the library lacks name. Thread-safe.
    void* symbol(const char* name);

    // The address of name converted to the function pointer type of slot.
    template <typename Function>
    void bind(Function& slot, const char* name) {
        slot = reinterpret_cast<Function>(symbol(name));
    }

    // For the tests: the sonames tried by the next opening. A library
    // already opened stays as it is.
    void replaceSonames(std::vector<std::string> sonames);

private:
    void openLocked();

    std::mutex m_mutex;
    std::vector<std::string> m_sonames;
    std::string m_opened; // the soname that loaded
    void* m_handle;
};

#endif
