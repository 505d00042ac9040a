// SPDX-License-Identifier: MIT
// ViewMain.cpp - tessaloom-view: show an OBJ model in a window, or render models to PNG files.
#include "HeadlessContextStart.h"
#include "LogFilter.h"
#include "ModelInfo.h"
#include "ModelLoader.h"
#include "Options.h"
#include "PixelReadback.h"
#include "PngWriter.h"
#include "ProcessEnd.h"
#include "SceneRenderer.h"
#include "StandardInputModel.h"
#include "WindowViewer.h"

#include <tessaloom/Logger.h>
#include <tessaloom/MeshViewer.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kProgram = "tessaloom-view";

// Renders every model into its file, one after the other in one context.
// A model that fails is reported and the next one rendered.
int renderToFiles(const SViewOptions& options) {
    // The context is made while the first model loads; a context that cannot
    // be had is still the one error reported.
    CHeadlessContextStart contextStart;
    contextStart.start(options.width, options.height, 4);
    CHeadlessContext& context = contextStart.context();
    std::string error;
    bool firstLoaded = false;
    boost::shared_ptr<CMesh> firstMesh;
    std::string firstReason;
    if (!options.modelPaths.empty()) firstLoaded = loadShowableModel(options.modelPaths[0], firstMesh, firstReason);
    CSceneRenderer renderer(CMeshViewer::getInstance());
    // A transparent picture is the model alone, as a thumbnail is: its alpha
    // is the model's coverage, so the grid and axes are left out.
    renderer.m_showAxes = options.showAxes && !options.transparent;
    renderer.setUpAxis(options.up);
    renderer.setOrthographic(options.orthographic);
    renderer.setTextureReports(options.verbosity >= VERBOSITY_WARNING);
    renderer.setLights(options.lights);
    renderer.setCreaseAngle(options.creaseAngle);
    renderer.setShading(options.fixedFunction ? CMeshRenderer::SHADING_FIXED_FUNCTION : CMeshRenderer::SHADING_AUTO);
    // The first model's drawing data is built while the context may still
    // be in the making (the driver's start-up compiles for tens of
    // milliseconds); only its textures and the upload wait for it. The
    // mesh's arrays go before the upload, so that GL's copy does not come
    // on top of them.
    if (firstLoaded) {
        renderer.setModelPath(options.modelPaths[0]);
        renderer.prepareRenderer(firstMesh);
        renderer.releaseMeshArrays();
    }
    if (!contextStart.finish(error)) {
        std::cerr << kProgram << ": cannot render without a display: " << error << "\n";
        return endProcess(kExitFailure);
    }
    const float background[4] = {options.background[0], options.background[1], options.background[2],
                                 options.transparent ? 0.0f : 1.0f};
    const float* clear = background;
    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (options.transparent) clear = transparent;
    int failures = 0;
    for (std::size_t i = 0; i < options.modelPaths.size(); ++i) {
        const std::string& model = options.modelPaths[i];
        const std::string output = outputPathFor(options.outputPath, model, i, options.modelPaths.size());
        // Written to the standard output, the picture is all that goes there.
        std::ostream& report = output == kStandardStream ? std::cerr : std::cout;
        boost::shared_ptr<CMesh> mesh;
        std::string reason;
        const bool loaded = i == 0 ? firstLoaded : loadShowableModel(model, mesh, reason);
        if (i == 0) {
            mesh.swap(firstMesh);
            reason.swap(firstReason);
        }
        if (!loaded) {
            std::cerr << kProgram << ": " << CLogger::escape(reason) << "\n";
            ++failures;
            continue;
        }
        renderer.m_textureFailed = false;
        if (i > 0) renderer.setModelPath(model);
        renderer.prepareContext(clear);
        renderer.show(mesh, options.width, options.height, options.rotation);
        renderer.step(0.0f, kProgram);
        if (!renderer.refusal().empty()) { // step said why
            CMeshViewer::getInstance().setMesh(boost::shared_ptr<CMesh>());
            ++failures;
            continue;
        }
        if (options.verbosity >= VERBOSITY_INFO)
            report << kProgram << ": " << renderer.shadingDescription() << "\n" << std::flush;
        renderer.releaseMeshArrays();
        renderer.drawFrame();
        if (options.transparent) renderer.drawCoverageAlpha();
        std::vector<unsigned char> pixels = context.readPixelsTopFirst();
        if (options.transparent) unpremultiply(pixels);
        // The next model must not find this one's texture or memory held;
        // the last one is left to the process's end.
        if (i + 1 < options.modelPaths.size()) {
            CMeshViewer::getInstance().setMesh(boost::shared_ptr<CMesh>());
            mesh.reset();
        }
        const bool written = output == kStandardStream
                                 ? writePngTo(stdout, options.width, options.height, pixels, options.transparent, error)
                                 : writePng(output, options.width, options.height, pixels, options.transparent, error);
        if (!written) {
            std::cerr << kProgram << ": cannot write " << CLogger::escape(output) << ": " << error << "\n";
            ++failures;
            continue;
        }
        if (options.verbosity >= VERBOSITY_INFO) {
            report << kProgram << ": wrote " << (output == kStandardStream ? "the standard output" : output) << " ("
                   << options.width << " x " << options.height << " pixels)\n"
                   << std::flush;
        }
    }
    if (failures > 0 && options.modelPaths.size() > 1) {
        std::cerr << kProgram << ": " << failures << " of " << options.modelPaths.size() << " models not rendered\n";
    }
    return endProcess(failures == 0 ? kExitOk : kExitFailure);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    SViewOptions options;
    std::string error;
    if (!parseViewOptions(args, options, error)) {
        std::cerr << kProgram << ": " << error << "\n"
                  << viewUsage() << "Try '" << kProgram << " --help' for more information.\n";
        return kExitUsage;
    }
    if (options.help) {
        std::cout << viewHelp();
        return kExitOk;
    }
    if (options.version) {
        std::cout << kProgram << " " << TESSALOOM_VERSION << "\n";
        return kExitOk;
    }
    loadWithAllCpus();
    limitLoadMemory(0);
    // A model "-" is the standard input, read into a file first (the
    // thumbnailer's default cap bounds it).
    CStandardInputModel standardInput;
    for (std::string& model : options.modelPaths) {
        if (model != kStandardStream) continue;
        if (!standardInput.read(kDefaultThumbnailFileCap, error)) {
            std::cerr << kProgram << ": " << error << "\n";
            return kExitFailure;
        }
        model = standardInput.path();
    }
    if (options.info) {
        // The statistics are the output: the library's own loading report
        // would only repeat them, its warnings stay.
        CLogFilter::install().setLevel(options.verbosity < VERBOSITY_WARNING ? options.verbosity : VERBOSITY_WARNING);
        return printModelInfo(options.modelPaths, options.infoJson ? INFO_JSON : INFO_TEXT, kProgram, std::cout,
                              std::cerr);
    }
    CLogFilter::install().setLevel(options.verbosity);

    if (!options.outputPath.empty()) return renderToFiles(options);
    // A model is not read when no display can be opened; it loads while the
    // window opens.
    std::string reason;
    if (!openDisplay(options.modelPaths[0], reason)) {
        std::cerr << kProgram << ": " << CLogger::escape(reason) << "; use --output=FILE.png to render without one\n";
        return endProcess(kExitFailure);
    }
    return runWindow(options);
}
