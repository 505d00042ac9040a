// SPDX-License-Identifier: MIT
// ChildReport.h - runs a step in a child process and hands back what it reports.
//
// For what a process can do only once (open a library, fail to open one):
// each case gets a fresh process, forked before it touches anything.
#ifndef TESSALOOM_TEST_CHILDREPORT_H
#define TESSALOOM_TEST_CHILDREPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

// The text body returns in the child, or "exception: ..." for an exception
// that left it; fails the current test when the child does not exit.
inline std::string childReport(const std::function<std::string()>& body) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string report;
        try {
            report = body();
        } catch (const std::exception& error) {
            report = std::string("exception: ") + error.what();
        } catch (...) {
            report = "exception";
        }
        const char* data = report.data();
        std::size_t left = report.size();
        while (left > 0) {
            const ssize_t written = ::write(pipeEnds[1], data, left);
            if (written <= 0) ::_exit(2);
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, std::size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child did not exit normally (status " << status << "), after reporting: " << report;
    }
    return report;
}

#endif
