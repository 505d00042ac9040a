// SPDX-License-Identifier: MIT
// PixelReadback.h - the current context's picture as image bytes.
//
// GL gives the rows bottom first; image files, the PNG writer and the
// pictures the tests compare want them top first. The headless context and
// the window's screenshots both read their frame through this.
#ifndef TESSALOOM_PROGRAMS_PIXELREADBACK_H
#define TESSALOOM_PROGRAMS_PIXELREADBACK_H

#include <vector>

// width x height RGBA pixels of the current read buffer, top row first
// (the context must be current; the caller chooses the read buffer).
std::vector<unsigned char> readPixelsTopFirst(int width, int height);

// Colour bytes of a picture whose edges were averaged with a transparent
// black background hold colour times coverage; an image file holds the
// colour itself beside its alpha. Divides the alpha out of every partly
// covered pixel.
void unpremultiply(std::vector<unsigned char>& rgba);

#endif
