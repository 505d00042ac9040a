// SPDX-License-Identifier: MIT
#include "Exception.h"

#include <sstream>

// Builds the message of each kind of load failure in its constructor, so that getMessage only
// hands out a pointer into a string the exception owns, valid no longer than the exception itself.
// The derived classes pass their text to the base; the parse error also composes a second string.
CException::CException(const std::string& message) : m_message(message) {}

CException::~CException() noexcept = default;

const char* CException::getMessage() const { return m_message.c_str(); }

CFileNotFoundException::CFileNotFoundException(const std::string& path)
    : CException("file \"" + path + "\" not found") {}

CFileChangedException::CFileChangedException(const std::string& path)
    : CException("file \"" + path + "\" changed while it was read") {}

CEmptyFileException::CEmptyFileException() : CException("empty file") {}

CParseErrorException::CParseErrorException(const std::string& path, int line)
    : CException("parse error in file \"" + path + "\""), m_line(line) {
    std::ostringstream text;
    text << m_message << " (line " << m_line << ")";
    m_composed = text.str();
}

const char* CParseErrorException::getMessage() const { return m_composed.c_str(); }

CLoadMemoryException::CLoadMemoryException(unsigned long long needed, unsigned long long limit)
    : CException("the file needs at least " + std::to_string(needed) + " bytes of memory to load, more than the load " +
                 "memory limit of " + std::to_string(limit) + " bytes") {}

CImageLoadException::CImageLoadException(const std::string& text)
    : CException("failed to load image (\"" + text + "\")") {}
