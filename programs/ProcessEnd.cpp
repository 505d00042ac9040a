// SPDX-License-Identifier: MIT
// ProcessEnd.cpp - the programs' end: files removed, streams flushed, _exit.
#include "ProcessEnd.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Keeps a list of paths to unlink and ends the process through _exit, once those files are gone
// and the output streams are flushed. Where a leak checker is built in, endProcess stops after the
// removal and hands the code back.
const bool kLeakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
const bool kLeakChecked = true;
#else
const bool kLeakChecked = false;
#endif
#else
const bool kLeakChecked = false;
#endif

std::vector<std::string>& filesToRemove() {
    // Never destroyed: endProcessNow may run while static objects are torn down.
    static std::vector<std::string>* files = new std::vector<std::string>;
    return *files;
}

void removeFiles() {
    for (const std::string& path : filesToRemove()) ::unlink(path.c_str());
    // Emptied so that the second call, when endProcess goes on to endProcessNow, finds nothing
    // left to unlink.
    filesToRemove().clear();
}

} // namespace

void removeAtProcessEnd(const std::string& path) { filesToRemove().push_back(path); }

void keepAtProcessEnd(const std::string& path) {
    std::vector<std::string>& files = filesToRemove();
    // Drops every entry equal to path, duplicates included; a path not listed changes nothing.
    files.erase(std::remove(files.begin(), files.end(), path), files.end());
}

int endProcess(int code) {
    removeFiles();
    if (kLeakChecked) return code;
    endProcessNow(code);
}

void endProcessNow(int code) {
    removeFiles();
    std::cout.flush();
    std::cerr.flush();
    // A null stream flushes all open C output streams, which _exit would not do.
    std::fflush(nullptr);
    ::_exit(code);
}
