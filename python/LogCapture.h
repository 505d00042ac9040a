// SPDX-License-Identifier: MIT
// LogCapture.h - the library's log, caught line by line for Python's logging.
//
// The library's logger writes to the standard error stream's buffer as it
// was when the logger was built. Installed before anything is logged, this
// buffer takes that place for the life of the process, and nothing reaches
// standard error any more. Each line goes to the sink of the thread that
// wrote it (a load collects the lines of its own load that way, even while
// other threads render or load); lines of a thread without a sink wait in a
// queue until the module passes them on.
#ifndef TESSALOOM_PYTHON_LOGCAPTURE_H
#define TESSALOOM_PYTHON_LOGCAPTURE_H

#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

class CLogCapture : public std::streambuf {
public:
    // The one capture, made the logger's buffer on the first call (which
    // must come before anything else in the process builds the logger).
    static CLogCapture& install();

    // While one lives, the lines the calling thread writes go to lines.
    class CSink {
    public:
        explicit CSink(std::vector<std::string>& lines);
        ~CSink();
        CSink(const CSink&) = delete;
        CSink& operator=(const CSink&) = delete;

    private:
        std::vector<std::string>* m_previous;
    };

    // The lines written on threads without a sink since the last call.
    std::vector<std::string> takeStray();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    CLogCapture() = default;
    void endLine(std::string& line);

    std::mutex m_mutex;
    std::vector<std::string> m_stray;
};

#endif
