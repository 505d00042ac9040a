// SPDX-License-Identifier: MIT
// FileWatch.cpp - following another program's writing through inotify.
#include "FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

// Follows one file name through inotify events on its directory. The watch method sets up the
// descriptor and clears both flags; beingWritten and changedSince first drain the queued events
// into those flags, then answer from them. Without a working watch the descriptor is -1, drain
// does nothing and both answer false.
CFileWatch::CFileWatch() : m_fd(-1), m_writing(false), m_changed(false) {}

CFileWatch::~CFileWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

bool CFileWatch::watch(const std::string& path) {
    if (m_fd >= 0) ::close(m_fd);
    m_writing = false;
    m_changed = false;
    const std::string::size_type slash = path.rfind('/');
    // "model.obj" watches ".", "/model.obj" watches "/", and "a/b.obj" watches "a".
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    m_name = slash == std::string::npos ? path : path.substr(slash + 1);
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) return false;
    if (inotify_add_watch(m_fd, directory.c_str(),
                          IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

void CFileWatch::drain() {
    if (m_fd < 0) return;
    alignas(struct inotify_event) char buffer[8192];
    while (true) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue makes read fail and ends the loop
        // instead of waiting.
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            // Records vary in length: the header is followed by len bytes of padded name.
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->len == 0 || m_name != event->name) continue;
            if (event->mask & (IN_MODIFY | IN_CREATE)) {
                m_writing = true;
                m_changed = true;
            }
            if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                m_writing = false;
                m_changed = true;
            }
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) m_changed = true;
        }
    }
}

bool CFileWatch::beingWritten() {
    drain();
    return m_writing;
}

bool CFileWatch::changedSince() {
    drain();
    const bool changed = m_changed;
    // Only this call clears the flag, so a change drained by beingWritten is still reported here
    // once.
    m_changed = false;
    return changed;
}
