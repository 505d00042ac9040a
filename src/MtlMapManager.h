// SPDX-License-Identifier: MIT
// MtlMapManager.h - the caller's material table while one MTL file is read,
// and which of its entries is the current material.
#ifndef TESSALOOM_MTLMAPMANAGER_H
#define TESSALOOM_MTLMAPMANAGER_H

#include "Material.h"
#include "MaterialExtras.h"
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
        : m_map(map), m_pExtrasMap(NULL), m_pMaterial(NULL), m_pExtras(NULL), m_basePath(std::move(basePath)) {}

    // With a table of extras beside the materials: each material selected
    // has its entry there too, and the kept statements (MaterialExtras.h)
    // are stored into it.
    CMtlMapManager(std::map<std::string, SMaterial>& map, std::map<std::string, SMaterialExtras>& extrasMap,
                   boost::filesystem::path basePath)
        : m_map(map), m_pExtrasMap(&extrasMap), m_pMaterial(NULL), m_pExtras(NULL), m_basePath(std::move(basePath)) {}

    // Inserts a default material under name if there is none; an existing
    // entry is selected as it is, so a second block of the same name (or a
    // later library) only updates the fields it sets. Map nodes never move,
    // so the address stays valid while other entries are inserted.
    void selectMaterial(const std::string& name) {
        m_pMaterial = &m_map[name];
        if (m_pExtrasMap != NULL) m_pExtras = &(*m_pExtrasMap)[name];
    }

    SMaterial& getMaterial() const {
        assert(NULL != m_pMaterial);
        return *m_pMaterial;
    }

    // The current material's extras, or NULL when none are kept.
    SMaterialExtras* getExtras() const { return m_pExtras; }

    // The options of the map_Kd statement being read, until its name.
    STextureOptions& pendingDiffuseOptions() { return m_pendingDiffuseOptions; }

    // The end of the text being matched, so that an action may look past
    // the part it was given (to the end of its line).
    void setTextEnd(const char* end) { m_pTextEnd = end; }
    const char* getTextEnd() const { return m_pTextEnd; }

    const boost::filesystem::path& getBasePath() const { return m_basePath; }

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
    std::map<std::string, SMaterialExtras>* m_pExtrasMap;
    SMaterial* m_pMaterial;
    SMaterialExtras* m_pExtras;
    STextureOptions m_pendingDiffuseOptions;
    const char* m_pTextEnd = NULL;
    boost::filesystem::path m_basePath;
};

#endif
