// SPDX-License-Identifier: MIT
// Module.cpp - the extension module tessaloom._tessaloom: loading, mesh arrays, rendering.
//
// The Python package (tessaloom/__init__.py) re-exports what is defined
// here; docs/python.md describes the API. Everything the library reports
// reaches Python as an exception derived from tessaloom.Error, with the
// library's own message, or as a line of the logger "tessaloom".
#include "LogCapture.h"
#include "MeshArrays.h"
#include "RenderContext.h"

#include "ModelLoader.h"
#include "Options.h"
#include "PngWriter.h"

#include <tessaloom/Exception.h>
#include <tessaloom/Image.h>
#include <tessaloom/MaterialExtras.h>
#include <tessaloom/Mesh.h>
#include <tessaloom/MtlParser.h>
#include <tessaloom/ObjMeshParser.h>
#include <tessaloom/Tessaloom.h>
#include <tessaloom/Version.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// ---- Exceptions -------------------------------------------------------------

struct SErrors {
    PyObject* error = nullptr;     // tessaloom.Error, the root
    PyObject* notFound = nullptr;  // also FileNotFoundError
    PyObject* emptyFile = nullptr; // also ValueError
    PyObject* parse = nullptr;     // also ValueError; .line
    PyObject* imageLoad = nullptr;
    PyObject* limit = nullptr;       // a limit of set_limits refused the file
    PyObject* render = nullptr;      // nothing to show, or no GL context
    PyObject* closed = nullptr;      // also ValueError
    PyObject* argument = nullptr;    // also ValueError and TypeError
    PyObject* outOfMemory = nullptr; // also MemoryError
};
// Filled once by defineErrors while the module is initialised. The pointers are null before that,
// and SFailure reads a null type as success, so nothing may go through guarded earlier. Afterwards
// they do not change, which lets guarded copy them on a thread without the GIL.
SErrors g_errors;

// Text from the library as Python text: paths and names from files are
// bytes in no particular encoding, so they are decoded as the file system's
// names are (undecodable bytes become surrogates, as os.fsdecode does).
py::str text(const std::string& bytes) {
    // Returns a new reference, or null with a Python error already set. pathBytes encodes with
    // os.fsencode, the inverse of this decoding, so a path that came from Python goes back
    // unchanged even when it holds undecodable bytes.
    PyObject* decoded = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    if (decoded == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

// Sets the Python error and then throws error_already_set, which takes the pending error up and
// carries it through the C++ frames to pybind11. Needs the GIL.
[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetObject(type, text(message).ptr());
    throw py::error_already_set();
}

// A library exception, caught on a thread that has given up the GIL, kept
// until the GIL is back.
struct SFailure {
    // A plain pointer copied from g_errors, without touching its reference count, because the
    // failure is filled in while the GIL may be released. Null means that nothing failed.
    PyObject* type = nullptr;
    std::string message;
    int line = 0;
    // Kept apart from line because a parse error may itself report -1 for a line that is not
    // known.
    bool hasLine = false;

    explicit operator bool() const { return type != nullptr; }
    // Builds the exception instance by hand rather than through the free raise, so that the line
    // attribute can be put on it before it is thrown. Needs the GIL, so callers leave the scope of
    // their gil_scoped_release first.
    [[noreturn]] void raise() const {
        py::object instance = py::reinterpret_borrow<py::object>(type)(text(message));
        if (hasLine) instance.attr("line") = line;
        PyErr_SetObject(type, instance.ptr());
        throw py::error_already_set();
    }
};

// Runs body and turns what it throws into a failure; needs no GIL.
template <typename Body>
SFailure guarded(Body body) {
    // Handlers are tried from top to bottom, so the specific library types must stay ahead of
    // CException, which would otherwise take those derived from it and reduce them to the plain
    // Error. An exception of a type not listed here leaves guarded as it came. The body must not
    // touch Python objects when the caller has released the GIL.
    SFailure failure;
    try {
        body();
    } catch (const CParseErrorException& error) {
        failure.type = g_errors.parse;
        failure.message = error.getMessage();
        failure.line = error.getLine();
        failure.hasLine = true;
    } catch (const CFileNotFoundException& error) {
        failure.type = g_errors.notFound;
        failure.message = error.getMessage();
    } catch (const CEmptyFileException& error) {
        failure.type = g_errors.emptyFile;
        failure.message = error.getMessage();
    } catch (const CLoadMemoryException& error) {
        failure.type = g_errors.outOfMemory;
        failure.message = error.getMessage();
    } catch (const CImageLoadException& error) {
        failure.type = g_errors.imageLoad;
        failure.message = error.getMessage();
    } catch (const CException& error) {
        failure.type = g_errors.error;
        failure.message = error.getMessage();
    } catch (const std::bad_alloc&) {
        failure.type = g_errors.outOfMemory;
        failure.message = "out of memory";
    } catch (const std::length_error& error) {
        // checkFits in MeshArrays.cpp throws this for a mesh whose numbers do not fit 32 bits, and
        // a standard container does when asked to grow past its maximum size. Both reach Python as
        // OutOfMemoryError, with the text of what was thrown.
        failure.type = g_errors.outOfMemory;
        failure.message = error.what();
    }
    return failure;
}

// Creates an exception type and puts it in the module. bases is either a single type or a tuple of
// types, as PyErr_NewExceptionWithDoc accepts both.
PyObject* newError(py::module_& m, const char* name, PyObject* bases, const char* doc) {
    const std::string qualified = std::string("tessaloom.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
    if (type == nullptr) throw py::error_already_set();
    // The module gets a reference of its own. The one the new type was created with goes to the
    // caller, so the pointer in g_errors stays valid even if Python code deletes the name from the
    // module.
    m.add_object(name, py::reinterpret_borrow<py::object>(type));
    return type;
}

PyObject* bases(std::initializer_list<PyObject*> types) {
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(types.size()));
    Py_ssize_t i = 0;
    for (PyObject* type : types) {
        // PyTuple_SET_ITEM takes over a reference without adding one, so the tuple needs its own
        // here; otherwise destroying it would release a built-in type or g_errors.error once too
        // often.
        Py_INCREF(type);
        PyTuple_SET_ITEM(tuple, i++, type);
    }
    return tuple;
}

void defineErrors(py::module_& m) {
    // Must be made first: the types below name g_errors.error as a base, and it would still be
    // null. The second bases let callers catch the usual built-in types, so a missing file is
    // caught by except FileNotFoundError as well as by except tessaloom.Error.
    g_errors.error = newError(m, "Error", PyExc_Exception, "The root of every error the module raises.");
    g_errors.notFound = newError(m, "NotFoundError", bases({g_errors.error, PyExc_FileNotFoundError}),
                                 "A file that cannot be opened or is not a regular file.");
    g_errors.emptyFile =
        newError(m, "EmptyFileError", bases({g_errors.error, PyExc_ValueError}), "An OBJ file of length 0.");
    g_errors.parse = newError(m, "ParseError", bases({g_errors.error, PyExc_ValueError}),
                              "A material library that does not match the MTL grammar; `line` holds the line "
                              "the library reports (-1: not known).");
    g_errors.imageLoad = newError(m, "ImageLoadError", g_errors.error, "An image file that cannot be decoded.");
    g_errors.limit =
        newError(m, "LimitError", g_errors.error, "A file larger than the file size limit (see set_limits).");
    g_errors.render =
        newError(m, "RenderError", g_errors.error, "A model with nothing to show, or no OpenGL context to draw with.");
    g_errors.closed =
        newError(m, "ClosedError", bases({g_errors.error, PyExc_ValueError}), "A mesh used after Mesh.close().");
    g_errors.argument = newError(m, "ArgumentError", bases({g_errors.error, PyExc_ValueError, PyExc_TypeError}),
                                 "An argument of the wrong type or outside its range.");
    g_errors.outOfMemory = newError(m, "OutOfMemoryError", bases({g_errors.error, PyExc_MemoryError}),
                                    "Memory ran out while loading or drawing, or a model claims more than half "
                                    "the machine's memory.");
}

// ---- Paths and log ----------------------------------------------------------

// str, bytes or os.PathLike as the bytes the file system takes.
std::string pathBytes(const py::handle& path) {
    py::object encoded;
    try {
        // os.fsencode does the type check too: it raises TypeError for anything that is not str,
        // bytes or os.PathLike.
        encoded = py::module_::import("os").attr("fsencode")(path);
    } catch (py::error_already_set& error) {
        // A TypeError becomes the module's own ArgumentError. Other errors, such as one raised
        // inside a path object's __fspath__, go on to the caller as they are.
        if (error.matches(PyExc_TypeError)) raise(g_errors.argument, "path must be str, bytes or os.PathLike");
        throw;
    }
    const std::string bytes = encoded.cast<py::bytes>();
    // C file functions end a name at its first NUL, so a name like "a.obj", NUL, "b" would open
    // a.obj. It is refused instead.
    if (bytes.find('\0') != std::string::npos) raise(g_errors.argument, "path holds a NUL byte");
    return bytes;
}

// The library's log lines to logging.getLogger("tessaloom"): warnings
// ("  * ") as WARNING, progress lines as DEBUG, the rest as INFO.
//
// Importing logging costs a process several milliseconds, as much as a small
// load. Until something has imported it, nothing can have configured it, so
// its defaults hold: below WARNING a record is dropped unseen. Lines below
// WARNING are therefore passed on only once logging is there; a warning
// imports it, so that the default handler shows it as it always would.
void emitLog(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    // Fetched at the first line that needs it and kept for the rest of the batch, so a batch whose
    // lines are all dropped never looks up the logger.
    py::object logger;
    for (const std::string& line : lines) {
        std::string stripped = line;
        while (!stripped.empty() && (stripped.back() == '\n' || stripped.back() == '\r')) stripped.pop_back();
        // The numbers are the levels of Python's logging: 10 is DEBUG, 20 INFO, 30 WARNING.
        // Written out, they need no import of the module.
        int level = 20;
        // compare clamps its range to the length of the string, so lines shorter than the prefix,
        // even empty ones, just fail to match and stay at INFO.
        if (stripped.compare(0, 4, "  * ") == 0)
            level = 30;
        else if (stripped.compare(0, 2, "  ") == 0 && stripped.find(" % done...") != std::string::npos)
            level = 10;
        if (!logger) {
            if (level < 30) {
                // Looks the module up without importing it. A null result with no Python error set
                // means that it has not been imported yet; with an error set, the lookup itself
                // failed and that error is passed on.
                py::object imported = py::reinterpret_steal<py::object>(PyImport_GetModule(py::str("logging").ptr()));
                if (!imported) {
                    if (PyErr_Occurred()) throw py::error_already_set();
                    // Drops this line alone. In a batch of an INFO line followed by a warning, the
                    // first is skipped, then the warning imports logging and is shown, and lines
                    // after it are passed on whatever their level.
                    continue;
                }
            }
            logger = py::module_::import("logging").attr("getLogger")("tessaloom");
        }
        // The line goes in as the argument of a fixed format, so a percent sign in it, as in the
        // progress lines, is not taken for a format directive.
        logger.attr("log")(level, "%s", text(stripped));
    }
}

// Passes on lines that were written on threads without a sink. The queue belongs to the whole
// process, so it may also hold lines that another thread's call caused. Taking them empties it, so
// a line is logged once.
void emitStray() { emitLog(CLogCapture::install().takeStray()); }

// ---- Limits -----------------------------------------------------------------

// The thumbnailer's defaults: the file size cap covers the OBJ file, its
// libraries and its textures; the texture limits are the library's own.
std::uint64_t g_fileSizeLimit = static_cast<std::uint64_t>(kDefaultThumbnailFileCap);

// The limit lives in three places that must agree: this module's copy, which loadFile compares
// with the size of the OBJ file, and those of the material parser and the image class. Change it
// through this function and not by assigning g_fileSizeLimit.
void applyFileSizeLimit(std::uint64_t bytes) {
    g_fileSizeLimit = bytes;
    CMtlParser::setFileSizeLimit(bytes);
    CImage::setFileSizeLimit(bytes);
}

// The keys are the keyword names of set_limits, so a dict returned here can be handed back as
// set_limits(**previous) to restore the limits. The texture values are read from the library, and
// the file size from this module's copy.
py::dict limits() {
    py::dict result;
    result["max_file_size"] = g_fileSizeLimit;
    result["max_texture_bytes"] = CImage::getMemoryLimit();
    result["max_texture_seconds"] = CImage::getDecodeTimeLimit();
    return result;
}

std::uint64_t wholeLimit(const py::handle& value, const char* name) {
    // Python's bool is a subclass of int, so True would otherwise pass as a limit of one byte.
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        raise(g_errors.argument, std::string(name) + " must be a whole number of bytes (0: no limit)");
    const long long number = value.cast<long long>();
    if (number < 0) raise(g_errors.argument, std::string(name) + " must not be negative (0: no limit)");
    return static_cast<std::uint64_t>(number);
}

// Works in two stages: the new values are gathered in locals, then applied together. An argument
// that raises halfway therefore leaves the three limits as they were, even if an earlier argument
// was good.
py::dict setLimits(py::object maxFileSize, py::object maxTextureBytes, py::object maxTextureSeconds) {
    py::dict previous = limits();
    // Checked whole before anything changes.
    std::uint64_t fileSize = g_fileSizeLimit;
    // The locals start from the limits in force, so an argument left at None writes back the value
    // it already had.
    std::uint64_t textureBytes = CImage::getMemoryLimit();
    double seconds = CImage::getDecodeTimeLimit();
    if (!maxFileSize.is_none()) fileSize = wholeLimit(maxFileSize, "max_file_size");
    if (!maxTextureBytes.is_none()) textureBytes = wholeLimit(maxTextureBytes, "max_texture_bytes");
    if (!maxTextureSeconds.is_none()) {
        // PyNumber_Check accepts ints, floats and objects that convert to a float, while text
        // fails it. bool is a number to Python as well and is refused by name.
        if (!PyNumber_Check(maxTextureSeconds.ptr()) || PyBool_Check(maxTextureSeconds.ptr()))
            raise(g_errors.argument, "max_texture_seconds must be a number of seconds (0: no limit)");
        seconds = maxTextureSeconds.cast<double>();
        // NaN compares false with everything, so a time limit of NaN could not be compared with
        // any elapsed time in a meaningful way.
        if (std::isnan(seconds)) raise(g_errors.argument, "max_texture_seconds must be a number of seconds");
    }
    applyFileSizeLimit(fileSize);
    CImage::setMemoryLimit(textureBytes);
    CImage::setDecodeTimeLimit(seconds);
    return previous;
}

// ---- Loading ----------------------------------------------------------------

// Python's loads, one at a time as the library runs them anyway: the
// material tables are emptied before each, so a model never takes the
// colours or maps of an earlier model's material of the same name (the
// programs do the same).
std::mutex g_loadMutex;

// Filled by loadFile without the GIL, so it holds plain C++ values and no Python objects. load
// moves it into a PyMesh, while render takes just the mesh and the log from it.
struct SLoaded {
    boost::shared_ptr<CMesh> mesh;
    std::vector<std::string> log;
    std::string loadError; // what ended a load that kept what it had read
};

// Runs without the GIL; errors come back as an SFailure for the caller to raise once it has the
// GIL again. The log lines gathered so far are in loaded.log even when the load failed, which lets
// callers pass on the warnings that led up to an error.
SFailure loadFile(const std::string& path, unsigned threads, SLoaded& loaded) {
    return guarded([&] {
        struct stat status;
        // A limit of 0 switches the check off, and a file of exactly the limit passes. When stat
        // fails or the path is not a regular file, nothing is decided here and the parser gets to
        // report it.
        if (g_fileSizeLimit > 0 && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<std::uint64_t>(status.st_size) > g_fileSizeLimit) {
            // asLimitFailure recognises this error by the words "more than the limit of", so the
            // text and that search must change together.
            throw CException("file \"" + path + "\" is " + std::to_string(static_cast<long long>(status.st_size)) +
                             " bytes, more than the limit of " + std::to_string(g_fileSizeLimit) + " bytes");
        }
        // Taken after the size check, so an oversized file is refused without waiting for another
        // load. From here to the end of the body it guards the parser's thread setting and
        // material tables, which are shared by the whole process.
        std::lock_guard<std::mutex> lock(g_loadMutex);
        // Sends the lines this thread writes to loaded.log until the body ends. It is declared
        // after the lock, so it is undone before the lock is given up. Lines written on other
        // threads go to their own sink or to the queue that emitStray empties.
        CLogCapture::CSink sink(loaded.log);
        CObjMeshParser::setLoadThreads(threads);
        CObjMeshParser::m_materialMap.clear();
        CObjMeshParser::m_materialExtrasMap.clear();
        // Made before the parser runs, so that whatever it has read so far is still there when the
        // file changes midway.
        loaded.mesh.reset(new CMesh);
        try {
            CObjMeshParser::parse(loaded.mesh, path);
        } catch (const CFileChangedException& error) {
            // A file that changed while it was read does not count as a failure: the partial mesh
            // stays and the message is kept beside it. This catch has to sit inside the body,
            // since an exception that reached guarded would turn the whole load into an error.
            loaded.loadError = error.getMessage();
        }
    });
}

// The size check throws a plain CException; it is the limit's own error.
SFailure asLimitFailure(SFailure failure) {
    // Looks at plain Error failures alone, so a failure that already has a more specific type
    // keeps it. readMtl and render pass their failures through here too, and so a limit reported
    // by the library in the same words also becomes LimitError.
    if (failure.type == g_errors.error && failure.message.find("more than the limit of") != std::string::npos)
        failure.type = g_errors.limit;
    return failure;
}

// Gives the count for CObjMeshParser::setLoadThreads, where 0 stands for one thread per CPU. The
// range is checked on the long long before it is narrowed to unsigned, so -1 is refused and cannot
// become a huge count.
unsigned threadCount(const py::handle& threads) {
    if (!PyLong_Check(threads.ptr()) || PyBool_Check(threads.ptr()))
        raise(g_errors.argument, "threads must be a whole number (0: one per CPU)");
    const long long count = threads.cast<long long>();
    if (count < 0 || count > 4096) raise(g_errors.argument, "threads must be from 0 (one per CPU) to 4096");
    return static_cast<unsigned>(count);
}

// ---- Mesh and Material ------------------------------------------------------

struct PyMaterial {
    // Both members are copies, so a Material taken from a mesh stays usable after the mesh is
    // closed, and nothing done to it reaches the mesh.
    SMaterial material;
    SMaterialExtras extras;
};

py::object optionalFloat(bool present, float value) {
    // Both arms are converted to py::object because the conditional operator needs one common
    // type. The flag decides, not the value, so a 0 that was written stays apart from None.
    return present ? py::object(py::float_(value)) : py::object(py::none());
}

// Turns the options of one map into plain Python values. The fields with an unset state of their
// own, a zero channel or an empty string, become None; the others are passed on as they are.
py::dict textureOptions(const STextureOptions& o) {
    py::dict d;
    d["scale"] = py::make_tuple(o.scale[0], o.scale[1], o.scale[2]);
    d["offset"] = py::make_tuple(o.offset[0], o.offset[1], o.offset[2]);
    d["turbulence"] = py::make_tuple(o.turbulence[0], o.turbulence[1], o.turbulence[2]);
    d["clamp"] = o.clamp;
    d["blend_u"] = o.blendU;
    d["blend_v"] = o.blendV;
    d["colour_correction"] = o.colourCorrection;
    d["bump_multiplier"] = o.bumpMultiplier;
    d["boost"] = o.boost;
    d["range_base"] = o.rangeBase;
    d["range_gain"] = o.rangeGain;
    d["resolution"] = o.resolution;
    // channel is a single character, so it is widened to a string of length one; the zero
    // character stands for no channel.
    d["channel"] = o.channel == 0 ? py::object(py::none()) : py::object(py::str(std::string(1, o.channel)));
    d["type"] = o.type.empty() ? py::object(py::none()) : py::object(text(o.type));
    d["colour_space"] = o.colourSpace.empty() ? py::object(py::none()) : py::object(text(o.colourSpace));
    return d;
}

// A map as {"file": ..., "options": {...}}, or None where the library read none.
py::object textureMap(const STextureMap& map) {
    if (!map.present()) return py::none();
    py::dict d;
    d["file"] = text(map.file);
    d["options"] = textureOptions(map.options);
    return std::move(d);
}

// What the library read beyond SMaterial's fields; None for what it did not read.
py::dict extrasFields(const SMaterialExtras& e) {
    // The entries are named so as not to clash with materialFields, since allFields lays these
    // over those: dissolve_read and illum_read stand beside dissolve and illum. The maps property
    // picks out the entries that are dicts, so a new entry holding a dict would show up there as a
    // map too.
    py::dict d;
    d["dissolve_read"] = optionalFloat(e.hasDissolve, e.dissolve);
    // The flag tells an emission written as black, which gives a tuple of zeros, from none at all,
    // which gives None.
    d["emission"] = e.hasEmission
                        ? py::object(py::make_tuple(e.emission[0], e.emission[1], e.emission[2], e.emission[3]))
                        : py::object(py::none());
    d["illum_read"] = e.hasIllum ? py::object(py::int_(e.illum)) : py::object(py::none());
    d["refraction_index"] = optionalFloat(e.hasRefractionIndex, e.refractionIndex);
    d["roughness"] = optionalFloat(e.hasRoughness, e.roughness);
    d["metallic"] = optionalFloat(e.hasMetallic, e.metallic);
    d["diffuse_map"] = textureMap(e.diffuseMap);
    d["alpha_map"] = textureMap(e.alphaMap);
    d["emission_map"] = textureMap(e.emissionMap);
    d["specular_map"] = textureMap(e.specularMap);
    d["shininess_map"] = textureMap(e.shininessMap);
    d["bump_map"] = textureMap(e.bumpMap);
    d["bump_is_normal_map"] = e.bumpIsNormalMap;
    d["roughness_map"] = textureMap(e.roughnessMap);
    d["metallic_map"] = textureMap(e.metallicMap);
    return d;
}

// The extras of the mesh's used material index, as the renderer finds them.
SMaterialExtras usedExtras(const CMesh& mesh, std::size_t index) { return mesh.getUsedMaterialExtras(index); }

// Taking the array by reference to exactly four floats lets the compiler refuse an array of
// another length, where a pointer would read past its end.
py::tuple colour(const float (&values)[4]) { return py::make_tuple(values[0], values[1], values[2], values[3]); }

py::dict materialFields(const SMaterial& m) {
    py::dict fields;
    fields["name"] = text(m.name);
    fields["ambient"] = colour(m.ambient);
    fields["diffuse"] = colour(m.diffuse);
    fields["specular"] = colour(m.specular);
    fields["shininess"] = m.shininess;
    fields["illum"] = m.illum;
    fields["dissolve"] = m.dissolve;
    fields["texture_file"] = m.textureFile.empty() ? py::object(py::none()) : py::object(text(m.textureFile));
    return fields;
}

// Python dicts keep the order of insertion, so the library's own fields come first and the extras
// after them; as_dict and __repr__ both show that order.
py::dict allFields(const PyMaterial& p) {
    py::dict fields = materialFields(p.material);
    for (auto item : extrasFields(p.extras)) fields[item.first] = item.second;
    return fields;
}

// The object behind tessaloom.Mesh: a share of a loaded mesh together with the path, log and
// early-end message of its load. It is open until close drops the share, and there is no way back.
// Vertex arrays are views into the mesh's storage, while index arrays are computed on first use
// and kept in m_cache.
class PyMesh {
public:
    PyMesh(SLoaded loaded, std::string path)
        : m_mesh(std::move(loaded.mesh)), m_path(std::move(path)), m_log(std::move(loaded.log)),
          m_loadError(std::move(loaded.loadError)) {}

    // Code that needs the mesh goes through here, so a closed mesh gives ClosedError instead of a
    // null pointer being followed. The reference returned is to the member itself; copy it to keep
    // a share of the mesh beyond a later close.
    const boost::shared_ptr<CMesh>& mesh() const {
        if (!m_mesh) raise(g_errors.closed, "the mesh is closed");
        return m_mesh;
    }
    bool closed() const { return !m_mesh; }
    // May be called again without effect. Arrays handed out earlier live on: a vertex view holds
    // its own share of the mesh, and an index array is a copy that just loses the cache's
    // reference.
    void close() {
        m_mesh.reset();
        m_cache.clear();
    }
    const std::string& path() const { return m_path; }
    const std::vector<std::string>& log() const { return m_log; }
    const std::string& loadError() const { return m_loadError; }

    // A read-only (n, 3) float32 view of one of the mesh's arrays, past its
    // placeholder. The view holds its own share of the mesh, so it stays
    // valid after the Mesh object is closed or gone.
    py::array vertexView(const std::vector<SVertex> CMesh::*member) const {
        const boost::shared_ptr<CMesh>& owner = mesh();
        const std::vector<SVertex>& vertices = (*owner).*member;
        // Without the comparison an empty vector would make the unsigned subtraction wrap to a
        // huge count. With the placeholder alone the result is 0 rows; with 5 entries it is 4.
        const std::size_t count =
            vertices.size() > static_cast<std::size_t>(CMesh::FIRST_INDEX) ? vertices.size() - CMesh::FIRST_INDEX : 0;
        static_assert(sizeof(SVertex) == 3 * sizeof(float), "SVertex is three packed floats");
        // The capsule owns a heap copy of the shared pointer. NumPy keeps it as the array's base
        // and drops it with the last view, which deletes the copy and gives up that share of the
        // mesh.
        py::capsule base(new boost::shared_ptr<CMesh>(owner),
                         [](void* p) { delete static_cast<boost::shared_ptr<CMesh>*>(p); });
        const float* data = count > 0 ? &vertices[CMesh::FIRST_INDEX].x : nullptr;
        // Stands in as the address when there are no rows. It is not read, as the shape is then
        // (0, 3), but it spares the array a null data pointer.
        static const float kNothing[3] = {0, 0, 0};
        py::array_t<float> array({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(3)},
                                 {static_cast<py::ssize_t>(sizeof(SVertex)), static_cast<py::ssize_t>(sizeof(float))},
                                 data != nullptr ? data : kNothing, base);
        // The view looks straight into storage that the renderer and other views share, so a write
        // through it would alter the mesh for them as well.
        readOnly(array);
        return std::move(array);
    }

    // Arrays computed from the faces, made once and then shared (read-only).
    py::object cached(const char* name) {
        // Asks for the mesh before the cache is searched, so a closed mesh raises ClosedError here
        // rather than an empty cache being filled again.
        const boost::shared_ptr<CMesh>& owner = mesh();
        auto found = m_cache.find(name);
        if (found != m_cache.end()) return found->second;
        const std::string key = name;
        // The prefix of the name picks a family, and one computation stores the whole family.
        // Asking for face_normals also stores face_offsets and the rest, so the next face_
        // property is a plain lookup. A name with neither prefix falls to the triangles.
        if (key.compare(0, 5, "face_") == 0) {
            SFaceArrays arrays;
            SFailure failure;
            {
                py::gil_scoped_release release;
                failure = guarded([&] { arrays = faceArrays(*owner); });
            }
            // Raised before anything is stored, so a failed computation leaves no part of the
            // family in the cache and the next request tries again.
            if (failure) failure.raise();
            m_cache["face_offsets"] = intArray(arrays.offsets, 1);
            m_cache["face_positions"] = intArray(arrays.positions, 1);
            m_cache["face_texcoords"] = intArray(arrays.texCoords, 1);
            m_cache["face_normals"] = intArray(arrays.normals, 1);
            m_cache["face_materials"] = intArray(arrays.materials, 1);
        } else if (key.compare(0, 5, "line_") == 0) {
            SLineArrays arrays;
            SFailure failure;
            {
                py::gil_scoped_release release;
                failure = guarded([&] { arrays = lineArrays(*owner); });
            }
            if (failure) failure.raise();
            m_cache["line_offsets"] = intArray(arrays.offsets, 1);
            m_cache["line_positions"] = intArray(arrays.positions, 1);
            m_cache["line_texcoords"] = intArray(arrays.texCoords, 1);
            m_cache["line_materials"] = intArray(arrays.materials, 1);
        } else {
            STriangleArrays arrays;
            SFailure failure;
            {
                py::gil_scoped_release release;
                failure = guarded([&] { arrays = triangleArrays(*owner); });
            }
            if (failure) failure.raise();
            // The flat list becomes rows of three: 6 indices give the shape (2, 3). The other
            // arrays of the family have one entry per row of this one.
            m_cache["triangles"] = intArray(arrays.corners, 3);
            m_cache["triangle_faces"] = intArray(arrays.faces, 1);
            m_cache["triangle_materials"] = intArray(arrays.materials, 1);
        }
        // Looked up again because the branches above filled the map under several names. A name
        // that belongs to none of the families would make at throw, so a new property needs its
        // entry above.
        return m_cache.at(name);
    }

    static void readOnly(py::array& array) { array.attr("setflags")(py::arg("write") = false); }

    // Copies the values into an array NumPy owns, so the result does not depend on the vector or
    // the mesh. The size must be a multiple of columns, since the division would drop a remainder
    // from the rows while memcpy still copies the full length.
    static py::object intArray(const std::vector<std::int32_t>& values, py::ssize_t columns) {
        const py::ssize_t rows = static_cast<py::ssize_t>(values.size()) / columns;
        py::array_t<std::int32_t> array =
            columns == 1 ? py::array_t<std::int32_t>(rows) : py::array_t<std::int32_t>({rows, columns});
        // The copy must come before readOnly, because mutable_data throws on an array that is not
        // writable. An empty vector may have a null data pointer, which memcpy must not be given.
        if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(std::int32_t));
        readOnly(array);
        return std::move(array);
    }

private:
    boost::shared_ptr<CMesh> m_mesh;
    std::string m_path;
    std::vector<std::string> m_log;
    std::string m_loadError;
    // Holds Python objects, so it may be touched only with the GIL held; cached fills it after its
    // release scopes have ended.
    std::map<std::string, py::object> m_cache;
};

// The arguments are converted and checked first, while the GIL is held, so a bad path or thread
// count raises before any file is opened. The load then works on C++ values alone.
std::unique_ptr<PyMesh> load(py::object path, py::object threads) {
    const std::string bytes = pathBytes(path);
    const unsigned count = threadCount(threads);
    SLoaded loaded;
    SFailure failure;
    {
        py::gil_scoped_release release;
        failure = asLimitFailure(loadFile(bytes, count, loaded));
    }
    // The log is passed on before a failure is raised, so the warnings of a load that failed still
    // reach Python. It also has to happen before loaded is moved into the PyMesh.
    emitLog(loaded.log);
    emitStray();
    if (failure) failure.raise();
    if (!loaded.loadError.empty()) {
        // The "  * " prefix makes emitLog treat the line as a warning. It goes to the logger alone
        // and is not added to the mesh's log, where load_error holds the message instead.
        emitLog({"  * " + loaded.loadError + ": the mesh holds what was read before\n"});
    }
    return std::unique_ptr<PyMesh>(new PyMesh(std::move(loaded), bytes));
}

py::dict readMtl(py::object path) {
    const std::string bytes = pathBytes(path);
    std::map<std::string, SMaterial> materials;
    std::map<std::string, SMaterialExtras> extras;
    SFailure failure;
    {
        py::gil_scoped_release release;
        // Parses into maps of its own and leaves the shared material tables of CObjMeshParser
        // alone, which is why it does not take g_loadMutex.
        failure = asLimitFailure(guarded([&] { CMtlParser::parse(materials, extras, bytes); }));
    }
    if (failure) failure.raise();
    py::dict result;
    // Indexing extras creates a default entry for a material that has none, so its optional fields
    // read as the defaults of SMaterialExtras.
    for (const auto& entry : materials)
        result[text(entry.first)] = py::cast(PyMaterial{entry.second, extras[entry.first]});
    return result;
}

// ---- Rendering --------------------------------------------------------------

int side(const py::handle& value) {
    // Refuses bool by name, because True is an int to Python and would otherwise ask for a picture
    // one pixel wide.
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        raise(g_errors.argument, "size must be a whole number of pixels or a (width, height) pair");
    const long long pixels = value.cast<long long>();
    // Compared as long long before the cast to int, so a number too large for int is refused
    // instead of being cut to something that looks valid.
    if (pixels < 1 || pixels > kMaxRenderSide)
        raise(g_errors.argument, "size must be from 1 to " + std::to_string(kMaxRenderSide) + " pixels a side, not " +
                                     std::to_string(pixels));
    return static_cast<int>(pixels);
}

std::vector<float> numbers(const py::handle& value, std::size_t count, const char* what) {
    std::vector<float> result;
    // The order of the tests matters: the length is asked for last, when the value is known to be
    // a sequence. Text and bytes are sequences too, so "abc" would pass as three items and is
    // ruled out first.
    if (!PySequence_Check(value.ptr()) || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
        py::len(value) != count)
        raise(g_errors.argument, std::string(what) + " must be " + std::to_string(count) + " numbers");
    for (const py::handle& item : py::reinterpret_borrow<py::sequence>(value)) {
        if (!PyNumber_Check(item.ptr()) || PyBool_Check(item.ptr()))
            raise(g_errors.argument, std::string(what) + " must be " + std::to_string(count) + " numbers");
        const double number = py::cast<double>(item);
        // Refuses NaN and the infinities, which a later range check with < and > would let through
        // in the case of NaN.
        if (!std::isfinite(number)) raise(g_errors.argument, std::string(what) + " must be finite numbers");
        result.push_back(static_cast<float>(number));
    }
    return result;
}

// Checks the arguments of render and puts them into one request. It raises ArgumentError at the
// first bad one, and render calls it before it loads or draws, so a typing mistake does not cost a
// load. The model's path is not known here; render adds it.
SRenderRequest request(py::object size, py::object rotate, const std::string& up, py::object background,
                       const std::string& lights, bool axes, py::object creaseAngle, bool fixedFunction,
                       const std::string& projection) {
    SRenderRequest r;
    // A whole number gives a square, so 512 means 512 by 512, and a pair such as (800, 600) gives
    // the width first. Text of two characters is also a sequence of length 2, so it is excluded
    // below.
    if (PyLong_Check(size.ptr()) && !PyBool_Check(size.ptr())) {
        r.width = r.height = side(size);
    } else if (PySequence_Check(size.ptr()) && !PyUnicode_Check(size.ptr()) && py::len(size) == 2) {
        py::sequence pair = py::reinterpret_borrow<py::sequence>(size);
        r.width = side(pair[0]);
        r.height = side(pair[1]);
    } else {
        raise(g_errors.argument, "size must be a whole number of pixels or a (width, height) pair");
    }
    const std::vector<float> angles = numbers(rotate, 3, "rotate");
    r.rotation.set(angles[0], angles[1], angles[2]);
    if (up == "+Y" || up == "Y" || up == "y")
        r.up = UP_Y;
    else if (up == "+Z" || up == "Z" || up == "z")
        r.up = UP_Z;
    else
        raise(g_errors.argument, "bad up axis '" + up + "': expected +Y or +Z");
    if (lights == "neutral")
        r.lights = LIGHTS_NEUTRAL;
    else if (lights == "library")
        r.lights = LIGHTS_LIBRARY;
    else
        raise(g_errors.argument, "bad lights '" + lights + "': expected neutral or library");
    // None leaves the request's background and transparent as SRenderRequest sets them. A colour
    // sets both, and transparent is cleared only after the three numbers have passed.
    if (!background.is_none()) {
        const std::vector<float> rgb = numbers(background, 3, "background");
        for (int i = 0; i < 3; ++i) {
            if (rgb[static_cast<std::size_t>(i)] < 0.0f || rgb[static_cast<std::size_t>(i)] > 1.0f)
                raise(g_errors.argument, "background must be three numbers from 0 to 1");
            r.background[i] = rgb[static_cast<std::size_t>(i)];
        }
        r.transparent = false;
    }
    r.axes = axes;
    // NumPy arrays support the number protocol and would pass the first test, so sequences are
    // refused separately.
    if (!PyNumber_Check(creaseAngle.ptr()) || PyBool_Check(creaseAngle.ptr()) || PySequence_Check(creaseAngle.ptr()))
        raise(g_errors.argument, "crease_angle must be a number of degrees");
    const double crease = creaseAngle.cast<double>();
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well. 0 and 180 themselves are accepted.
    if (!(crease >= 0.0 && crease <= 180.0))
        raise(g_errors.argument, "crease_angle must be degrees from 0 (flat) to 180 (smooth everywhere)");
    r.creaseAngle = static_cast<float>(crease);
    r.fixedFunction = fixedFunction;
    if (projection == "perspective")
        r.orthographic = false;
    else if (projection == "orthographic")
        r.orthographic = true;
    else
        raise(g_errors.argument, "bad projection '" + projection + "': expected perspective or orthographic");
    return r;
}

// The mesh as the programs draw it: framed within the range of floats and
// without shapeless highlights (ModelLoader's loadModel). A mesh loaded
// from Python keeps its values: when the drawing needs other ones, it draws
// a copy.
boost::shared_ptr<CMesh> drawable(const boost::shared_ptr<CMesh>& mesh) {
    // Tests for the conditions that the two kinds of change below deal with. If those functions
    // come to change more, this test has to follow, or such a mesh would be returned unadjusted.
    // With shininess values of 32 and 0.5 a copy is made; with 32 and 1 the framing alone decides.
    bool shapeless = mesh->m_material.shininess < 1.0f;
    for (const SMaterial& material : mesh->m_usedMaterials) shapeless = shapeless || material.shininess < 1.0f;
    if (!shapeless && framingShift(mesh) == 0) return mesh;
    // Copies the whole mesh, vertices and faces included, so memory use roughly doubles while it
    // is drawn. The early return above spares the common mesh that cost.
    boost::shared_ptr<CMesh> copy(new CMesh(*mesh));
    fitFramingToFloats(copy);
    dropShapelessHighlight(copy->m_material);
    for (SMaterial& material : copy->m_usedMaterials) dropShapelessHighlight(material);
    return copy;
}

// Joins two ways in, a loaded Mesh or a path, and treats both alike from drawable on: adjust,
// check that there is something to show, draw, pass on the warnings, copy the pixels. The slow
// steps run without the GIL, with their errors kept as an SFailure until it is back.
py::array render(py::object source, py::object size, py::object rotate, const std::string& up, py::object background,
                 const std::string& lights, bool axes, py::object creaseAngle, bool fixedFunction, py::object threads,
                 const std::string& projection) {
    // Checked even when a Mesh is given and the count goes unused, so a wrong value raises either
    // way.
    const unsigned loadThreads = threadCount(threads);
    SRenderRequest r = request(size, rotate, up, background, lights, axes, creaseAngle, fixedFunction, projection);
    boost::shared_ptr<CMesh> mesh;
    std::string path;
    SLoaded loaded;
    if (py::isinstance<PyMesh>(source)) {
        const PyMesh& given = source.cast<const PyMesh&>();
        // Copies the shared pointer, so a close on another thread while the GIL is released does
        // not take the mesh away from the drawing. A mesh that is already closed raises
        // ClosedError here.
        mesh = given.mesh();
        path = given.path();
    } else {
        path = pathBytes(source);
        // What tessaloom-view says of a directory or a UTF-16 file.
        std::string reason;
        if (!checkModelFile(path, reason)) raise(g_errors.render, reason);
        SFailure failure;
        {
            py::gil_scoped_release release;
            failure = asLimitFailure(loadFile(path, loadThreads, loaded));
        }
        emitLog(loaded.log);
        emitStray();
        if (failure) {
            // Adds to the message and leaves the type and line number alone, so callers can still
            // catch NotFoundError or LimitError.
            failure.message = "cannot read the model: " + failure.message;
            failure.raise();
        }
        mesh = loaded.mesh;
    }
    // Checked as drawn: tessaloom-view fits the framing before it checks.
    SFailure failure;
    {
        py::gil_scoped_release release;
        // Inside guarded because the copy may run out of memory, which then becomes
        // OutOfMemoryError. The assignment replaces this function's share alone; a Mesh object
        // passed in keeps its own values.
        failure = guarded([&] { mesh = drawable(mesh); });
    }
    if (failure) failure.raise();
    std::string reason;
    if (!isShowable(path, *mesh, reason)) raise(g_errors.render, reason);

    r.modelPath = path;
    std::vector<unsigned char> rgba;
    std::vector<std::string> warnings;
    std::string error;
    bool drawn = false;
    {
        py::gil_scoped_release release;
        // There are two ways to fail: something thrown ends up in failure, while a false result
        // comes with its reason in error. They are told apart below and raise different types.
        failure = guarded([&] { drawn = renderMesh(mesh, r, rgba, warnings, error); });
    }
    // No sink is set while drawing, so the library's lines from this thread are waiting in the
    // stray queue.
    emitStray();
    std::vector<std::string> lines;
    // Given the form of the library's own warnings, so that emitLog recognises the prefix and logs
    // them as WARNING.
    for (const std::string& warning : warnings) lines.push_back("  * " + warning + "\n");
    emitLog(lines);
    // Comes after the warnings have been logged, so the hints about a failed drawing are not lost
    // with the exception.
    if (failure) failure.raise();
    if (!drawn) raise(g_errors.render, error);
    // NumPy images are indexed by row first, so the height leads: a size of (800, 600) gives the
    // shape (600, 800, 4).
    py::array_t<std::uint8_t> image(
        {static_cast<py::ssize_t>(r.height), static_cast<py::ssize_t>(r.width), static_cast<py::ssize_t>(4)});
    // The length comes from rgba, so renderMesh must have filled exactly height times width times
    // 4 bytes; for 512 by 512 that is 1048576. Fewer would leave pixels unset, and more would run
    // past the array.
    std::memcpy(image.mutable_data(), rgba.data(), rgba.size());
    return std::move(image);
}

void savePng(py::object image, py::object path) {
    const std::string bytes = pathBytes(path);
    py::array_t<std::uint8_t, py::array::c_style> pixels;
    py::object numpy = py::module_::import("numpy");
    py::object array = numpy.attr("asarray")(image);
    // The type is compared before ensure gets the array, because ensure may convert an array of
    // another type instead of refusing it.
    if (!py::str(array.attr("dtype")).equal(py::str("uint8")))
        raise(g_errors.argument,
              "image must hold uint8 values, not " + py::str(array.attr("dtype")).cast<std::string>());
    // Asks for contiguous rows, which makes a copy for a slice or a transposed array. The loop
    // below relies on it when it steps through the pixels with one running index.
    pixels = py::array_t<std::uint8_t, py::array::c_style>::ensure(array);
    // ensure gives an empty handle when it cannot convert, so that is tested before the shape is
    // read. Images without a row or a column are refused too.
    if (!pixels || pixels.ndim() != 3 || (pixels.shape(2) != 3 && pixels.shape(2) != 4) || pixels.shape(0) < 1 ||
        pixels.shape(1) < 1)
        raise(g_errors.argument, "image must be an array of shape (height, width, 3) or (height, width, 4)");
    const int height = static_cast<int>(pixels.shape(0));
    const int width = static_cast<int>(pixels.shape(1));
    const bool alpha = pixels.shape(2) == 4;
    std::string error;
    bool written = false;
    {
        // writePng is given four channels whatever the input had, with alpha telling it whether
        // the fourth counts.
        std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        const std::uint8_t* data = pixels.data();
        const std::size_t channels = alpha ? 4 : 3;
        // For an RGB image, pixel 2 is read from bytes 6 to 8 and written to bytes 8 to 10, with
        // 255 in byte 11. For RGBA both sides step by 4 and the alpha is copied.
        for (std::size_t p = 0; p < rgba.size() / 4; ++p) {
            for (std::size_t c = 0; c < 3; ++c) rgba[p * 4 + c] = data[p * channels + c];
            rgba[p * 4 + 3] = alpha ? data[p * 4 + 3] : 255;
        }
        // Released only after the pixels have been copied, so Python code that changes the image
        // during the write does not affect the file.
        py::gil_scoped_release release;
        written = writePng(bytes, width, height, rgba, alpha, error);
    }
    if (!written) {
        PyErr_SetObject(g_errors.error, text("cannot write " + bytes + ": " + error).ptr());
        throw py::error_already_set();
    }
}

} // namespace

// Runs once at import, and its order matters: the log capture comes before other library calls,
// because the logger keeps the buffer it finds when it is built. The limits and reading options
// follow, then the exception types, and last the classes and functions that use them.
PYBIND11_MODULE(_tessaloom, m) {
    m.doc() = "Tessaloom's Python binding: see the package tessaloom.";
    // Before anything of the library logs: its log goes to Python's logging.
    CLogCapture::install();
    // Hands the module's default to the material parser and the image class, so the three copies
    // of the limit agree from the start.
    applyFileSizeLimit(g_fileSizeLimit);
    // Loads keep the "l" elements, as the programs' do: Mesh.line_* and
    // the pictures (lines are drawn) show them.
    CObjMeshParser::setReadLineElements(true);
    // As the programs: a model whose statements claim more than half the
    // machine's memory is refused before its arrays are made.
    limitLoadMemory(0);
    // Has to be done before a function of the module can be called, since raise and guarded both
    // take their types from g_errors.
    defineErrors(m);

    m.attr("__version__") = tessaloomGetVersion();
    m.attr("MAX_SIZE") = kMaxRenderSide;
    m.attr("DEFAULT_ROTATION") = py::make_tuple(kDefaultViewRotation.x, kDefaultViewRotation.y, kDefaultViewRotation.z);

    // The properties build their Python values anew at each access, so changing a dict taken from
    // one does not change the record.
    py::class_<PyMaterial>(m, "Material",
                           "One material as the library keeps it, with what its library said beyond those fields "
                           "(a record; compare with ==).")
        .def_property_readonly("name", [](const PyMaterial& p) { return text(p.material.name); })
        .def_property_readonly(
            "ambient", [](const PyMaterial& p) { return colour(p.material.ambient); },
            "Ka as (r, g, b, a); default (0, 0, 0, 1).")
        .def_property_readonly(
            "diffuse", [](const PyMaterial& p) { return colour(p.material.diffuse); },
            "Kd as (r, g, b, a); default (1, 1, 1, 1).")
        .def_property_readonly(
            "specular", [](const PyMaterial& p) { return colour(p.material.specular); },
            "Ks as (r, g, b, a); default (0.8, 0.8, 0.8, 1).")
        .def_property_readonly(
            "shininess", [](const PyMaterial& p) { return p.material.shininess; }, "Ns; default 32.")
        .def_property_readonly(
            "illum", [](const PyMaterial& p) { return p.material.illum; }, "illum; default 2.")
        .def_property_readonly(
            "dissolve", [](const PyMaterial& p) { return p.material.dissolve; }, "d; default 1.")
        .def_property_readonly(
            "texture_file",
            [](const PyMaterial& p) {
                return p.material.textureFile.empty() ? py::object(py::none())
                                                      : py::object(text(p.material.textureFile));
            },
            "map_Kd joined to the library's directory, or None.")
        .def_property_readonly(
            "dissolve_read", [](const PyMaterial& p) -> py::object { return extrasFields(p.extras)["dissolve_read"]; },
            "d (or 1 - Tr, whichever came later) as written; None when the library had neither.")
        .def_property_readonly(
            "emission", [](const PyMaterial& p) -> py::object { return extrasFields(p.extras)["emission"]; },
            "Ke as (r, g, b, 1), or None.")
        .def_property_readonly(
            "illum_read", [](const PyMaterial& p) -> py::object { return extrasFields(p.extras)["illum_read"]; },
            "illum as written, or None.")
        .def_property_readonly(
            "refraction_index",
            [](const PyMaterial& p) -> py::object { return extrasFields(p.extras)["refraction_index"]; },
            "Ni, or None.")
        .def_property_readonly(
            "roughness", [](const PyMaterial& p) -> py::object { return extrasFields(p.extras)["roughness"]; },
            "Pr, or None.")
        .def_property_readonly(
            "metallic", [](const PyMaterial& p) -> py::object { return extrasFields(p.extras)["metallic"]; },
            "Pm, or None.")
        .def_property_readonly(
            "maps",
            [](const PyMaterial& p) {
                py::dict maps;
                // extrasFields gives None for a map that was not read, so absent maps fail the
                // dict test and do not appear in the result.
                for (auto item : extrasFields(p.extras)) {
                    // The maps are the entries that are {'file', 'options'} records.
                    if (py::isinstance<py::dict>(item.second)) maps[item.first] = item.second;
                }
                return maps;
            },
            "The texture maps the library read (diffuse_map, alpha_map, emission_map, specular_map, "
            "shininess_map, bump_map, roughness_map, metallic_map), each {'file': path, 'options': {...}}.")
        .def_property_readonly(
            "bump_is_normal_map", [](const PyMaterial& p) { return p.extras.bumpIsNormalMap; },
            "Whether the bump map was written as norm.")
        .def("as_dict", &allFields, "Every field, the extras included, as a dict.")
        .def("__eq__",
             [](const PyMaterial& a, py::object b) {
                 // An object of another type compares as unequal instead of raising, so a Material
                 // can be compared with None or a string.
                 if (!py::isinstance<PyMaterial>(b)) return false;
                 const PyMaterial& other = b.cast<const PyMaterial&>();
                 // The library's fields are compared as Python dicts and the extras by the library
                 // itself. The hash below uses the name alone; that agrees with this comparison,
                 // because the name is among the compared fields and equal records therefore share
                 // a hash.
                 return materialFields(a.material).equal(materialFields(other.material)) &&
                        a.extras.sameAs(other.extras);
             })
        .def("__hash__", [](const PyMaterial& p) { return py::hash(text(p.material.name)); })
        .def("__repr__", [](const PyMaterial& p) {
            std::string out = "Material(";
            bool first = true;
            for (auto item : allFields(p)) {
                if (!first) out += ", ";
                first = false;
                out += py::str(item.first).cast<std::string>() + "=" + py::repr(item.second).cast<std::string>();
            }
            return out + ")";
        });

    // The vertex properties take a const PyMesh and build a new view at each access. The index
    // properties need a mutable one, since cached may fill m_cache, and they return the same array
    // object each time. __exit__ closes the mesh and returns nothing, so an exception raised in a
    // with block carries on.
    py::class_<PyMesh>(m, "Mesh",
                       "A loaded mesh (from tessaloom.load). Arrays are read-only; see docs/python.md for the "
                       "index convention.")
        .def_property_readonly(
            "positions", [](const PyMesh& mesh) { return mesh.vertexView(&CMesh::m_vertices); },
            "float32 (n, 3): the positions in file order, without the placeholder entry 0. A view of the "
            "library's storage (no copy), read-only, valid as long as it lives.")
        .def_property_readonly(
            "texcoords", [](const PyMesh& mesh) { return mesh.vertexView(&CMesh::m_texCoords); },
            "float32 (n, 3): the texture coordinates (u, v, w); a view, as positions.")
        .def_property_readonly(
            "normals", [](const PyMesh& mesh) { return mesh.vertexView(&CMesh::m_normals); },
            "float32 (n, 3): the normals as written (not normalised); a view, as positions.")
        .def_property_readonly(
            "face_offsets", [](PyMesh& mesh) { return mesh.cached("face_offsets"); },
            "int32 (faces + 1,): the corners of face k are face_offsets[k]:face_offsets[k+1] "
            "of the face_* corner arrays. A copy, made once.")
        .def_property_readonly(
            "face_positions", [](PyMesh& mesh) { return mesh.cached("face_positions"); },
            "int32 (corners,): index into positions of each corner; -2 for an index that "
            "names no position.")
        .def_property_readonly(
            "face_texcoords", [](PyMesh& mesh) { return mesh.cached("face_texcoords"); },
            "int32 (corners,): index into texcoords; -1 where the file gave none, -2 for an "
            "index that names no entry.")
        .def_property_readonly(
            "face_normals", [](PyMesh& mesh) { return mesh.cached("face_normals"); },
            "int32 (corners,): index into normals; -1 none, -2 no such entry.")
        .def_property_readonly(
            "face_materials", [](PyMesh& mesh) { return mesh.cached("face_materials"); },
            "int32 (faces,): index into materials of each face; -1 for the default material "
            "(faces before any usemtl that found its material).")
        .def_property_readonly(
            "line_offsets", [](PyMesh& mesh) { return mesh.cached("line_offsets"); },
            "int32 (lines + 1,): the points of the l element k are line_offsets[k]:"
            "line_offsets[k+1] of line_positions and line_texcoords.")
        .def_property_readonly(
            "line_positions", [](PyMesh& mesh) { return mesh.cached("line_positions"); },
            "int32 (points,): index into positions of each point of the l elements; -2 none.")
        .def_property_readonly(
            "line_texcoords", [](PyMesh& mesh) { return mesh.cached("line_texcoords"); },
            "int32 (points,): index into texcoords; -1 none given, -2 no such entry.")
        .def_property_readonly(
            "line_materials", [](PyMesh& mesh) { return mesh.cached("line_materials"); },
            "int32 (lines,): index into materials of each l element; -1 the default.")
        .def_property_readonly(
            "triangles", [](PyMesh& mesh) { return mesh.cached("triangles"); },
            "int32 (m, 3): indices into positions of the triangles the renderer draws (its ear "
            "clipping, in each face's plane; degenerate faces give none). A copy, made once.")
        .def_property_readonly(
            "triangle_faces", [](PyMesh& mesh) { return mesh.cached("triangle_faces"); },
            "int32 (m,): the face each triangle comes from.")
        .def_property_readonly(
            "triangle_materials", [](PyMesh& mesh) { return mesh.cached("triangle_materials"); },
            "int32 (m,): index into materials of each triangle; -1 for the default material.")
        .def_property_readonly(
            "materials",
            [](const PyMesh& mesh) {
                py::list result;
                const CMesh& m = *mesh.mesh();
                // The position in this list is what face_materials, line_materials and
                // triangle_materials refer to, so the order of m_usedMaterials must be kept and no
                // entry skipped.
                for (std::size_t i = 0; i < m.m_usedMaterials.size(); ++i)
                    result.append(PyMaterial{m.m_usedMaterials[i], usedExtras(m, i)});
                return result;
            },
            "The materials faces were read in, each once, in order of first use (a new list of records).")
        .def_property_readonly(
            "material",
            [](const PyMesh& mesh) {
                const CMesh& m = *mesh.mesh();
                // The last usemtl's material is the one the reader used last.
                const std::size_t current = m.getCurrentMaterial();
                // The current material's number may lie past the used materials, and then there
                // are no extras to look up, so default ones are given.
                return PyMaterial{m.m_material,
                                  current < m.m_usedMaterials.size() ? usedExtras(m, current) : SMaterialExtras()};
            },
            "The mesh's one material, the last usemtl's: what CMesh::draw uses for every face.")
        .def_property_readonly(
            "bounds",
            [](const PyMesh& mesh) -> py::object {
                const CMesh& m = *mesh.mesh();
                // A vector with nothing but the placeholder has no positions, so its smallest and
                // largest values would describe nothing.
                if (m.m_vertices.size() <= static_cast<std::size_t>(CMesh::FIRST_INDEX)) return py::none();
                py::array_t<float> bounds({2, 3});
                float* out = bounds.mutable_data();
                // The order of the six values fills the array row by row: first the minimum, then
                // the maximum. The array is a copy, so unlike the views it is left writable.
                const float values[6] = {m.m_min.x, m.m_min.y, m.m_min.z, m.m_max.x, m.m_max.y, m.m_max.z};
                std::memcpy(out, values, sizeof values);
                return std::move(bounds);
            },
            "float32 (2, 3): the smallest and the largest x, y, z of the positions; None without positions.")
        .def_property_readonly(
            "load_error",
            [](const PyMesh& mesh) -> py::object {
                if (mesh.loadError().empty()) return py::none();
                return text(mesh.loadError());
            },
            "The message of what ended the load early (the file shrank while it was read), or None.")
        .def_property_readonly(
            "log",
            [](const PyMesh& mesh) {
                py::list lines;
                for (const std::string& line : mesh.log()) {
                    std::string stripped = line;
                    if (!stripped.empty() && stripped.back() == '\n') stripped.pop_back();
                    lines.append(text(stripped));
                }
                return lines;
            },
            "The library's log lines of this load, without their line ends.")
        .def_property_readonly(
            "path", [](const PyMesh& mesh) { return text(mesh.path()); }, "The path it was loaded from (str).")
        .def_property_readonly("closed", &PyMesh::closed)
        .def("close", &PyMesh::close,
             "Gives up this object's share of the mesh; arrays taken before stay valid, everything else raises "
             "ClosedError.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](PyMesh& mesh, py::args) { mesh.close(); })
        .def("__repr__", [](const PyMesh& mesh) {
            // Comes first because mesh() raises on a closed mesh, and a repr should also work for
            // one, for example in a debugger or an error message.
            if (mesh.closed()) return std::string("<tessaloom.Mesh closed>");
            const CMesh& m = *mesh.mesh();
            auto count = [](const std::vector<SVertex>& v) {
                // Leaves the placeholder out, so a vector of 9 entries is reported as 8 positions,
                // and an empty one gives 0 instead of wrapping. Faces have no placeholder and are
                // counted as they are.
                return v.size() > static_cast<std::size_t>(CMesh::FIRST_INDEX) ? v.size() - CMesh::FIRST_INDEX : 0;
            };
            return "<tessaloom.Mesh " + py::repr(text(mesh.path())).cast<std::string>() + ": " +
                   std::to_string(count(m.m_vertices)) + " positions, " + std::to_string(m.m_faces.size()) + " faces>";
        });

    // path and threads are taken as plain Python objects, so that pathBytes and threadCount can
    // check them and raise ArgumentError with a message of their own.
    m.def("load", &load, py::arg("path"), py::arg("threads") = 0,
          "load(path, threads=0) -> Mesh\n\n"
          "Reads the OBJ file at path (str, bytes or os.PathLike) with its material libraries. threads: 0 "
          "uses one thread per CPU, n at most n. The GIL is released while the file is read. Raises "
          "NotFoundError, EmptyFileError, LimitError (file above max_file_size) or OutOfMemoryError; the "
          "library's log lines go to the logger 'tessaloom' and to Mesh.log.");
    // The defaults are given twice, as values here and as text in the docstring, and the two must
    // be changed together. size, rotate, background and crease_angle come in as plain objects for
    // request to check.
    m.def(
        "render", &render, py::arg("mesh_or_path"), py::arg("size") = py::make_tuple(512, 512),
        py::arg("rotate") = py::make_tuple(kDefaultViewRotation.x, kDefaultViewRotation.y, kDefaultViewRotation.z),
        py::arg("up") = "+Y", py::arg("background") = py::none(), py::arg("lights") = "neutral",
        py::arg("axes") = false, py::arg("crease_angle") = CMeshRenderer::DEFAULT_CREASE_ANGLE,
        py::arg("fixed_function") = false, py::arg("threads") = 0, py::arg("projection") = "perspective",
        "render(mesh_or_path, size=(512, 512), rotate=DEFAULT_ROTATION, up='+Y', background=None, "
        "lights='neutral', axes=False, crease_angle=60, fixed_function=False, threads=0, "
        "projection='perspective') -> numpy.ndarray\n\n"
        "Draws a Mesh (or the model at a path) headless and returns uint8 (height, width, 4) RGBA, top row "
        "first: the picture tessaloom-view --output writes with the same options (--resolution=W,H, "
        "--rotate, --up, --lights, --background=R,G,B or, for background=None, --no-background, "
        "--no-axes unless axes, --crease-angle, --fixed-function, --projection). size: pixels a side, or (width, height). One OpenGL context serves the "
        "process; the GIL is released while drawing. threads: as load's, for a path. Raises RenderError for a model with nothing to show "
        "or when no context can be made.");
    m.def("save_png", &savePng, py::arg("image"), py::arg("path"),
          "save_png(image, path)\n\nWrites uint8 (h, w, 3) or (h, w, 4) pixels as a PNG file, whole or not at "
          "all (a temporary file renamed over path).");
    m.def("read_mtl", &readMtl, py::arg("path"),
          "read_mtl(path) -> dict[str, Material]\n\nReads one MTL material library. Raises NotFoundError or "
          "ParseError (with the library's message; .line).");
    m.def("limits", &limits,
          "limits() -> dict\n\nThe limits for untrusted files: max_file_size (bytes, OBJ, MTL and image files), "
          "max_texture_bytes (decoded RGBA bytes), max_texture_seconds (decode time); 0 means none.");
    // kw_only makes the arguments after it usable by name alone, so two byte counts cannot be
    // swapped by position. None as the default is what setLimits reads as keeping the present
    // limit, while 0 removes it.
    m.def("set_limits", &setLimits, py::kw_only(), py::arg("max_file_size") = py::none(),
          py::arg("max_texture_bytes") = py::none(), py::arg("max_texture_seconds") = py::none(),
          "set_limits(*, max_file_size=None, max_texture_bytes=None, max_texture_seconds=None) -> dict\n\n"
          "Sets the given limits (None keeps one; 0 sets none) for the whole process and returns the previous "
          "ones. The defaults are the thumbnailer's: 100 MiB, 256 MiB, 20 s.");
}
