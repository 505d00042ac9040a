// SPDX-License-Identifier: MIT
// ProgramTestSupport.h - running the shipped programs and reading the images they write.
#ifndef TESSALOOM_TEST_PROGRAMTESTSUPPORT_H
#define TESSALOOM_TEST_PROGRAMTESTSUPPORT_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// What a finished program left behind. exitCode is -1 when it was killed
// (by a signal or the timeout).
struct SRunResult {
    int exitCode = -1;
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Environment changes for a child: a value sets the variable, nullptr-like
// "unset" (the key mapped to kUnset) removes it.
extern const char* const kUnset;
typedef std::map<std::string, std::string> TEnvironment;

// Runs argv[0] (a path) with the arguments and waits at most timeoutSeconds.
SRunResult runProgram(const std::vector<std::string>& argv, const TEnvironment& environment = TEnvironment(),
                      double timeoutSeconds = 60.0);

// A program left running in the background, stopped (SIGTERM, then SIGKILL)
// with the object. Its output goes to files that can be read at any time.
class CBackgroundProgram {
public:
    CBackgroundProgram() = default;
    ~CBackgroundProgram();
    CBackgroundProgram(const CBackgroundProgram&) = delete;
    CBackgroundProgram& operator=(const CBackgroundProgram&) = delete;

    // outputPrefix.out and outputPrefix.err receive the streams. extraFd,
    // if not -1, stays open in the child under the same number.
    bool start(const std::vector<std::string>& argv, const TEnvironment& environment, const std::string& outputPrefix,
               int extraFd = -1);
    // Waits for the program to end by itself; false on timeout.
    bool wait(double timeoutSeconds);
    void stop();
    bool running() const { return m_pid > 0; }
    int exitCode() const { return m_exitCode; }
    std::string out() const;
    std::string err() const;

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
    std::string m_prefix;
};

// An 8-bit RGBA image read from a PNG file, with the file's own header facts.
struct SPngImage {
    bool valid = false;
    std::string error;
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colourType = 0; // PNG_COLOR_TYPE_*
    int interlace = 0;
    int channels = 0;                // in the file: 3 for RGB, 4 for RGBA
    std::vector<unsigned char> rgba; // top row first, always four bytes a pixel

    const unsigned char* pixel(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
    }
};

SPngImage readPng(const std::string& path);

// Pixels whose colour differs by more than tolerance in any channel between
// two images of equal size, inside the rectangle (x, y, w, h).
int countDifferentPixels(const SPngImage& a, const SPngImage& b, int tolerance, int x, int y, int w, int h);

// True when the file exists.
bool fileExists(const std::string& path);
// Names in the directory, without "." and "..".
std::vector<std::string> listDirectory(const std::string& path);

// A solid-colour RGB PNG texture file.
bool writeSolidPng(const std::string& path, int width, int height, unsigned char r, unsigned char g, unsigned char b);
// The same with an alpha channel of that value everywhere (RGBA).
bool writeSolidPng(const std::string& path, int width, int height, unsigned char r, unsigned char g, unsigned char b,
                   int alpha);

#endif
