// SPDX-License-Identifier: MIT
// MeshDump.cpp - writes what the C++ load of a model holds, for the Python
// tests to compare their arrays with: dump MODEL.obj OUT_DIR writes the raw
// arrays (placeholder entries included, indices as stored) as binary files.
#include <tessaloom/Exception.h>
#include <tessaloom/Logger.h>
#include <tessaloom/Mesh.h>
#include <tessaloom/ObjMeshParser.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Parses one model into a mesh, then flattens each part of it into its own file in the output
// directory. The binary files have no header and use the machine's own byte order, so a reader
// must know the element type: 32-bit floats for coordinates and bounds, 32-bit integers for counts
// and indices, 64-bit integers for material runs.
template <typename T>
void write(const std::string& path, const std::vector<T>& values) {
    std::ofstream out(path, std::ios::binary);
    // An empty array still leaves a file of zero bytes, because the stream has already created it.
    if (!values.empty()) out.write(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

std::vector<float> floats(const std::vector<SVertex>& vertices) {
    std::vector<float> values;
    for (const SVertex& v : vertices) values.insert(values.end(), {v.x, v.y, v.z});
    return values;
}

// Gives two digits a byte, so spaces or line breaks in a name cannot split a field. The loop
// variable is unsigned to keep the table index in 0 to 15: byte 0xC3 gives 12 and 3, written "c3".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void writeMaterial(std::ofstream& out, const SMaterial& m) {
    char line[512];
    // Nine significant digits are enough to read a float back exactly. The spaces at both ends
    // part the numbers from the hex fields.
    std::snprintf(line, sizeof line, " %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %d %.9g ",
                  m.ambient[0], m.ambient[1], m.ambient[2], m.ambient[3], m.diffuse[0], m.diffuse[1], m.diffuse[2],
                  m.diffuse[3], m.specular[0], m.specular[1], m.specular[2], m.specular[3], m.shininess, m.illum,
                  m.dissolve);
    // Names as hex digits after an x, so that an empty one is a field too.
    out << "x" << hex(m.name) << line << "x" << hex(m.textureFile) << "\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tessaloom-mesh-dump MODEL.obj OUT_DIR\n";
        return 2;
    }
    CLogger::get().m_enabled = false;
    boost::shared_ptr<CMesh> mesh(new CMesh);
    try {
        // A parse that throws ends the program with 1 before any output file is opened.
        CObjMeshParser::parse(mesh, argv[1]);
    } catch (const CException& error) {
        std::cerr << error.getMessage() << "\n";
        return 1;
    }
    const std::string dir = argv[2];
    write(dir + "/positions.bin", floats(mesh->m_vertices));
    write(dir + "/texcoords.bin", floats(mesh->m_texCoords));
    write(dir + "/normals.bin", floats(mesh->m_normals));
    std::vector<std::int32_t> counts, v, t, n;
    for (const SPolygonFace& face : mesh->m_faces) {
        // The counts cut the flat vertex indices back into faces: a triangle followed by a quad
        // gives counts 3, 4 and seven entries in v.
        counts.push_back(static_cast<std::int32_t>(face.vertIndices.size()));
        v.insert(v.end(), face.vertIndices.begin(), face.vertIndices.end());
        t.insert(t.end(), face.texIndices.begin(), face.texIndices.end());
        n.insert(n.end(), face.normIndices.begin(), face.normIndices.end());
    }
    write(dir + "/counts.bin", counts);
    write(dir + "/v.bin", v);
    write(dir + "/t.bin", t);
    write(dir + "/n.bin", n);
    std::vector<std::int64_t> runs;
    for (const SMaterialRun& run : mesh->m_materialRuns) {
        // Each run takes two consecutive values, first face and then material, so run i starts at
        // element 2 * i.
        runs.push_back(static_cast<std::int64_t>(run.firstFace));
        runs.push_back(static_cast<std::int64_t>(run.material));
    }
    write(dir + "/runs.bin", runs);
    std::ofstream materials(dir + "/materials.txt");
    // The mesh's own material takes the first line, so entry i of m_usedMaterials is on line i +
    // 2, counting from 1.
    writeMaterial(materials, mesh->m_material);
    for (const SMaterial& material : mesh->m_usedMaterials) writeMaterial(materials, material);
    const float bounds[6] = {mesh->m_min.x, mesh->m_min.y, mesh->m_min.z, mesh->m_max.x, mesh->m_max.y, mesh->m_max.z};
    write(dir + "/bounds.bin", std::vector<float>(bounds, bounds + 6));
    return 0;
}
