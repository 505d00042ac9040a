// SPDX-License-Identifier: MIT
// ModelInfo.cpp - the statistics of --info.
#include "ModelInfo.h"

#include "ModelLoader.h"

#include <tessaloom/Exception.h>
#include <tessaloom/Logger.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <new>
#include <sstream>

namespace {

// Loads models one at a time and reports on each as text or as a line of JSON. printModelInfo()
// passes a path through checkModelFile() and loadModel(), describe() reduces the mesh to an
// SModelInfo, and writeText() or writeJson() prints that, so both formats show the same figures. A
// model that fails is counted and passed over, and the rest still run. Names are escaped on the
// way out, by CLogger::escape() for text and jsonString() for JSON.
struct STextureState {
    std::string material;
    std::string texture; // empty: none
    bool found = false;
};

// Holds copies of what the writers print, so they never touch the mesh. min and max mean something
// only while hasBounds is set.
struct SModelInfo {
    std::size_t positions = 0;
    std::size_t texCoords = 0;
    std::size_t normals = 0;
    std::size_t faces = 0;
    std::size_t surfaceFaces = 0; // three corners or more
    float min[3] = {0.0f, 0.0f, 0.0f};
    float max[3] = {0.0f, 0.0f, 0.0f};
    bool hasBounds = false;
    std::vector<STextureState> materials;
    double seconds = 0.0;
};

// Entry 0 of each array is the placeholder.
std::size_t entries(std::size_t size) {
    // The sizes are unsigned, so subtracting from an array shorter than FIRST_INDEX would wrap to
    // a huge count; such an array counts as 0.
    return size > static_cast<std::size_t>(CMesh::FIRST_INDEX) ? size - static_cast<std::size_t>(CMesh::FIRST_INDEX)
                                                               : 0;
}

// stat() follows symbolic links, so a link to a file passes, while a directory or a path that
// cannot be reached does not.
bool isRegularFile(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

SModelInfo describe(const CMesh& mesh, double seconds) {
    SModelInfo info;
    info.positions = entries(mesh.m_vertices.size());
    info.texCoords = entries(mesh.m_texCoords.size());
    info.normals = entries(mesh.m_normals.size());
    info.faces = mesh.m_faces.size();
    for (const SPolygonFace& face : mesh.m_faces)
        if (face.vertIndices.size() >= 3) ++info.surfaceFaces;
    // Laid out so that axis i has its minimum at i and its maximum at i + 3.
    const float bounds[6] = {mesh.m_min.x, mesh.m_min.y, mesh.m_min.z, mesh.m_max.x, mesh.m_max.y, mesh.m_max.z};
    // Without positions the mesh's bounds enclose nothing; the numbers are still copied below, and
    // this flag keeps the writers from printing them.
    info.hasBounds = info.positions > 0;
    for (int i = 0; i < 3; ++i) {
        info.min[i] = bounds[i];
        info.max[i] = bounds[i + 3];
    }
    for (const SMaterial& material : mesh.m_usedMaterials) {
        STextureState state;
        state.material = material.name;
        state.texture = material.textureFile;
        // The path is tested just as the mesh holds it, so a relative one is looked up from the
        // working directory.
        state.found = !state.texture.empty() && isRegularFile(state.texture);
        info.materials.push_back(state);
    }
    info.seconds = seconds;
    return info;
}

// A number as JSON and people read it: finite floats with up to 9 digits,
// the classic locale's point; what is not a number is null.
std::string number(double value) {
    if (!std::isfinite(value)) return "null";
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Nine significant digits are enough to tell any two floats apart, so a bound read back as a
    // float is the same value.
    out << std::setprecision(9) << value;
    return out.str();
}

void writeText(const std::string& path, const SModelInfo& info, std::ostream& out) {
    out << CLogger::escape(path) << ":\n";
    out << "  positions            " << info.positions << "\n";
    out << "  texture coordinates  " << info.texCoords << "\n";
    out << "  normals              " << info.normals << "\n";
    out << "  faces                " << info.faces;
    // The second count appears only when it differs: 12 faces, two of them with two corners, print
    // as "12 (10 with three corners or more)".
    if (info.surfaceFaces != info.faces) out << " (" << info.surfaceFaces << " with three corners or more)";
    out << "\n";
    if (info.hasBounds) {
        out << "  bounds               " << number(info.min[0]) << " " << number(info.min[1]) << " "
            << number(info.min[2]) << " to " << number(info.max[0]) << " " << number(info.max[1]) << " "
            << number(info.max[2]) << "\n";
        // Widened to double before subtracting: bounds of -3e38 and 3e38 are finite floats, but
        // their distance, 6e38, is beyond the float range.
        out << "  size                 " << number(static_cast<double>(info.max[0]) - info.min[0]) << " x "
            << number(static_cast<double>(info.max[1]) - info.min[1]) << " x "
            << number(static_cast<double>(info.max[2]) - info.min[2]) << "\n";
    } else {
        out << "  bounds               none (no positions)\n";
    }
    out << "  materials            " << info.materials.size() << "\n";
    for (const STextureState& material : info.materials) {
        out << "    " << (material.material.empty() ? std::string("(unnamed)") : CLogger::escape(material.material));
        if (material.texture.empty())
            out << ": no texture\n";
        else
            out << ": texture " << CLogger::escape(material.texture) << (material.found ? " (found)" : " (missing)")
                << "\n";
    }
    // Rounded to milliseconds for reading, so 0.0416 prints as 0.042; the JSON form keeps up to
    // nine digits.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", info.seconds);
    out << "  load time            " << seconds << " s\n";
}

void writeJson(const std::string& path, const SModelInfo& info, std::ostream& out) {
    out << "{\"model\":" << jsonString(path) << ",\"positions\":" << info.positions
        << ",\"textureCoordinates\":" << info.texCoords << ",\"normals\":" << info.normals
        << ",\"faces\":" << info.faces << ",\"facesWithThreeCorners\":" << info.surfaceFaces << ",\"bounds\":";
    if (info.hasBounds) {
        out << "{\"min\":[" << number(info.min[0]) << "," << number(info.min[1]) << "," << number(info.min[2])
            << "],\"max\":[" << number(info.max[0]) << "," << number(info.max[1]) << "," << number(info.max[2]) << "]}";
    } else {
        out << "null";
    }
    out << ",\"materials\":[";
    for (std::size_t i = 0; i < info.materials.size(); ++i) {
        const STextureState& material = info.materials[i];
        out << (i > 0 ? "," : "") << "{\"name\":" << jsonString(material.material)
            << ",\"texture\":" << (material.texture.empty() ? std::string("null") : jsonString(material.texture));
        // The key is left out when there is no texture, so a reader must not expect it beside a
        // null "texture".
        if (!material.texture.empty()) out << ",\"textureFound\":" << (material.found ? "true" : "false");
        out << "}";
    }
    out << "],\"loadSeconds\":" << number(info.seconds) << "}\n";
}

// The length of the UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code = c & 0x07;
    } else {
        return 0;
    }
    // Refuses a sequence cut off by the end of the text, which also keeps the loop below inside
    // the string.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // Well-formed bits are not enough: C0 AF gives 0x2F, which needs only one byte, and ED A0 80
    // gives 0xD800, a surrogate. UTF-8 allows neither, nor a code above 0x10FFFF.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

} // namespace

std::string jsonString(const std::string& text) {
    std::string result = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8Length(text, i);
        // Only one byte is given up, so reading resumes at the next: C3 41 becomes the replacement
        // followed by A.
        if (length == 0) {
            result += "\\ufffd";
            ++i;
        } else if (c == '"' || c == '\\') {
            result += '\\';
            result += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            result += escaped;
            ++i;
        } else {
            result.append(text, i, length);
            i += length;
        }
    }
    return result + "\"";
}

int printModelInfo(const std::vector<std::string>& modelPaths, EInfoFormat format, const std::string& programName,
                   std::ostream& out, std::ostream& err) {
    int failures = 0;
    for (const std::string& path : modelPaths) {
        // Stays null when the check refuses the file or the load throws, and that alone marks the
        // failure further down.
        boost::shared_ptr<CMesh> mesh;
        std::string reason;
        // The steady clock is used because the wall clock can be set while a model loads.
        const auto start = std::chrono::steady_clock::now();
        // A path that stat() cannot reach passes this check, so it is left to loadModel() to deal
        // with.
        if (checkModelFile(path, reason)) {
            try {
                mesh = loadModel(path);
            } catch (const CException& error) {
                reason = std::string("cannot read the model: ") + error.getMessage();
            } catch (const std::bad_alloc&) {
                reason = "cannot read the model " + path + ": out of memory";
            }
        }
        // Taken before describe() runs, so the time covers the file check and the load but not the
        // texture lookups or the writing.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!mesh) {
            ++failures;
            // JSON failures go to out, so that each path given has its object there, in order; in
            // text they go to err and leave out to the statistics.
            if (format == INFO_JSON)
                out << "{\"model\":" << jsonString(path) << ",\"error\":" << jsonString(reason) << "}\n";
            else
                err << programName << ": " << CLogger::escape(reason) << "\n";
            continue;
        }
        // A model read whole is described even when it has nothing to draw
        // (no faces, only points and lines): that is what --info is asked for.
        if (format == INFO_JSON)
            writeJson(path, describe(*mesh, seconds), out);
        else
            writeText(path, describe(*mesh, seconds), out);
    }
    out << std::flush;
    return failures == 0 ? 0 : 1;
}
