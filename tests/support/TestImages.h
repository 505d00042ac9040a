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

// Baseline JPEG (bytes R, G, B), lossy: compare its pixels with a tolerance.
void writeJpeg(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb,
               int quality = 95);

// A width x height image of one colour, channels bytes a pixel.
std::vector<unsigned char> solidPixels(int width, int height, const std::vector<unsigned char>& colour);

#endif
