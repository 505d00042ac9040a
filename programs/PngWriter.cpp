// SPDX-License-Identifier: MIT
// PngWriter.cpp - PNG encoding through libpng, into a temporary file then renamed.
#include "PngWriter.h"

#include <png.h>

#include <boost/filesystem/path.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Where the temporary file goes: beside path, so that renaming it is atomic.
std::string directoryOf(const std::string& path) {
    // A bare name such as "out.png" has an empty parent path, which stands for the working
    // directory.
    const std::string directory = boost::filesystem::path(path).parent_path().string();
    return directory.empty() ? std::string(".") : directory;
}

// libpng reports errors through this hook and then longjmps back.
void pngError(png_structp png, png_const_charp message) {
    // The error pointer is the string encode gave to png_create_write_struct; it is filled before
    // the jump, because nothing after png_longjmp runs.
    std::string* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error != nullptr) *error = message;
    png_longjmp(png, 1);
}

// An empty hook keeps libpng from printing its warnings to standard error.
void pngWarning(png_structp, png_const_charp) {}

// Encodes into an open stream. Kept free of C++ objects with destructors
// between setjmp and the libpng calls, as longjmp requires.
bool encode(FILE* file, int width, int height, const unsigned char* rgba, bool keepAlpha, unsigned char* rowBuffer,
            std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, pngError, pngWarning);
    if (png == nullptr) {
        error = "out of memory for the PNG encoder";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory for the PNG encoder";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // One filter and a light zlib level: libpng's default tries all five
    // filters on every row and compresses at level 6, which takes three
    // times as long for a rendered picture (15 ms against 5 at 800 x 600)
    // to make it a fifth smaller. Such a picture is written to be shown.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 keepAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
        const unsigned char* source = rgba + static_cast<std::size_t>(row) * rowBytes;
        if (keepAlpha) {
            png_write_row(png, source);
        } else {
            for (int x = 0; x < width; ++x) std::memcpy(rowBuffer + x * 3, source + x * 4, 3);
            png_write_row(png, rowBuffer);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Encodes the image into fd, which it closes whatever happens. False, with
// the reason, when any of it failed, the flush and close included: a full
// disk shows only there.
bool writeToDescriptor(int fd, int width, int height, const std::vector<unsigned char>& rgba, bool keepAlpha,
                       std::string& error) {
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    std::vector<unsigned char> rowBuffer(static_cast<std::size_t>(width) * 3);
    bool written = encode(file, width, height, rgba.data(), keepAlpha, rowBuffer.data(), error);
    if (std::fflush(file) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    if (std::fclose(file) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    return written;
}

// Writes the image straight into what path names (a FIFO or a character
// device: nothing there to replace, and a reader may be waiting). A FIFO
// without a reader is refused rather than waited for.
bool writeInPlace(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba,
                  bool keepAlpha, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENXIO ? "it is a FIFO that nothing reads" : std::strerror(errno);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return writeToDescriptor(fd, width, height, rgba, keepAlpha, error);
}

} // namespace

bool writePngTo(FILE* stream, int width, int height, const std::vector<unsigned char>& rgba, bool keepAlpha,
                std::string& error) {
    std::vector<unsigned char> rowBuffer(static_cast<std::size_t>(width) * 3);
    if (!encode(stream, width, height, rgba.data(), keepAlpha, rowBuffer.data(), error)) return false;
    if (std::fflush(stream) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool writePng(const std::string& givenPath, int width, int height, const std::vector<unsigned char>& rgba,
              bool keepAlpha, std::string& error) {
    if (width < 1 || height < 1 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        error = "no image to write";
        return false;
    }
    // Only a regular file, or nothing, is replaced by the rename. A link is
    // followed to what it names; a FIFO or a character device (a pipe, a
    // terminal, /dev/null) is written as it is, never replaced by a file;
    // anything else is refused.
    std::string path = givenPath;
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0) {
        if (S_ISLNK(status.st_mode)) {
            if (::stat(path.c_str(), &status) != 0) {
                error = "it is a symbolic link to nothing";
                return false;
            }
            if (S_ISREG(status.st_mode)) {
                // Replaced where it is, so that the link stays a link.
                char* resolved = ::realpath(path.c_str(), nullptr);
                if (resolved == nullptr) {
                    error = std::strerror(errno);
                    return false;
                }
                path = resolved;
                std::free(resolved);
            }
        }
        if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))
            return writeInPlace(givenPath, width, height, rgba, keepAlpha, error);
        if (S_ISDIR(status.st_mode)) {
            error = "it is a directory";
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            error = S_ISBLK(status.st_mode) ? "it is a block device; only a regular file, a FIFO or a character "
                                              "device is written"
                                            : "it is a socket; only a regular file, a FIFO or a character device "
                                              "is written";
            return false;
        }
    }
    std::string pattern = directoryOf(path) + "/.tessaloom-png-XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    bool written = writeToDescriptor(fd, width, height, rgba, keepAlpha, error);
    // What was checked may have been replaced meanwhile: never rename over
    // anything but a regular file.
    struct stat now;
    if (written && ::lstat(path.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
        error = "it stopped being a regular file while the picture was written";
        written = false;
    }
    if (written && ::rename(temporary.data(), path.c_str()) != 0) {
        error = std::strerror(errno);
        written = false;
    }
    if (!written) ::unlink(temporary.data());
    return written;
}
