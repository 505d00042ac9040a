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
bool encode(FILE* file, int width, int height, const unsigned char* rgba, bool keepAlpha,
            unsigned char* rowBuffer, std::string& error) {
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
    // The first pass returns 0 and goes on; a later libpng error lands here again with error
    // already filled by pngError. Both png and info were set before setjmp and stay unchanged
    // until then, so they can still be destroyed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 keepAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
        const unsigned char* source = rgba + static_cast<std::size_t>(row) * rowBytes;
        if (keepAlpha) {
            png_write_row(png, source);
        } else {
            // Pixel 1 moves from source bytes 4 to 6 to row bytes 3 to 5. The caller owns
            // rowBuffer, since a jump out of here would skip a vector's destructor.
            for (int x = 0; x < width; ++x) std::memcpy(rowBuffer + x * 3, source + x * 4, 3);
            png_write_row(png, rowBuffer);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba,
              bool keepAlpha, std::string& error) {
    // encode indexes rgba unchecked, so the size must match exactly: 2 x 2 pixels need 16 bytes.
    if (width < 1 || height < 1 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        error = "no image to write";
        return false;
    }
    std::string pattern = directoryOf(path) + "/.tessaloom-png-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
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

    // From here the stream owns fd, and fclose closes both; only when fdopen fails must fd be
    // closed by hand.
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.data());
        return false;
    }
    std::vector<unsigned char> rowBuffer(static_cast<std::size_t>(width) * 3);
    bool written = encode(file, width, height, rgba.data(), keepAlpha, rowBuffer.data(), error);
    // Buffered bytes may fail only now, for example on a full disk. Testing written keeps an
    // earlier encoder message from being overwritten.
    if (std::fflush(file) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    // Closing comes first in the condition so that it happens even after a failure.
    if (std::fclose(file) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    if (written && ::rename(temporary.data(), path.c_str()) != 0) {
        error = std::strerror(errno);
        written = false;
    }
    // This also covers a failed rename; after a successful one the temporary name is gone.
    if (!written) ::unlink(temporary.data());
    return written;
}
