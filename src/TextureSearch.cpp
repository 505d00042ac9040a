// SPDX-License-Identifier: MIT
#include "TextureSearch.h"

#include "Logger.h"
#include "PathRules.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

// Where a directory's files are read from: "." for the empty directory.
std::string readable(const std::string& directory) { return directory.empty() ? std::string(".") : directory; }

std::string joined(const std::string& directory, const std::string& name) {
    return CPathRules::join(boost::filesystem::path(directory), name);
}

// The real path (links followed), or empty when there is none.
std::string realPath(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, hence std::free as the
    // deleter. A failure becomes the empty string, which insideTree refuses.
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(readable(path).c_str(), nullptr), std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// Compares text only, so both paths must already be resolved by realPath. The slash after the
// prefix matters: "/a/bc/x" starts with "/a/b" but is not inside it. The tree itself does not
// count as inside.
bool insideTree(const std::string& file, const std::string& tree) {
    if (file.empty() || tree.empty()) return false;
    // The root already ends in its slash, so the general test below would look for a second one.
    if (tree == "/") return file.size() > 1 && file[0] == '/';
    return file.size() > tree.size() && file.compare(0, tree.size(), tree) == 0 && file[tree.size()] == '/';
}

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 names, must
// match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The last path part, backslashes read as slashes as the MTL reader does.
std::string lastPart(const std::string& path) {
    std::string slashed = path;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    const std::string::size_type slash = slashed.rfind('/');
    // "maps\wood.png" gives "wood.png"; a path that ends in a slash gives an empty name, which
    // search turns down.
    return slash == std::string::npos ? slashed : slashed.substr(slash + 1);
}

} // namespace

CTextureSearch::CTextureSearch(const std::string& objPath)
    : m_objDirectory(CPathRules::directoryOf(objPath).string()) {}

// Call this before resolve is asked for the mesh's textures: an answer already stored there is
// returned without looking at the directories learnt here.
void CTextureSearch::learnLibraries(const CMesh& mesh) {
    for (std::size_t i = 0; i < mesh.m_usedMaterials.size(); ++i) {
        const SMaterialExtras& extras = mesh.getUsedMaterialExtras(i);
        for (const STextureMap* map :
             {&extras.diffuseMap, &extras.alphaMap, &extras.emissionMap, &extras.specularMap, &extras.shininessMap,
              &extras.bumpMap, &extras.roughnessMap, &extras.metallicMap})
            if (map->present()) m_libraryDirectories.emplace(map->file, map->libraryDirectory);
    }
}

// Pairs each directory with the root it was derived from, in order of preference: the library's
// directories first, then those of the OBJ file. A path that was never learnt uses its own
// directory as the library's.
std::vector<std::pair<std::string, std::string>> CTextureSearch::directoriesWithRoots(const std::string& path) const {
    const auto learnt = m_libraryDirectories.find(path);
    const std::string library =
        learnt != m_libraryDirectories.end() ? learnt->second : CPathRules::directoryOf(path).string();
    std::vector<std::pair<std::string, std::string>> directories;
    for (const std::string& root : {library, m_objDirectory}) {
        for (const char* sub : {"", "textures", "Textures", "../textures"}) {
            const std::string directory = *sub == '\0' ? root : joined(root, sub);
            bool known = false;
            // When both roots are the same directory, this leaves four entries instead of eight. A
            // directory reached from both keeps the first root, and that root decides which tree
            // search accepts files from.
            for (const auto& d : directories) known = known || d.first == directory;
            if (!known) directories.emplace_back(directory, root);
        }
    }
    return directories;
}

std::vector<std::string> CTextureSearch::searchDirectories(const std::string& path) const {
    std::vector<std::string> directories;
    for (const auto& d : directoriesWithRoots(path)) directories.push_back(d.first);
    return directories;
}

const CTextureSearch::SDirectoryListing& CTextureSearch::listing(const std::string& directory) {
    const auto known = m_listings.find(directory);
    if (known != m_listings.end()) return known->second;
    // The entry is stored before the directory is opened, so a failure is remembered as well and
    // not tried again. Names are read once; files added later are not seen.
    SDirectoryListing& result = m_listings[directory];
    DIR* dir = ::opendir(readable(directory).c_str());
    if (dir == nullptr) return result;
    result.readable = true;
    while (const dirent* entry = ::readdir(dir)) result.names.emplace_back(entry->d_name);
    ::closedir(dir);
    return result;
}

// Only the last part of the path is looked for; its directories matter only through
// directoriesWithRoots.
std::string CTextureSearch::search(const std::string& path) {
    const std::string name = lastPart(path);
    if (name.empty() || name == "." || name == "..") return std::string();
    for (const auto& d : directoriesWithRoots(path)) {
        const std::string& directory = d.first;
        const SDirectoryListing& files = listing(directory);
        if (!files.readable) continue;
        // The tree a file may come from: the parent of the directory the
        // search started from (its "..", which "../textures" reaches and
        // no further).
        const std::string tree = realPath(joined(d.second, ".."));
        // An exact match first, then one in another letter case.
        for (int pass = 0; pass < 2; ++pass) {
            // The whole listing is tried for an exact match before any other case is accepted.
            // This holds within one directory only: "Wood.png" in an earlier directory wins over
            // an exact "wood.png" in a later one.
            for (const std::string& entry : files.names) {
                if (pass == 0 ? entry != name : !sameIgnoringCase(entry, name)) continue;
                const std::string candidate = joined(directory, entry);
                if (!CPathRules::isRegularFile(candidate)) continue;
                // The resolved path is tested, so a link is judged by where it leads. With the
                // root "/m/obj" the tree is "/m": "/m/textures/a.png" passes, while a link there
                // to "/other/a.png" is skipped and the search goes on. What is returned is the
                // unresolved candidate.
                if (!insideTree(realPath(candidate), tree)) continue;
                return candidate;
            }
        }
    }
    return std::string();
}

std::string CTextureSearch::resolve(const std::string& path) {
    // Checked ahead of the stored answers, so a file that turns up at the path itself is used even
    // after an earlier search has failed.
    if (path.empty() || CPathRules::isRegularFile(path)) return path;
    const auto known = m_answers.find(path);
    if (known != m_answers.end()) return known->second;
    const std::string found = search(path);
    // A failed search stores the path itself as its answer, so asking again does not repeat the
    // search, and the caller gets back the name it gave.
    const std::string answer = found.empty() ? path : found;
    m_answers.emplace(path, answer);
    if (!found.empty())
        CLogger::get() << "  * Texture \"" << CLogger::escape(path) << "\" not found; using \""
                       << CLogger::escape(found) << "\".\n";
    return answer;
}
