// SPDX-License-Identifier: MIT
// TextureSearch.h - finds a model's texture files that are not where its
// material library names them.
//
// Exporters often write bare texture names while the images sit in a
// "textures" directory beside the model, or name them in another letter
// case than the file system has. When a texture path (as the MTL reader
// joined it) is no file, the search looks for a file of the same last path
// part, compared without regard to ASCII letter case (an exact match
// first), in these directories, in order, for the library's directory L and
// then the OBJ file's directory O:
//     D, D/textures, D/Textures, D/../textures
// and uses the first regular file found, writing once to the log where it
// was found. It never looks further up than that one "..": a file found
// (its real path, links followed) must lie inside D's parent directory, so
// a link out of the model's tree is not taken. Directories that cannot be
// read (a sandbox that shows only the model) are passed over.
//
// Opt-in: CMeshRenderer uses one when given it; the programs give it one
// for the model they show.
#ifndef TESSALOOM_TEXTURESEARCH_H
#define TESSALOOM_TEXTURESEARCH_H

#include "Export.h"
#include "Mesh.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class TESSALOOM_API CTextureSearch {
public:
    // objPath: the model's OBJ file, as it was loaded.
    explicit CTextureSearch(const std::string& objPath);

    // Learns the directory of the library that named each map of the mesh's
    // used materials (SMaterialExtras), so that L is the library's own
    // directory even for a name with a directory part; for a path it has
    // not learnt, L is the directory of the path.
    void learnLibraries(const CMesh& mesh);

    // The file to load for a texture path: the path itself when it names a
    // regular file, when it is empty, or when the search finds nothing;
    // else the file found. Remembers its answers.
    std::string resolve(const std::string& path);

    // The directories searched for path, in order, as resolve tries them.
    std::vector<std::string> searchDirectories(const std::string& path) const;

private:
    struct SDirectoryListing {
        bool readable = false;
        std::vector<std::string> names;
    };

    std::string search(const std::string& path);
    // The directories, each with the root (L or O) it was made from.
    std::vector<std::pair<std::string, std::string>> directoriesWithRoots(const std::string& path) const;
    const SDirectoryListing& listing(const std::string& directory);

    std::string m_objDirectory;
    std::map<std::string, std::string> m_libraryDirectories; // texture path -> its library's directory
    std::map<std::string, std::string> m_answers;
    std::map<std::string, SDirectoryListing> m_listings;
};

#endif
