// SPDX-License-Identifier: MIT
// TestImages.h - writes the image files the image, texture and drawing tests
// load, with exactly known pixels: PNG through libpng, JPEG through libjpeg.
#ifndef TESSALOOM_TEST_TESTIMAGES_H
#define TESSALOOM_TEST_TESTIMAGES_H

#include <string>
#include <vector>

// Pixel bytes are given row by row, top row first, without padding.

// 32-bit PNG with an alpha channel (bytes R, G, B, A).
void writeRgbaPng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba);

// 24-bit PNG without colour key (bytes R, G, B).
void writeRgbPng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb);

// 8-bit palette PNG: palette holds R, G, B per entry, indices one byte a
// pixel. With keyIndex >= 0, a tRNS chunk makes that one entry fully
// transparent and every entry before it opaque, which the decoder turns into
// a colour key of that pixel value.
void writePalettePng(const std::string& path, int width, int height, const std::vector<unsigned char>& palette,
                     const std::vector<unsigned char>& indices, int keyIndex);

// Baseline JPEG (bytes R, G, B), or progressive in libjpeg's usual scans,
// lossy: compare its pixels with a tolerance.
void writeJpeg(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb, int quality = 95,
               bool progressive = false);

// Four-channel JPEG of the samples given (four bytes a pixel), at quality
// 100: stored as CMYK without an Adobe marker (the samples are ink, 0 is
// none), as CMYK with one, or as YCCK with one (what Adobe's programs write:
// the samples are inverted, 255 is no ink).
enum ECmykJpeg { CMYK_PLAIN, CMYK_ADOBE, CMYK_YCCK_ADOBE };
void writeCmykJpeg(const std::string& path, int width, int height, const std::vector<unsigned char>& cmyk,
                   ECmykJpeg kind);

// The bytes of files in the formats written by hand below, pixels top row
// first. Each is the plainest form of its format, as the format's
// description lays it out.

// GIF89a with one frame of palette indices (palette holds R, G, B per entry,
// at most 256, a power of two), and a graphic control block naming
// transparentIndex when it is >= 0. The codes are written with a clear code
// after every two pixels, so that they stay three bits wide with a
// four-entry palette (and widen as the palette asks otherwise); interlaced
// frames store their rows in the four-pass order.
std::string gifBytes(int width, int height, const std::vector<unsigned char>& palette,
                     const std::vector<unsigned char>& indices, int transparentIndex, bool interlaced = false);

// Uncompressed true-colour TGA (type 2), 24 bits (bytes R, G, B) or 32 bits
// (R, G, B, A) a pixel, rows stored top first.
std::string tgaBytes(int width, int height, int bitsPerPixel, const std::vector<unsigned char>& pixels);

// Run-length encoded true-colour TGA (type 10) of 24 bits a pixel whose
// header claims width x height and whose data is runs of 128 pixels of one
// colour, runs of them, whatever the claimed size.
std::string tgaRunLengthBytes(int width, int height, int runs);

// Uncompressed 24-bit BMP (bytes R, G, B), rows padded to four bytes.
std::string bmpBytes(int width, int height, const std::vector<unsigned char>& rgb);

// 8-bit run-length encoded BMP whose header claims width x height, with runs
// of 255 pixels of palette entry 1, runs of them, then the end-of-bitmap
// marker.
std::string bmpRunLengthBytes(int width, int height, int runs);

// A width x height image of one colour, channels bytes a pixel.
std::vector<unsigned char> solidPixels(int width, int height, const std::vector<unsigned char>& colour);

#endif
