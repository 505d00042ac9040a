// MappedFile.h - a whole regular file mapped read-only into memory.
//
// Both readers (OBJ and MTL) match their text in place. Opening refuses
// anything that is not a regular file before reading a byte, so a path that
// names a pipe, a device or a directory can neither block nor feed endless
// data. Sizes are 64-bit: files of 2 GiB and more map like any other.
#ifndef TESSALOOM_MAPPEDFILE_H
#define TESSALOOM_MAPPEDFILE_H

#include <cstdint>
#include <string>

class CMappedFile {
public:
    enum EAccess {
        Random,    // no read-ahead hint
        Sequential // one pass from start to end: ask the kernel for read-ahead
    };

    // Throws CFileNotFoundException(path) when the file cannot be opened, is
    // not a regular file or cannot be mapped. A file of length 0 is not
    // mapped: data() is null and size() 0.
    explicit CMappedFile(const std::string& path, EAccess access = Random);
    ~CMappedFile();

    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // Gives back the pages from the one holding begin up to the last one
    // that lies wholly before end: the process no longer holds them (the
    // page cache still does), and a later read maps them anew. A pass over a
    // large file calls it behind itself, so that the file never counts in
    // the process's memory as a whole.
    void release(const char* begin, const char* end) const;

    const char* data() const { return m_data; }
    std::uint64_t size() const { return m_size; }
    const char* begin() const { return m_data; }
    const char* end() const { return m_data + m_size; }

private:
    const char* m_data;
    std::uint64_t m_size;
};

#endif
