// SPDX-License-Identifier: MIT
// ImageJpegDecoder.h - a JPEG file through libjpeg, as the SDL surface the rest
// of the image path takes.
//
// libjpeg reads the markers up to the first scan; the size the frame header
// gives (wherever it is, after whatever fill bytes or junk) is checked
// against the side and memory limits before any pixel is decoded. libjpeg's
// own memory (a progressive file keeps its coefficients for the whole image,
// at most twice the RGBA size) is capped at three times the memory limit.
// The surface is 24-bit RGB, bytes R, G, B, as SDL_image
// gives for a JPEG: grey, YCbCr and RGB files through libjpeg's own
// conversion, CMYK and YCCK files (as Adobe's programs write them) converted
// here, with the inverted values that an Adobe marker announces.
#ifndef TESSALOOM_IMAGEJPEGDECODER_H
#define TESSALOOM_IMAGEJPEGDECODER_H

#include <string>

struct SDL_Surface;
struct SImageDecoding;

// Files of more scans than this are refused: a progressive file may repeat
// tiny scans, each of which costs a pass over the whole image.
const int kMaxJpegScans = 1000; // the text of the refusal names it too

// Decodes from the source's position. Returns null with a reason in error
// when the file cannot be decoded or its size is refused.
SDL_Surface* decodeJpeg(SImageDecoding& decoding, std::string& error);

#endif
