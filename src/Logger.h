// SPDX-License-Identifier: MIT
// Logger.h - the process-wide log on the standard error stream.
//
// Callers write complete texts, each with its own line end; the logger adds
// nothing. A host silences the library by setting m_enabled to false.
//
// The log has its own lock. One statement of insertions (log << a << b <<
// "\n";) holds it from its first insertion to its end, so texts that
// threads write at once never mix inside a statement, and a writer waits
// only for the statement being written, never for a load to end.
#ifndef TESSALOOM_LOGGER_H
#define TESSALOOM_LOGGER_H

#include "Export.h"

#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>

class TESSALOOM_API CLogger {
public:
    // One statement being written: holds the log's lock until the end of the
    // statement that made it (the temporary's life).
    class CText {
    public:
        explicit CText(CLogger& logger) : m_logger(logger), m_lock(logger.m_mutex) {}

        template <typename T>
        CText& operator<<(const T& value) {
            if (m_logger.m_enabled) m_logger.m_stream << value;
            return *this;
        }

        CText& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
            if (m_logger.m_enabled) manipulator(m_logger.m_stream);
            return *this;
        }

    private:
        CLogger& m_logger;
        std::unique_lock<std::recursive_mutex> m_lock;
    };

    // The one logger, built on first use.
    static CLogger& get();

    template <typename T>
    CText operator<<(const T& value) {
        CText text(*this);
        text << value;
        return text;
    }

    // Manipulators such as std::flush.
    CText operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        CText text(*this);
        text << manipulator;
        return text;
    }

    // Holds the log's lock for longer than a statement: for a line written in
    // parts with work between them. Recursive: the statements inside take it
    // again.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(m_mutex); }

    // The text with every control character (bytes 0x00 to 0x1F and 0x7F)
    // written visibly: "\n", "\r" and "\t" for those three, "\xHH" (two
    // upper-case hex digits) for the others; every other byte as it is. For
    // names from files (paths, library and material names) in log lines, so
    // that a name cannot end a line early or forge one. A text longer than
    // MAX_LOGGED_TEXT bytes is cut there and followed by "... (N bytes)",
    // its whole length: no path is that long, so a real name (and a message
    // about one) is always whole, and a name of a gigabyte is not a
    // gigabyte of log.
    static std::string escape(const std::string& text);
    static constexpr std::size_t MAX_LOGGED_TEXT = 8192;

    bool m_enabled;

private:
    CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Shares the standard error stream's buffer, so it is not a second file
    // and destroying the logger leaves std::cerr usable.
    std::ostream m_stream;
    std::recursive_mutex m_mutex;
};

#endif
