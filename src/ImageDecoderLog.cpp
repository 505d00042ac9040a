// SPDX-License-Identifier: MIT
#include "ImageDecoderLog.h"

#include "Logger.h"

#include <mutex>

namespace {

// Decodes run on any thread; their lines must not run into each other.
std::mutex g_lineLock;

} // namespace

CImageDecoderLog::CImageDecoderLog(const std::string& path, const char* format)
    : m_path(path), m_format(format), m_warnings(0) {}

CImageDecoderLog::~CImageDecoderLog() {
    // m_warnings also counts the lines that warn() dropped, so with a limit of 8, eleven warnings
    // end in "3 more".
    if (m_warnings > static_cast<std::uint64_t>(kMaxLines)) {
        write("  * Image \"" + CLogger::escape(m_path) + "\": " + std::to_string(m_warnings - kMaxLines) + " more " +
              m_format + " warnings not shown\n");
    }
}

void CImageDecoderLog::warn(const std::string& text) {
    // Counts before the limit is tested, because the destructor derives the number of dropped
    // lines from this total.
    ++m_warnings;
    if (m_warnings > static_cast<std::uint64_t>(kMaxLines)) return;
    write("  * Image \"" + CLogger::escape(m_path) + "\": " + m_format + " warning: " + CLogger::escape(text) + "\n");
}

void CImageDecoderLog::write(const std::string& line) const {
    CLogger& log = CLogger::get();
    // Tested before the lock is taken, so decodes do not wait on each other when the log is off.
    if (!log.m_enabled) return;
    const std::lock_guard<std::mutex> lock(g_lineLock);
    log << line;
}
