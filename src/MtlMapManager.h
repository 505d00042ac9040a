// MtlMapManager.h - the caller's material table while one MTL file is read,
// and which of its entries is the current material.
#ifndef TESSALOOM_MTLMAPMANAGER_H
#define TESSALOOM_MTLMAPMANAGER_H

#include "Material.h"
#include "PathRules.h"

#include <boost/filesystem/path.hpp>

#include <cassert>
#include <cstddef>
#include <map>
#include <string>
#include <utility>

class CMtlMapManager {
public:
    // basePath: the directory of the MTL file; texture names are resolved
    // against it.
    CMtlMapManager(std::map<std::string, SMaterial>& map, boost::filesystem::path basePath)
        : m_map(map), m_pMaterial(NULL), m_basePath(std::move(basePath)) {}

    // Inserts a default material under name if there is none; an existing
    // entry is selected as it is, so a second block of the same name (or a
    // later library) only updates the fields it sets. Map nodes never move,
    // so the address stays valid while other entries are inserted.
    void selectMaterial(const std::string& name) { m_pMaterial = &m_map[name]; }

    SMaterial& getMaterial() const {
        assert(NULL != m_pMaterial);
        return *m_pMaterial;
    }

    std::string getFilePath(const std::string& fileName) const { return CPathRules::join(m_basePath, fileName); }

    // The path stored for a texture name. Exporters write names that only
    // work on the author's machine ("textures\wood.png", "E:\art\wood.png"),
    // so when the joined name is no file, the name with backslashes read as
    // slashes is tried, then its last component alone in the library's
    // directory. Failing all, the joined name as written, so that the error
    // on loading the image names what the library said.
    std::string getTexturePath(const std::string& fileName) const {
        const std::string asWritten = getFilePath(fileName);
        if (CPathRules::isRegularFile(asWritten)) return asWritten;

        std::string slashed = fileName;
        for (char& c : slashed)
            if (c == '\\') c = '/';
        if (slashed != fileName) {
            const std::string candidate = getFilePath(slashed);
            if (CPathRules::isRegularFile(candidate)) return candidate;
        }

        const std::string::size_type slash = slashed.rfind('/');
        if (slash != std::string::npos) {
            const std::string candidate = getFilePath(slashed.substr(slash + 1));
            if (CPathRules::isRegularFile(candidate)) return candidate;
        }
        return asWritten;
    }

private:
    std::map<std::string, SMaterial>& m_map;
    SMaterial* m_pMaterial;
    boost::filesystem::path m_basePath;
};

#endif
