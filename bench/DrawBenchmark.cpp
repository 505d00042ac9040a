// DrawBenchmark.cpp - CMesh::draw against a bare loop that issues the same
// GL calls from the same arrays, on Mesa's llvmpipe through EGL surfaceless.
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
// draws one frame each way and fails unless the pictures are identical.

#include "HeadlessContext.h"
#include "BenchSupport.h"

#include <tessaloom/Exception.h>
#include <tessaloom/Logger.h>
#include <tessaloom/Mesh.h>
#include <tessaloom/ObjMeshParser.h>

#include <boost/shared_ptr.hpp>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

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
            const double phi = 2.0 * M_PI * j / slices;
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
        glColor3f(1.0f, 1.0f, 0.0f);
        glBegin(GL_POLYGON);
        const int* v = face.vertIndices.data();
        const int* n = face.normIndices.data();
        const size_t count = face.vertIndices.size();
        for (size_t i = 0; i < count; ++i) {
            glNormal3fv(&normals[n[i]].x);
            glVertex3fv(&vertices[v[i]].x);
        }
        glEnd();
    }
}

enum ESetting { Submit, Frame };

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
        const GLfloat position[] = {1.0f, 1.0f, 1.0f, 0.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    }
}

template <typename Draw>
void drawOnce(ESetting setting, Draw draw) {
    if (setting == Frame) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    glFinish();
}

std::vector<unsigned char> readPixels() {
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

bool verify(const CMesh& mesh) {
    setUp(Frame, mesh);
    drawOnce(Frame, [&mesh] { mesh.draw(); });
    const std::vector<unsigned char> library = readPixels();
    drawOnce(Frame, [&mesh] { drawBare(mesh); });
    const std::vector<unsigned char> bare = readPixels();
    size_t lit = 0;
    for (size_t i = 0; i < bare.size(); i += 4) {
        if (bare[i] != 25 || bare[i + 1] != 25 || bare[i + 2] != 25) ++lit;
    }
    if (library != bare) {
        std::cerr << "verify: CMesh::draw and the bare loop draw different pictures\n";
        return false;
    }
    if (lit == 0) {
        std::cerr << "verify: the bare loop drew nothing\n";
        return false;
    }
    std::cout << "verify: identical pictures, " << lit << " pixels covered\n";
    return true;
}

const char* settingName(ESetting setting) { return setting == Submit ? "submit" : "frame"; }

std::string benchmarkName(ESetting setting, bool library) {
    return std::string("draw/") + settingName(setting) + "/" + (library ? "CMesh::draw" : "bare-loop");
}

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

    bool good = true;
    if (options.has("verify")) good = verify(*mesh) && good;

    for (ESetting setting : {Submit, Frame}) {
        for (bool library : {true, false}) {
            benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
                benchmarkName(setting, library).c_str(),
                                         [setting, library, mesh, corners, faces](benchmark::State& state) {
                                             setUp(setting, *mesh);
                                             const CMesh& drawn = *mesh;
                                             for (auto _ : state) {
                                                 if (library) {
                                                     drawOnce(setting, [&drawn] { drawn.draw(); });
                                                 } else {
                                                     drawOnce(setting, [&drawn] { drawBare(drawn); });
                                                 }
                                             }
                                             state.counters["faces"] = static_cast<double>(faces);
                                             state.counters["corners"] = static_cast<double>(corners);
                                         });
            CSummaryReporter::addMinimum(registered->Unit(benchmark::kMillisecond)->UseRealTime());
        }
    }

    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.anyError()) good = false;

    std::ostringstream table;
    table << "| setting | figure | CMesh::draw (ms) | bare loop (ms) | CMesh::draw / bare | CMesh::draw (ns per "
             "corner) | bare (ns per corner) |\n|---|---|---:|---:|---:|---:|---:|\n";
    for (ESetting setting : {Submit, Frame}) {
        const CSummaryReporter::SResult* ours = reporter.find(benchmarkName(setting, true));
        const CSummaryReporter::SResult* bare = reporter.find(benchmarkName(setting, false));
        for (bool fastest : {false, true}) {
            auto pick = [fastest](const CSummaryReporter::SResult* result) {
                return result ? (fastest ? result->fastestMilliseconds : result->milliseconds) : 0.0;
            };
            auto perCorner = [corners, &pick](const CSummaryReporter::SResult* result) {
                return result && corners > 0 ? fixedText(pick(result) * 1e6 / static_cast<double>(corners), 1)
                                             : std::string("-");
            };
            table << "| " << settingName(setting) << " | " << (fastest ? "fastest" : "median") << " | "
                  << (ours ? fixedText(pick(ours), 1) : "-") << " | " << (bare ? fixedText(pick(bare), 1) : "-")
                  << " | "
                  << (ours && bare && pick(bare) > 0 ? fixedText(pick(ours) / pick(bare), 3) + "x" : std::string("-"))
                  << " | " << perCorner(ours) << " | " << perCorner(bare) << " |\n";
        }
    }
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
