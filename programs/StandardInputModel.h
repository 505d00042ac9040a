// SPDX-License-Identifier: MIT
// StandardInputModel.h - a model given as "-": the standard input, kept in a
// temporary file for the reader, which reads files by name.
#ifndef TESSALOOM_PROGRAMS_STANDARDINPUTMODEL_H
#define TESSALOOM_PROGRAMS_STANDARDINPUTMODEL_H

#include <cstdint>
#include <string>

class CStandardInputModel {
public:
    CStandardInputModel() = default;
    // Removes the temporary file.
    ~CStandardInputModel();
    CStandardInputModel(const CStandardInputModel&) = delete;
    CStandardInputModel& operator=(const CStandardInputModel&) = delete;

    // Copies the standard input, at most maxBytes of it, into a new file
    // under $TMPDIR (or /tmp) named *.obj. Returns false with a one-line
    // reason when it cannot, or when the input holds more than maxBytes (the
    // file is removed then).
    bool read(std::int64_t maxBytes, std::string& reason);

    // The temporary file's path; empty before read.
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

#endif
