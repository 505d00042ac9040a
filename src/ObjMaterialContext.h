// SPDX-License-Identifier: MIT
// ObjMaterialContext.h - what the material statements of one OBJ load work
// on: the material table, the directory that library names are resolved
// against, and the log.
//
// The statement reader is given one of these for a load instead of reaching
// for process-wide state itself; CObjMeshParser builds it over its table and
// the directory of the file being loaded.
#ifndef TESSALOOM_OBJMATERIALCONTEXT_H
#define TESSALOOM_OBJMATERIALCONTEXT_H

#include "Logger.h"
#include "Material.h"
#include "MaterialExtras.h"
#include "Mesh.h"

#include <boost/filesystem/path.hpp>

#include <climits>
#include <cstddef>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class CObjMaterialContext {
public:
    CObjMaterialContext(std::map<std::string, SMaterial>& materials, boost::filesystem::path directory, CLogger& log);
    // With the table of extras beside the materials: libraries fill both,
    // and "usemtl" hands the mesh the material's extras too.
    CObjMaterialContext(std::map<std::string, SMaterial>& materials, std::map<std::string, SMaterialExtras>& extras,
                        boost::filesystem::path directory, CLogger& log);

    CLogger& log() const { return m_log; }

    // Where the libraries that cannot be read are recorded besides the log
    // (a load's mesh's m_libraryFailures); none until set.
    void setLibraryFailures(std::vector<SMaterialLibraryFailure>* failures) { m_pFailures = failures; }

    // True when name, joined to the directory, names a regular file.
    bool isLibraryFile(std::string_view name) const;

    // Reads the library name (joined to the directory) into the table. One
    // that cannot be read is reported in the log and skipped. A library is
    // read (or reported) at most once per context: a name already given, and
    // any other name of a file already read (another spelling, a link), is
    // passed over without a line, since reading it again would only set what
    // its first reading set. So a file that names a library over and over
    // costs one reading, however often it names it.
    void readLibrary(const std::string& name);

    // Joined, a name this long is past the longest path the system takes (a
    // "//:" prefix dropped or not), so it names no file.
    static const std::size_t MAX_LIBRARY_NAME = PATH_MAX + 3;
    // A name of at least MAX_LIBRARY_NAME bytes: reported as a missing
    // library, shown cut, without a copy of it.
    void reportOverlongLibrary(std::string_view name);

    // The table's material of that name, or null.
    const SMaterial* findMaterial(const std::string& name) const;
    // The extras of that name, or null (none kept, or none of that name).
    const SMaterialExtras* findExtras(const std::string& name) const;

    // The material statements, given what the reader took from the file.
    // "mtllib", given the rest of its line: the whole text (up to a "#" that
    // begins a word, trailing blanks dropped) names one library if it is a
    // file, otherwise each blank-separated word is one.
    void readLibraries(std::string_view text);
    // "usemtl", given its name: the mesh takes the material, or the log
    // gets a warning.
    void useMaterial(CMesh& mesh, const std::string& name);

private:
    // A file as the file system knows it, whatever path names it.
    struct SFileIdentity {
        unsigned long long device;
        unsigned long long inode;
        bool operator<(const SFileIdentity& other) const {
            return device != other.device ? device < other.device : inode < other.inode;
        }
    };

    std::map<std::string, SMaterial>& m_materials;
    std::map<std::string, SMaterialExtras>* m_pExtras;
    boost::filesystem::path m_directory;
    CLogger& m_log;
    std::vector<SMaterialLibraryFailure>* m_pFailures = nullptr;
    std::unordered_set<std::string> m_pathsGiven; // joined paths already read or reported
    std::set<SFileIdentity> m_filesRead;
};

#endif
