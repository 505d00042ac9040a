// SPDX-License-Identifier: MIT
// DrawBenchmark.cpp - CMesh::draw against a bare loop that issues the same
// GL calls from the same arrays, and against CMeshRenderer (the opt-in
// renderer: buffer objects, one draw call per material), on Mesa's llvmpipe
// through EGL surfaceless.
//
//   tessaloom-draw-benchmark [--tessaloom_triangles=N] [--tessaloom_obj=PATH]
//       [--tessaloom_verify] [--tessaloom_summary=DIR] [Google Benchmark flags]
//
// The mesh is a UV sphere of about N triangles (1,000,000 by default) with
// a normal per vertex, or the OBJ file given. Two settings:
//   submit  every polygon is culled after transformation (GL_CULL_FACE with
//           GL_FRONT_AND_BACK), lighting off: the cost of issuing the calls
//           and of the driver taking the vertices, with no rasterisation.
//   frame   a 640 x 480 pbuffer with the sphere filling the view, depth test
//           and one light on, cleared every frame: what a viewer pays.
// Each iteration draws once and waits for glFinish. --tessaloom_verify
// draws one frame each way and fails unless CMesh::draw and the bare loop
// give identical pictures and the renderer's differs from them by no more
// than rounding (it normalises the normals itself). build/CMeshRenderer is
// the time to build the renderer from the mesh, upload included, with the
// bytes it uploads and the resident memory the build adds.
// build/CSmoothNormals is the time to make smooth normals (60 degree crease)
// for the triangles of the mesh on one thread, the renderer's work for a
// file without normals; build/CMeshRenderer/no-normals is the whole build of
// the same mesh with its normals taken away. --tessaloom_verify also checks
// that those normals match the sphere's own.
// draw/frame/normal-map/GLSL and .../fixed-function draw the mesh with
// texture coordinates round it and a normal map (a 256 x 256 pattern of
// bumps), once through the renderer's GLSL program and once through the
// fixed-function pipeline, which leaves the map out: what the program's
// per-pixel lighting costs a frame.

#include "HeadlessContext.h"
#include "BenchSupport.h"

#include <tessaloom/Exception.h>
#include <tessaloom/Logger.h>
#include <tessaloom/Mesh.h>
#include <tessaloom/MeshRenderer.h>
#include <tessaloom/ObjMeshParser.h>

#include "SmoothNormals.h"

#include <boost/shared_ptr.hpp>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The context, the viewport and readPixels all take their size from these two, so they stay in
// agreement.
const int kWidth = 640;
const int kHeight = 480;

boost::shared_ptr<CMesh> makeSphere(long long triangles) {
    const int stacks = std::max(2, static_cast<int>(std::lround(std::sqrt(static_cast<double>(triangles) / 4.0))));
    const int slices = 2 * stacks;
    boost::shared_ptr<CMesh> mesh(new CMesh);
    mesh->m_vertices.reserve(static_cast<size_t>(stacks + 1) * static_cast<size_t>(slices + 1) + 1);
    mesh->m_normals.reserve(mesh->m_vertices.capacity());
    for (int i = 0; i <= stacks; ++i) {
        const double theta = M_PI * i / stacks;
        for (int j = 0; j <= slices; ++j) {
            // The seam repeats the first column exactly, as a file written
            // from one set of points would.
            const double phi = 2.0 * M_PI * (j % slices) / slices;
            SVertex n;
            n.set(static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
                  static_cast<float>(std::sin(theta) * std::sin(phi)));
            mesh->addVertex(n);
            mesh->m_normals.push_back(n);
        }
    }
    mesh->m_faces.reserve(static_cast<size_t>(2) * static_cast<size_t>(stacks) * static_cast<size_t>(slices));
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            const int a = 1 + i * (slices + 1) + j;
            const int b = a + slices + 1;
            SPolygonFace first;
            first.addVertTexNorm(a, -1, a);
            first.addVertTexNorm(b, -1, b);
            first.addVertTexNorm(b + 1, -1, b + 1);
            mesh->m_faces.push_back(first);
            SPolygonFace second;
            second.addVertTexNorm(a, -1, a);
            second.addVertTexNorm(b + 1, -1, b + 1);
            second.addVertTexNorm(a + 1, -1, a + 1);
            mesh->m_faces.push_back(second);
        }
    }
    mesh->shrinkToFit();
    return mesh;
}

// The same mesh without normals: every corner's normal index taken away.
// An uncompressed 24-bit TGA of a tangent-space normal map: round bumps.
std::string writeNormalMap(const std::string& dir) {
    const int side = 256;
    std::string bytes(18, '\0');
    bytes[2] = 2; // true colour
    bytes[12] = static_cast<char>(side & 255);
    bytes[13] = static_cast<char>(side >> 8);
    bytes[14] = static_cast<char>(side & 255);
    bytes[15] = static_cast<char>(side >> 8);
    bytes[16] = 24;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double u = std::sin(2.0 * M_PI * x / 32.0);
            const double v = std::sin(2.0 * M_PI * y / 32.0);
            const double length = std::sqrt(0.25 * u * u + 0.25 * v * v + 1.0);
            const double n[3] = {0.5 * u / length, 0.5 * v / length, 1.0 / length};
            // Blue, green, red.
            for (int c : {2, 1, 0}) bytes += static_cast<char>(std::lround((n[c] * 0.5 + 0.5) * 255.0));
        }
    }
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const std::string path = dir + "/normal.tga";
    writeTextFile(path, bytes);
    return path;
}

// The mesh with texture coordinates from each position's direction and one
// material whose normal map is the file.
boost::shared_ptr<CMesh> withNormalMap(const CMesh& mesh, const std::string& normalMap) {
    boost::shared_ptr<CMesh> mapped(new CMesh(mesh));
    mapped->m_texCoords.resize(CMesh::FIRST_INDEX);
    const double cx = 0.5 * (mesh.m_min.x + mesh.m_max.x);
    const double cy = 0.5 * (mesh.m_min.y + mesh.m_max.y);
    const double cz = 0.5 * (mesh.m_min.z + mesh.m_max.z);
    for (std::size_t i = CMesh::FIRST_INDEX; i < mesh.m_vertices.size(); ++i) {
        const SVertex& p = mesh.m_vertices[i];
        const double dx = p.x - cx;
        const double dy = p.y - cy;
        const double dz = p.z - cz;
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        SVertex t;
        t.set(static_cast<float>(8.0 * (std::atan2(dz, dx) / (2.0 * M_PI) + 0.5)),
              static_cast<float>(4.0 * (r > 0.0 ? std::acos(std::max(-1.0, std::min(1.0, dy / r))) / M_PI : 0.0)),
              0.0f);
        mapped->m_texCoords.push_back(t);
    }
    for (SPolygonFace& face : mapped->m_faces) face.texIndices = face.vertIndices;
    SMaterial material;
    material.name = "bumps";
    SMaterialExtras extras;
    extras.bumpMap.file = normalMap;
    mapped->m_materialRuns.clear();
    mapped->m_usedMaterials.clear();
    mapped->m_usedMaterialExtras.clear();
    mapped->useMaterialFrom(0, material, extras);
    return mapped;
}

boost::shared_ptr<CMesh> withoutNormals(const CMesh& mesh) {
    boost::shared_ptr<CMesh> bare(new CMesh(mesh));
    bare->m_normals.resize(CMesh::FIRST_INDEX);
    for (SPolygonFace& face : bare->m_faces) std::fill(face.normIndices.begin(), face.normIndices.end(), -1);
    return bare;
}

// What CSmoothNormals takes: three position indices a triangle (polygons
// as fans, as a test of speed needs no more) and each triangle's unit
// normal. Triangles without area are left out, as the renderer leaves them.
struct STriangles {
    std::vector<std::uint32_t> corners;
    std::vector<SVertex> normals;
};

STriangles trianglesOf(const CMesh& mesh) {
    STriangles triangles;
    for (const SPolygonFace& face : mesh.m_faces) {
        for (size_t i = 2; i < face.vertIndices.size(); ++i) {
            const int ids[3] = {face.vertIndices[0], face.vertIndices[i - 1], face.vertIndices[i]};
            bool inside = true;
            for (int id : ids) inside = inside && id >= 0 && static_cast<size_t>(id) < mesh.m_vertices.size();
            if (!inside) continue;
            const SVertex& a = mesh.m_vertices[static_cast<size_t>(ids[0])];
            const SVertex& b = mesh.m_vertices[static_cast<size_t>(ids[1])];
            const SVertex& c = mesh.m_vertices[static_cast<size_t>(ids[2])];
            const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
            const double v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
            const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (!(length > 0.0) || !std::isfinite(length)) continue;
            SVertex normal;
            normal.set(static_cast<float>(n[0] / length), static_cast<float>(n[1] / length),
                       static_cast<float>(n[2] / length));
            for (int id : ids) triangles.corners.push_back(static_cast<std::uint32_t>(id));
            triangles.normals.push_back(normal);
        }
    }
    return triangles;
}

// The smooth normals of the sphere against its own: away from the poles
// (whose fans meet at one point, and whose neighbours smooth over unequal
// triangles) they agree to within a degree.
bool verifySmoothNormals(const CMesh& mesh, const STriangles& triangles) {
    if (mesh.m_normals.size() <= static_cast<size_t>(CMesh::FIRST_INDEX)) return true; // a file without normals
    CSmoothNormals smooth;
    smooth.compute(mesh.m_vertices.data(), mesh.m_vertices.size(), triangles.corners.data(), triangles.normals.data(),
                   triangles.normals.size(), 60.0f);
    double worst = 1.0;
    for (size_t c = 0; c < triangles.corners.size(); ++c) {
        const SVertex& p = mesh.m_vertices[triangles.corners[c]];
        if (std::fabs(p.y) > 0.9f) continue;
        const SVertex& n = smooth.normalOf(c);
        // The generated sphere's normal is its unit position, turned to the
        // side the triangles' winding faces.
        const SVertex& face = triangles.normals[c / 3];
        const double side = face.x * p.x + face.y * p.y + face.z * p.z < 0.0f ? -1.0 : 1.0;
        worst = std::min(worst, side * (n.x * p.x + n.y * p.y + n.z * p.z));
    }
    if (worst < std::cos(M_PI / 180.0)) {
        std::cerr << "verify: a smooth normal is " << std::acos(std::max(-1.0, worst)) * 180.0 / M_PI
                  << " degrees off the sphere's own\n";
        return false;
    }
    std::cout << "verify: smooth normals within " << fixedText(std::acos(std::min(1.0, worst)) * 180.0 / M_PI, 3)
              << " degrees of the sphere's own\n";
    return true;
}

// Immediate mode sends a vertex again for each face that uses it, so corners, not vertices,
// measure the work; the summary divides times by this count. The default sphere has 3,000,000.
long long cornerCount(const CMesh& mesh) {
    long long corners = 0;
    for (const SPolygonFace& face : mesh.m_faces) corners += static_cast<long long>(face.vertIndices.size());
    return corners;
}

// The same calls as CMesh::draw for an untextured mesh whose indices are all
// valid, with nothing else: no checks, no state queries.
void drawBare(const CMesh& mesh) {
    const SMaterial& material = mesh.m_material;
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material.ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material.specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
    const SVertex* vertices = mesh.m_vertices.data();
    const SVertex* normals = mesh.m_normals.data();
    for (const SPolygonFace& face : mesh.m_faces) {
        // Repeated for every face although the colour never changes, because the loop has to match
        // the calls of CMesh::draw.
        glColor3f(1.0f, 1.0f, 0.0f);
        glBegin(GL_POLYGON);
        const int* v = face.vertIndices.data();
        const int* n = face.normIndices.data();
        const size_t count = face.vertIndices.size();
        for (size_t i = 0; i < count; ++i) {
            // Passing the address of x relies on SVertex holding x, y and z as three consecutive
            // floats.
            glNormal3fv(&normals[n[i]].x);
            glVertex3fv(&vertices[v[i]].x);
        }
        glEnd();
    }
}

enum ESetting { Submit, Frame };

// GL state lasts from one benchmark to the next, so each setting also switches off what the other
// turned on. The camera is placed from m_min and m_max, which must hold the mesh's bounds by now.
void setUp(ESetting setting, const CMesh& mesh) {
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(kWidth) / kHeight, 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const double cx = 0.5 * (mesh.m_min.x + mesh.m_max.x);
    const double cy = 0.5 * (mesh.m_min.y + mesh.m_max.y);
    const double cz = 0.5 * (mesh.m_min.z + mesh.m_max.z);
    const double dx = mesh.m_max.x - mesh.m_min.x;
    const double dy = mesh.m_max.y - mesh.m_min.y;
    const double dz = mesh.m_max.z - mesh.m_min.z;
    // Half the diagonal of the bounding box, so a sphere of this radius encloses the mesh whatever
    // its shape. For the unit sphere it is about 1.73, which puts the camera about 4.50 in front
    // of the centre, where the 45 degree view reaches about 1.87 above and below it.
    const double radius = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
    gluLookAt(cx, cy, cz + 2.6 * radius, cx, cy, cz, 0.0, 1.0, 0.0);
    if (setting == Submit) {
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT_AND_BACK);
    } else {
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        // The w of 0 makes the light directional. glLightfv transforms it by the current modelview
        // matrix, so it is set after gluLookAt; that view only translates, which leaves the
        // direction unchanged.
        const GLfloat position[] = {1.0f, 1.0f, 1.0f, 0.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    }
}

// GL may return from draw() with work still queued, so glFinish is what brings the whole cost into
// the iteration that caused it. Submit leaves no pixels behind, so it needs no clear.
template <typename Draw>
void drawOnce(ESetting setting, Draw draw) {
    if (setting == Frame) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    glFinish();
}

// Has to run before the next drawOnce clears the frame. Alignment 1 packs the rows without
// padding, giving 640 * 480 * 4 = 1228800 bytes, bottom row first.
std::vector<unsigned char> readPixels() {
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Draws the same view three times and reads each picture back before the next is drawn. The bare
// loop is the reference: CMesh::draw must match it byte for byte, the renderer within a tolerance.
// setUp runs only once, so the comparison also depends on each draw leaving the state that the
// next one needs.
bool verify(const CMesh& mesh, const CMeshRenderer& renderer) {
    setUp(Frame, mesh);
    drawOnce(Frame, [&mesh] { mesh.draw(); });
    const std::vector<unsigned char> library = readPixels();
    drawOnce(Frame, [&mesh] { drawBare(mesh); });
    const std::vector<unsigned char> bare = readPixels();
    drawOnce(Frame, [&renderer] { renderer.draw(); });
    const std::vector<unsigned char> rendered = readPixels();
    // Counts the pixels whose red, green or blue is not 25, the level taken for the cleared
    // background.
    size_t lit = 0;
    for (size_t i = 0; i < bare.size(); i += 4) {
        if (bare[i] != 25 || bare[i + 1] != 25 || bare[i + 2] != 25) ++lit;
    }
    if (library != bare) {
        std::cerr << "verify: CMesh::draw and the bare loop draw different pictures\n";
        return false;
    }
    // Two empty pictures are identical as well, so the comparison above means something only if
    // pixels were covered.
    if (lit == 0) {
        std::cerr << "verify: the bare loop drew nothing\n";
        return false;
    }
    // The renderer lights with normals it normalised itself, so a channel
    // may round to the next level; anything more is a different picture.
    size_t differing = 0;
    int largest = 0;
    for (size_t i = 0; i < bare.size(); ++i) {
        const int difference = std::abs(static_cast<int>(rendered[i]) - static_cast<int>(bare[i]));
        if (difference > 0 && i % 4 == 0) ++differing;
        largest = std::max(largest, difference);
    }
    // Two levels still pass: 102 against 100 is accepted, 103 is not.
    if (largest > 2) {
        std::cerr << "verify: CMeshRenderer draws a different picture (a channel off by " << largest << ")\n";
        return false;
    }
    std::cout << "verify: identical pictures, " << lit << " pixels covered; CMeshRenderer's differs in " << differing
              << " pixels by at most " << largest << "\n";
    return true;
}

const char* settingName(ESetting setting) { return setting == Submit ? "submit" : "frame"; }

// The values index the names array in benchmarkName, so the two must keep the same order.
enum EPath { LIBRARY, BARE, RENDERER };

// Registration and the summary's lookups both build their names here, for example
// draw/submit/bare-loop, so a result is found under exactly the name it ran as.
std::string benchmarkName(ESetting setting, EPath path) {
    const char* names[] = {"CMesh::draw", "bare-loop", "CMeshRenderer"};
    return std::string("draw/") + settingName(setting) + "/" + names[path];
}

const char* const kGlslName = "draw/frame/normal-map/GLSL";
const char* const kFixedName = "draw/frame/normal-map/fixed-function";
const char* const kBuildName = "build/CMeshRenderer";
const char* const kBuildAllName = "build/CMeshRenderer/all-cpus";
const char* const kSmoothName = "build/CSmoothNormals";
const char* const kBuildBareName = "build/CMeshRenderer/no-normals";

} // namespace

int main(int argc, char** argv) {
    CBenchOptions options(argc, argv, "tessaloom_");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    CLogger::get().m_enabled = false;

    CHeadlessContext context;
    std::string contextError;
    if (!context.create(kWidth, kHeight, 0, contextError)) {
        std::cerr << "no headless OpenGL context: " << contextError << "\n";
        return 1;
    }

    boost::shared_ptr<CMesh> mesh;
    if (options.has("obj")) {
        mesh.reset(new CMesh);
        try {
            CObjMeshParser::parse(mesh, options.get("obj"));
        } catch (const CException& e) {
            std::cerr << e.getMessage() << "\n"; // what() of the library's exceptions is the standard one
            return 1;
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    } else {
        mesh = makeSphere(static_cast<long long>(options.getNumber("triangles", 1000000.0)));
    }
    const long long corners = cornerCount(*mesh);
    const long long faces = static_cast<long long>(mesh->m_faces.size());
    std::cout << "mesh: " << faces << " faces, " << corners << " corners; " << glGetString(GL_RENDERER) << "\n";

    // The renderer that the draw benchmarks use, built once; its build time
    // is a benchmark of its own.
    // The first build in the process shows what it costs in memory: later
    // ones reuse what the allocator kept.
    const bool peakKnown = resetPeakResident();
    const std::int64_t residentBeforeBuild = residentBytes();
    std::shared_ptr<CMeshRenderer> renderer(new CMeshRenderer(*mesh));
    glFinish();
    const std::int64_t buildResident = residentBytes() - residentBeforeBuild;
    const std::int64_t buildPeak = peakKnown ? peakResidentBytes() - residentBeforeBuild : -1;
    std::ostringstream memory;
    memory << renderer->getVertexCount() << " vertices, " << renderer->getTriangleCount() << " triangles, "
           << renderer->getGroups().size() << " group(s); " << fixedText(renderer->getByteSize() / 1048576.0, 1)
           << " MiB uploaded" << (renderer->usesBufferObjects() ? " into buffer objects" : " (client arrays)")
           << "; resident memory +" << fixedText(buildResident / 1048576.0, 1) << " MiB after the build";
    if (buildPeak >= 0) memory << ", +" << fixedText(buildPeak / 1048576.0, 1) << " MiB at its peak";
    std::cout << "CMeshRenderer: " << memory.str() << "\n";

    const STriangles triangles = trianglesOf(*mesh);
    bool good = true;
    if (options.has("verify")) {
        good = verify(*mesh, *renderer) && good;
        good = verifySmoothNormals(*mesh, triangles) && good;
    }

    for (ESetting setting : {Submit, Frame}) {
        for (EPath path : {LIBRARY, BARE, RENDERER}) {
            benchmark::internal::Benchmark* registered =
                benchmark::RegisterBenchmark(benchmarkName(setting, path).c_str(),
                                             [setting, path, mesh, renderer, corners, faces](benchmark::State& state) {
                                                 setUp(setting, *mesh);
                                                 const CMesh& drawn = *mesh;
                                                 const CMeshRenderer& rendering = *renderer;
                                                 for (auto _ : state) {
                                                     if (path == LIBRARY) {
                                                         drawOnce(setting, [&drawn] { drawn.draw(); });
                                                     } else if (path == BARE) {
                                                         drawOnce(setting, [&drawn] { drawBare(drawn); });
                                                     } else {
                                                         drawOnce(setting, [&rendering] { rendering.draw(); });
                                                     }
                                                 }
                                                 state.counters["faces"] = static_cast<double>(faces);
                                                 state.counters["corners"] = static_cast<double>(corners);
                                             });
            CSummaryReporter::addMinimum(registered->Unit(benchmark::kMillisecond)->UseRealTime());
        }
    }
    // The same mesh with a normal map, through the program and without it.
    const boost::shared_ptr<CMesh> mapped = withNormalMap(
        *mesh, writeNormalMap(std::filesystem::temp_directory_path().string() + "/tessaloom-draw-benchmark"));
    std::shared_ptr<CMeshRenderer> programmed(new CMeshRenderer(*mapped));
    std::shared_ptr<CMeshRenderer> fixedFunction(new CMeshRenderer(*mapped, CMeshRenderer::BUFFER_OBJECTS,
                                                                   CMeshRenderer::DEFAULT_CREASE_ANGLE,
                                                                   CMeshRenderer::SHADING_FIXED_FUNCTION));
    std::cout << "normal map: "
              << (programmed->getGroups().empty() || programmed->getGroups()[0].normalMapID == 0 ? "not loaded"
                                                                                                 : "loaded")
              << "; "
              << (programmed->getShadingPath() == CMeshRenderer::PATH_GLSL ? "GLSL program" : "no GLSL program: ")
              << programmed->getShadingNote() << "\n";
    for (const auto& entry : {std::make_pair(kGlslName, programmed), std::make_pair(kFixedName, fixedFunction)}) {
        const std::shared_ptr<CMeshRenderer> drawing = entry.second;
        benchmark::internal::Benchmark* registered =
            benchmark::RegisterBenchmark(entry.first, [mapped, drawing](benchmark::State& state) {
                setUp(Frame, *mapped);
                glEnable(GL_TEXTURE_2D);
                for (auto _ : state) drawOnce(Frame, [&drawing] { drawing->draw(); });
                glDisable(GL_TEXTURE_2D);
            });
        CSummaryReporter::addMinimum(registered->Unit(benchmark::kMillisecond)->UseRealTime());
    }

    // On one thread, and on every CPU the process may run on (the build in
    // pieces on the loads' pool threads).
    for (const char* name : {kBuildName, kBuildAllName}) {
        const unsigned threads = name == kBuildName ? 1u : 0u;
        benchmark::internal::Benchmark* build =
            benchmark::RegisterBenchmark(name, [mesh, threads](benchmark::State& state) {
                const unsigned previous = CMeshRenderer::getBuildThreads();
                CMeshRenderer::setBuildThreads(threads);
                for (auto _ : state) {
                    std::unique_ptr<CMeshRenderer> built(new CMeshRenderer(*mesh));
                    glFinish();
                    state.PauseTiming();
                    built.reset();
                    glFinish();
                    state.ResumeTiming();
                }
                CMeshRenderer::setBuildThreads(previous);
            });
        CSummaryReporter::addMinimum(build->Unit(benchmark::kMillisecond)->UseRealTime());
    }
    benchmark::internal::Benchmark* smooth =
        benchmark::RegisterBenchmark(kSmoothName, [mesh, &triangles](benchmark::State& state) {
            for (auto _ : state) {
                CSmoothNormals normals;
                normals.compute(mesh->m_vertices.data(), mesh->m_vertices.size(), triangles.corners.data(),
                                triangles.normals.data(), triangles.normals.size(), 60.0f);
                benchmark::DoNotOptimize(normals.getGroupCount());
            }
            state.counters["triangles"] = static_cast<double>(triangles.normals.size());
        });
    CSummaryReporter::addMinimum(smooth->Unit(benchmark::kMillisecond)->UseRealTime());
    const boost::shared_ptr<CMesh> bare = withoutNormals(*mesh);
    benchmark::internal::Benchmark* buildBare =
        benchmark::RegisterBenchmark(kBuildBareName, [bare](benchmark::State& state) {
            for (auto _ : state) {
                std::unique_ptr<CMeshRenderer> built(new CMeshRenderer(*bare));
                glFinish();
                state.PauseTiming();
                built.reset();
                glFinish();
                state.ResumeTiming();
            }
        });
    CSummaryReporter::addMinimum(buildBare->Unit(benchmark::kMillisecond)->UseRealTime());

    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.anyError()) good = false;

    std::ostringstream table;
    table << "| setting | figure | CMesh::draw (ms) | bare loop (ms) | CMeshRenderer (ms) | CMesh::draw / bare | "
             "CMeshRenderer / CMesh::draw | CMesh::draw (ns per corner) | bare (ns per corner) |\n"
             "|---|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (ESetting setting : {Submit, Frame}) {
        const CSummaryReporter::SResult* ours = reporter.find(benchmarkName(setting, LIBRARY));
        const CSummaryReporter::SResult* bare = reporter.find(benchmarkName(setting, BARE));
        const CSummaryReporter::SResult* rendered = reporter.find(benchmarkName(setting, RENDERER));
        for (bool fastest : {false, true}) {
            auto pick = [fastest](const CSummaryReporter::SResult* result) {
                return result ? (fastest ? result->fastestMilliseconds : result->milliseconds) : 0.0;
            };
            auto time = [&pick](const CSummaryReporter::SResult* result) {
                return result ? fixedText(pick(result), 1) : std::string("-");
            };
            auto ratio = [&pick](const CSummaryReporter::SResult* a, const CSummaryReporter::SResult* b) {
                return a && b && pick(b) > 0 ? fixedText(pick(a) / pick(b), 3) + "x" : std::string("-");
            };
            auto perCorner = [corners, &pick](const CSummaryReporter::SResult* result) {
                return result && corners > 0 ? fixedText(pick(result) * 1e6 / static_cast<double>(corners), 1)
                                             : std::string("-");
            };
            table << "| " << settingName(setting) << " | " << (fastest ? "fastest" : "median") << " | " << time(ours)
                  << " | " << time(bare) << " | " << time(rendered) << " | " << ratio(ours, bare) << " | "
                  << ratio(rendered, ours) << " | " << perCorner(ours) << " | " << perCorner(bare) << " |\n";
        }
    }
    const CSummaryReporter::SResult* glsl = reporter.find(kGlslName);
    const CSummaryReporter::SResult* fixedPath = reporter.find(kFixedName);
    if (glsl && fixedPath && fixedPath->milliseconds > 0.0) {
        table << "\nA frame with a normal map: " << fixedText(glsl->milliseconds, 1) << " ms median ("
              << fixedText(glsl->fastestMilliseconds, 1) << " fastest) through the GLSL program, "
              << fixedText(fixedPath->milliseconds, 1) << " ms (" << fixedText(fixedPath->fastestMilliseconds, 1)
              << ") through fixed function without the map: "
              << fixedText(glsl->milliseconds / fixedPath->milliseconds, 3) << "x.\n";
    }
    if (const CSummaryReporter::SResult* built = reporter.find(kBuildName)) {
        table << "\nBuilding CMeshRenderer for this mesh (upload included): " << fixedText(built->milliseconds, 1)
              << " ms median, " << fixedText(built->fastestMilliseconds, 1) << " ms fastest on one thread";
        if (const CSummaryReporter::SResult* all = reporter.find(kBuildAllName)) {
            table << ", " << fixedText(all->milliseconds, 1) << " ms median (" << fixedText(all->fastestMilliseconds, 1)
                  << " fastest) on every CPU";
            if (all->milliseconds > 0.0) table << " (" << fixedText(built->milliseconds / all->milliseconds, 2) << "x)";
        }
        table << ". ";
    }
    if (const CSummaryReporter::SResult* smoothed = reporter.find(kSmoothName)) {
        table << "Smooth normals (60 degree crease, one thread) for its " << triangles.normals.size()
              << " triangles: " << fixedText(smoothed->milliseconds, 1) << " ms median, "
              << fixedText(smoothed->fastestMilliseconds, 1) << " ms fastest. ";
    }
    if (const CSummaryReporter::SResult* built = reporter.find(kBuildBareName)) {
        table << "Building CMeshRenderer for it without normals (smooth normals and upload included): "
              << fixedText(built->milliseconds, 1) << " ms median, " << fixedText(built->fastestMilliseconds, 1)
              << " ms fastest. ";
    }
    table << "CMeshRenderer: " << memory.str() << ".\n";
    std::ostringstream header;
    header << faces << " faces, " << corners << " corners; renderer " << glGetString(GL_RENDERER) << "\n\n";
    std::cout << "\n" << cpuModel() << "\n" << header.str() << table.str();
    if (options.has("summary")) {
        const std::string dir = options.get("summary");
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        good = writeTextFile(dir + "/draw.md", header.str() + table.str()) && good;
    }
    return good ? 0 : 1;
}
