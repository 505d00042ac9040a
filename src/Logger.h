// Logger.h - the process-wide log on the standard error stream.
//
// Callers write complete texts, each with its own line end; the logger adds
// nothing. A host silences the library by setting m_enabled to false.
#ifndef TESSALOOM_LOGGER_H
#define TESSALOOM_LOGGER_H

#include "Export.h"

#include <ostream>
#include <string>

class TESSALOOM_API CLogger {
public:
    // The one logger, built on first use.
    static CLogger& get();

    template <typename T>
    CLogger& operator<<(const T& value) {
        if (m_enabled) m_stream << value;
        return *this;
    }

    // Manipulators such as std::flush.
    CLogger& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        if (m_enabled) manipulator(m_stream);
        return *this;
    }

    // The text with every control character (bytes 0x00 to 0x1F and 0x7F)
    // written visibly: "\n", "\r" and "\t" for those three, "\xHH" (two
    // upper-case hex digits) for the others; every other byte as it is. For
    // names from files (paths, library and material names) in log lines, so
    // that a name cannot end a line early or forge one.
    static std::string escape(const std::string& text);

    bool m_enabled;

private:
    CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Shares the standard error stream's buffer, so it is not a second file
    // and destroying the logger leaves std::cerr usable.
    std::ostream m_stream;
};

#endif
