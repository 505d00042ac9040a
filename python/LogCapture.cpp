// SPDX-License-Identifier: MIT
// LogCapture.cpp - the library's log, line by line, per thread.
#include "LogCapture.h"

#include <tessaloom/Logger.h>

#include <iostream>

namespace {

// A line being written, and where finished lines go, of each thread.
thread_local std::string t_line;
thread_local std::vector<std::string>* t_sink = nullptr;

} // namespace

CLogCapture& CLogCapture::install() {
    // Never destroyed: the logger may write during the interpreter's exit.
    static CLogCapture* theCapture = new CLogCapture;
    static const bool installed = [] {
        std::streambuf* original = std::cerr.rdbuf(theCapture);
        CLogger::get();
        std::cerr.rdbuf(original);
        return true;
    }();
    (void)installed;
    return *theCapture;
}

CLogCapture::CSink::CSink(std::vector<std::string>& lines) : m_previous(t_sink) { t_sink = &lines; }

CLogCapture::CSink::~CSink() { t_sink = m_previous; }

std::vector<std::string> CLogCapture::takeStray() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> lines;
    lines.swap(m_stray);
    return lines;
}

CLogCapture::int_type CLogCapture::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char character = traits_type::to_char_type(c);
    xsputn(&character, 1);
    return c;
}

std::streamsize CLogCapture::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) {
        t_line += text[i];
        if (text[i] == '\n') endLine(t_line);
    }
    return count;
}

void CLogCapture::endLine(std::string& line) {
    if (t_sink != nullptr) {
        t_sink->push_back(line);
    } else {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stray.push_back(line);
    }
    line.clear();
}
