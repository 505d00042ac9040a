// SPDX-License-Identifier: MIT
// LogFilter.cpp - the library's log, by level, and its progress lines.
#include "LogFilter.h"

#include <tessaloom/Logger.h>

#include <cstdlib>
#include <iostream>

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The line without what stands between double quotes (the names it
// reports), for telling lines alike.
std::string shapeOf(const std::string& line) {
    std::string shape;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') quoted = !quoted;
        if (!quoted || c == '"') shape += c;
    }
    return shape;
}

// 9999999 as "9,999,999".
std::string withThousands(unsigned long long value) {
    std::string digits = std::to_string(value);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

} // namespace

CLogFilter::CLogFilter(std::streambuf* target)
    : m_target(target), m_folded(0), m_level(VERBOSITY_INFO), m_progress(0) {}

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
    showFolded();
    return m_target->pubsync();
}

void CLogFilter::show(const std::string& text) {
    m_target->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    m_target->pubsync();
}

void CLogFilter::showFolded() {
    if (m_folded > 0) show(m_shownIndent + "... and " + withThousands(m_folded) + " more like it\n");
    m_folded = 0;
    m_shownShape.clear();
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
    const int needed = warning ? VERBOSITY_WARNING : VERBOSITY_INFO;
    // A texture or map that cannot be loaded is reported by the programs
    // themselves, once, with their name in front; the library's own line
    // would say it a second time.
    const bool textureFailure = warning && m_line.find("\" not loaded: ") != std::string::npos &&
                                (m_line.find(". Drawing its faces untextured.") != std::string::npos ||
                                 m_line.find(". Drawing its faces without it.") != std::string::npos);
    if (m_level >= needed && !textureFailure) {
        std::string shape = shapeOf(m_line);
        if (!m_shownShape.empty() && shape == m_shownShape) {
            ++m_folded;
        } else {
            showFolded();
            show(m_line);
            m_shownShape.swap(shape);
            m_shownIndent = m_line.substr(0, m_line.find_first_not_of(' '));
            if (warning) m_shownIndent = "  * ";
        }
    }
    // A huge line (a name of a gigabyte) leaves no gigabyte behind.
    if (m_line.capacity() > 65536)
        std::string().swap(m_line);
    else
        m_line.clear();
}
