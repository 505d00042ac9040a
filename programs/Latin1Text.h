// SPDX-License-Identifier: MIT
// Latin1Text.h - the characters of UTF-8 text that the window's font draws.
#ifndef TESSALOOM_PROGRAMS_LATIN1TEXT_H
#define TESSALOOM_PROGRAMS_LATIN1TEXT_H

#include <string>
#include <vector>

// The code points of text, decoded as UTF-8, each within what the window's
// X font holds (printable Latin-1: 32 to 126 and 160 to 255). A character
// beyond it, a control character or a byte that is not UTF-8 is
// replacement, one a character (a bad byte is one), so that a file name
// such as "café.obj" is drawn as the title shows it and never as its bytes.
std::vector<int> latin1Glyphs(const std::string& text, int replacement = '?');

#endif
