// SPDX-License-Identifier: MIT
// Options.h - the command lines of tessaloom-view and tessaloom-thumbnailer.
//
// Long options are written --name=value or --name value (--info takes its
// optional value only as --info=json); values are checked whole, so
// "--resolution=640,480x" is an error, not 640 by 480. -h and -v are
// --help and --version.
#ifndef TESSALOOM_PROGRAMS_OPTIONS_H
#define TESSALOOM_PROGRAMS_OPTIONS_H

#include <tessaloom/MeshRenderer.h>
#include <tessaloom/Vertex.h>

#include <cstdint>
#include <string>
#include <vector>

// Exit codes shared by both programs.
const int kExitOk = 0;
const int kExitFailure = 1; // model unreadable, no display, no GL, image not written
const int kExitUsage = 2;   // bad command line

// The view from which a model is first seen. The library's camera looks
// along +Z from the -Z side, so an unturned model shows its back: half a turn
// about Y brings its front (+Z side) to the camera, a further 30 degrees turns
// it so that the two side lights, which shine almost along X, reach the front,
// and -20 degrees about X shows it from slightly above.
const SVertex kDefaultViewRotation = {-20.0f, 210.0f, 0.0f};

// How much the programs say. Errors are always reported.
enum EVerbosity {
    VERBOSITY_QUIET,   // errors only
    VERBOSITY_WARNING, // and the library's warnings (material libraries, materials)
    VERBOSITY_INFO     // and loading progress, statistics, what was written
};

// Which of the model's axes points up on the screen.
enum EUpAxis { UP_Y, UP_Z, UP_X, UP_NEGATIVE_X, UP_NEGATIVE_Y, UP_NEGATIVE_Z };

// "+X", "-X", "+Y", "-Y", "+Z" or "-Z" (a bare or lower-case letter is the
// positive axis). Returns false for anything else.
bool parseUpAxis(const std::string& text, EUpAxis& up);
// The axis as "+Y", "-Z", ...
const char* upAxisName(EUpAxis up);
// The environment variable that sets the thumbnailer's up axis (its --up wins).
const char* const kThumbnailUpVariable = "TESSALOOM_UP";

// The programs' own lights (white, from the viewer's side), or the library's
// three tinted lights unchanged.
enum ELights { LIGHTS_NEUTRAL, LIGHTS_LIBRARY };

struct SViewOptions {
    std::vector<std::string> modelPaths; // the window shows one at a time (Left, Right)
    std::string outputPath;              // empty: open a window; may hold {model} and {n}
    int width = 800;
    int height = 600;
    SVertex rotation = kDefaultViewRotation; // degrees about X, Y, Z
    bool showAxes = true;
    float background[3] = {0.16f, 0.17f, 0.2f};
    bool transparent = false; // --no-background: RGBA, the model's coverage as alpha
    EVerbosity verbosity = VERBOSITY_INFO;
    EUpAxis up = UP_Y;
    ELights lights = LIGHTS_NEUTRAL;
    // Degrees: faces without normals smooth across edges up to this sharp.
    float creaseAngle = CMeshRenderer::DEFAULT_CREASE_ANGLE;
    bool fixedFunction = false; // --fixed-function: no GLSL program, so no normal, specular or emission maps
    bool orthographic = false;  // --projection=orthographic
    bool watch = false;         // --watch: the window reads the model again when it changes
    bool waitOnError = false;   // --wait-on-error: the window shows why a model cannot be read
    // --info, --info=json: print the models' statistics instead of drawing.
    bool info = false;
    bool infoJson = false;
    bool help = false;
    bool version = false;
};

// The file that the model at position index (from 0) of count models is
// written to: {model} becomes the model's file name without its extension,
// {n} its position from 1.
// With count (the number of models) given, {n} is zero-padded to as many
// digits as count has, so that the files sort in the models' order.
std::string outputPathFor(const std::string& pattern, const std::string& modelPath, std::size_t index,
                          std::size_t count = 0);

// The output name that writes the PNG image to the standard output.
const char* const kStandardStream = "-";

// Fills options from the arguments after the program name. Returns false with
// a one-line reason in error when they are not a valid command line.
bool parseViewOptions(const std::vector<std::string>& args, SViewOptions& options, std::string& error);

// The usage line, and the full --help text (options, keys, exit codes).
std::string viewUsage();
std::string viewHelp();
// The window's keys and mouse actions, one line each; in --help and on H.
std::string viewerKeys();

// A thumbnail's largest side, and the largest input file turned into one.
const int kMaxThumbnailSize = 2048;
const std::int64_t kDefaultThumbnailFileCap = 100 * 1024 * 1024;
// Environment variable that overrides the file size cap (in bytes).
const char* const kThumbnailFileCapVariable = "TESSALOOM_THUMBNAILER_MAX_FILE_SIZE";

struct SThumbnailerOptions {
    int size = 0;
    std::string inputPath;
    std::string outputPath;
    std::int64_t maxFileSize = kDefaultThumbnailFileCap;
    float creaseAngle = CMeshRenderer::DEFAULT_CREASE_ANGLE;
    bool fixedFunction = false; // --fixed-function
    EUpAxis up = UP_Y;
    bool help = false;
    bool version = false;
};

// environmentCap is the value of kThumbnailFileCapVariable, or null; an option
// on the command line wins over it.
bool parseThumbnailerOptions(const std::vector<std::string>& args, const char* environmentCap,
                             SThumbnailerOptions& options, std::string& error);

std::string thumbnailerUsage();
std::string thumbnailerHelp();

// Strict number parsing for option values: the whole text must be the number.
bool parseInt(const std::string& text, std::int64_t& value);
bool parseFloat(const std::string& text, float& value);
// Exactly count comma-separated floats.
bool parseFloatList(const std::string& text, std::size_t count, std::vector<float>& values);

#endif
