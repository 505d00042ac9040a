// SPDX-License-Identifier: MIT
// Exception.h - the exception family through which the library reports failures.
//
// Every exception is thrown by value and caught by reference. The text for the
// user is getMessage(); what() is the standard one and does not return it.
#ifndef TESSALOOM_EXCEPTION_H
#define TESSALOOM_EXCEPTION_H

#include "Export.h"

#include <exception>
#include <string>

class TESSALOOM_API CException : public std::exception {
public:
    explicit CException(const std::string& message);
    ~CException() noexcept override;

    // The message as a NUL-terminated string owned by the exception.
    virtual const char* getMessage() const;

protected:
    std::string m_message;
};

// A file that cannot be opened or is not a regular file.
class TESSALOOM_API CFileNotFoundException : public CException {
public:
    explicit CFileNotFoundException(const std::string& path);
};

// A file that no longer holds what it held when it was opened: another
// program shortened it while it was read.
class TESSALOOM_API CFileChangedException : public CException {
public:
    explicit CFileChangedException(const std::string& path);
};

// An OBJ file of length 0.
class TESSALOOM_API CEmptyFileException : public CException {
public:
    CEmptyFileException();
};

// A material library that does not match the MTL grammar.
class TESSALOOM_API CParseErrorException : public CException {
public:
    CParseErrorException(const std::string& path, int line);

    // The stored message, then " (line ", the line number and ")". The text
    // is composed once and kept, so the returned pointer stays valid as long
    // as the exception lives.
    const char* getMessage() const override;

    int getLine() const { return m_line; }

private:
    int m_line;
    std::string m_composed;
};

// A load that would take more memory than the load memory limit allows,
// judged from its statement counts before its arrays are made.
class TESSALOOM_API CLoadMemoryException : public CException {
public:
    CLoadMemoryException(unsigned long long needed, unsigned long long limit);
};

// An image file that SDL_image cannot read; the text is SDL's error text.
class TESSALOOM_API CImageLoadException : public CException {
public:
    explicit CImageLoadException(const std::string& text);
};

#endif
