// SPDX-License-Identifier: MIT
#include "TestImages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <csetjmp>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace {

// Produces small image files for tests in several formats. PNG and JPEG go through libpng and
// libjpeg straight to disk, with CFile closing the file even when an exception leaves the writer;
// GIF, TGA and BMP are assembled byte by byte and returned as strings. The functions that take
// pixels or indices first compare their number with the image size and throw std::runtime_error on
// a mismatch, before any output exists. The two run-length builders take only a number of runs, so
// their data need not match the size in the header.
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

// Shared by the three PNG writers. Samples are 8 bits, so channels is also the bytes per pixel; a
// null palette skips both palette chunks, and a negative keyIndex skips transparency alone.
void writePng(const std::string& path, int width, int height, int colourType, int channels,
              const std::vector<unsigned char>& pixels, const std::vector<unsigned char>* palette, int keyIndex) {
    if (pixels.size() != static_cast<size_t>(width) * height * channels)
        throw std::runtime_error("pixel count does not match the size of " + path);
    CFile file(path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp, which lands here with a nonzero value. The structs are
    // freed and the failure becomes an exception, whose unwinding closes the file.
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
        // Takes whole RGB triples only: 7 palette bytes give 2 entries and the last byte is
        // ignored.
        for (size_t i = 0; i + 2 < palette->size(); i += 3)
            entries.push_back(png_color{(*palette)[i], (*palette)[i + 1], (*palette)[i + 2]});
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
        if (keyIndex >= 0) {
            // tRNS lists one alpha per palette entry from entry 0, and entries past its end count
            // as opaque. So the list can stop at the key: keyIndex 2 gives 255, 255, 0.
            alphas.assign(static_cast<size_t>(keyIndex) + 1, 255);
            alphas[static_cast<size_t>(keyIndex)] = 0;
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        }
    }
    // Writes the chunks that precede the pixels, so the palette and transparency must be set by
    // now.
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

void writeJpeg(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb, int quality,
               bool progressive) {
    if (rgb.size() != static_cast<size_t>(width) * height * 3)
        throw std::runtime_error("pixel count does not match the size of " + path);
    CFile file(path);
    jpeg_compress_struct compress;
    jpeg_error_mgr errors;
    // The standard handler ends the process on a fatal libjpeg error, which is why no error path
    // follows, unlike in writePng().
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    jpeg_stdio_dest(&compress, file.get());
    compress.image_width = static_cast<JDIMENSION>(width);
    compress.image_height = static_cast<JDIMENSION>(height);
    compress.input_components = 3;
    compress.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that must be set first. They also reset quality
    // and the scan script, so the calls that change those come after.
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, quality, TRUE);
    if (progressive) jpeg_simple_progression(&compress);
    jpeg_start_compress(&compress, TRUE);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the next
    // source row.
    while (compress.next_scanline < compress.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(compress.next_scanline) * width * 3]);
        jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
}

void writeCmykJpeg(const std::string& path, int width, int height, const std::vector<unsigned char>& cmyk,
                   ECmykJpeg kind) {
    if (cmyk.size() != static_cast<size_t>(width) * height * 4)
        throw std::runtime_error("pixel count does not match the size of " + path);
    CFile file(path);
    jpeg_compress_struct compress;
    jpeg_error_mgr errors;
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    jpeg_stdio_dest(&compress, file.get());
    compress.image_width = static_cast<JDIMENSION>(width);
    compress.image_height = static_cast<JDIMENSION>(height);
    compress.input_components = 4;
    compress.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&compress);
    // Chooses how the four channels are stored; for YCCK libjpeg converts from the CMYK input. The
    // call sets write_Adobe_marker itself, so the override below has to follow it.
    jpeg_set_colorspace(&compress, kind == CMYK_YCCK_ADOBE ? JCS_YCCK : JCS_CMYK);
    // libjpeg writes an Adobe marker for four channels unless told not to.
    compress.write_Adobe_marker = kind == CMYK_PLAIN ? FALSE : TRUE;
    // Quality 100 brings the quantisation steps down to 1, keeping decoded values close to the
    // input.
    jpeg_set_quality(&compress, 100, TRUE);
    jpeg_start_compress(&compress, TRUE);
    while (compress.next_scanline < compress.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&cmyk[static_cast<size_t>(compress.next_scanline) * width * 4]);
        jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
}

// The length of colour decides the channel count: a 2 x 2 image of a three-byte colour gives 12
// bytes.
std::vector<unsigned char> solidPixels(int width, int height, const std::vector<unsigned char>& colour) {
    std::vector<unsigned char> pixels;
    pixels.reserve(static_cast<size_t>(width) * height * colour.size());
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
    return pixels;
}

namespace {

// Appends the lowest bytes of value, least significant first: 258 in 2 bytes becomes 02 01. Higher
// bits are dropped.
void putLittle(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// LSB-first bit packing of variable-width codes, as GIF stores them.
class CCodeWriter {
public:
    void put(unsigned code, int bits) {
        for (int i = 0; i < bits; ++i) {
            // m_bit is the next free bit of the last byte, and 0 means a new byte is needed.
            // Putting 4 and then 1 in 3 bits each gives binary 001100, or 12; a third code would
            // run over into a second byte.
            if (m_bit == 0) m_bytes.push_back(0);
            if ((code >> i) & 1u) m_bytes.back() = static_cast<char>(m_bytes.back() | (1 << m_bit));
            m_bit = (m_bit + 1) % 8;
        }
    }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    int m_bit = 0;
};

} // namespace

std::string gifBytes(int width, int height, const std::vector<unsigned char>& palette,
                     const std::vector<unsigned char>& indices, int transparentIndex, bool interlaced) {
    const int entries = static_cast<int>(palette.size() / 3);
    // Finds the smallest depth whose table holds the palette. Three entries give depth 2, and
    // since 4 is not 3 the check below throws; a single entry fails too, as depth starts at 1.
    int depth = 1;
    while ((1 << depth) < entries) ++depth;
    if ((1 << depth) != entries || indices.size() != static_cast<std::size_t>(width) * height)
        throw std::runtime_error("gifBytes: palette of 2^n entries and one index a pixel");
    std::string out = "GIF89a";
    putLittle(out, static_cast<std::uint32_t>(width), 2);
    putLittle(out, static_cast<std::uint32_t>(height), 2);
    // The top bit announces a global table, and depth - 1 is stored twice, as colour resolution
    // and as table size. Four entries give 0x91.
    out.push_back(static_cast<char>(0x80 | ((depth - 1) << 4) | (depth - 1))); // global table
    out.push_back(0);
    out.push_back(0);
    out.append(reinterpret_cast<const char*>(palette.data()), palette.size());
    if (transparentIndex >= 0) {
        // Graphic control extension with the transparency flag set. The explicit length keeps the
        // zero bytes, at which a plain C string would end.
        out += std::string("\x21\xF9\x04\x01\x00\x00", 6);
        out.push_back(static_cast<char>(transparentIndex));
        out.push_back(0);
    }
    out.push_back(',');
    putLittle(out, 0, 2);
    putLittle(out, 0, 2);
    putLittle(out, static_cast<std::uint32_t>(width), 2);
    putLittle(out, static_cast<std::uint32_t>(height), 2);
    out.push_back(static_cast<char>(interlaced ? 0x40 : 0x00));

    // Source rows in the order they are stored. Interlaced with height 8 that is 0, 4, 2, 6, 1, 3,
    // 5, 7.
    std::vector<int> rows;
    if (interlaced) {
        const int start[4] = {0, 4, 2, 1};
        const int step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = start[pass]; row < height; row += step[pass]) rows.push_back(row);
    } else {
        for (int row = 0; row < height; ++row) rows.push_back(row);
    }
    // GIF allows no code size below 2, even for two colours.
    const int minimumCodeSize = depth < 2 ? 2 : depth;
    const unsigned clear = 1u << minimumCodeSize;
    const int bits = minimumCodeSize + 1;
    CCodeWriter codes;
    // A clear code before every second pixel keeps the decoder's table too small for codes to
    // widen, so each pixel is simply its index in a fixed number of bits. Starting at 2 puts a
    // clear first. With two colours, pixels 1, 0, 1 become the 3-bit codes 4, 1, 0, 4, 1, 5.
    int sinceClear = 2;
    for (int row : rows) {
        for (int x = 0; x < width; ++x) {
            if (sinceClear == 2) {
                codes.put(clear, bits);
                sinceClear = 0;
            }
            codes.put(indices[static_cast<std::size_t>(row) * width + x], bits);
            ++sinceClear;
        }
    }
    codes.put(clear + 1, bits); // end of information
    out.push_back(static_cast<char>(minimumCodeSize));
    const std::string& data = codes.bytes();
    // Image data is split into blocks of at most 255 bytes, each after its length: 600 bytes
    // become 255, 255 and 90. The zero length written after the loop ends the list.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t size = std::min<std::size_t>(255, data.size() - at);
        out.push_back(static_cast<char>(size));
        out.append(data, at, size);
    }
    out.push_back(0);
    out.push_back(';');
    return out;
}

namespace {

// Builds the 18-byte TGA header, with no image ID; the pixel data can follow directly.
std::string tgaHeader(int type, int width, int height, int bitsPerPixel) {
    std::string out(2, '\0');
    out.push_back(static_cast<char>(type));
    out.append(5, '\0'); // no colour map
    putLittle(out, 0, 2);
    putLittle(out, 0, 2);
    putLittle(out, static_cast<std::uint32_t>(width), 2);
    putLittle(out, static_cast<std::uint32_t>(height), 2);
    out.push_back(static_cast<char>(bitsPerPixel));
    // Bit 5 puts the origin at the top, and the low bits give the alpha depth: 0x28 for 32 bits
    // per pixel, 0x20 for 24.
    out.push_back(static_cast<char>(0x20 | (bitsPerPixel == 32 ? 8 : 0))); // top row first
    return out;
}

} // namespace

std::string tgaBytes(int width, int height, int bitsPerPixel, const std::vector<unsigned char>& pixels) {
    const int channels = bitsPerPixel / 8;
    if (pixels.size() != static_cast<std::size_t>(width) * height * channels)
        throw std::runtime_error("tgaBytes: pixel count does not match");
    std::string out = tgaHeader(2, width, height, bitsPerPixel);
    // Reads pixels[i + 2], so bitsPerPixel has to be 24 or 32.
    for (std::size_t i = 0; i < pixels.size(); i += channels) {
        out.push_back(static_cast<char>(pixels[i + 2])); // stored B, G, R (, A)
        out.push_back(static_cast<char>(pixels[i + 1]));
        out.push_back(static_cast<char>(pixels[i]));
        if (channels == 4) out.push_back(static_cast<char>(pixels[i + 3]));
    }
    return out;
}

std::string tgaRunLengthBytes(int width, int height, int runs) {
    std::string out = tgaHeader(10, width, height, 24);
    // In the packet byte 0xFF the high bit marks a run and the other seven bits hold the length
    // minus one, 127. One B, G, R pixel follows, so two runs fill a 16 x 16 image in 8 bytes.
    for (int i = 0; i < runs; ++i) out += std::string("\xFF\x30\x60\x90", 4); // 128 pixels
    return out;
}

namespace {

std::string bmpHeader(int width, int height, int bitsPerPixel, int compression, std::uint32_t paletteEntries,
                      std::uint32_t dataSize) {
    // Pixels start after the 14-byte file header, the 40-byte info header and 4 bytes per palette
    // entry: at 54 without a palette, at 62 with two entries.
    const std::uint32_t offset = 54 + paletteEntries * 4;
    std::string out = "BM";
    putLittle(out, offset + dataSize, 4);
    putLittle(out, 0, 4);
    putLittle(out, offset, 4);
    putLittle(out, 40, 4);
    putLittle(out, static_cast<std::uint32_t>(width), 4);
    putLittle(out, static_cast<std::uint32_t>(-height), 4); // negative: top row first
    putLittle(out, 1, 2);
    putLittle(out, static_cast<std::uint32_t>(bitsPerPixel), 2);
    putLittle(out, static_cast<std::uint32_t>(compression), 4);
    putLittle(out, dataSize, 4);
    putLittle(out, 2835, 4);
    putLittle(out, 2835, 4);
    putLittle(out, paletteEntries, 4);
    putLittle(out, 0, 4);
    return out;
}

} // namespace

std::string bmpBytes(int width, int height, const std::vector<unsigned char>& rgb) {
    if (rgb.size() != static_cast<std::size_t>(width) * height * 3)
        throw std::runtime_error("bmpBytes: pixel count does not match");
    // BMP rows are padded to a multiple of 4 bytes: a width of 3 needs 9 and takes 12, a width of
    // 4 takes exactly 12.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::string out = bmpHeader(width, height, 24, 0, 0, static_cast<std::uint32_t>(rowBytes * height));
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            row.push_back(static_cast<char>(p[2]));
            row.push_back(static_cast<char>(p[1]));
            row.push_back(static_cast<char>(p[0]));
        }
        row.resize(rowBytes, '\0');
        out += row;
    }
    return out;
}

std::string bmpRunLengthBytes(int width, int height, int runs) {
    std::string data;
    // Each pair is a count and a palette index, here 255 pixels of entry 1.
    for (int i = 0; i < runs; ++i) data += std::string("\xFF\x01", 2);
    data += std::string("\x00\x01", 2); // end of bitmap
    // bmpHeader() negates the height, so passing -height stores a positive one: bottom row first,
    // the only order BMP allows for compressed data.
    std::string out = bmpHeader(width, -height, 8, 1, 2, static_cast<std::uint32_t>(data.size()));
    out += std::string("\x00\x00\x00\x00\x40\x80\xC0\x00", 8); // two palette entries (B, G, R, 0)
    return out + data;
}
