// SPDX-License-Identifier: MIT
// Options.cpp - command-line parsing and the help texts of both programs.
//
// The help texts are also the source of the man pages (help2man reads
// --help and --version), so their layout follows what help2man expects:
// "Usage:" first, options indented by two blanks, sections ending in ':'.
#include "Options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <locale>
#include <map>
#include <sstream>

namespace {

// Larger than any pbuffer Mesa hands out, small enough that width * height * 4
// cannot overflow.
const int kMaxResolution = 16384;

// Splits "--name=value" into name and value; hasValue tells "--name=" from "--name".
void splitOption(const std::string& arg, std::string& name, std::string& value, bool& hasValue) {
    // The split is at the first '=', so a value may hold more of them: "--output=a=b.png" gives
    // the name "--output" and the value "a=b.png". Without any '=' the whole argument is the name
    // and the value is empty, which is also what "--output=" gives; only hasValue tells these two
    // apart.
    const std::string::size_type equals = arg.find('=');
    hasValue = equals != std::string::npos;
    name = hasValue ? arg.substr(0, equals) : arg;
    value = hasValue ? arg.substr(equals + 1) : std::string();
}

// Fails with a message that shows the full form to type, built from the option's own name and the
// caller's example, as in "option --up needs a value: --up=+Y". Only a missing '=' is refused
// here: "--output=" passes with an empty value, so the caller or the value's parser has to turn
// that down.
bool needValue(const std::string& name, bool hasValue, const char* example, std::string& error) {
    if (hasValue) return true;
    error = "option " + name + " needs a value: " + name + "=" + example;
    return false;
}

// --crease-angle=DEGREES, the same in both programs.
bool parseCreaseAngle(const std::string& name, bool hasValue, const std::string& value, float& angle,
                      std::string& error) {
    // The two checks give different messages: a bare "--crease-angle" is told that it needs a
    // value, while "--crease-angle=" gets past this line and fails in parseFloat as a bad angle.
    if (!needValue(name, hasValue, "DEGREES", error)) return false;
    float degrees = 0.0f;
    // parseFloat has to come first: it lets only finite numbers through, so the two comparisons
    // are enough to hold the range. Both ends are accepted, 0 as well as 180. The caller's angle
    // is written only after this test, and a refused value leaves it as it was.
    if (!parseFloat(value, degrees) || degrees < 0.0f || degrees > 180.0f) {
        error = "bad crease angle '" + value + "': expected degrees from 0 (flat) to 180 (smooth everywhere)";
        return false;
    }
    angle = degrees;
    return true;
}

// The counterpart of needValue for plain switches. It goes by the '=' alone, so "--quiet=" is
// refused just as "--quiet=1" is, rather than being taken for "--quiet".
bool refuseValue(const std::string& name, bool hasValue, std::string& error) {
    if (!hasValue) return true;
    error = "option " + name + " takes no value";
    return false;
}

// The arguments with the short forms -h and -v written as --help and
// --version, and each option of valueNames given as two arguments
// ("--output x.png") joined into one ("--output=x.png"), so that the
// parsers see the one form; a name that ends the command line stays alone
// (and is told it needs a value). Nothing after "--" is touched.
std::vector<std::string> normalisedArgs(const std::vector<std::string>& args,
                                        std::initializer_list<const char*> valueNames) {
    std::vector<std::string> result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded) {
            result.push_back(arg);
            continue;
        }
        // The marker itself is kept: it matches none of the tests below and is pushed at the end
        // of this round, because the parsers need to see it to stop looking for options
        // themselves. From the next argument on, everything is copied as it stands, so a model
        // named "-h" can be given after it.
        if (arg == "--") optionsEnded = true;
        if (arg == "-h") {
            result.push_back("--help");
            continue;
        }
        if (arg == "-v") {
            result.push_back("--version");
            continue;
        }
        bool takesValue = false;
        // The whole argument has to equal a name, so "--output=x.png" is not matched and does not
        // swallow the argument after it.
        for (const char* name : valueNames) takesValue = takesValue || arg == name;
        // The next argument is taken whatever it looks like, which is what lets "--rotate
        // -20,210,0" work although its value starts with a dash. It also means that "--output --"
        // becomes "--output=--" and does not end the options. The extra step of i keeps the value
        // from being read a second time as an argument of its own.
        if (takesValue && i + 1 < args.size()) {
            result.push_back(arg + "=" + args[i + 1]);
            ++i;
            continue;
        }
        result.push_back(arg);
    }
    return result;
}

// The programs write PNG only: a name that ends in another image format's
// extension would get PNG bytes under a name that says otherwise, which
// other programs then refuse or misread.
bool checkOutputExtension(const std::string& path, std::string& error) {
    // Only the part after the last slash is searched for a dot, so a directory such as
    // "shots.jpg/front" does not count as an extension.
    const std::string::size_type slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string::size_type dot = name.rfind('.');
    // A name without a dot, or with its only dot in front as in ".jpg", has no extension and is
    // accepted. So are "picture." with an empty extension and endings that the list below does not
    // hold, such as ".txt": this refuses known image formats and does not insist on ".png".
    if (dot == std::string::npos || dot == 0) return true;
    std::string extension = name.substr(dot + 1);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes outside ASCII.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The entries are compared with the lower-cased extension without its dot, so a new one has to
    // be written the same way or it never matches.
    static const char* const kOtherImages[] = {"jpg",  "jpeg", "jpe",  "jfif", "bmp", "gif", "tga", "tif", "tiff",
                                               "webp", "avif", "heic", "heif", "jxl", "exr", "hdr", "ppm", "pgm",
                                               "pbm",  "pnm",  "ico",  "svg",  "psd", "qoi", "dds", "ktx"};
    for (const char* other : kOtherImages) {
        if (extension == other) {
            error = "--output names a ." + extension + " file, but the picture is written as PNG: name it .png";
            return false;
        }
    }
    return true;
}

} // namespace

// Accepts an axis with or without its sign and in either letter case: "z" becomes "+z", then "+Z",
// and matches the table; "-y" becomes "-Y". A lone "+" becomes "++" and is refused because no
// entry equals it. The caller's axis is written only on a match, so a default put there beforehand
// survives a bad text.
bool parseUpAxis(const std::string& text, EUpAxis& up) {
    static const struct {
        const char* name;
        EUpAxis axis;
    } kAxes[] = {{"+X", UP_X},          {"-X", UP_NEGATIVE_X}, {"+Y", UP_Y},
                 {"-Y", UP_NEGATIVE_Y}, {"+Z", UP_Z},          {"-Z", UP_NEGATIVE_Z}};
    std::string name = text;
    if (name.size() == 1) name.insert(0, "+");
    // This guards the access to name[1] below; an empty text ends here too, since only a single
    // character gets a sign put in front.
    if (name.size() != 2) return false;
    name[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[1])));
    for (const auto& axis : kAxes) {
        if (name == axis.name) {
            up = axis.axis;
            return true;
        }
    }
    return false;
}

// Gives the spelling that parseUpAxis reads back to the same axis. The switch has no default
// label, so a compiler that warns about unhandled enumerators can point at one added later; until
// it gets a case here it would be named "+Y" by the last line.
const char* upAxisName(EUpAxis up) {
    switch (up) {
    case UP_X: return "+X";
    case UP_NEGATIVE_X: return "-X";
    case UP_NEGATIVE_Y: return "-Y";
    case UP_Z: return "+Z";
    case UP_NEGATIVE_Z: return "-Z";
    case UP_Y: break;
    }
    return "+Y";
}

// Reads a whole decimal number with an optional sign and nothing else: no blanks, no decimal
// point, no trailing text. The value is written only on success. Callers check their own range
// afterwards, on the 64-bit result, before they narrow it.
bool parseInt(const std::string& text, std::int64_t& value) {
    if (text.empty()) return false;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    // A sign alone, "-" or "+", has no digits and would otherwise pass as 0.
    if (i == text.size()) return false;
    std::int64_t result = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        // Tested before the multiplication because signed overflow is undefined. With the largest
        // value 9223372036854775807 and the digit 7 the limit is 922337203685477580, which still
        // fits; with the digit 8 it drops to 922337203685477579, so 9223372036854775808 is
        // refused.
        if (result > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return false;
        result = result * 10 + (c - '0');
    }
    // The digits were gathered as a positive number, so the negation cannot overflow. The price is
    // that the smallest 64-bit value, whose digits are one beyond the largest positive one, is
    // refused.
    value = negative ? -result : result;
    return true;
}

bool parseFloat(const std::string& text, float& value) {
    // Blanks are turned down up front because the stream would skip leading ones, and " 1" would
    // then count as a number.
    if (text.empty() || text.find_first_of(" \t\n\r\f\v") != std::string::npos) return false;
    // A stream imbued with the classic locale, so a host locale with a decimal
    // comma cannot change what "0.5" means.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    float result = 0.0f;
    in >> result;
    // Each test catches something else: fail() a text that is no number or is out of a float's
    // range, such as "1e99"; eof() text left over after the number, as in "0.5x", where reading
    // stops at the x. The finite check is what callers rely on when they compare the result with a
    // range.
    if (in.fail() || !in.eof() || !std::isfinite(result)) return false;
    value = result;
    return true;
}

// Cuts the text at its commas and passes each piece through parseFloat, so the rules for one
// number hold for every piece: "1, 2,3" fails for its blank, and "1,2," for the empty piece after
// the last comma. After a failure values may hold the pieces read so far, so it is to be used only
// when the result is true.
bool parseFloatList(const std::string& text, std::size_t count, std::vector<float>& values) {
    values.clear();
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type comma = text.find(',', start);
        float value = 0.0f;
        // Without a further comma the piece runs to the end of the text. When the text ends in a
        // comma, start equals its size, which substr allows: it returns an empty string and
        // parseFloat refuses it.
        if (!parseFloat(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), value))
            return false;
        values.push_back(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The count is compared only here, once the whole text has been read, so too few numbers and
    // too many fail alike.
    return values.size() == count;
}

// Fills in the placeholders of an --output pattern for one model. With the pattern
// "out/{n}-{model}.png", the path "scans/chair.obj", index 4 and count 120 the result is
// "out/005-chair.png". A pattern without placeholders comes back unchanged, so several models then
// get the same path; parseViewOptions looks for that.
std::string outputPathFor(const std::string& pattern, const std::string& modelPath, std::size_t index,
                          std::size_t count) {
    std::string number = std::to_string(index + 1);
    // The width is that of the largest number, so the files sort by name in the order of the
    // models: 9 models give "1" to "9", 10 give "01" to "10". A count of 0 asks for no padding.
    // The width comparison below keeps the unsigned subtraction from wrapping round.
    const std::size_t digits = count > 0 ? std::to_string(count).size() : 0;
    if (number.size() < digits) number.insert(0, digits - number.size(), '0');
    std::string name = modelPath;
    const std::string::size_type slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const std::string::size_type dot = name.rfind('.');
    // Only the last extension goes, so "chair.v2.obj" becomes "chair.v2". A dot in front is part
    // of the name: ".obj" stays whole instead of leaving an empty name.
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    std::string result;
    // The header does not advance i, because each branch moves on by the length of what it
    // consumed. The pattern is read once and inserted text is not looked at again, so a model file
    // named "{n}.obj" keeps its braces. Braces around other words are copied as they are. Near the
    // end compare() sees fewer characters than asked for and simply finds no match.
    for (std::string::size_type i = 0; i < pattern.size();) {
        if (pattern.compare(i, 7, "{model}") == 0) {
            result += name;
            i += 7;
        } else if (pattern.compare(i, 3, "{n}") == 0) {
            result += number;
            i += 3;
        } else {
            result += pattern[i++];
        }
    }
    return result;
}

// Works in two stages: one pass over the arguments that checks each option by itself, then the
// checks of options against each other, which need the whole command line. Each failure sets error
// and returns false at once, with options perhaps partly filled in. Start with a fresh
// SViewOptions: it brings the defaults, and model paths are appended to those it already has. When
// an option is repeated, the last one counts.
bool parseViewOptions(const std::vector<std::string>& givenArgs, SViewOptions& options, std::string& error) {
    // An option that needs a value has to be listed here as well as in the chain below; otherwise
    // "--name value" would leave the value behind as a model path. "--info" is left out because
    // its value is optional: in "--info chair.obj" the next argument is a model, and only
    // "--info=json" gives a format.
    const std::vector<std::string> args =
        normalisedArgs(givenArgs, {"--output", "--resolution", "--rotate", "--up", "--projection", "--lights",
                                   "--crease-angle", "--background", "--verbose"});
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        // The empty test has to come before arg[0] is looked at. A lone "-" is a model, the
        // standard input, not an option. Because optionsEnded is tested first, a second "--" is
        // taken as a model path.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.modelPaths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name;
        std::string value;
        bool hasValue = false;
        splitOption(arg, name, value, hasValue);
        if (name == "--help") {
            if (!refuseValue(name, hasValue, error)) return false;
            options.help = true;
        } else if (name == "--version") {
            if (!refuseValue(name, hasValue, error)) return false;
            options.version = true;
        } else if (name == "--quiet") {
            if (!refuseValue(name, hasValue, error)) return false;
            // Writes the same field as "--verbose", so the later of the two wins: "--quiet
            // --verbose=info" ends up at info.
            options.verbosity = VERBOSITY_QUIET;
        } else if (name == "--verbose") {
            if (!needValue(name, hasValue, "quiet|warning|info", error)) return false;
            if (value == "quiet") {
                options.verbosity = VERBOSITY_QUIET;
            } else if (value == "warning") {
                options.verbosity = VERBOSITY_WARNING;
            } else if (value == "info") {
                options.verbosity = VERBOSITY_INFO;
            } else {
                error = "bad verbosity '" + value + "': expected quiet, warning or info";
                return false;
            }
        } else if (name == "--info") {
            // A bare "--info" and "--info=text" mean the same. "--info=" is refused, since its
            // empty value is neither of the two formats.
            if (hasValue && value != "json" && value != "text") {
                error = "bad info format '" + value + "': expected --info or --info=json";
                return false;
            }
            options.info = true;
            // Set in both directions, so that a later "--info" takes back the JSON format of an
            // earlier "--info=json".
            options.infoJson = hasValue && value == "json";
        } else if (name == "--wait-on-error") {
            if (!refuseValue(name, hasValue, error)) return false;
            options.waitOnError = true;
        } else if (name == "--watch") {
            if (!refuseValue(name, hasValue, error)) return false;
            options.watch = true;
        } else if (name == "--no-axes") {
            if (!refuseValue(name, hasValue, error)) return false;
            options.showAxes = false;
        } else if (name == "--fixed-function") {
            if (!refuseValue(name, hasValue, error)) return false;
            options.fixedFunction = true;
        } else if (name == "--no-background") {
            if (!refuseValue(name, hasValue, error)) return false;
            options.transparent = true;
        } else if (name == "--up") {
            if (!needValue(name, hasValue, "+Y", error)) return false;
            if (!parseUpAxis(value, options.up)) {
                error = "bad up axis '" + value + "': expected +X, -X, +Y, -Y, +Z or -Z";
                return false;
            }
        } else if (name == "--projection") {
            if (!needValue(name, hasValue, "perspective|orthographic", error)) return false;
            if (value == "perspective") {
                options.orthographic = false;
            } else if (value == "orthographic") {
                options.orthographic = true;
            } else {
                error = "bad projection '" + value + "': expected perspective or orthographic";
                return false;
            }
        } else if (name == "--lights") {
            if (!needValue(name, hasValue, "neutral|library", error)) return false;
            if (value == "neutral") {
                options.lights = LIGHTS_NEUTRAL;
            } else if (value == "library") {
                options.lights = LIGHTS_LIBRARY;
            } else {
                error = "bad lights '" + value + "': expected neutral or library";
                return false;
            }
        } else if (name == "--crease-angle") {
            if (!parseCreaseAngle(name, hasValue, value, options.creaseAngle, error)) return false;
        } else if (name == "--output") {
            if (!needValue(name, hasValue, "FILE.png", error)) return false;
            // An empty outputPath is how the rest of this function recognises that a window is
            // wanted, so an empty name has to be refused rather than stored: it would silently
            // open a window.
            if (value.empty()) {
                error = "option --output needs a file name";
                return false;
            }
            options.outputPath = value;
            // This looks at the pattern before any placeholder is filled in, so "{model}.jpg" is
            // refused once here instead of for each model.
            if (!checkOutputExtension(value, error)) return false;
        } else if (name == "--resolution") {
            if (!needValue(name, hasValue, "W,H", error)) return false;
            const std::string::size_type comma = value.find(',');
            std::int64_t width = 0;
            std::int64_t height = 0;
            // The missing comma is tested first, so the substr calls run only with a real
            // position. A third number fails because parseInt accepts no comma: "800,600,1" leaves
            // "600,1" for the height. The range is checked on the 64-bit values, which makes the
            // casts to int below lossless. At the limit, 16384 * 16384 * 4 is 1073741824, which
            // still fits a 32-bit int.
            if (comma == std::string::npos || !parseInt(value.substr(0, comma), width) ||
                !parseInt(value.substr(comma + 1), height) || width < 1 || height < 1 || width > kMaxResolution ||
                height > kMaxResolution) {
                error = "bad resolution '" + value + "': expected W,H, two whole numbers from 1 to " +
                        std::to_string(kMaxResolution);
                return false;
            }
            options.width = static_cast<int>(width);
            options.height = static_cast<int>(height);
        } else if (name == "--rotate") {
            if (!needValue(name, hasValue, "X,Y,Z", error)) return false;
            std::vector<float> angles;
            // The count of 3 makes the three accesses below valid. The angles have no range of
            // their own: any finite number is accepted, negative ones and those beyond 360
            // included.
            if (!parseFloatList(value, 3, angles)) {
                error = "bad rotation '" + value + "': expected X,Y,Z, three angles in degrees";
                return false;
            }
            options.rotation.set(angles[0], angles[1], angles[2]);
        } else if (name == "--background") {
            if (!needValue(name, hasValue, "R,G,B", error)) return false;
            std::vector<float> colour;
            bool valid = parseFloatList(value, 3, colour);
            // The loop runs only while valid holds, so a list that did not parse is not examined,
            // and the first part out of range ends it. Past this point colour has exactly three
            // entries, which the copy below relies on.
            for (std::size_t i = 0; valid && i < colour.size(); ++i) valid = colour[i] >= 0.0f && colour[i] <= 1.0f;
            if (!valid) {
                error = "bad background '" + value + "': expected R,G,B, three numbers from 0 to 1";
                return false;
            }
            for (int i = 0; i < 3; ++i) options.background[i] = colour[static_cast<std::size_t>(i)];
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    // Help and version need no model, so they leave before the checks that would complain about
    // one. The arguments have all been parsed by now, so an unknown option fails even beside
    // "--help".
    if (options.help || options.version) return true;
    if (options.modelPaths.empty()) {
        error = "no model given";
        return false;
    }
    if (options.info && !options.outputPath.empty()) {
        error = "option --info draws nothing: it does not go with --output";
        return false;
    }
    // The standard input can be read through only once, so a second "-" would find nothing left.
    // It is counted for all uses, the window and "--info" included.
    std::size_t fromStandardInput = 0;
    for (const std::string& model : options.modelPaths) fromStandardInput += model == kStandardStream ? 1 : 0;
    if (fromStandardInput > 1) {
        error = "the model '-' (the standard input) is given more than once";
        return false;
    }
    // This comes before the search for equal output paths below, which would also stop two models
    // going to "-" but would advise a placeholder, and that does not help when the target is the
    // standard output.
    if (options.outputPath == kStandardStream && options.modelPaths.size() > 1) {
        error = "--output=- writes one picture to the standard output: give one model";
        return false;
    }
    // An empty outputPath without "--info" is the window, the one mode that stays open long enough
    // for a file to change.
    if (options.watch && (!options.outputPath.empty() || options.info)) {
        error = "option --watch is for the window: it reads the model again when its file changes";
        return false;
    }
    // The window shows several models one at a time (Left and Right); files
    // are one a model.
    if (options.modelPaths.size() > 1 && !options.info && !options.outputPath.empty()) {
        // Two models written to one file would leave only the last picture.
        std::map<std::string, std::size_t> firstModelOf;
        // Computes the path of each model in advance, with the same index and count that padding
        // depends on, so that a clash is found before anything is drawn. "a/chair.obj" and
        // "b/chair.obj" clash under "{model}.png" but not under "{n}.png", nor under
        // "{n}-{model}.png".
        for (std::size_t i = 0; i < options.modelPaths.size(); ++i) {
            const std::string path =
                outputPathFor(options.outputPath, options.modelPaths[i], i, options.modelPaths.size());
            // emplace leaves an existing entry alone and returns it, so on a clash
            // taken.first->second is the index of the earlier model and the message can name both.
            const auto taken = firstModelOf.emplace(path, i);
            if (!taken.second) {
                error = "models '" + options.modelPaths[taken.first->second] + "' and '" + options.modelPaths[i] +
                        "' would both be written to '" + path + "': put {model} or {n} in --output";
                return false;
            }
        }
    }
    if (options.transparent && options.outputPath.empty()) {
        error = "option --no-background needs --output: a window has a background";
        return false;
    }
    return true;
}

// Kept apart from viewHelp, which inserts it under its heading for keys and mouse. The lines
// follow the layout of the option lists: two blanks in front and the description after 25
// characters. A key that is added or changes its meaning in the window needs its line changed here
// by hand.
std::string viewerKeys() {
    return "  left drag              turn the model\n"
           "  right drag             move the model (also shift + left drag)\n"
           "  wheel                  zoom\n"
           "  Enter, R               back to the starting view\n"
           "  1, 3, 7                front, right and top view (keypad or top row)\n"
           "  Ctrl+1, 3, 7           back, left and bottom view\n"
           "  2, 4, 6, 8             turn the model a quarter down, left, right or up\n"
           "  5                      perspective or orthographic projection\n"
           "  9                      view from the opposite side\n"
           "  0                      three-quarter view\n"
           "  U                      up axis +Y or +Z\n"
           "  L                      lighting on or off\n"
           "  T                      texturing on or off\n"
           "  X                      axes and grid on or off\n"
           "  E                      the faces' edges over the shading on or off\n"
           "  F5                     read the model again, keeping the view\n"
           "  F12                    save the view as a PNG file\n"
           "  H                      show or hide these keys\n"
           "  Left, Right            the previous or next model of the command line\n"
           "  Q, Escape              quit\n";
}

// Ends in a line break, since viewHelp puts its description straight after it.
std::string viewUsage() { return "Usage: tessaloom-view [OPTION]... MODEL.obj...\n"; }

// The usage line comes first and the key list is inserted in the middle; the rest is fixed text.
// The defaults it names, such as 800,600 or -20,210,0, are typed in and not taken from
// SViewOptions, so a changed default has to be changed here too. Descriptions start after 25
// characters; "--crease-angle=DEGREES" with its indent takes 24 and would leave a single blank,
// which is why its description begins on the next line.
std::string viewHelp() {
    return viewUsage() +
           "Show a Wavefront OBJ model in a window, or render models to PNG files without\n"
           "a display. An option's value is given as --name=VALUE or --name VALUE.\n"
           "\n"
           "Options:\n"
           "  --output=FILE.png      render one frame headless (EGL on Mesa's software\n"
           "                         renderer; no display needed) and write it to\n"
           "                         FILE.png, top row first, instead of opening a window;\n"
           "                         with several models FILE.png holds {model} (the\n"
           "                         model's file name without extension) or {n} (its\n"
           "                         position, from 1, with as many digits as the\n"
           "                         number of models), as in --output=out/{model}.png;\n"
           "                         - writes to the standard output; a name ending in\n"
           "                         another image format's extension is refused\n"
           "  --resolution=W,H       image or window size in pixels (default 800,600)\n"
           "  --rotate=X,Y,Z         starting rotation of the model in degrees about the\n"
           "                         X, Y and Z axes (default -20,210,0; see below)\n"
           "  --up=AXIS              the model's axis that points up: +Y (default), +Z\n"
           "                         (scans and CAD files), +X, -X, -Y or -Z\n"
           "  --projection=KIND      perspective (default) or orthographic\n"
           "  --lights=LIGHTS        neutral (default): white lights from the viewer's\n"
           "                         side that show the model's own colours; library:\n"
           "                         the library's three tinted side lights\n"
           "  --crease-angle=DEGREES\n"
           "                         faces without normals are shaded smooth across\n"
           "                         edges where they meet at up to DEGREES (default\n"
           "                         60), so that a scan is smooth and a box keeps its\n"
           "                         edges; 0 shades them flat, 180 smooth everywhere\n"
           "  --no-axes              hide the axes and the grid\n"
           "  --fixed-function       draw through fixed-function OpenGL only, without\n"
           "                         the GLSL program that lights materials with\n"
           "                         normal, specular and emission maps per pixel\n"
           "  --background=R,G,B     background colour, each part from 0 to 1\n"
           "                         (default 0.16,0.17,0.2)\n"
           "  --no-background        with --output: write RGBA with a transparent\n"
           "                         background, the model alone (no axes or grid);\n"
           "                         the model's coverage is the alpha\n"
           "  --verbose=LEVEL        quiet: errors only; warning: also the warnings about\n"
           "                         material libraries, materials and textures; info\n"
           "                         (default): also loading progress, statistics and\n"
           "                         the files written\n"
           "  --quiet                the same as --verbose=quiet\n"
           "  --watch                in the window: read the model again whenever its\n"
           "                         file changes (as F5 does)\n"
           "  --wait-on-error        in the window: a model that cannot be read shows\n"
           "                         why in the window until a key is pressed (the\n"
           "                         desktop entry's choice: nobody reads its errors)\n"
           "  --info[=json]          print each model's statistics and draw nothing\n"
           "                         (no display needed): counts, bounds, the\n"
           "                         materials with their textures and whether each\n"
           "                         was found, the load's time; =json writes one\n"
           "                         JSON object a model, one a line\n"
           "  -h, --help             show this help and exit\n"
           "  -v, --version          show the version and exit\n"
           "\n"
           "Keys and mouse in the window:\n" +
           viewerKeys() +
           "\n"
           "Starting view:\n"
           "  The library's camera looks along +Z, at the model's back. The default\n"
           "  rotation turns the model half round about Y so its front (+Z side) faces\n"
           "  the camera, 30 degrees further for a three-quarter view, and -20 degrees\n"
           "  about X to show it from slightly above. --rotate=0,0,0 gives the\n"
           "  library's own view. The grid lies under the model, turned with it.\n"
           "  The model's bounding box, as it projects, sits centred with the same\n"
           "  margin on both sides and fills 84% of the tighter direction.\n"
           "\n"
           "Models:\n"
           "  A model named - is read from the standard input (at most 100 MiB).\n"
           "  Each face shows in the material its file chose for it, with that\n"
           "  material's texture; concave faces are drawn as written, and faces without\n"
           "  normals are shaded smooth up to the crease angle (--crease-angle). Lines\n"
           "  (\"l\": wireframes, curves, outlines) are drawn in their material, unlit.\n"
           "  A material library that cannot be read is reported in the library's log\n"
           "  and the model shown with the default material; a texture that cannot be\n"
           "  loaded is reported once and its faces shown untextured. A texture that is\n"
           "  not where its library names it is looked for by its file name, in any\n"
           "  letter case, beside the library and the model and in their textures/,\n"
           "  Textures/ and ../textures/. Messages go to the standard error stream,\n"
           "  the files written to the standard output.\n"
           "  The window opens at once and shows a bar while the model loads.\n"
           "  Models are read with one thread per CPU; TESSALOOM_LOAD_THREADS sets the\n"
           "  number (1 for one thread). Their faces are kept on huge pages where the\n"
           "  system offers them; TESSALOOM_HUGE_PAGES=0 keeps them off.\n"
           "\n"
           "Exit status:\n"
           "  0                      success (with several models: every one of them)\n"
           "  1                      a model cannot be read (also: it is a directory or\n"
           "                         UTF-16 text), holds no faces, no positions or no\n"
           "                         face of three corners, or has bounds that are not\n"
           "                         finite, no display or OpenGL, or an image cannot be\n"
           "                         written\n"
           "  2                      bad command line\n";
}

// Gathers its settings from weakest to strongest: the defaults that options comes with, then the
// environment, then the command line. The size cap from the environment is passed in by the caller
// as environmentCap, null or empty when there is none, while the up axis is read from the
// environment here. As in parseViewOptions, a failure sets error and may leave options partly
// filled in.
bool parseThumbnailerOptions(const std::vector<std::string>& givenArgs, const char* environmentCap,
                             SThumbnailerOptions& options, std::string& error) {
    // "-s" is not in this list, because joining would make it "-s=128"; the loop below takes its
    // value itself.
    const std::vector<std::string> args =
        normalisedArgs(givenArgs, {"--size", "--max-file-size", "--crease-angle", "--up"});
    // Applied before the arguments are read, so that "--max-file-size" simply overwrites it. A
    // variable that is set but empty counts as not set. A value that is no number, or is negative,
    // fails here before any option is looked at, while 0 is accepted.
    if (environmentCap != nullptr && *environmentCap != '\0') {
        std::int64_t cap = 0;
        if (!parseInt(environmentCap, cap) || cap < 0) {
            error = std::string("bad ") + kThumbnailFileCapVariable + " '" + environmentCap +
                    "': expected a number of bytes";
            return false;
        }
        options.maxFileSize = cap;
    }
    // The desktop's default up axis, for the file manager's thumbnails
    // (which run the thumbnailer with the entry's fixed command line).
    bool upGiven = false;
    // Only fetched here. It is parsed after the loop, once it is known whether "--up" was given.
    const char* environmentUp = std::getenv(kThumbnailUpVariable);
    std::vector<std::string> positional;
    bool haveSize = false;
    std::string sizeText;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The short form takes the next argument as its value. That argument is stepped over, so
        // it is not counted among INPUT and OUTPUT.
        if (arg == "-s") {
            if (i + 1 == args.size()) {
                error = "option -s needs a value: -s SIZE";
                return false;
            }
            sizeText = args[++i];
            haveSize = true;
            continue;
        }
        // The attached form: "-s128" gives "128". A bare "-s" was dealt with above, so there is at
        // least one character left. "--size" starts with two dashes and goes on to splitOption.
        // "-s=128" leaves "=128", which parseInt later refuses as a bad size.
        if (arg.compare(0, 2, "-s") == 0 && arg.compare(0, 2, "--") != 0) {
            sizeText = arg.substr(2);
            haveSize = true;
            continue;
        }
        std::string name;
        std::string value;
        bool hasValue = false;
        splitOption(arg, name, value, hasValue);
        if (name == "--help") {
            if (!refuseValue(name, hasValue, error)) return false;
            options.help = true;
        } else if (name == "--version") {
            if (!refuseValue(name, hasValue, error)) return false;
            options.version = true;
        } else if (name == "--size") {
            if (!needValue(name, hasValue, "SIZE", error)) return false;
            // The text is stored and parsed only after the loop, so the last size given is the one
            // that counts, and "--help" still works beside a size that is no number. haveSize
            // records that a size was given even when its text is empty, so "--size=" is reported
            // as a bad size and not as a missing one.
            sizeText = value;
            haveSize = true;
        } else if (name == "--crease-angle") {
            if (!parseCreaseAngle(name, hasValue, value, options.creaseAngle, error)) return false;
        } else if (name == "--up") {
            if (!needValue(name, hasValue, "+Y", error)) return false;
            if (!parseUpAxis(value, options.up)) {
                error = "bad up axis '" + value + "': expected +X, -X, +Y, -Y, +Z or -Z";
                return false;
            }
            // Marks that the command line has chosen, which keeps the environment's axis from
            // replacing it after the loop.
            upGiven = true;
        } else if (name == "--max-file-size") {
            if (!needValue(name, hasValue, "BYTES", error)) return false;
            std::int64_t cap = 0;
            if (!parseInt(value, cap) || cap < 0) {
                error = "bad file size cap '" + value + "': expected a number of bytes";
                return false;
            }
            options.maxFileSize = cap;
        } else if (name == "--fixed-function") {
            if (!refuseValue(name, hasValue, error)) return false;
            options.fixedFunction = true;
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    // The order of the conditions does the work: with "--up" given the variable is not even
    // parsed, so a bad value in it does no harm then. Otherwise parseUpAxis writes the axis into
    // options as part of the test, and the body is reached only when the text is no axis.
    if (!upGiven && environmentUp != nullptr && *environmentUp != '\0' && !parseUpAxis(environmentUp, options.up)) {
        error =
            std::string("bad ") + kThumbnailUpVariable + " '" + environmentUp + "': expected +X, -X, +Y, -Y, +Z or -Z";
        return false;
    }
    // Asking for help or the version needs neither a size nor file names, so the checks for them
    // come after this line.
    if (options.help || options.version) return true;
    if (!haveSize) {
        error = "no thumbnail size given (-s SIZE)";
        return false;
    }
    // Parsed as 64 bits so that a huge request can be compared with the cap before it is narrowed
    // to int. A request of 5000000000 is therefore served at the cap instead of wrapping round;
    // only a number beyond 64 bits is refused as a bad size.
    std::int64_t size = 0;
    if (!parseInt(sizeText, size) || size < 1) {
        error = "bad size '" + sizeText + "': expected a whole number of pixels, at least 1";
        return false;
    }
    // Desktops ask for up to 1024; anything larger is served at the cap, which
    // the "at most SIZE" rule of thumbnails allows.
    options.size = static_cast<int>(size > kMaxThumbnailSize ? kMaxThumbnailSize : size);
    // Exactly two names are needed, and their order decides their roles: the first is read, the
    // second written. An empty argument counts as one of the two, since the loop keeps it as a
    // name.
    if (positional.size() != 2) {
        error = positional.size() < 2 ? "expected INPUT and OUTPUT" : "too many arguments: expected INPUT and OUTPUT";
        return false;
    }
    options.inputPath = positional[0];
    options.outputPath = positional[1];
    return true;
}

// Ends in a line break like viewUsage, because thumbnailerHelp continues right after it.
std::string thumbnailerUsage() { return "Usage: tessaloom-thumbnailer [OPTION]... -s SIZE INPUT OUTPUT\n"; }

// Built like viewHelp, with the usage line first and the same columns. Its numbers are typed in:
// the largest size of 2048, the cap of 104857600 bytes (100 * 1024 * 1024), the crease angle of 60
// and the memory and time limits. They have to be kept in step with the constants and defaults
// that the program uses.
std::string thumbnailerHelp() {
    return thumbnailerUsage() + "Write a thumbnail of the Wavefront OBJ model INPUT to OUTPUT: a square RGBA\n"
                                "PNG image of SIZE pixels (at most 2048), 8 bits per channel, not interlaced,\n"
                                "with a transparent background and no axes or grid, in a fixed three-quarter\n"
                                "view. OUTPUT is written as PNG whatever its extension, and only whole: on\n"
                                "failure no file is left.\n"
                                "\n"
                                "Options:\n"
                                "  -s SIZE, --size=SIZE   side of the thumbnail in pixels\n"
                                "  --max-file-size=BYTES  skip models larger than BYTES (default 104857600,\n"
                                "                         100 MiB), and show a model without the material\n"
                                "                         libraries and textures larger than BYTES; the\n"
                                "                         environment variable\n"
                                "                         TESSALOOM_THUMBNAILER_MAX_FILE_SIZE sets it too,\n"
                                "                         the option wins\n"
                                "  --crease-angle=DEGREES\n"
                                "                         faces without normals are shaded smooth across\n"
                                "                         edges where they meet at up to DEGREES (default\n"
                                "                         60); 0 shades them flat, 180 smooth everywhere\n"
                                "  --up=AXIS              the model's axis that points up: +Y (default), +Z,\n"
                                "                         +X, -X, -Y or -Z; the environment variable\n"
                                "                         TESSALOOM_UP sets a default for every thumbnail,\n"
                                "                         the option wins\n"
                                "  --fixed-function       draw through fixed-function OpenGL only, without\n"
                                "                         normal, specular and emission maps\n"
                                "  -h, --help             show this help and exit\n"
                                "  -v, --version          show the version and exit\n"
                                "\n"
                                "Limits:\n"
                                "  A model may not make the thumbnailer exhaust the machine: it runs with at\n"
                                "  most 2 GiB of address space and 60 seconds of processor time, and fails\n"
                                "  without a thumbnail beyond them. TESSALOOM_THUMBNAILER_MAX_MEMORY (bytes)\n"
                                "  and TESSALOOM_THUMBNAILER_MAX_SECONDS change them; 0 means no limit.\n"
                                "  The model is read with one thread per CPU; TESSALOOM_LOAD_THREADS sets\n"
                                "  the number (1 for one thread). Its faces are kept on huge pages where\n"
                                "  the system offers them; TESSALOOM_HUGE_PAGES=0 keeps them off.\n"
                                "\n"
                                "Sandbox:\n"
                                "  File managers run thumbnailers where only the input file is visible. A\n"
                                "  material library or texture that cannot be read is skipped and the\n"
                                "  geometry drawn with the default material; a texture is looked for beside\n"
                                "  the model as by tessaloom-view, never above the model's parent directory.\n"
                                "  Rendering uses Mesa's software renderer through EGL and needs no display\n"
                                "  or GPU.\n"
                                "\n"
                                "Exit status:\n"
                                "  0                      the thumbnail was written\n"
                                "  1                      no thumbnail: the model is unreadable, empty or too\n"
                                "                         large, or the image cannot be made or written\n"
                                "  2                      bad command line\n";
}
