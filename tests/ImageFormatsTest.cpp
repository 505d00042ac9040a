// SPDX-License-Identifier: MIT
// Every format and layout the image path decodes, at the sizes real models
// use, compared pixel by pixel with an independent decoder: ImageMagick's
// convert writes most fixtures (from a plasma picture it makes itself) and
// gives the reference RGBA of every one (`convert FILE -depth 8 rgba:OUT`).
// The PNG layouts convert will not write on request (grey and palette at
// every bit depth, 16-bit channels, transparency chunks, interlacing) are
// written here through libpng, from random samples.
//
// Pixels must match exactly, with four exceptions: JPEG decoders may differ
// by a step or two of rounding (a tolerance of 2 a channel); 16-bit samples
// are rounded to 8 bits here and cut by convert (21000 / 257 = 81.7 is 82
// here, 81 there: a tolerance of 1); a pixel both
// decoders make fully transparent may carry any colour (a colour-keyed pixel
// becomes transparent black); and 5-bit channels (16-bit BMP and TGA) are
// widened by SDL's blit without filling the low bits, so they may lie up to
// 7 below the reference.
#include "Exception.h"
#include "Image.h"
#include "TempDir.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void run(const std::string& command) {
    if (std::system((command + " 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A width x height picture of smooth colour and noise, made by convert.
std::string basePicture(const CTempDir& dir, int width, int height, bool alpha) {
    const std::string path = dir.file(alpha ? "base-alpha.png" : "base.png");
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (alpha)
        run("convert -size " + size + " -seed 3 plasma: \\( -size " + size +
            " -seed 5 plasma: -colorspace Gray \\) -alpha off -compose CopyOpacity -composite PNG32:" + path);
    else
        run("convert -size " + size + " -seed 3 plasma: PNG24:" + path);
    return path;
}

// convert's reading of a file, as RGBA bytes top row first.
std::vector<unsigned char> referenceRgba(const CTempDir& dir, const std::string& path) {
    const std::string out = dir.file("reference.rgba");
    run("convert " + path + " -depth 8 rgba:" + out);
    const std::string bytes = readFile(out);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// --- PNG layouts written through libpng --------------------------------------

struct SPngLayout {
    int colourType;
    int bitDepth;
    bool interlaced;
    // For palette files: the number of entries. Others: unused.
    int paletteSize;
    // tRNS: for palette files the alpha of each entry (shorter than the
    // palette is allowed); for grey and RGB files one sample value per
    // channel, the transparent colour.
    std::vector<int> transparency;
};

int channelsOf(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1; // palette
    }
}

// Random samples in smooth bands, so that some pixels hit the transparent
// colour; rows packed as the bit depth says.
void writeLayoutPng(const std::string& path, int width, int height, const SPngLayout& layout) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("libpng failed on " + path);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, layout.bitDepth, layout.colourType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::mt19937 random(static_cast<unsigned>(width * 31 + layout.colourType * 7 + layout.bitDepth));
    const int channels = channelsOf(layout.colourType);
    const int maxSample =
        layout.colourType == PNG_COLOR_TYPE_PALETTE ? layout.paletteSize - 1 : (1 << layout.bitDepth) - 1;
    std::vector<png_color> entries;
    std::vector<png_byte> alphas;
    png_color_16 colour = {};
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < layout.paletteSize; ++i)
            entries.push_back(png_color{static_cast<png_byte>(random()), static_cast<png_byte>(random()),
                                        static_cast<png_byte>(random())});
        png_set_PLTE(png, info, entries.data(), layout.paletteSize);
        for (int alpha : layout.transparency) alphas.push_back(static_cast<png_byte>(alpha));
        if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    } else if (!layout.transparency.empty()) {
        colour.gray = static_cast<png_uint_16>(layout.transparency[0]);
        colour.red = static_cast<png_uint_16>(layout.transparency[0]);
        colour.green = static_cast<png_uint_16>(layout.transparency.size() > 1 ? layout.transparency[1] : 0);
        colour.blue = static_cast<png_uint_16>(layout.transparency.size() > 2 ? layout.transparency[2] : 0);
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    if (layout.bitDepth == 16) png_set_swap(png); // samples below are little-endian in memory
    const std::size_t rowBits = std::size_t(width) * channels * layout.bitDepth;
    std::vector<png_byte> image(((rowBits + 7) / 8) * height);
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y) {
        png_bytep row = &image[y * ((rowBits + 7) / 8)];
        rows[y] = row;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Bands of one value a quarter of the time, noise otherwise.
                const bool band = (x / 16 + y / 16) % 4 == 0;
                int value = band ? (layout.transparency.empty() || layout.colourType == PNG_COLOR_TYPE_PALETTE
                                        ? maxSample / 2
                                        : layout.transparency[std::min<std::size_t>(c, layout.transparency.size() - 1)])
                                 : static_cast<int>(random() % (maxSample + 1));
                if (layout.colourType == PNG_COLOR_TYPE_PALETTE && band) value = 0; // the keyed entry
                const std::size_t sample = (std::size_t(x) * channels + c);
                if (layout.bitDepth == 16) {
                    row[2 * sample] = static_cast<png_byte>(value & 0xFF);
                    row[2 * sample + 1] = static_cast<png_byte>(value >> 8);
                } else if (layout.bitDepth == 8) {
                    row[sample] = static_cast<png_byte>(value);
                } else {
                    const std::size_t bit = sample * layout.bitDepth;
                    row[bit / 8] |= static_cast<png_byte>(value << (8 - layout.bitDepth - bit % 8));
                }
            }
        }
    }
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// --- The cases ---------------------------------------------------------------

struct SFormatCase {
    const char* name;
    int width;
    int height;
    // Writes the fixture, returns its path.
    std::function<std::string(const CTempDir&, int width, int height)> make;
    int tolerance;    // per channel, both ways
    int lowBitsBelow; // how far below the reference a channel may lie (5-bit channels)
};

void PrintTo(const SFormatCase& c, std::ostream* os) { *os << c.name; }

// A fixture convert writes from its plasma picture with these options.
std::function<std::string(const CTempDir&, int, int)> byConvert(const std::string& options, const std::string& name,
                                                                bool alpha = false) {
    return [options, name, alpha](const CTempDir& dir, int width, int height) {
        const std::string base = basePicture(dir, width, height, alpha);
        const std::string path = dir.file(name);
        run("convert " + base + " " + options + " " + path.substr(0, path.rfind('/') + 1) +
            (name.find(':') == std::string::npos ? name : name));
        return path;
    };
}

// The same with a format prefix for convert ("BMP3:"), the file named name.
std::function<std::string(const CTempDir&, int, int)> byConvertAs(const std::string& options, const std::string& prefix,
                                                                  const std::string& name, bool alpha = false) {
    return [options, prefix, name, alpha](const CTempDir& dir, int width, int height) {
        const std::string base = basePicture(dir, width, height, alpha);
        const std::string path = dir.file(name);
        run("convert " + base + " " + options + " " + prefix + path);
        return path;
    };
}

std::function<std::string(const CTempDir&, int, int)> byLibpng(SPngLayout layout) {
    return [layout](const CTempDir& dir, int width, int height) {
        const std::string path = dir.file("layout.png");
        writeLayoutPng(path, width, height, layout);
        return path;
    };
}

// A true-colour TGA of 16 bits a pixel (5 bits a channel, the top bit
// unused), rows top first or bottom first, packed here from convert's
// plasma picture: convert writes no such file itself.
std::function<std::string(const CTempDir&, int, int)> tga16(bool topFirst) {
    return [topFirst](const CTempDir& dir, int width, int height) {
        const std::string base = basePicture(dir, width, height, false);
        const std::string rgbPath = dir.file("base.rgb");
        run("convert " + base + " -depth 8 rgb:" + rgbPath);
        const std::string rgb = readFile(rgbPath);
        std::string tga(18, '\0');
        tga[2] = 2;
        tga[12] = static_cast<char>(width & 0xFF), tga[13] = static_cast<char>(width >> 8);
        tga[14] = static_cast<char>(height & 0xFF), tga[15] = static_cast<char>(height >> 8);
        tga[16] = 16;
        tga[17] = topFirst ? 0x20 : 0;
        for (int row = 0; row < height; ++row) {
            const int y = topFirst ? row : height - 1 - row;
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = reinterpret_cast<const unsigned char*>(&rgb[(std::size_t(y) * width + x) * 3]);
                const unsigned value = ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
                tga += static_cast<char>(value & 0xFF);
                tga += static_cast<char>(value >> 8);
            }
        }
        return dir.write(topFirst ? "top16.tga" : "bottom16.tga", tga);
    };
}

const int G = PNG_COLOR_TYPE_GRAY, GA = PNG_COLOR_TYPE_GRAY_ALPHA, RGB = PNG_COLOR_TYPE_RGB,
          RGBA = PNG_COLOR_TYPE_RGB_ALPHA, P = PNG_COLOR_TYPE_PALETTE;

const SFormatCase kCases[] = {
    // PNG
    {"PngRgb8", 2048, 1536, byConvertAs("", "PNG24:", "rgb.png"), 0, 0},
    {"PngRgba8", 700, 500, byConvertAs("", "PNG32:", "rgba.png", true), 0, 0},
    {"PngRgb16", 700, 500, byConvertAs("", "PNG48:", "rgb16.png"), 0, 0},
    {"PngRgba16", 700, 500, byConvertAs("", "PNG64:", "rgba16.png", true), 0, 0},
    {"PngInterlacedRgb", 701, 499, byConvertAs("-interlace PNG", "PNG24:", "interlaced.png"), 0, 0},
    {"PngInterlacedPalette4", 333, 257, byLibpng({P, 4, true, 16, {}}), 0, 0},
    {"PngGrey1", 333, 257, byLibpng({G, 1, false, 0, {}}), 0, 0},
    {"PngGrey2", 333, 257, byLibpng({G, 2, false, 0, {}}), 0, 0},
    {"PngGrey4", 333, 257, byLibpng({G, 4, false, 0, {}}), 0, 0},
    {"PngGrey8", 700, 500, byLibpng({G, 8, false, 0, {}}), 0, 0},
    {"PngGrey16", 700, 500, byLibpng({G, 16, false, 0, {}}), 1, 0},
    {"PngGreyWithTransparentColour", 700, 500, byLibpng({G, 8, false, 0, {77}}), 0, 0},
    {"PngGrey16WithTransparentColour", 700, 500, byLibpng({G, 16, false, 0, {40000}}), 1, 0},
    {"PngGrey4WithTransparentColour", 333, 257, byLibpng({G, 4, false, 0, {9}}), 0, 0},
    {"PngGreyAlpha8", 700, 500, byLibpng({GA, 8, false, 0, {}}), 0, 0},
    {"PngGreyAlpha16", 700, 500, byLibpng({GA, 16, false, 0, {}}), 1, 0},
    {"PngRgbWithTransparentColour", 700, 500, byLibpng({RGB, 8, false, 0, {10, 200, 30}}), 0, 0},
    {"PngRgb16WithTransparentColour", 700, 500, byLibpng({RGB, 16, false, 0, {1000, 50000, 3}}), 1, 0},
    {"PngPalette1", 333, 257, byLibpng({P, 1, false, 2, {}}), 0, 0},
    {"PngPalette2", 333, 257, byLibpng({P, 2, false, 4, {}}), 0, 0},
    {"PngPalette4", 333, 257, byLibpng({P, 4, false, 16, {}}), 0, 0},
    {"PngPalette8", 1024, 768, byLibpng({P, 8, false, 256, {}}), 0, 0},
    {"PngPaletteWithOneTransparentEntry", 700, 500, byLibpng({P, 8, false, 200, {0, 255, 255}}), 0, 0},
    {"PngPaletteWithPartialAlpha", 700, 500, byLibpng({P, 8, false, 200, {0, 128, 255, 30}}), 0, 0},
    // JPEG
    {"JpegBaseline420", 2048, 1536, byConvert("-quality 90 -sampling-factor 2x2", "baseline.jpg"), 2, 0},
    {"JpegBaseline444", 700, 500, byConvert("-quality 90 -sampling-factor 1x1", "full.jpg"), 2, 0},
    {"JpegProgressive", 1023, 767, byConvert("-quality 85 -interlace JPEG", "progressive.jpg"), 2, 0},
    {"JpegGrey", 700, 500, byConvert("-colorspace Gray", "grey.jpg"), 2, 0},
    {"JpegCmykAdobe", 700, 500, byConvert("-colorspace CMYK", "cmyk.jpg"), 2, 0},
    // BMP
    {"Bmp24", 2048, 1536, byConvertAs("", "BMP3:", "rgb.bmp"), 0, 0},
    {"Bmp24OddWidth", 333, 257, byConvertAs("", "BMP3:", "odd.bmp"), 0, 0},
    {"Bmp32WithAlpha", 700, 500, byConvertAs("", "BMP:", "rgba.bmp", true), 0, 0},
    {"Bmp16Rgb565", 700, 500, byConvertAs("-define bmp:subtype=RGB565", "BMP:", "rgb565.bmp"), 0, 7},
    {"Bmp16Rgb555", 700, 500, byConvertAs("-define bmp:subtype=RGB555", "BMP:", "rgb555.bmp"), 0, 7},
    {"Bmp8Palette", 700, 500, byConvertAs("-colors 256 -type Palette", "BMP3:", "palette.bmp"), 0, 0},
    {"Bmp8RunLength", 700, 500, byConvertAs("-colors 256 -type Palette -compress RLE", "BMP3:", "rle.bmp"), 0, 0},
    {"Bmp4Palette", 333, 257, byConvertAs("-colors 16", "BMP3:", "palette4.bmp"), 0, 0},
    {"Bmp1Mono", 333, 257, byConvertAs("-monochrome", "BMP3:", "mono.bmp"), 0, 0},
    // TGA: rows bottom first (convert's default) and top first
    {"Tga24BottomLeft", 2048, 1536, byConvertAs("", "TGA:", "bottom.tga"), 0, 0},
    {"Tga24TopLeft", 700, 500, byConvertAs("-orient TopLeft", "TGA:", "top.tga"), 0, 0},
    {"Tga32WithAlpha", 700, 500, byConvertAs("", "TGA:", "rgba.tga", true), 0, 0},
    {"Tga32WithAlphaTopLeft", 700, 500, byConvertAs("-orient TopLeft", "TGA:", "rgba-top.tga", true), 0, 0},
    {"Tga24RunLength", 1024, 768, byConvertAs("-compress RLE", "TGA:", "rle.tga"), 0, 0},
    {"Tga24RunLengthTopLeft", 700, 500, byConvertAs("-compress RLE -orient TopLeft", "TGA:", "rle-top.tga"), 0, 0},
    {"Tga16TopLeft", 700, 500, tga16(true), 0, 7},
    {"Tga16BottomLeft", 700, 500, tga16(false), 0, 7},
    {"Tga8Palette", 700, 500, byConvertAs("-colors 256 -type Palette", "TGA:", "palette.tga"), 0, 0},
    {"Tga8Grey", 700, 500, byConvertAs("-colorspace Gray", "TGA:", "grey.tga"), 0, 0},
    // GIF
    {"Gif256Colours", 1024, 768, byConvert("-colors 256", "colours.gif"), 0, 0},
    {"GifInterlacedWithTransparency", 700, 500, byConvert("-colors 128 -interlace GIF", "interlaced.gif", true), 0, 0},
};

class DecodedFormat : public testing::TestWithParam<SFormatCase> {};

TEST_P(DecodedFormat, MatchesAnIndependentDecoderPixelForPixel) {
    const SFormatCase& c = GetParam();
    CTempDir dir;
    const std::string path = c.make(dir, c.width, c.height);
    const std::vector<unsigned char> reference = referenceRgba(dir, path);
    ASSERT_EQ(reference.size(), std::size_t(c.width) * c.height * 4);

    CImage image(path);
    ASSERT_EQ(image.getSurface()->w, c.width);
    ASSERT_EQ(image.getSurface()->h, c.height);
    image.convertPixelFormat();
    const SDL_Surface* surface = image.getSurface();
    const unsigned char* pixels = static_cast<const unsigned char*>(surface->pixels);
    int mismatches = 0;
    for (int y = 0; y < c.height && mismatches < 5; ++y) {
        for (int x = 0; x < c.width && mismatches < 5; ++x) {
            const unsigned char* got = pixels + std::size_t(y) * surface->pitch + 4 * std::size_t(x);
            const unsigned char* want = &reference[(std::size_t(y) * c.width + x) * 4];
            if (got[3] == 0 && want[3] == 0) continue;
            bool same = true;
            for (int k = 0; k < 4; ++k) {
                const int difference = int(got[k]) - int(want[k]);
                if (difference > c.tolerance || difference < -c.tolerance - (k < 3 ? c.lowBitsBelow : 0)) same = false;
            }
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): decoded " << int(got[0]) << " " << int(got[1])
                              << " " << int(got[2]) << " " << int(got[3]) << ", reference " << int(want[0]) << " "
                              << int(want[1]) << " " << int(want[2]) << " " << int(want[3]);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodedFormat, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SFormatCase>& info) { return info.param.name; });

} // namespace
