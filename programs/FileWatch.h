// SPDX-License-Identifier: MIT
// FileWatch.h - tells whether another program is still writing a file.
//
// Watches the file's directory (so that a file replaced by renaming a new
// one over it is still followed) for the file's name: a change or a new file
// means someone is writing it; closing it after writing, or a complete file
// renamed into place, means the writing is over.
#ifndef TESSALOOM_PROGRAMS_FILEWATCH_H
#define TESSALOOM_PROGRAMS_FILEWATCH_H

#include <string>

class CFileWatch {
public:
    CFileWatch();
    ~CFileWatch();
    CFileWatch(const CFileWatch&) = delete;
    CFileWatch& operator=(const CFileWatch&) = delete;

    // Starts watching; false when the system cannot watch it (the file is
    // then taken as never being written).
    bool watch(const std::string& path);

    // Reads what happened since the last call, without waiting, and says
    // whether the file is being written now.
    bool beingWritten();

    // Whether it was written to (or replaced) since the last call; the
    // state of beingWritten is updated on the way.
    bool changedSince();

private:
    void drain();

    int m_fd;
    std::string m_name;
    bool m_writing;
    bool m_changed;
};

#endif
