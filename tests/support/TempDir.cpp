// SPDX-License-Identifier: MIT
#include "TempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Keeps test fixtures in a uniquely named directory under TMPDIR, or /tmp when that is unset.
// mkdtemp replaces the X's inside pattern itself, so afterwards pattern is the real path that
// file() and write() build on.
CTempDir::CTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tessaloom-test-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("cannot create temporary directory " + pattern);
    m_path = pattern;
}

CTempDir::~CTempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_path, ignored);
}

std::string CTempDir::file(const std::string& name) const { return m_path + "/" + name; }

std::string CTempDir::write(const std::string& name, const std::string& bytes) const {
    const std::string path = file(name);
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write fixture " << path;
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot open fixture " << path;
        return std::string();
    }
    std::ostringstream text;
    // An empty file sets failbit on text here, but str() still returns the empty string.
    text << in.rdbuf();
    return text.str();
}
