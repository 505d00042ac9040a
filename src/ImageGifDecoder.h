// SPDX-License-Identifier: MIT
// ImageGifDecoder.h - the first picture of a GIF file through giflib, as the
// 8-bit palette surface the rest of the image path takes.
//
// The surface is what SDL_image gives for a GIF: the first frame at its own
// size, one byte a pixel, the frame's colour table (its own, else the
// file's) as palette, and the transparent index of the frame's graphic
// control block, if any, as colour key.
#ifndef TESSALOOM_IMAGEGIFDECODER_H
#define TESSALOOM_IMAGEGIFDECODER_H

#include <cstdint>
#include <string>

class CImageSource;
struct SDL_Surface;

// Decodes from source. A frame whose RGBA size would pass maxBytes (0: no
// limit) or whose side passes maxSide is refused before its pixels are
// allocated. Returns null with a reason in error when the file cannot be
// decoded.
SDL_Surface* decodeGif(CImageSource& source, std::uint64_t maxBytes, int maxSide, std::string& error);

#endif
