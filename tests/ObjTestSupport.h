// SPDX-License-Identifier: MIT
// ObjTestSupport.h - loading OBJ files in tests and describing the result.
#ifndef TESSALOOM_TEST_OBJTESTSUPPORT_H
#define TESSALOOM_TEST_OBJTESTSUPPORT_H

#include "Exception.h"
#include "Mesh.h"
#include "ObjComparisonLoads.h"
#include "ObjMeshParser.h"
#include "ObjPieceLoad.h"
#include "SameLoad.h"

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Runs read (one of the reader's entry points on the mesh) on a new mesh,
// or on the given one, and keeps what it left: the mesh, the log, the
// message of a CException.
template <typename Read>
SObjLoad captureLoad(Read read, boost::shared_ptr<CMesh> mesh = boost::shared_ptr<CMesh>()) {
    SObjLoad load;
    load.mesh = mesh ? mesh : boost::shared_ptr<CMesh>(new CMesh);
    testing::internal::CaptureStderr();
    try {
        read(load.mesh);
    } catch (const CException& exception) {
        load.threw = true;
        load.message = exception.getMessage();
    }
    load.log = testing::internal::GetCapturedStderr();
    return load;
}

inline SObjLoad loadObj(const std::string& path, boost::shared_ptr<CMesh> mesh = boost::shared_ptr<CMesh>()) {
    return captureLoad([&path](boost::shared_ptr<CMesh>& into) { CObjMeshParser::parse(into, path); }, mesh);
}

// The file at path through std::ifstream and parseObjStream:
// CFileNotFoundException when it cannot be opened.
inline void parseObjFileFromStream(CMesh& mesh, const std::string& path) {
    std::ifstream in(path, std::ios_base::in | std::ios_base::binary);
    if (!in) throw CFileNotFoundException(path);
    parseObjStream(mesh, in, path);
}

// The same file through the reader logic over std::ifstream.
inline SObjLoad loadObjThroughStream(const std::string& path) {
    return captureLoad([&path](boost::shared_ptr<CMesh>& into) { parseObjFileFromStream(*into, path); });
}

// The same file read in pieces by threads threads, each piece at least
// minimumPiece bytes (small pieces cut small files many times).
inline SObjLoad loadObjInPieces(const std::string& path, unsigned threads, std::uint64_t minimumPiece) {
    return captureLoad([&](boost::shared_ptr<CMesh>& into) { parseObjInPieces(*into, path, threads, minimumPiece); });
}

// The same-load oracle as a test assertion.
inline ::testing::AssertionResult sameLoads(const SObjLoad& a, const SObjLoad& b, const char* firstName = "first",
                                            const char* secondName = "second") {
    const std::string difference = loadDifference(a, b, firstName, secondName);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

inline std::string numberText(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return buffer;
}

inline std::string indexText(int index) { return index == -1 ? std::string("-") : std::to_string(index); }

// One line per entry, placeholders left out: "v 1 2 3", "vt ...", "vn ...",
// "f 1/-/- 2/3/4" (a "-" is the "none" marker -1).
inline std::string describeMesh(const CMesh& mesh) {
    std::ostringstream out;
    auto entries = [&out](const char* keyword, const std::vector<SVertex>& items) {
        for (std::size_t i = CMesh::FIRST_INDEX; i < items.size(); ++i)
            out << keyword << ' ' << numberText(items[i].x) << ' ' << numberText(items[i].y) << ' '
                << numberText(items[i].z) << '\n';
    };
    entries("v", mesh.m_vertices);
    entries("vt", mesh.m_texCoords);
    entries("vn", mesh.m_normals);
    for (const SPolygonFace& face : mesh.m_faces) {
        out << 'f';
        for (std::size_t i = 0; i < face.vertIndices.size(); ++i) {
            out << ' ' << face.vertIndices[i] << '/' << indexText(i < face.texIndices.size() ? face.texIndices[i] : -2)
                << '/' << indexText(i < face.normIndices.size() ? face.normIndices[i] : -2);
        }
        out << '\n';
    }
    return out.str();
}

// The four statistics lines a complete load writes.
inline std::string statisticsLines(std::size_t vertices, std::size_t texCoords, std::size_t normals,
                                   std::size_t faces) {
    std::ostringstream out;
    out << "  Total vertices: " << vertices << ".\n"
        << "  Total texture coords: " << texCoords << ".\n"
        << "  Total normals: " << normals << ".\n"
        << "  Total faces: " << faces << ".\n";
    return out.str();
}

#endif
