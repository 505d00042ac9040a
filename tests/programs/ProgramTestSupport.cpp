// SPDX-License-Identifier: MIT
#include "ProgramTestSupport.h"

#include <png.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Starts programs in child processes, collects their output and exit status, and reads, compares
// and writes PNG images. runProgram gathers both streams through pipes until they close or the
// deadline passes, then reaps the child. CBackgroundProgram sends them to two files instead, so
// the child can be left alone until wait sees it end or stop ends it. Both set up the child's
// streams after fork and hand over to execChild, and both turn the wait status into an exit code
// with decodeStatus. readPng brings a file to RGBA bytes, which countDifferentPixels compares.
extern char** environ;

// childEnvironment compares this by content, so a copy held in a TEnvironment still counts as the
// request to remove the variable.
const char* const kUnset = "\x01unset";

namespace {

// Deadlines are built on the monotonic clock, which a change of the system's date does not move.
double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The environment of this process with the changes applied.
std::vector<std::string> childEnvironment(const TEnvironment& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        // An inherited entry is dropped for each name in changes, even one that gets a new value,
        // so the child never sees both the old and the new setting.
        if (changes.count(name) == 0) result.push_back(text);
    }
    for (const auto& change : changes)
        if (change.second != kUnset) result.push_back(change.first + "=" + change.second);
    return result;
}

// The result points into the strings' own buffers: they must outlive it and stay unmodified. The
// closing null marks the end of the array, as the exec calls require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(&s[0]);
    result.push_back(nullptr);
    return result;
}

// In the child, after fork: replaces the process or exits 127.
[[noreturn]] void execChild(const std::vector<std::string>& argv, const TEnvironment& environment) {
    std::vector<std::string> args(argv);
    std::vector<std::string> env = childEnvironment(environment);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    // Returns only on failure, so reaching the next call means argv[0] could not be run as a path.
    // The PATH searched there is that of this process, not one set in the changes.
    execve(argp[0], argp.data(), envp.data());
    // Not a path: search PATH, as a shell would.
    execvpe(argp[0], argp.data(), envp.data());
    std::fprintf(stderr, "cannot run %s: %s\n", argp[0], std::strerror(errno));
    // _exit, not exit: the child holds a copy of the test's stdio buffers and exit handlers, which
    // must not be flushed or run a second time.
    _exit(127);
}

// An exit with status 2 gives 2; an end by a signal has no exit status and gives -1.
int decodeStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// A file that cannot be opened reads as an empty string.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

SRunResult runProgram(const std::vector<std::string>& argv, const TEnvironment& environment, double timeoutSeconds) {
    SRunResult result;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        result.err = "pipe failed";
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        // Standard input is empty, so a program that reads it meets the end at once instead of
        // waiting for the terminal.
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, 0);
        execChild(argv, environment);
    }
    // The parent must give up its write ends: while it held them, read would never report the end
    // of the stream and the loop would last until the deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    const double deadline = now() + timeoutSeconds;
    // Both pipes are watched together. Reading one to its end first could leave the child blocked
    // on the other once that pipe is full.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const double left = deadline - now();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // The extra millisecond rounds up: with 0.4 ms left the cast gives 0, and poll would
        // return at once and spin.
        if (poll(fds, 2, static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // poll skips a negative descriptor, which is how a finished stream leaves the set
            // without moving the other.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    // Reaps the child, after a kill as well, so that no zombie stays behind.
    waitpid(pid, &status, 0);
    result.exitCode = result.timedOut ? -1 : decodeStatus(status);
    return result;
}

CBackgroundProgram::~CBackgroundProgram() { stop(); }

bool CBackgroundProgram::start(const std::vector<std::string>& argv, const TEnvironment& environment,
                               const std::string& outputPrefix, int extraFd) {
    m_prefix = outputPrefix;
    // Truncating discards what an earlier run left under the same prefix, so out() and err() show
    // this run only.
    const int out = open((outputPrefix + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((outputPrefix + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, 0);
        // Close what the test holds open, except the descriptor handed on.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != extraFd) close(fd);
        execChild(argv, environment);
    }
    close(out);
    close(err);
    m_pid = pid;
    return true;
}

// Polls every 20 ms, and returns true at once if no program is running. The exit code is stored
// only here, so exitCode() keeps its old value until a wait has seen the end.
bool CBackgroundProgram::wait(double timeoutSeconds) {
    if (m_pid <= 0) return true;
    const double deadline = now() + timeoutSeconds;
    while (now() < deadline) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exitCode = decodeStatus(status);
            // Once reaped, the number may be given to another process; clearing it keeps stop from
            // signalling that one.
            m_pid = -1;
            return true;
        }
        usleep(20000);
    }
    return false;
}

// Gives the program five seconds to end on SIGTERM before SIGKILL. Calling it again does nothing,
// since wait has cleared m_pid, so the destructor may follow an explicit stop.
void CBackgroundProgram::stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    if (!wait(5.0)) {
        kill(m_pid, SIGKILL);
        wait(5.0);
    }
}

std::string CBackgroundProgram::out() const { return readWhole(m_prefix + ".out"); }
std::string CBackgroundProgram::err() const { return readWhole(m_prefix + ".err"); }

namespace {

struct SPngReadState {
    std::string message;
};

// libpng does not allow an error handler to return; the jump lands at the setjmp in decode, with
// the message kept for readPng.
void pngReadError(png_structp png, png_const_charp message) {
    static_cast<SPngReadState*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void pngReadWarning(png_structp, png_const_charp) {}

// The caller owns rows and state: a jump out of libpng skips destructors, so a vector created here
// after setjmp could leak.
bool decode(FILE* file, SPngImage& image, SPngReadState& state, std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngReadError, pngReadWarning);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // These facts are taken before the conversions are requested, so they describe the file and
    // not the RGBA handed back.
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    image.bitDepth = png_get_bit_depth(png, info);
    image.colourType = png_get_color_type(png, info);
    image.interlace = png_get_interlace_type(png, info);
    image.channels = png_get_channels(png, info);
    // Whatever the file holds, hand back 8-bit RGBA.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_palette_to_rgb(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
    png_set_tRNS_to_alpha(png);
    // Gives pixels without alpha an opaque one, so that each pixel has the four bytes counted on
    // below.
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.rgba.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4, 0);
    rows.resize(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[static_cast<std::size_t>(y)] =
            &image.rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 4];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

SPngImage readPng(const std::string& path) {
    SPngImage image;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        image.error = "cannot open " + path;
        return image;
    }
    unsigned char signature[8] = {0};
    if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(file);
        image.error = path + " is not a PNG file";
        return image;
    }
    // The signature check consumed eight bytes, and libpng is to read the file from its start.
    std::rewind(file);
    SPngReadState state;
    std::vector<png_bytep> rows;
    image.valid = decode(file, image, state, rows);
    if (!image.valid) image.error = path + ": " + state.message;
    std::fclose(file);
    return image;
}

// Images of unequal size count as wholly different: a 64 by 64 rectangle gives 4096. Otherwise the
// rectangle is cut at the right and bottom edges, while x0 and y0 must not be negative. Alpha is
// not compared. With a tolerance of 8, channel values 100 and 108 agree and 100 and 109 do not.
int countDifferentPixels(const SPngImage& a, const SPngImage& b, int tolerance, int x0, int y0, int w, int h) {
    if (a.width != b.width || a.height != b.height) return w * h;
    int count = 0;
    for (int y = y0; y < y0 + h && y < a.height; ++y) {
        for (int x = x0; x < x0 + w && x < a.width; ++x) {
            const unsigned char* p = a.pixel(x, y);
            const unsigned char* q = b.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(static_cast<int>(p[c]) - static_cast<int>(q[c])) > tolerance) {
                    ++count;
                    // One channel is enough; going on would count the same pixel up to three
                    // times.
                    break;
                }
            }
        }
    }
    return count;
}

// True for a directory too, since only the success of stat is looked at.
bool fileExists(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

// A directory that cannot be opened gives the same empty list as an empty one, and the names come
// in no particular order.
std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool writeSolidPng(const std::string& path, int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    // A negative alpha selects the three-channel form.
    return writeSolidPng(path, width, height, r, g, b, -1);
}

bool writeSolidPng(const std::string& path, int width, int height, unsigned char r, unsigned char g, unsigned char b,
                   int alpha) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const std::size_t channels = alpha < 0 ? 3 : 4;
    // Every row is the same, so one is filled and written height times. It is built before setjmp,
    // so a jump does not pass over its construction.
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * channels);
    for (int x = 0; x < width; ++x) {
        unsigned char* p = &row[static_cast<std::size_t>(x) * channels];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        if (channels == 4) p[3] = static_cast<unsigned char>(alpha);
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only now, so a failed close counts as a failed write.
    return std::fclose(file) == 0;
}
