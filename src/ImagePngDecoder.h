// SPDX-License-Identifier: MIT
// ImagePngDecoder.h - a PNG file through libpng, as the SDL surface the rest of
// the image path takes.
//
// The surface is laid out as SDL_image lays out a PNG: 8 bits a channel
// (16-bit files scaled down, rounding), palette files as an 8-bit palette
// surface whose colour key is the one fully transparent entry when every
// other entry is opaque (any other transparency expands them to RGBA), grey
// files as an 8-bit surface with a grey ramp for palette, grey with alpha as
// RGBA, RGB as 24 bits and RGBA as 32 bits, bytes R, G, B(, A). Grey and RGB
// files with a transparent colour come out as RGBA, that colour with alpha 0,
// exact at 16 bits too. Interlaced files are decoded whole.
#ifndef TESSALOOM_IMAGEPNGDECODER_H
#define TESSALOOM_IMAGEPNGDECODER_H

#include <cstdint>
#include <string>

struct SDL_Surface;
struct SImageDecoding;

// Walks the chunks from the source's start, reading only their heads (the
// source reads the file in large blocks and stops at its deadline), and
// returns why the file cannot be decoded, empty when it can: a chunk that
// runs past the end of the file (a cut download, a length of up to 2 GiB in a
// small file), a chunk whose type is not four letters, or a file that ends
// before any image data. The walk ends at the end chunk, or at the end of
// the file at a chunk boundary after image data (a file without its end
// chunk is decoded). Leaves the source at its start.
std::string walkPngChunks(SImageDecoding& decoding);

// Decodes from the source's start. Returns null with a reason in error when
// the file cannot be decoded or its size is refused (before any pixel is
// allocated).
SDL_Surface* decodePng(SImageDecoding& decoding, std::string& error);

#endif
