// ModelLoader.cpp - model loading with the fallback for unreadable material libraries.
#include "ModelLoader.h"

#include "Exception.h"
#include "ObjMeshParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The blanks of the reader's word reads (the classic locale's white space).
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A scratch file that is removed with the object.
class CScratchFile {
public:
    CScratchFile() = default;
    ~CScratchFile() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    CScratchFile(const CScratchFile&) = delete;
    CScratchFile& operator=(const CScratchFile&) = delete;

    // Writes bytes to a new file in directory; false if that fails.
    bool create(const std::string& directory, const std::string& bytes) {
        std::string pattern = (directory.empty() ? std::string(".") : directory) + "/.tessaloom-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) return false;
        m_path = name.data();
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fd);
                return false;
            }
            written += static_cast<std::size_t>(n);
        }
        return ::close(fd) == 0;
    }

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

bool readWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    bytes = buffer.str();
    return true;
}

// True when the exception is the reader's own "cannot read the OBJ file":
// a missing or empty model, as opposed to a missing or broken material
// library named inside it. The reader reports a missing model with exactly
// the path it was given, so comparing texts tells the two apart.
bool isModelItselfUnreadable(const CException& error, const std::string& path) {
    if (dynamic_cast<const CEmptyFileException*>(&error) != nullptr) return true;
    if (dynamic_cast<const CFileNotFoundException*>(&error) == nullptr) return false;
    return std::strcmp(error.getMessage(), CFileNotFoundException(path).getMessage()) == 0;
}

} // namespace

void neutraliseMaterialLibraries(std::string& text) {
    static const char kKeyword[] = "mtllib";
    const std::string::size_type length = sizeof kKeyword - 1;
    std::string::size_type at = text.find(kKeyword);
    while (at != std::string::npos) {
        const bool startsToken = at == 0 || isBlank(text[at - 1]);
        const bool endsToken = at + length == text.size() || isBlank(text[at + length]);
        if (startsToken && endsToken) text[at] = '#';
        at = text.find(kKeyword, at + length);
    }
}

SLoadedModel loadModel(const std::string& path, const std::string& scratchDirectory) {
    SLoadedModel model;
    model.m_mesh.reset(new CMesh);
    try {
        CObjMeshParser::parse(model.m_mesh, path);
        return model;
    } catch (const CException& error) {
        if (isModelItselfUnreadable(error, path)) throw;
        model.m_materialProblem = error.getMessage();
    }

    std::string bytes;
    if (!readWholeFile(path, bytes)) return model;
    neutraliseMaterialLibraries(bytes);
    CScratchFile copy;
    if (!copy.create(scratchDirectory, bytes)) return model;
    bytes = std::string(); // the copy is on disk; do not hold the file twice while parsing

    boost::shared_ptr<CMesh> geometry(new CMesh);
    try {
        CObjMeshParser::parse(geometry, copy.path());
    } catch (const CException&) {
        // Without material libraries nothing inside the file can throw; only a
        // vanished scratch file can, and then the first read's result stays.
        return model;
    }
    model.m_mesh = geometry;
    model.m_withoutMaterials = true;
    return model;
}

bool ensureNormals(CMesh& mesh) {
    if (mesh.m_normals.size() > static_cast<std::size_t>(CMesh::FIRST_INDEX)) return false;
    if (mesh.m_faces.empty()) return false;
    mesh.generateFlatNormals();
    return true;
}
