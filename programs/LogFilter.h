// SPDX-License-Identifier: MIT
// LogFilter.h - sorts the library's log by level and follows its loading progress.
//
// The library writes its log (loading progress, statistics, warnings) to the
// standard error stream through one logger, whose only switch is on or off.
// The programs put this filter between the logger and the stream: warnings
// (lines opening with "  * ") pass at the warning level, everything else at
// the info level only, and the progress lines ("  40 % done...") are read
// whatever passes, so the window can draw a bar while a model loads.
//
// Lines alike (the same text outside their double-quoted parts: the same
// warning about other names) that follow each other are folded: the first
// is shown, the rest are counted and shown as one line, "... and 9,999,999
// more like it", when a different line comes or the log is flushed. Nothing
// is kept but the line being written and the one shown last, so a model of
// ten million warnings costs no memory.
#ifndef TESSALOOM_PROGRAMS_LOGFILTER_H
#define TESSALOOM_PROGRAMS_LOGFILTER_H

#include "Options.h"

#include <atomic>
#include <mutex>
#include <streambuf>
#include <string>

class CLogFilter : public std::streambuf {
public:
    // The one filter, made the library logger's stream buffer on the first
    // call, before anything is logged. Lines that pass go to the standard
    // error stream's own buffer.
    static CLogFilter& install();

    void setLevel(EVerbosity level) { m_level = level; }

    // Per cent of the current load read so far as the library reports it: 0
    // when a file's reading starts, then in steps of ten for large files, 100
    // once it is fully read.
    int progress() const { return m_progress; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    explicit CLogFilter(std::streambuf* target);
    void endLine();
    void show(const std::string& text);
    void showFolded();

    std::streambuf* m_target;
    std::mutex m_mutex;
    std::string m_line;
    std::string m_shownShape;    // the last line shown, without its quoted parts
    std::string m_shownIndent;   // its opening blanks and "* "
    unsigned long long m_folded; // lines alike to it since
    std::atomic<int> m_level;
    std::atomic<int> m_progress;
};

#endif
