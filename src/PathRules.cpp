// SPDX-License-Identifier: MIT
#include "PathRules.h"

#include <sys/stat.h>

// Works on paths as text; only isRegularFile asks the file system. For "a//b" the scan moves end
// from 2 to 1 and yields "a".
boost::filesystem::path CPathRules::directoryOf(const std::string& path) {
    std::string::size_type end = path.rfind('/');
    if (end == std::string::npos) return boost::filesystem::path();
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return boost::filesystem::path("/");
    return boost::filesystem::path(path.substr(0, end));
}

std::string CPathRules::join(const boost::filesystem::path& directory, const std::string& name) {
    std::string result = directory.string();
    std::string::size_type start = 0;
    // A name shorter than three characters compares unequal, so start stays 0.
    if (name.compare(0, 3, "//:") == 0) start = 3;
    // The size test also guards name[start]: a bare "//:" leaves the directory unchanged.
    if (!result.empty() && start < name.size() && name[start] != '/' && result.back() != '/') result += '/';
    result.append(name, start, std::string::npos);
    return result;
}

bool CPathRules::isRegularFile(const std::string& path) {
    struct stat status;
    // status is filled only when stat succeeds, so that test must come first.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}
