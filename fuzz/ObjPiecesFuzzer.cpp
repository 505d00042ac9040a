// SPDX-License-Identifier: MIT
// The OBJ reader with one thread against the same file read in pieces by
// four, on arbitrary bytes: the two loads must leave the same mesh (every
// float bit for bit, every index, every capacity, the bounds, the material)
// and write the same log.
//
// The input is split as for fuzz_obj_reader: the bytes before a line
// "%%MTL%%" are model.obj, those after it the library model.mtl beside it.
// Pieces of one byte at least cut even the smallest input into up to sixteen
// pieces, so that every cut the file allows is tried somewhere: inside
// numbers continued on the next line, faces over several lines, blank runs,
// relative indices after statements the counting pass misses. Inputs of an
// odd length are read with line elements kept, which both loads must give
// alike too, each in its material.
#include "FuzzInput.h"

#include "Exception.h"
#include "Logger.h"
#include "Mesh.h"
#include "ObjComparisonLoads.h"
#include "ObjMeshParser.h"
#include "SameLoad.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const char kSeparator[] = "\n%%MTL%%\n";

// The log goes here instead of the standard error stream: set under
// std::cerr before the library's logger is built, which keeps it.
std::stringbuf& logBuffer() {
    static std::stringbuf* const theBuffer = new std::stringbuf;
    return *theBuffer;
}

SObjLoad load(const std::string& path, unsigned threads) {
    SObjLoad result;
    result.mesh.reset(new CMesh);
    CObjMeshParser::m_materialMap.clear();
    CObjMeshParser::m_materialExtrasMap.clear();
    logBuffer().str(std::string());
    try {
        if (threads == 1)
            CObjMeshParser::parse(result.mesh, path);
        else
            parseObjInPieces(*result.mesh, path, threads, 1);
    } catch (const CException& exception) {
        result.threw = true;
        result.message = exception.getMessage();
    }
    result.log = logBuffer().str();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cerr.rdbuf(&logBuffer());
    CLogger::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* end = data + size;
    const std::uint8_t* split = std::search(data, end, kSeparator, kSeparator + sizeof kSeparator - 1);
    const std::uint8_t* library = split == end ? end : split + sizeof kSeparator - 1;
    writeFuzzFile("model.mtl", library, static_cast<std::size_t>(end - library));
    const std::string path = writeFuzzFile("model.obj", data, static_cast<std::size_t>(split - data));

    CObjMeshParser::setReadLineElements(size % 2 == 1);
    const SObjLoad one = load(path, 1);
    const SObjLoad four = load(path, 4);
    const std::string difference = loadDifference(one, four, "one thread", "four");
    if (!difference.empty()) {
        std::fprintf(stderr, "one thread and four differ: %s\n--- one thread\n%s\n--- four\n%s\n", difference.c_str(),
                     one.log.c_str(), four.log.c_str());
        __builtin_trap();
    }
    return 0;
}
