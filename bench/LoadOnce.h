// SPDX-License-Identifier: MIT
// LoadOnce.h - what the one-load programs share: each is a whole process that
// starts, loads one OBJ file with one loader, frees the result and exits, so
// that the process benchmark times what a user of that loader waits for.
//
//   load-once-<loader> FILE [--counts]
//
// Exit status 0 when the file was read, 1 when the loader failed, 2 on a bad
// command line. --counts prints one line on stdout (see printCounts), for the
// benchmark's cross-check; without it the program prints nothing of its own.
#ifndef TESSALOOM_BENCH_LOADONCE_H
#define TESSALOOM_BENCH_LOADONCE_H

#include <cstdio>
#include <cstring>

struct SLoadCounts {
    long long vertices = 0;
    long long texCoords = 0;
    long long normals = 0;
    long long faces = 0;
    long long corners = 0;
    long long meshBytes = -1; // the loader's own measure of its result, where it has one
};

// Reads the command line; false (with the usage on stderr) when it is wrong.
inline bool readLoadOnceArguments(int argc, char** argv, const char*& path, bool& counts) {
    path = nullptr;
    counts = false;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--counts") == 0) {
            counts = true;
        } else {
            path = argv[i];
            ++files;
        }
    }
    if (files == 1) return true;
    std::fprintf(stderr, "usage: %s FILE [--counts]\n", argc > 0 ? argv[0] : "load-once");
    return false;
}

// "counts V VT VN FACES CORNERS MESHBYTES"
inline void printCounts(const SLoadCounts& counts) {
    std::printf("counts %lld %lld %lld %lld %lld %lld\n", counts.vertices, counts.texCoords, counts.normals,
                counts.faces, counts.corners, counts.meshBytes);
}

#endif
