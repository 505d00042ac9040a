// SPDX-License-Identifier: MIT
// ViewMain.cpp - tessaloom-view: show an OBJ model in a window, or render models to PNG files.
#include "HeadlessContext.h"
#include "LogFilter.h"
#include "ModelInfo.h"
#include "ModelLoader.h"
#include "Options.h"
#include "PixelReadback.h"
#include "PngWriter.h"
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
    CHeadlessContext context;
    std::string error;
    if (!context.create(options.width, options.height, 4, error)) {
        std::cerr << kProgram << ": cannot render without a display: " << error << "\n";
        return kExitFailure;
    }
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
        if (!loadShowableModel(model, mesh, reason)) {
            std::cerr << kProgram << ": " << CLogger::escape(reason) << "\n";
            ++failures;
            continue;
        }
        renderer.m_textureFailed = false;
        renderer.setModelPath(model);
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
        renderer.drawFrame();
        if (options.transparent) renderer.drawCoverageAlpha();
        std::vector<unsigned char> pixels = context.readPixelsTopFirst();
        if (options.transparent) unpremultiply(pixels);
        // The next model must not find this one's texture or memory held.
        CMeshViewer::getInstance().setMesh(boost::shared_ptr<CMesh>());
        mesh.reset();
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
    return failures == 0 ? kExitOk : kExitFailure;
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
    // Before loading, so that a big model is not read only to learn that it
    // cannot be shown.
    std::string reason;
    if (!openDisplay(reason)) {
        std::cerr << kProgram << ": " << CLogger::escape(reason) << "; use --output=FILE.png to render without one\n";
        return kExitFailure;
    }
    return runWindow(options);
}
