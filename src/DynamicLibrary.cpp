// SPDX-License-Identifier: MIT
#include "DynamicLibrary.h"

#include "Exception.h"

#include <dlfcn.h>

#include <utility>

CDynamicLibrary::CDynamicLibrary(std::initializer_list<const char*> sonames)
    : m_sonames(sonames.begin(), sonames.end()), m_handle(nullptr) {}

void* CDynamicLibrary::symbol(const char* name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    openLocked();
    dlerror();
    void* address = dlsym(m_handle, name);
    if (address == nullptr) {
        const char* error = dlerror();
        throw CException("the shared library " + m_opened + " has no function " + name + ": " +
                         (error != nullptr ? error : "its address is null"));
    }
    return address;
}

void CDynamicLibrary::replaceSonames(std::vector<std::string> sonames) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sonames = std::move(sonames);
}

void CDynamicLibrary::openLocked() {
    if (m_handle != nullptr) return;
    std::string tried;
    std::string reason;
    for (const std::string& soname : m_sonames) {
        // Local: the library's names are reached through this handle only,
        // and never take the place of a host's own of the same name.
        m_handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle != nullptr) {
            m_opened = soname;
            return;
        }
        const char* error = dlerror();
        if (!tried.empty()) tried += " or ";
        tried += soname;
        // The first soname is the one the library is built for: its reason
        // is the one that tells the user what to install.
        if (reason.empty() && error != nullptr) reason = error;
    }
    throw CException("cannot load the shared library " + tried + ": " + reason);
}
