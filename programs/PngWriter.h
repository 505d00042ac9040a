// SPDX-License-Identifier: MIT
// PngWriter.h - writes 8-bit PNG images whole or not at all.
//
// The image goes to a temporary file in the target's directory, which is
// renamed over the target only once it is complete, so a reader (a file
// manager waiting for a thumbnail) never sees half an image and a failure
// leaves no file behind. Only a regular file (or nothing) is replaced so: a
// symbolic link is followed (a link to a regular file stays a link to the
// new picture), a FIFO or a character device is written as it is and stays
// what it was (a FIFO only when something reads it: one that nothing reads
// is refused, not waited for), and a directory, block device, socket or
// dangling link is refused with a message.
#ifndef TESSALOOM_PROGRAMS_PNGWRITER_H
#define TESSALOOM_PROGRAMS_PNGWRITER_H

#include <cstdio>
#include <string>
#include <vector>

// rgba holds width x height pixels of four bytes, top row first. With
// keepAlpha false the alpha bytes are dropped and an RGB image is written.
// The image is 8 bits per channel and not interlaced. Returns false with the
// reason (a system error text) in error.
bool writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba, bool keepAlpha,
              std::string& error);

// The same image written to an open stream (the standard output, for
// --output=-) and flushed; the stream stays open.
bool writePngTo(FILE* stream, int width, int height, const std::vector<unsigned char>& rgba, bool keepAlpha,
                std::string& error);

#endif
