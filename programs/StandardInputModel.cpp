// SPDX-License-Identifier: MIT
// StandardInputModel.cpp - the standard input as a model file.
#include "StandardInputModel.h"

#include "ProcessEnd.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

// Spools standard input into a uniquely named temporary file so that code which opens models by
// path can use it. The read copies in chunks of up to 64 KiB, and a stored path means that a file
// exists and is owned by this object. The destructor relies on that: an empty path, before a read
// or after a failed one, leaves it nothing to remove.
CStandardInputModel::~CStandardInputModel() {
    if (m_path.empty()) return;
    ::unlink(m_path.c_str());
    keepAtProcessEnd(m_path);
}

bool CStandardInputModel::read(std::int64_t maxBytes, std::string& reason) {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern =
        std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") + "/tessaloom-stdin-XXXXXX.obj";
    // mkstemps overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy; its 4 is the length of ".obj".
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) {
        reason = "cannot keep the standard input in " + pattern + ": " + std::strerror(errno);
        return false;
    }
    m_path = name.data();
    // The programs end without running destructors (see ProcessEnd.h).
    removeAtProcessEnd(m_path);
    std::vector<char> buffer(1 << 16);
    std::int64_t total = 0;
    bool ok = true;
    while (ok) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            reason = std::string("cannot read the standard input: ") + std::strerror(errno);
            ok = false;
            break;
        }
        total += got;
        // Checked before the chunk is written: with maxBytes 100, 100 bytes pass and 101 fail.
        if (total > maxBytes) {
            reason = "the standard input holds more than " + std::to_string(static_cast<long long>(maxBytes)) +
                     " bytes, the most read as a model";
            ok = false;
            break;
        }
        // A write may take only part of the chunk, so done marks where the next one resumes.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(fd, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                reason = "cannot keep the standard input in " + m_path + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            done += put;
        }
    }
    // The close comes first in the test so that it also runs after a failure, whose earlier reason
    // is then kept.
    if (::close(fd) != 0 && ok) {
        reason = "cannot keep the standard input in " + m_path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(m_path.c_str());
        keepAtProcessEnd(m_path);
        m_path.clear();
    }
    return ok;
}
