// SPDX-License-Identifier: MIT
// TextureMipmapChain.h - uploads an RGBA image whose sides are not powers of two
// as a power-of-two texture with its whole chain of mipmap levels, holding
// one scaled copy of the pixels besides GL's own.
//
// The result is what gluBuild2DMipmaps makes of the same pixels: the base
// level at the power of two nearest each side (as GLU rounds: the highest set
// bit, or the next power when the bit below it is set too), halved together
// until it fits GL_MAX_TEXTURE_SIZE; the image scaled to it by averaging the
// area each texel covers; every further level the 2 x 2 (or 2 x 1) average
// of the one before, down to 1 x 1. GLU itself widens the pixels to 16 bits
// a channel and keeps several copies at once (about five times the image);
// here the scaled level is halved in place, so the upload holds the scaled
// pixels and GL's copy and nothing else of that size.
#ifndef TESSALOOM_TEXTUREMIPMAPCHAIN_H
#define TESSALOOM_TEXTUREMIPMAPCHAIN_H

#include <functional>

// GLU's rounding of a side to a power of two.
int nearestPowerOfTwo(int side);

// Uploads the width x height RGBA pixels (rows back to back, width x 4 bytes)
// into the bound GL_TEXTURE_2D with all its levels. release is called once
// the pixels have been scaled, before any level is uploaded, so that the
// caller can free them. Throws std::bad_alloc when the scaled copy cannot be
// had (before release is called).
void uploadMipmapChain(const unsigned char* pixels, int width, int height, const std::function<void()>& release);

#endif
