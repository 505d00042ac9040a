// LogFilter.cpp - the library's log, by level, and its progress lines.
#include "LogFilter.h"

#include <tessaloom/Logger.h>

#include <cstdlib>
#include <iostream>

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0; }

} // namespace

CLogFilter::CLogFilter(std::streambuf* target)
    : m_target(target), m_level(VERBOSITY_INFO), m_progress(0) {}

CLogFilter& CLogFilter::install() {
    // Built before the logger, so destroyed after it. The logger takes the
    // standard error stream's buffer when it is built; lending it this one
    // for that moment makes the logger write here for good.
    static CLogFilter theFilter(std::cerr.rdbuf());
    static const bool installed = [] {
        std::streambuf* original = std::cerr.rdbuf(&theFilter);
        CLogger::get();
        std::cerr.rdbuf(original);
        return true;
    }();
    (void)installed;
    return theFilter;
}

std::string CLogFilter::takeWarnings() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string warnings;
    warnings.swap(m_warnings);
    return warnings;
}

CLogFilter::int_type CLogFilter::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char character = traits_type::to_char_type(c);
    xsputn(&character, 1);
    return c;
}

std::streamsize CLogFilter::xsputn(const char* text, std::streamsize count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::streamsize i = 0; i < count; ++i) {
        m_line += text[i];
        if (text[i] == '\n') endLine();
    }
    return count;
}

int CLogFilter::sync() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_target->pubsync();
}

void CLogFilter::endLine() {
    const bool warning = startsWith(m_line, "  * ");
    if (startsWith(m_line, "Parsing file \"")) {
        m_progress = 0;
    } else if (startsWith(m_line, "File \"") && m_line.find("\" fully parsed.") != std::string::npos) {
        m_progress = 100;
    } else if (startsWith(m_line, "  ") && m_line.find(" % done...") != std::string::npos) {
        m_progress = std::atoi(m_line.c_str() + 2);
    }
    if (warning) m_warnings += m_line;
    const int needed = warning ? VERBOSITY_WARNING : VERBOSITY_INFO;
    if (m_level >= needed) {
        m_target->sputn(m_line.data(), static_cast<std::streamsize>(m_line.size()));
        m_target->pubsync();
    }
    m_line.clear();
}
