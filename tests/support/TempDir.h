// SPDX-License-Identifier: MIT
// TempDir.h - a temporary directory of fixture files, removed with the object.
#ifndef TESSALOOM_TEST_TEMPDIR_H
#define TESSALOOM_TEST_TEMPDIR_H

#include <string>

class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    // Writes the bytes to path()/name (creating subdirectories) and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string m_path;
};

// The whole content of a file; fails the current test if it cannot be read.
std::string readFile(const std::string& path);

#endif
