// SPDX-License-Identifier: MIT
// PathRules.h - the directory of a file path and the joining of a directory
// with a file name, as both readers resolve library and texture names.
//
// The slash is the only separator; a backslash is an ordinary character.
// The rules are those of the second version of Boost.Filesystem's path
// (branch_path and operator/), computed on the text itself so that they do
// not change with the library version.
#ifndef TESSALOOM_PATHRULES_H
#define TESSALOOM_PATHRULES_H

#include <boost/filesystem/path.hpp>

#include <string>

class CPathRules {
public:
    // The directory of a path naming a file: empty without a slash; else the
    // text before the last slash, without the slashes directly in front of it,
    // or "/" when nothing but the leading slashes is left.
    static boost::filesystem::path directoryOf(const std::string& path);

    // directory + "/" + name, with no slash added when either is empty, the
    // directory already ends with one or the name begins with one (so a name
    // that begins with a slash is appended, not put in the directory's place).
    // A leading "//:" of the name is dropped first.
    static std::string join(const boost::filesystem::path& directory, const std::string& name);

    // True when path names a regular file (after following symbolic links).
    // Never throws.
    static bool isRegularFile(const std::string& path);
};

#endif
