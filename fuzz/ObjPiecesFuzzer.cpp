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
#include "ObjMeshParser.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const char kSeparator[] = "\n%%MTL%%\n";

// What a load left.
struct SLoad {
    CMesh mesh;
    std::string log;
    std::string error;
};

// The log goes here instead of the standard error stream: set under
// std::cerr before the library's logger is built, which keeps it.
std::stringbuf& logBuffer() {
    static std::stringbuf* const theBuffer = new std::stringbuf;
    return *theBuffer;
}

void load(SLoad& result, const std::string& path, unsigned threads) {
    CObjMeshParser::m_materialMap.clear();
    CObjMeshParser::m_materialExtrasMap.clear();
    logBuffer().str(std::string());
    try {
        if (threads == 1) {
            boost::shared_ptr<CMesh> owner(&result.mesh, [](CMesh*) {});
            CObjMeshParser::parse(owner, path);
        } else {
            CObjMeshParser::parseInPieces(result.mesh, path, threads, 1);
        }
    } catch (const CException& exception) {
        result.error = exception.getMessage();
    }
    result.log = logBuffer().str();
}

bool sameBytes(const void* a, const void* b, std::size_t size) { return size == 0 || std::memcmp(a, b, size) == 0; }

template <typename T>
bool sameArray(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && a.capacity() == b.capacity() && sameBytes(a.data(), b.data(), a.size() * sizeof(T));
}

bool sameMaterial(const SMaterial& a, const SMaterial& b) {
    return a.name == b.name && a.textureFile == b.textureFile && a.shininess == b.shininess &&
           sameBytes(a.ambient, b.ambient, sizeof a.ambient) && sameBytes(a.diffuse, b.diffuse, sizeof a.diffuse) &&
           sameBytes(a.specular, b.specular, sizeof a.specular) && a.illum == b.illum && a.dissolve == b.dissolve;
}

void fail(const char* what, const SLoad& one, const SLoad& four) {
    std::fprintf(stderr, "one thread and four differ: %s\n--- one thread\n%s\n--- four\n%s\n", what, one.log.c_str(),
                 four.log.c_str());
    __builtin_trap();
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
    SLoad one;
    SLoad four;
    load(one, path, 1);
    load(four, path, 4);
    if (one.error != four.error) fail("outcome", one, four);
    if (one.log != four.log) fail("log", one, four);
    const CMesh& a = one.mesh;
    const CMesh& b = four.mesh;
    if (!sameArray(a.m_vertices, b.m_vertices)) fail("positions", one, four);
    if (!sameArray(a.m_texCoords, b.m_texCoords)) fail("texture coordinates", one, four);
    if (!sameArray(a.m_normals, b.m_normals)) fail("normals", one, four);
    if (!sameBytes(&a.m_min, &b.m_min, sizeof a.m_min) || !sameBytes(&a.m_max, &b.m_max, sizeof a.m_max))
        fail("bounds", one, four);
    if (a.m_faces.size() != b.m_faces.size() || a.m_faces.capacity() != b.m_faces.capacity()) fail("faces", one, four);
    for (std::size_t i = 0; i < a.m_faces.size(); ++i) {
        if (!sameArray(a.m_faces[i].vertIndices, b.m_faces[i].vertIndices) ||
            !sameArray(a.m_faces[i].texIndices, b.m_faces[i].texIndices) ||
            !sameArray(a.m_faces[i].normIndices, b.m_faces[i].normIndices))
            fail("a face", one, four);
    }
    if (!sameMaterial(a.m_material, b.m_material)) fail("material", one, four);
    if (a.m_materialRuns.size() != b.m_materialRuns.size() || a.m_usedMaterials.size() != b.m_usedMaterials.size())
        fail("material runs", one, four);
    for (std::size_t i = 0; i < a.m_materialRuns.size(); ++i) {
        if (a.m_materialRuns[i].firstFace != b.m_materialRuns[i].firstFace ||
            a.m_materialRuns[i].material != b.m_materialRuns[i].material)
            fail("a material run", one, four);
    }
    for (std::size_t i = 0; i < a.m_usedMaterials.size(); ++i) {
        if (!sameMaterial(a.m_usedMaterials[i], b.m_usedMaterials[i])) fail("a used material", one, four);
        if (!a.getUsedMaterialExtras(i).sameAs(b.getUsedMaterialExtras(i))) fail("a used material's extras", one, four);
    }
    if (a.m_lines.size() != b.m_lines.size()) fail("lines", one, four);
    for (std::size_t i = 0; i < a.m_lines.size(); ++i) {
        if (a.m_lines[i].vertIndices != b.m_lines[i].vertIndices || a.m_lines[i].texIndices != b.m_lines[i].texIndices ||
            a.m_lines[i].material != b.m_lines[i].material)
            fail("a line", one, four);
        if (a.m_lines[i].vertIndices.size() < 2) fail("a line of fewer than two points", one, four);
    }
    return 0;
}
