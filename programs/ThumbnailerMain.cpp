// SPDX-License-Identifier: MIT
// ThumbnailerMain.cpp - tessaloom-thumbnailer: desktop thumbnails of OBJ models.
//
// Follows the freedesktop thumbnailer conventions: called as
// "tessaloom-thumbnailer -s SIZE INPUT OUTPUT" (see tessaloom.thumbnailer),
// writes a PNG whatever OUTPUT is called, exits 0 only once the whole image
// is in place and leaves no file when it fails. File managers run it in a
// sandbox that shows only INPUT, so nothing here may depend on the material
// libraries, textures, a home directory, a display or a GPU.
#include "HeadlessContext.h"
#include "ModelLoader.h"
#include "Options.h"
#include "PngWriter.h"
#include "ProcessEnd.h"
#include "SceneRenderer.h"
#include "StandardInputModel.h"

#include <tessaloom/Exception.h>
#include <tessaloom/Image.h>
#include <tessaloom/Logger.h>
#include <tessaloom/MeshRenderer.h>
#include <tessaloom/MeshViewer.h>
#include <tessaloom/MtlParser.h>
#include <tessaloom/ObjMeshParser.h>

#include <GL/gl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

const char* const kProgram = "tessaloom-thumbnailer";

// The fixed three-quarter view: the front (+Z side) turned 35 degrees about
// Y and seen from 25 degrees above (the library's camera looks at the back).
const SVertex kThumbnailRotation = {-25.0f, 215.0f, 0.0f};

// Rendered at this many pixels per thumbnail pixel along each side and
// averaged down: smooth edges whose alpha stays exact against the
// transparent background, which multisampling would not give.
const int kSupersampling = 2;

// Resource limits for untrusted input, set before anything is read: a model
// that needs more address space meets std::bad_alloc, one that needs more
// processor time meets SIGXCPU; both end the program with exit status 1 and
// no thumbnail (the PNG only ever appears whole). The environment may lower
// or raise them (bytes, seconds; 0 for none).
const char* const kMemoryLimitVariable = "TESSALOOM_THUMBNAILER_MAX_MEMORY";
const char* const kTimeLimitVariable = "TESSALOOM_THUMBNAILER_MAX_SECONDS";
const unsigned long long kDefaultMemoryLimit = 2048ull << 20; // headless GL needs about 400 MiB of it
const unsigned long long kDefaultTimeLimit = 60;
// The address space glibc reserves for each malloc arena beyond the first.
const unsigned long long kArenaBytes = 64ull << 20;
// The load threads that the malloc arenas allow (see applyResourceLimits);
// 0 for one per CPU.
unsigned arenaLoadThreads = 0;

#if defined(__SANITIZE_ADDRESS__)
const bool kAddressSpaceLimitable = false; // the sanitizer reserves terabytes of shadow memory
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool kAddressSpaceLimitable = false;
#else
const bool kAddressSpaceLimitable = true;
#endif
#else
const bool kAddressSpaceLimitable = true;
#endif

void onCpuTimeExceeded(int) {
    static const char message[] = "tessaloom-thumbnailer: processor time limit exceeded; no thumbnail written\n";
    const ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    ::_exit(kExitFailure);
}

bool limitFromEnvironment(const char* variable, unsigned long long fallback, unsigned long long& limit) {
    const char* text = std::getenv(variable);
    limit = fallback;
    if (text == nullptr || *text == '\0') return true;
    char* end = nullptr;
    errno = 0;
    limit = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0' && *text != '-';
}

// Lowers a limit; one already lower (set by whoever started us) stays.
void lowerLimit(int resource, rlim_t soft, rlim_t hard) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0) return;
    if (limit.rlim_max != RLIM_INFINITY && hard > limit.rlim_max) hard = limit.rlim_max;
    if (soft > hard) soft = hard;
    if (limit.rlim_cur != RLIM_INFINITY && soft > limit.rlim_cur) soft = limit.rlim_cur;
    limit.rlim_cur = soft;
    limit.rlim_max = hard;
    setrlimit(resource, &limit);
}

bool applyResourceLimits() {
    unsigned long long memory = 0;
    unsigned long long seconds = 0;
    for (const char* variable : {kMemoryLimitVariable, kTimeLimitVariable}) {
        const bool isMemory = variable == kMemoryLimitVariable;
        if (!limitFromEnvironment(variable, isMemory ? kDefaultMemoryLimit : kDefaultTimeLimit,
                                  isMemory ? memory : seconds)) {
            std::cerr << kProgram << ": bad " << variable << " '" << std::getenv(variable)
                      << "': expected a whole number of " << (isMemory ? "bytes" : "seconds") << "\n";
            return false;
        }
    }
    // A malloc arena for each load thread and the main one: with a single
    // arena the load's threads wait for each other's every allocation (the
    // generated sphere's thumbnail took 1.4-2.1 s with every CPU, 0.8 s
    // with one). But each arena reserves 64 MiB of address space at a time,
    // which the limit counts, and the GL driver's many threads allocate in
    // theirs as they draw: with 8 arenas under 2 GiB, 200,000 faces in
    // distinct materials no longer fitted (with 6 they did). So at most an
    // eighth of the limit goes to arenas, and the load takes as many threads
    // as there are arenas besides the main one's.
    unsigned long long arenas = static_cast<unsigned long long>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN))) + 1;
    if (memory > 0 && memory / 8 / kArenaBytes + 1 < arenas) {
        arenas = std::max(2ull, memory / 8 / kArenaBytes);
        arenaLoadThreads = static_cast<unsigned>(arenas - 1);
    }
    mallopt(M_ARENA_MAX, static_cast<int>(std::min(arenas, 1024ull)));
    if (memory > 0 && kAddressSpaceLimitable)
        lowerLimit(RLIMIT_AS, static_cast<rlim_t>(memory), static_cast<rlim_t>(memory));
    // The drawing data is held twice at once (the renderer's copy and GL's),
    // beside the mesh and the driver itself: a model whose data would take
    // more than a quarter of the address space is refused with a message
    // rather than left to fail inside the driver, where a failed allocation
    // may be a crash.
    if (memory > 0) CMeshRenderer::setMemoryLimit(memory / 4);
    limitLoadMemory(memory);
    if (seconds > 0) {
        std::signal(SIGXCPU, onCpuTimeExceeded);
        // The hard limit ends the process should the handler not get to run.
        lowerLimit(RLIMIT_CPU, static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds + 5));
    }
    return true;
}

// Box filter over factor x factor blocks with colours weighted by alpha, so
// transparent background pixels add coverage but no colour.
std::vector<unsigned char> downsample(const std::vector<unsigned char>& large, int size, int factor) {
    const int largeSize = size * factor;
    std::vector<unsigned char> small(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            unsigned long sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < factor; ++dy) {
                for (int dx = 0; dx < factor; ++dx) {
                    const unsigned char* p =
                        &large[(static_cast<std::size_t>(y * factor + dy) * static_cast<std::size_t>(largeSize) +
                                static_cast<std::size_t>(x * factor + dx)) *
                               4];
                    for (int c = 0; c < 3; ++c) sum[c] += static_cast<unsigned long>(p[c]) * p[3];
                    sum[3] += p[3];
                }
            }
            unsigned char* q =
                &small[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) *
                       4];
            const unsigned long samples = static_cast<unsigned long>(factor * factor);
            for (int c = 0; c < 3; ++c)
                q[c] = sum[3] > 0 ? static_cast<unsigned char>((sum[c] + sum[3] / 2) / sum[3]) : 0;
            q[3] = static_cast<unsigned char>((sum[3] + samples / 2) / samples);
        }
    }
    return small;
}

bool anythingDrawn(const std::vector<unsigned char>& rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 0) return true;
    return false;
}

int fail(const std::string& message) {
    std::cerr << kProgram << ": " << CLogger::escape(message) << "\n";
    return kExitFailure;
}

int makeThumbnail(const SThumbnailerOptions& options) {
    struct stat status;
    if (::stat(options.inputPath.c_str(), &status) != 0)
        return fail("cannot read " + options.inputPath + ": " + std::strerror(errno));
    std::string reason;
    if (!checkModelFile(options.inputPath, reason)) return fail(reason);
    if (!S_ISREG(status.st_mode)) return fail(options.inputPath + " is not a regular file");
    if (static_cast<std::int64_t>(status.st_size) > options.maxFileSize) {
        return fail(options.inputPath + " is " + std::to_string(static_cast<long long>(status.st_size)) +
                    " bytes, more than the " + std::to_string(static_cast<long long>(options.maxFileSize)) +
                    " bytes thumbnailed; skipped");
    }

    // The cap covers every file read for the thumbnail: a library or texture
    // above it is left out, as one that is missing would be.
    CMtlParser::setFileSizeLimit(static_cast<std::uint64_t>(options.maxFileSize));
    CImage::setFileSizeLimit(static_cast<std::uint64_t>(options.maxFileSize));

    boost::shared_ptr<CMesh> mesh;
    try {
        mesh = loadModel(options.inputPath);
    } catch (const CException& error) {
        return fail(std::string("cannot read the model: ") + error.getMessage());
    } catch (const std::bad_alloc&) {
        return fail("cannot read the model " + options.inputPath + ": out of memory");
    }
    if (!checkDrawableFaces(*mesh, options.inputPath, reason)) return fail(reason);

    CMeshViewer& viewer = CMeshViewer::getInstance();
    const int renderSize = options.size * kSupersampling;
    // A thumbnailer writes its output and nothing else: Mesa would otherwise
    // open and fill its shader cache in the user's home.
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    ::setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);
    // Made after the load, not beside it as the viewer does: under the
    // address-space limit a load that takes nearly all of it would leave the
    // driver's start without memory halfway (a crash, or the driver's own
    // warnings beside the one line of the load's failure).
    CHeadlessContext context;
    std::string error;
    if (!context.create(renderSize, renderSize, 0, error)) return fail("cannot render: " + error);
    CSceneRenderer renderer(viewer);
    renderer.m_showAxes = false;
    renderer.setCreaseAngle(options.creaseAngle);
    renderer.setShading(options.fixedFunction ? CMeshRenderer::SHADING_FIXED_FUNCTION : CMeshRenderer::SHADING_AUTO);
    // Only what the sandbox lets it read is found: the search never looks
    // above the model's directory's parent, and passes over what it cannot open.
    renderer.setModelPath(options.inputPath);
    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    renderer.setUpAxis(options.up);
    renderer.prepareContext(transparent);
    // Lines of the model stay one pixel wide once the picture is scaled down.
    glLineWidth(static_cast<float>(kSupersampling));
    renderer.show(mesh, renderSize, renderSize, kThumbnailRotation);
    const float radius = viewer.m_sceneObject.getRadius();
    if (!std::isfinite(radius) || !(radius > 0.0f)) return fail(options.inputPath + " has no extent to show");
    renderer.step(0.0f, kProgram);
    if (!renderer.refusal().empty()) return kExitFailure; // step said why
    renderer.releaseMeshArrays();
    renderer.drawFrame();
    // The model is whole in a thumbnail, as in the viewer, whatever alpha its
    // textures or materials carry: the alpha is its coverage alone.
    renderer.drawCoverageAlpha();
    const std::vector<unsigned char> image = downsample(context.readPixelsTopFirst(), options.size, kSupersampling);
    if (!anythingDrawn(image)) return fail("nothing of " + options.inputPath + " is visible");
    if (!writePng(options.outputPath, options.size, options.size, image, true, error))
        return fail("cannot write " + options.outputPath + ": " + error);
    // The thumbnail is in place: the model, its buffers and the context are
    // left to the process's end.
    return endProcess(kExitOk);
}

} // namespace

int main(int argc, char** argv) {
    if (!applyResourceLimits()) return kExitUsage;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    SThumbnailerOptions options;
    std::string error;
    if (!parseThumbnailerOptions(args, std::getenv(kThumbnailFileCapVariable), options, error)) {
        std::cerr << kProgram << ": " << error << "\n"
                  << thumbnailerUsage() << "Try '" << kProgram << " --help' for more information.\n";
        return kExitUsage;
    }
    if (options.help) {
        std::cout << thumbnailerHelp();
        return kExitOk;
    }
    if (options.version) {
        std::cout << kProgram << " " << TESSALOOM_VERSION << "\n";
        return kExitOk;
    }
    loadWithAllCpus();
    if (arenaLoadThreads > 0 && std::getenv("TESSALOOM_LOAD_THREADS") == nullptr)
        CObjMeshParser::setLoadThreads(arenaLoadThreads);
    // INPUT "-" is the standard input, within the same size cap.
    CStandardInputModel standardInput;
    if (options.inputPath == kStandardStream) {
        if (!standardInput.read(options.maxFileSize, error)) return fail(error);
        options.inputPath = standardInput.path();
    }
    // File managers keep no use for the library's loading report.
    CLogger::get().m_enabled = false;
    int code = kExitFailure;
    try {
        code = makeThumbnail(options);
    } catch (const std::bad_alloc&) {
        code = fail("cannot thumbnail " + options.inputPath + ": out of memory");
    }
    return endProcess(code);
}
