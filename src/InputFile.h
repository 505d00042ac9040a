// SPDX-License-Identifier: MIT
// InputFile.h - a regular file read by explicit reads, never mapped.
//
// Both readers (OBJ and MTL) take their text through this class. A file that
// another program shortens during the load cannot kill the process this way:
// a mapping would raise SIGBUS on the first vanished page, a read merely
// comes back short, and readAt turns that into CFileChangedException.
// Opening refuses anything that is not a regular file before reading a byte,
// so a path that names a pipe, a device or a directory can neither block nor
// feed endless data. Sizes are 64-bit.
#ifndef TESSALOOM_INPUTFILE_H
#define TESSALOOM_INPUTFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

class CInputFile {
public:
    // Throws CFileNotFoundException(path) when the file cannot be opened or
    // is not a regular file. The size is the file's when it was opened.
    explicit CInputFile(const std::string& path);
    ~CInputFile();

    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    const std::string& path() const { return m_path; }
    std::uint64_t size() const { return m_size; }

    // Reads length bytes from offset into buffer. Throws
    // CFileChangedException(path) when the file no longer holds them or a
    // read fails. Safe to call from several threads at once.
    void readAt(std::uint64_t offset, char* buffer, std::size_t length) const;

    // The whole file as it was when opened.
    std::string readAll() const;

private:
    std::string m_path;
    int m_fd;
    std::uint64_t m_size;
};

#endif
