// SPDX-License-Identifier: MIT
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps fuzz inputs in one temporary directory per process. The first fuzzDirectory call makes it,
// records its path here and registers its removal; writeFuzzFile goes through that call, so it
// needs no set-up. Failing to make the directory or write a file aborts the process.
std::string g_directory;

void removeDirectory() {
    if (g_directory.empty()) return;
    // Only the few flat files the targets write live here.
    const std::string command = "rm -rf '" + g_directory + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", g_directory.c_str());
}

} // namespace

const std::string& fuzzDirectory() {
    if (g_directory.empty()) {
        struct stat status;
        const bool haveShm =
            ::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && ::access("/dev/shm", W_OK) == 0;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(haveShm ? "/dev/shm" : (tmp != nullptr ? tmp : "/tmp")) + "/tessaloom-fuzz-XXXXXX";
        // mkdtemp overwrites the six X characters in place, so pattern holds the real directory
        // name afterwards.
        if (::mkdtemp(&pattern[0]) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_directory = pattern;
        std::atexit(removeDirectory);
    }
    return g_directory;
}

std::string writeFuzzFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzDirectory() + "/" + name;
    // O_TRUNC matters when inputs shrink: 10 bytes written after 100 must not leave 90 old ones
    // behind.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the rest is offered again; size 0 skips the loop
    // and leaves an empty file.
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, size - done);
        if (written <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += static_cast<std::size_t>(written);
    }
    ::close(fd);
    return path;
}
