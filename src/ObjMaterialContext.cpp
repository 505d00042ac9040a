#include "ObjMaterialContext.h"

#include "Exception.h"
#include "MtlParser.h"
#include "PathRules.h"

#include <sys/stat.h>

#include <utility>

CObjMaterialContext::CObjMaterialContext(std::map<std::string, SMaterial>& materials,
                                         boost::filesystem::path directory, CLogger& log)
    : m_materials(materials), m_directory(std::move(directory)), m_log(log) {}

bool CObjMaterialContext::isLibraryFile(const std::string& name) const {
    return CPathRules::isRegularFile(CPathRules::join(m_directory, name));
}

void CObjMaterialContext::readLibrary(const std::string& name) {
    const auto given = m_pathsGiven.insert(CPathRules::join(m_directory, name));
    if (!given.second) return;
    const std::string& path = *given.first;
    struct stat status;
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        const SFileIdentity identity = {static_cast<unsigned long long>(status.st_dev),
                                        static_cast<unsigned long long>(status.st_ino)};
        if (!m_filesRead.insert(identity).second) return;
    }
    try {
        CMtlParser::parse(m_materials, path);
    } catch (const CException& exception) {
        m_log << "  * Material library not loaded: " << CLogger::escape(exception.getMessage()) << ". Ignoring material library.\n";
    }
}

const SMaterial* CObjMaterialContext::findMaterial(const std::string& name) const {
    const auto found = m_materials.find(name);
    return found == m_materials.end() ? nullptr : &found->second;
}
