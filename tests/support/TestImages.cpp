#include "TestImages.h"

#include <cstdio>
#include <csetjmp>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace {

class CFile {
public:
    explicit CFile(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {
        if (m_file == nullptr) throw std::runtime_error("cannot write " + path);
    }
    ~CFile() {
        if (m_file != nullptr) std::fclose(m_file);
    }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    FILE* get() const { return m_file; }

private:
    FILE* m_file;
};

void writePng(const std::string& path, int width, int height, int colourType, int channels,
              const std::vector<unsigned char>& pixels, const std::vector<unsigned char>* palette, int keyIndex) {
    if (pixels.size() != static_cast<size_t>(width) * height * channels)
        throw std::runtime_error("pixel count does not match the size of " + path);
    CFile file(path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed on " + path);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> entries;
    std::vector<png_byte> alphas;
    if (palette != nullptr) {
        for (size_t i = 0; i + 2 < palette->size(); i += 3)
            entries.push_back(png_color{(*palette)[i], (*palette)[i + 1], (*palette)[i + 2]});
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
        if (keyIndex >= 0) {
            alphas.assign(static_cast<size_t>(keyIndex) + 1, 255);
            alphas[static_cast<size_t>(keyIndex)] = 0;
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        }
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(&pixels[static_cast<size_t>(y) * width * channels]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

} // namespace

void writeRgbaPng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba) {
    writePng(path, width, height, PNG_COLOR_TYPE_RGB_ALPHA, 4, rgba, nullptr, -1);
}

void writeRgbPng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb) {
    writePng(path, width, height, PNG_COLOR_TYPE_RGB, 3, rgb, nullptr, -1);
}

void writePalettePng(const std::string& path, int width, int height, const std::vector<unsigned char>& palette,
                     const std::vector<unsigned char>& indices, int keyIndex) {
    writePng(path, width, height, PNG_COLOR_TYPE_PALETTE, 1, indices, &palette, keyIndex);
}

void writeJpeg(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb,
               int quality) {
    if (rgb.size() != static_cast<size_t>(width) * height * 3)
        throw std::runtime_error("pixel count does not match the size of " + path);
    CFile file(path);
    jpeg_compress_struct compress;
    jpeg_error_mgr errors;
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    jpeg_stdio_dest(&compress, file.get());
    compress.image_width = static_cast<JDIMENSION>(width);
    compress.image_height = static_cast<JDIMENSION>(height);
    compress.input_components = 3;
    compress.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, quality, TRUE);
    jpeg_start_compress(&compress, TRUE);
    while (compress.next_scanline < compress.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(compress.next_scanline) * width * 3]);
        jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
}

std::vector<unsigned char> solidPixels(int width, int height, const std::vector<unsigned char>& colour) {
    std::vector<unsigned char> pixels;
    pixels.reserve(static_cast<size_t>(width) * height * colour.size());
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
    return pixels;
}
