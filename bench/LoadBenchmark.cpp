// SPDX-License-Identifier: MIT
// LoadBenchmark.cpp - loads the same OBJ files, in one run, with Tessaloom's
// reader, the same reader logic over std::ifstream, tinyobjloader and assimp.
//
//   tessaloom-load-benchmark --tessaloom_data=DIR | --tessaloom_files=a.obj,b.obj
//       [--tessaloom_memory[=N]] [--tessaloom_verify] [--tessaloom_summary=DIR]
//       [Google Benchmark flags, e.g. --benchmark_repetitions=5]
//
// Each benchmark "load/<loader>/<file>" times one complete load into a fresh
// result (wall clock; freeing the result is not timed). --tessaloom_memory
// first loads every file with every loader in forked children (N of them,
// default one) and records the median growth of the child's peak resident
// set and the median time of that first load. --tessaloom_verify loads every
// file with every loader and fails when Tessaloom's two variants do not give
// identical meshes or when the counts differ from tinyobjloader's. The
// summary (medians, MB/s, ratios, memory) is printed at the end and, with
// --tessaloom_summary, written as Markdown and as gnuplot data.

#include "BenchSupport.h"
#include "ObjComparisonLoads.h"
#include "SameLoad.h"

#include <tessaloom/Exception.h>
#include <tessaloom/Logger.h>
#include <tessaloom/Mesh.h>
#include <tessaloom/ObjMeshParser.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <tiny_obj_loader.h>

#include <boost/shared_ptr.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a load produced: an owner that keeps it alive until the timer is
// stopped, and the counts that the verification compares.
struct SLoaded {
    // Type-erased owner for the peers' results: a STinyObjResult or an Assimp::Importer. The
    // shared_ptr remembers the right deleter, so dropping the SLoaded frees the whole result. It
    // stays null for Tessaloom's loaders, which set mesh instead.
    std::shared_ptr<void> keep;
    boost::shared_ptr<CMesh> mesh; // Tessaloom's loaders only
    long long vertices = 0;
    long long texCoords = 0;
    long long normals = 0;
    long long faces = 0;
    // Left at 0 by describe(); verify() fills it in for its reference through countCorners().
    long long corners = 0;
    // Empty means the load succeeded. When it is set, the counts and owners keep their defaults,
    // so callers test it first.
    std::string error;
};

struct SLoader {
    const char* name;  // in benchmark names
    const char* title; // in tables
    std::function<SLoaded(const std::string&)> load;
};

// The directory of path with a slash behind it, as tinyobjloader puts
// library names directly after it; empty for a bare file name.
std::string directoryWithSlash(const std::string& path) {
    // "dir/a.obj" gives "dir/", the slash included by the + 1; "a.obj" has no slash and gives "".
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Walks all faces, so it is kept out of describe(), which runs inside the timed load. Only
// verify() pays for it.
long long countCorners(const CMesh& mesh) {
    long long corners = 0;
    for (const SPolygonFace& face : mesh.m_faces) corners += static_cast<long long>(face.vertIndices.size());
    return corners;
}

SLoaded describe(const boost::shared_ptr<CMesh>& mesh) {
    SLoaded loaded;
    loaded.mesh = mesh;
    // The first FIRST_INDEX entries of these three vectors are not elements of the file, so they
    // are subtracted to make the counts comparable with tinyobjloader's. m_faces has no such
    // offset.
    loaded.vertices = static_cast<long long>(mesh->m_vertices.size()) - CMesh::FIRST_INDEX;
    loaded.texCoords = static_cast<long long>(mesh->m_texCoords.size()) - CMesh::FIRST_INDEX;
    loaded.normals = static_cast<long long>(mesh->m_normals.size()) - CMesh::FIRST_INDEX;
    loaded.faces = static_cast<long long>(mesh->m_faces.size());
    return loaded;
}

SLoaded loadTessaloom(const std::string& path) {
    // Created inside the load, so each call fills a fresh mesh and its allocation is part of the
    // measured time.
    boost::shared_ptr<CMesh> mesh(new CMesh);
    try {
        CObjMeshParser::parse(mesh, path);
    } catch (const CException& e) {
        // The half-filled mesh is not handed out: it goes with the local pointer, and the caller
        // gets default counts and the message.
        SLoaded failed;
        failed.error = e.getMessage(); // what() of the library's exceptions is the standard one
        return failed;
    } catch (const std::exception& e) {
        SLoaded failed;
        failed.error = e.what();
        return failed;
    }
    return describe(mesh);
}

SLoaded loadTessaloomStream(const std::string& path) {
    boost::shared_ptr<CMesh> mesh(new CMesh);
    try {
        std::ifstream in(path);
        // An ifstream does not throw when it cannot open a file, so the failure is turned into an
        // error text here.
        if (!in) {
            SLoaded failed;
            failed.error = "cannot open " + path;
            return failed;
        }
        parseObjStream(*mesh, in, path);
    } catch (const CException& e) {
        SLoaded failed;
        failed.error = e.getMessage(); // what() of the library's exceptions is the standard one
        return failed;
    } catch (const std::exception& e) {
        SLoaded failed;
        failed.error = e.what();
        return failed;
    }
    return describe(mesh);
}

// Groups the three outputs of LoadObj so that one shared_ptr keeps them alive and frees them
// together.
struct STinyObjResult {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
};

SLoaded loadTinyObj(const std::string& path) {
    auto result = std::make_shared<STinyObjResult>();
    // LoadObj wants a place for warnings. They are not looked at, so a load that only warns counts
    // as a success.
    std::string warning;
    std::string error;
    const std::string base = directoryWithSlash(path);
    // No triangulation and no fallback vertex colours: the least work it can
    // be asked to do, and polygons stay polygons as in the other loaders.
    const bool ok = tinyobj::LoadObj(&result->attrib, &result->shapes, &result->materials, &warning, &error,
                                     path.c_str(), base.empty() ? nullptr : base.c_str(), false, false);
    SLoaded loaded;
    if (!ok) {
        loaded.error = "tinyobjloader: " + error;
        return loaded;
    }
    // attrib holds flat number arrays: three values per position and normal, two per texture
    // coordinate. 12 values in vertices are 4 positions.
    loaded.vertices = static_cast<long long>(result->attrib.vertices.size() / 3);
    loaded.texCoords = static_cast<long long>(result->attrib.texcoords.size() / 2);
    loaded.normals = static_cast<long long>(result->attrib.normals.size() / 3);
    // Faces are spread over the shapes, so both counts are summed. num_face_vertices has one entry
    // per face and indices one per corner: a quad and a triangle add 2 faces and 7 corners.
    for (const tinyobj::shape_t& shape : result->shapes) {
        loaded.faces += static_cast<long long>(shape.mesh.num_face_vertices.size());
        loaded.corners += static_cast<long long>(shape.mesh.indices.size());
    }
    loaded.keep = result;
    return loaded;
}

SLoaded loadAssimp(const std::string& path) {
    // The importer owns the scene that ReadFile returns, so the importer is what has to outlive
    // this function. It is shared so that SLoaded::keep can hold it.
    auto importer = std::make_shared<Assimp::Importer>();
    // No post-processing steps.
    const aiScene* scene = importer->ReadFile(path, 0);
    SLoaded loaded;
    if (scene == nullptr) {
        // The text belongs to the importer, which is destroyed on return, so it is copied into a
        // std::string first.
        loaded.error = std::string("assimp: ") + importer->GetErrorString();
        return loaded;
    }
    // assimp stores one vertex per corner; vertices counts those.
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[i];
        loaded.vertices += mesh->mNumVertices;
        loaded.faces += mesh->mNumFaces;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) loaded.corners += mesh->mFaces[f].mNumIndices;
    }
    loaded.keep = importer;
    return loaded;
}

const std::vector<SLoader>& loaders() {
    // Entry 0 must stay Tessaloom's own reader: verify() takes it as the reference and compares
    // from index 1, and the tables divide by its time. The order is also the column order of the
    // tables and the gnuplot data. verify() recognises "tinyobjloader" by its name, so renaming
    // that entry changes which check it gets.
    static const std::vector<SLoader> all = {
        {"tessaloom", "Tessaloom", loadTessaloom},
        {"tessaloom-ifstream", "same reader over std::ifstream", loadTessaloomStream},
        {"tinyobjloader", "tinyobjloader", loadTinyObj},
        {"assimp", "assimp", loadAssimp},
    };
    return all;
}

struct SFile {
    std::string path;
    std::string name; // file name without directory
    std::int64_t size = 0;
};

std::vector<SFile> collectFiles(const CBenchOptions& options) {
    // Both options may be given together; the listed files come first, then the fixed set from the
    // data directory. Duplicates are kept.
    std::vector<std::string> paths;
    if (options.has("files")) {
        std::stringstream list(options.get("files"));
        std::string path;
        while (std::getline(list, path, ',')) {
            // Empty items are dropped, so "a.obj,,b.obj" gives two paths.
            if (!path.empty()) paths.push_back(path);
        }
    }
    if (options.has("data")) {
        const std::string dir = options.get("data");
        for (const char* name : {"sphere.obj", "grid.obj", "quads.obj", "features.obj", "ngons.obj"}) {
            paths.push_back(dir + "/" + name);
        }
    }
    std::vector<SFile> files;
    for (const std::string& path : paths) {
        struct stat status;
        // stat follows symbolic links, so a link to a regular file is accepted while a directory
        // is not. A bad path is reported and skipped; main() gives up only when no file is left.
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            std::cerr << "no such file: " << path << "\n";
            continue;
        }
        SFile file;
        file.path = path;
        // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is the
        // name.
        file.name = path.substr(path.rfind('/') + 1);
        file.size = static_cast<std::int64_t>(status.st_size);
        files.push_back(file);
    }
    return files;
}

// --- peak memory -------------------------------------------------------------

struct SMemory {
    // The whole struct travels as raw bytes through a pipe from the forked child, so its members
    // must stay plain values: a string or pointer would mean nothing in the parent.
    bool measured = false;
    // Stays false when the pipe, the fork, the child or the load fails. The time and peak are
    // meaningful only when it is true.
    bool ok = false;
    bool resetWorked = false;
    std::int64_t peakGrowth = 0; // peak resident set during the load minus the one before it
    // -1 marks a loader without a CMesh, as 0 could be taken for a real size.
    std::int64_t meshBytes = -1; // getByteSize() after the load (Tessaloom only)
    double milliseconds = 0.0;   // the load's wall-clock time, first load of a fresh process
};

// Loads in a forked child, so that nothing this process allocated before
// (or freed and kept) hides the load's own growth.
SMemory measureMemory(const SLoader& loader, const SFile& file) {
    // The child measures one load and writes a single SMemory to the pipe; the parent reads it and
    // waits for the child. On any failure on the way the default record is returned, with ok
    // false.
    SMemory memory;
    int fds[2];
    if (::pipe(fds) != 0) return memory;
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return memory;
    }
    if (pid == 0) {
        ::close(fds[0]);
        SMemory child;
        child.measured = true;
        // The peak is reset before the baseline is read, and both come before the clock starts, so
        // earlier peaks do not count towards the load and this bookkeeping is not in its time.
        child.resetWorked = resetPeakResident();
        const std::int64_t before = residentBytes();
        const auto start = std::chrono::steady_clock::now();
        SLoaded loaded = loader.load(file.path);
        child.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Read while loaded is still alive and before the record is filled in, so little besides
        // the load itself can raise it.
        const std::int64_t peak = peakResidentBytes();
        child.ok = loaded.error.empty();
        child.peakGrowth = peak - before;
        if (loaded.mesh) child.meshBytes = loaded.mesh->getByteSize();
        // The record is far smaller than PIPE_BUF, so it goes through in one piece. The child then
        // leaves with _exit, which runs no destructors or exit handlers on the state copied from
        // the parent.
        const ssize_t written = ::write(fds[1], &child, sizeof child);
        ::_exit(written == static_cast<ssize_t>(sizeof child) ? 0 : 1);
    }
    ::close(fds[1]);
    SMemory received;
    // The parent's write end is closed by now. Otherwise a child that died before writing would
    // leave this read waiting forever instead of giving it end of file.
    const ssize_t got = ::read(fds[0], &received, sizeof received);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only a complete record from a child that exited with 0 is taken. A load that failed in an
    // orderly way passes this test too, but carries ok false.
    if (got == static_cast<ssize_t>(sizeof received) && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        memory = received;
    }
    return memory;
}

// --- verification ------------------------------------------------------------

bool verify(const std::vector<SFile>& files) {
    // Problems are collected rather than ending the run, so one pass reports every file and loader
    // that fails.
    bool allGood = true;
    for (const SFile& file : files) {
        SLoaded reference = loadTessaloom(file.path);
        if (!reference.error.empty()) {
            std::cerr << "verify " << file.name << ": Tessaloom failed: " << reference.error << "\n";
            allGood = false;
            // Without a reference there is nothing to compare the other loaders with.
            continue;
        }
        reference.corners = countCorners(*reference.mesh);
        if (reference.faces == 0) {
            std::cerr << "verify " << file.name << ": Tessaloom read no face\n";
            allGood = false;
        }
        std::cout << "verify " << file.name << ": " << reference.vertices << " v, " << reference.texCoords << " vt, "
                  << reference.normals << " vn, " << reference.faces << " faces, " << reference.corners << " corners\n";
        // loaders()[0] is the reference itself.
        for (size_t k = 1; k < loaders().size(); ++k) {
            const SLoader& loader = loaders()[k];
            const SLoaded other = loader.load(file.path);
            std::string problem;
            // An error fails the verification for every loader, assimp included; only differing
            // counts are forgiven there.
            if (!other.error.empty()) {
                problem = other.error;
            } else if (other.mesh) {
                // Only Tessaloom's loaders set mesh, so this is the ifstream variant. The two
                // meshes are compared in full, and an empty text means no difference.
                problem = meshDifference(*reference.mesh, *other.mesh);
            } else if (std::string(loader.name) == "tinyobjloader") {
                // Here the result has another structure, so just the five counts are compared; all
                // must match exactly.
                if (other.vertices != reference.vertices || other.texCoords != reference.texCoords ||
                    other.normals != reference.normals || other.faces != reference.faces ||
                    other.corners != reference.corners) {
                    problem = "counts differ: " + std::to_string(other.vertices) + " v, " +
                              std::to_string(other.texCoords) + " vt, " + std::to_string(other.normals) + " vn, " +
                              std::to_string(other.faces) + " faces, " + std::to_string(other.corners) + " corners";
                }
            } else if (other.faces != reference.faces || other.corners != reference.corners) {
                // assimp keeps its own structure; a difference here is a note.
                std::cout << "  note: " << loader.name << " has " << other.faces << " faces, " << other.corners
                          << " corners\n";
            }
            if (!problem.empty()) {
                std::cerr << "verify " << file.name << ": " << loader.name << ": " << problem << "\n";
                allGood = false;
            }
        }
    }
    return allGood;
}

// --- benchmarks ---------------------------------------------------------------

std::string benchmarkName(const SLoader& loader, const SFile& file) {
    // This string is also the key of the memory map and of the reporter lookups, so every place
    // that stores or looks up a result has to build it here.
    return std::string("load/") + loader.name + "/" + file.name;
}

void registerBenchmarks(const std::vector<SFile>& files, const std::map<std::string, SMemory>& memory) {
    for (const SFile& file : files) {
        for (const SLoader& loader : loaders()) {
            const std::string name = benchmarkName(loader, file);
            const auto found = memory.find(name);
            // Without a memory run this is a default record: ok is false and meshBytes is -1, so
            // both memory counters are left out below.
            const SMemory measured = found == memory.end() ? SMemory() : found->second;
            // The lambda runs only later, in RunSpecifiedBenchmarks, when this function has
            // returned. It therefore captures the loader, file and measurement by copy.
            benchmark::internal::Benchmark* registered =
                benchmark::RegisterBenchmark(name.c_str(), [loader, file, measured](benchmark::State& state) {
                    for (auto _ : state) {
                        SLoaded loaded = loader.load(file.path);
                        // Stopped before the checks and the release. If freeing were left to the
                        // end of the scope, it would run after ResumeTiming and be counted.
                        state.PauseTiming();
                        if (!loaded.error.empty()) {
                            // SkipWithError only marks the run as failed; the loop has to be left
                            // by hand.
                            state.SkipWithError(loaded.error.c_str());
                            break;
                        }
                        if (loaded.faces == 0) {
                            state.SkipWithError("no face read");
                            break;
                        }
                        loaded = SLoaded(); // freeing is not part of the load
                        state.ResumeTiming();
                    }
                    // The total over all iterations: 10 loads of a 5,000,000-byte file give
                    // 50,000,000 bytes, from which the library works out the rate.
                    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * file.size);
                    state.counters["file_MB"] = static_cast<double>(file.size) / 1e6;
                    if (measured.ok) state.counters["peak_MB"] = static_cast<double>(measured.peakGrowth) / 1e6;
                    if (measured.meshBytes >= 0)
                        state.counters["mesh_MB"] = static_cast<double>(measured.meshBytes) / 1e6;
                });
            // With UseRealTime the wall clock decides, so waiting for the disk or for other
            // threads counts, which CPU time of this thread would miss.
            CSummaryReporter::addMinimum(registered->Unit(benchmark::kMillisecond)->UseRealTime());
        }
    }
}

// --- summary ------------------------------------------------------------------

// One row per file: the time of each loader, Tessaloom's MB/s and the ratio of
// every peer to Tessaloom, all from the figure `pick` takes of each result.
std::string timeTable(const CSummaryReporter& reporter, const std::vector<SFile>& files,
                      double (*pick)(const CSummaryReporter::SResult&)) {
    // The heading, the separator and each row must have the same number of cells: two for the
    // file, one per loader, one for MB/s and one per peer. Four loaders make 2 + 4 + 1 + 3 = 10.
    const std::vector<SLoader>& all = loaders();
    std::ostringstream table;
    table << "| file | size (MB) |";
    for (const SLoader& loader : all) table << " " << loader.title << " (ms) |";
    table << " Tessaloom (MB/s) |";
    for (size_t k = 1; k < all.size(); ++k) table << " " << all[k].title << " / Tessaloom |";
    table << "\n|---|---:|";
    for (size_t k = 0; k < all.size(); ++k) table << "---:|";
    table << "---:|";
    for (size_t k = 1; k < all.size(); ++k) table << "---:|";
    table << "\n";
    for (const SFile& file : files) {
        const CSummaryReporter::SResult* ours = reporter.find(benchmarkName(all[0], file));
        // 0 stands for "no result", for instance when a benchmark filter left Tessaloom out. The
        // checks for oursMs > 0 below then print "-" instead of dividing by it.
        const double oursMs = ours ? pick(*ours) : 0.0;
        table << "| " << file.name << " | " << fixedText(static_cast<double>(file.size) / 1e6, 1) << " |";
        for (const SLoader& loader : all) {
            const CSummaryReporter::SResult* result = reporter.find(benchmarkName(loader, file));
            table << " " << (result ? fixedText(pick(*result), 1) : std::string("-")) << " |";
        }
        // Megabytes over seconds: 50 MB in 200 ms is 50 / 0.2 = 250 MB/s.
        table << " "
              << (oursMs > 0 ? fixedText(static_cast<double>(file.size) / 1e6 / (oursMs / 1e3), 0) : std::string("-"))
              << " |";
        for (size_t k = 1; k < all.size(); ++k) {
            const CSummaryReporter::SResult* peer = reporter.find(benchmarkName(all[k], file));
            // Above 1 the peer is slower: 300 ms against 200 ms gives 1.50x.
            table << " " << (oursMs > 0 && peer ? fixedText(pick(*peer) / oursMs, 2) + "x" : std::string("-")) << " |";
        }
        table << "\n";
    }
    return table.str();
}

std::string summarize(const CSummaryReporter& reporter, const std::vector<SFile>& files,
                      const std::map<std::string, SMemory>& memory, std::string& gnuplotData) {
    const std::vector<SLoader>& all = loaders();
    // Builds two texts in one pass over the results: the Markdown, which is returned, and the
    // gnuplot data, which goes out through gnuplotData.
    std::ostringstream table;
    table << timeTable(reporter, files, [](const CSummaryReporter::SResult& r) { return r.milliseconds; });
    table << "\nFastest repetition instead of the median (other work on the machine only ever adds time):\n\n";
    table << timeTable(reporter, files, [](const CSummaryReporter::SResult& r) { return r.fastestMilliseconds; });

    std::ostringstream data;
    // The extra column is the file label, so four loaders give 5.
    data << "# columns " << all.size() + 1 << "\n";
    data << "file";
    for (const SLoader& loader : all) data << " \"" << loader.title << "\"";
    data << "\n";
    for (const SFile& file : files) {
        // The label contains spaces; the quotes make gnuplot read it as one column.
        data << "\"" << file.name << " (" << fixedText(static_cast<double>(file.size) / 1e6, 0) << " MB)\"";
        for (const SLoader& loader : all) {
            const CSummaryReporter::SResult* result = reporter.find(benchmarkName(loader, file));
            // NaN keeps the columns aligned when a result is absent, and gnuplot treats it as a
            // missing point.
            data << " " << (result ? fixedText(result->milliseconds, 3) : std::string("NaN"));
        }
        data << "\n";
    }

    // The map is empty only when no memory run was asked for. A failed measurement still has an
    // entry and shows as "-".
    if (!memory.empty()) {
        table
            << "\nPeak resident memory of one load (growth of the peak resident set in a fresh child process; median), MB:\n\n";
        table << "| file | size | Tessaloom mesh (getByteSize) | limit 1.3 x (file + mesh) |";
        for (const SLoader& loader : all) table << " " << loader.title << " |";
        table << " Tessaloom / limit |\n|---|---:|---:|---:|";
        for (size_t k = 0; k < all.size(); ++k) table << "---:|";
        table << "---:|\n";
        for (const SFile& file : files) {
            const auto ours = memory.find(benchmarkName(all[0], file));
            const bool haveOurs = ours != memory.end() && ours->second.ok && ours->second.meshBytes >= 0;
            const double meshMB = haveOurs ? static_cast<double>(ours->second.meshBytes) / 1e6 : 0.0;
            // A 100 MB file with a 60 MB mesh gives 1.3 x 160 = 208 MB; a growth of 156 MB is then
            // 0.75 of the limit. The ratio is only reported and does not affect the exit status.
            // Without Tessaloom's figures the value is not printed.
            const double limitMB = 1.3 * (static_cast<double>(file.size) / 1e6 + meshMB);
            table << "| " << file.name << " | " << fixedText(static_cast<double>(file.size) / 1e6, 1) << " | "
                  << (haveOurs ? fixedText(meshMB, 1) : std::string("-")) << " | "
                  << (haveOurs ? fixedText(limitMB, 1) : std::string("-")) << " |";
            for (const SLoader& loader : all) {
                const auto found = memory.find(benchmarkName(loader, file));
                const bool ok = found != memory.end() && found->second.ok;
                table << " "
                      << (ok ? fixedText(static_cast<double>(found->second.peakGrowth) / 1e6, 1) : std::string("-"))
                      << " |";
            }
            table << " "
                  << (haveOurs ? fixedText(static_cast<double>(ours->second.peakGrowth) / 1e6 / limitMB, 2)
                               : std::string("-"))
                  << " |\n";
        }
    }
    if (!memory.empty()) {
        table << "\nFirst load in a fresh process (the memory run's children; median), ms:\n\n| file |";
        for (const SLoader& loader : all) table << " " << loader.title << " |";
        table << "\n|---|";
        for (size_t k = 0; k < all.size(); ++k) table << "---:|";
        table << "\n";
        for (const SFile& file : files) {
            table << "| " << file.name << " |";
            for (const SLoader& loader : all) {
                const auto found = memory.find(benchmarkName(loader, file));
                const bool ok = found != memory.end() && found->second.ok;
                // Taken from the same children as the peaks above, but its median is chosen
                // separately.
                table << " " << (ok ? fixedText(found->second.milliseconds, 1) : std::string("-")) << " |";
            }
            table << "\n";
        }
    }
    gnuplotData = data.str();
    return table.str();
}

} // namespace

// Runs the memory measurement, the verification, the benchmarks and the summary in that order. A
// failure in one is remembered in good and the rest still run; the exit status is 0 when all went
// well, 1 after a failure and 2 for a bad command line or no usable file.
int main(int argc, char** argv) {
    // The program's own options are read before Google Benchmark parses the rest; an argument that
    // is still unrecognized afterwards ends the run with 2.
    CBenchOptions options(argc, argv, "tessaloom_");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    // Set before the first load so that it holds for all of them, including those in the forked
    // children, which inherit it.
    CLogger::get().m_enabled = false;
    const std::vector<SFile> files = collectFiles(options);
    if (files.empty()) {
        std::cerr << "usage: tessaloom-load-benchmark --tessaloom_data=DIR | --tessaloom_files=a.obj,b.obj\n"
                     "    [--tessaloom_memory[=N]] [--tessaloom_verify] [--tessaloom_summary=DIR] [benchmark flags]\n";
        return 2;
    }

    bool good = true;
    // Measured first, before anything has grown this process's heap: the
    // children inherit it, and memory freed but kept would hide their growth.
    std::map<std::string, SMemory> memory;
    if (options.has("memory")) {
        // --tessaloom_memory=N: N children per file and loader, the median kept.
        const int runs = std::max(1, static_cast<int>(options.getNumber("memory", 1)));
        for (const SFile& file : files) {
            for (const SLoader& loader : loaders()) {
                std::vector<SMemory> samples;
                for (int run = 0; run < runs; ++run) {
                    const SMemory measured = measureMemory(loader, file);
                    if (!measured.ok) {
                        std::cerr << "memory: " << loader.name << " could not load " << file.name << "\n";
                        good = false;
                        // One failure ends the sampling for this loader and file; the short list
                        // of samples is then what prevents a median below.
                        break;
                    }
                    samples.push_back(measured);
                }
                SMemory median;
                if (samples.size() == static_cast<size_t>(runs)) {
                    // Sorts the samples by the given key and takes the upper middle one without
                    // averaging: index 2 for five samples, and also index 2, the third smallest,
                    // for four.
                    auto middle = [&samples](auto key) {
                        std::sort(samples.begin(), samples.end(),
                                  [key](const SMemory& a, const SMemory& b) { return key(a) < key(b); });
                        return samples[samples.size() / 2];
                    };
                    // The record with the median time is the base, then its peak is replaced by
                    // the median peak. The two figures may thus come from different children.
                    median = middle([](const SMemory& m) { return m.milliseconds; });
                    median.peakGrowth = middle([](const SMemory& m) { return m.peakGrowth; }).peakGrowth;
                }
                // Stored even after a failure, as a default record with ok false, so that the
                // tables show "-".
                memory[benchmarkName(loader, file)] = median;
            }
        }
    }

    // verify() stands on the left of && so that it runs even when good is already false; the
    // writeTextFile calls below follow the same order.
    if (options.has("verify")) good = verify(files) && good;

    // Must come after the memory run, as each benchmark copies its measurement when it is
    // registered.
    registerBenchmarks(files, memory);
    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.anyError()) good = false;

    std::string gnuplotData;
    const std::string table = summarize(reporter, files, memory, gnuplotData);
    std::cout << "\n" << cpuModel() << "\n\n" << table;
    if (options.has("summary")) {
        const std::string dir = options.get("summary");
        // The overload with an error code does not throw, so a directory that cannot be created
        // does not end the program here, after the results have been printed.
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        good = writeTextFile(dir + "/load.md", table) && good;
        good = writeTextFile(dir + "/load-times.dat", gnuplotData) && good;
    }
    return good ? 0 : 1;
}
