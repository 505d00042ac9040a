// ViewMain.cpp - tessaloom-view: show an OBJ model in a window, or render it to a PNG file.
#include "HeadlessContext.h"
#include "ModelLoader.h"
#include "Options.h"
#include "PngWriter.h"
#include "SceneRenderer.h"
#include "WindowViewer.h"

#include <tessaloom/Exception.h>
#include <tessaloom/Logger.h>
#include <tessaloom/MeshViewer.h>

#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

const char* const kProgram = "tessaloom-view";

// Loads the model; reports a model that cannot be read and returns false.
bool load(const SViewOptions& options, boost::shared_ptr<CMesh>& mesh) {
    try {
        mesh = loadModel(options.modelPath);
    } catch (const CException& error) {
        std::cerr << kProgram << ": cannot read the model: " << error.getMessage() << "\n";
        return false;
    } catch (const std::bad_alloc&) {
        std::cerr << kProgram << ": cannot read the model " << options.modelPath << ": out of memory\n";
        return false;
    }
    if (mesh->m_faces.empty()) std::cerr << kProgram << ": " << options.modelPath << " holds no faces\n";
    return true;
}

int renderToFile(const SViewOptions& options, const boost::shared_ptr<CMesh>& mesh) {
    CHeadlessContext context;
    std::string error;
    if (!context.create(options.width, options.height, 4, error)) {
        std::cerr << kProgram << ": cannot render without a display: " << error << "\n";
        return kExitFailure;
    }
    CSceneRenderer renderer(CMeshViewer::getInstance());
    renderer.m_showAxes = options.showAxes;
    const float background[4] = {options.background[0], options.background[1], options.background[2], 1.0f};
    renderer.prepareContext(background);
    renderer.show(mesh, options.width, options.height, options.rotation);
    renderer.step(0.0f, kProgram);
    renderer.drawFrame();
    if (!writePng(options.outputPath, options.width, options.height, context.readPixelsTopFirst(), false, error)) {
        std::cerr << kProgram << ": cannot write " << options.outputPath << ": " << error << "\n";
        return kExitFailure;
    }
    if (!options.quiet) {
        std::cout << kProgram << ": wrote " << options.outputPath << " (" << options.width << " x " << options.height
                  << " pixels)\n";
    }
    return kExitOk;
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
    if (options.quiet) CLogger::get().m_enabled = false;

    const bool headless = !options.outputPath.empty();
    if (!headless) {
        // Before loading, so that a big model is not read only to learn that
        // it cannot be shown.
        std::string reason;
        if (!openDisplay(reason)) {
            std::cerr << kProgram << ": " << reason << "; use --output=FILE.png to render without one\n";
            return kExitFailure;
        }
    }
    boost::shared_ptr<CMesh> mesh;
    if (!load(options, mesh)) return kExitFailure;
    return headless ? renderToFile(options, mesh) : runWindow(options, mesh);
}
