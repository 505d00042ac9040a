// SPDX-License-Identifier: MIT
// WindowOverlay.cpp - key list, messages and the loading bar, drawn with GL.
#include "WindowOverlay.h"

#include "Latin1Text.h"

#include <GL/gl.h>

// Xlib and GLX, bound when the window opens.
#include "WindowFunctions.h"

namespace {

// The characters from the blank to the end of Latin-1 turned into display
// lists (the font's glyphs 32 to 255: Latin-1 in an ISO 8859-1 font and in
// an ISO 10646 one alike).
const int kFirstChar = 32;
const int kCharCount = 224;
const int kMargin = 8;

} // namespace

// A list base of 0 means no font is loaded, and text() then draws nothing. The other values are
// stand-by metrics, so panels and bars can still be laid out.
CWindowOverlay::CWindowOverlay() : m_listBase(0), m_charWidth(6), m_lineHeight(13), m_ascent(10) {}

bool CWindowOverlay::loadFont(Display* display) {
    if (display == nullptr) return false;
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    if (font == nullptr) return false;
    // glGenLists returns 0 on failure, which is why 0 can stand for "no font". The members change
    // only after this check.
    const GLuint base = glGenLists(kCharCount);
    if (base == 0) {
        XFreeFont(display, font);
        return false;
    }
    // One list per character, at base + (code - 32): 'A' (65) is list base + 33.
    glXUseXFont(font->fid, kFirstChar, kCharCount, static_cast<int>(base));
    m_listBase = base;
    m_charWidth = font->max_bounds.width;
    m_ascent = font->ascent;
    m_lineHeight = font->ascent + font->descent + 2;
    // The lists hold their own copy of the glyph bitmaps, so the font is not needed after this.
    XFreeFont(display, font);
    return true;
}

void CWindowOverlay::begin(int width, int height) const {
    // glPushAttrib saves the matrix mode but not the matrices, so those are pushed separately
    // below. Each begin() needs its end(), or the GL stacks fill up.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_LIST_BIT | GL_TRANSFORM_BIT |
                 GL_VIEWPORT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Window pixels, y down, as text is laid out.
    glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void CWindowOverlay::end() const {
    // The matrices go first, because glPopAttrib also restores the caller's matrix mode.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

void CWindowOverlay::box(int x0, int y0, int x1, int y1) {
    glBegin(GL_QUADS);
    glVertex2i(x0, y0);
    glVertex2i(x1, y0);
    glVertex2i(x1, y1);
    glVertex2i(x0, y1);
    glEnd();
}

void CWindowOverlay::text(int x, int y, const std::string& line) const {
    if (m_listBase == 0) return;
    // The raster position is the baseline's left end.
    glRasterPos2i(x, y + m_ascent);
    // UTF-8 (file names, messages) as the characters the font holds.
    for (int c : latin1Glyphs(line)) {
        // A blank's list may carry no advance (its bitmap is empty): the
        // font is fixed-width, so blanks move the raster position themselves.
        if (c == ' ' || c == 0xA0) {
            glBitmap(0, 0, 0.0f, 0.0f, static_cast<GLfloat>(m_charWidth), 0.0f, nullptr);
            continue;
        }
        glCallList(m_listBase + static_cast<GLuint>(c - kFirstChar));
    }
}

void CWindowOverlay::drawPanel(const std::vector<std::string>& lines, int width, int height) const {
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = line.size() > longest ? line.size() : longest;
    begin(width, height);
    glColor4f(0.0f, 0.0f, 0.0f, 0.72f);
    // Ten characters of 6 pixels put the right edge at 24 + 60 = 84; the text runs from 16 to 76,
    // leaving 8 pixels on either side.
    box(kMargin, kMargin, kMargin * 3 + static_cast<int>(longest) * m_charWidth,
        kMargin * 3 + static_cast<int>(lines.size()) * m_lineHeight);
    // glRasterPos latches the current colour, so it must be set before text().
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    for (std::size_t i = 0; i < lines.size(); ++i)
        text(kMargin * 2, kMargin * 2 + static_cast<int>(i) * m_lineHeight, lines[i]);
    end();
}

void CWindowOverlay::drawMessage(const std::string& message, int width, int height) const {
    begin(width, height);
    glColor4f(0.0f, 0.0f, 0.0f, 0.72f);
    box(0, height - m_lineHeight - kMargin, width, height);
    glColor4f(1.0f, 0.9f, 0.5f, 1.0f);
    text(kMargin, height - m_lineHeight - kMargin / 2, message);
    end();
}

void CWindowOverlay::drawProgress(float fraction, const std::string& caption, int width, int height) const {
    // Written as a negation so that NaN also becomes 0.
    if (!(fraction >= 0.0f)) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    const int x0 = width / 8;
    const int x1 = width - width / 8;
    const int barHeight = height / 20 > 6 ? height / 20 : 6;
    const int y0 = height / 2 - barHeight / 2;
    const int y1 = y0 + barHeight;
    begin(width, height);
    glColor4f(0.35f, 0.37f, 0.42f, 1.0f);
    box(x0 - 2, y0 - 2, x1 + 2, y1 + 2);
    glColor4f(0.1f, 0.1f, 0.12f, 1.0f);
    box(x0, y0, x1, y1);
    glColor4f(0.45f, 0.7f, 1.0f, 1.0f);
    // In a window 800 wide the bar spans 100 to 700, so a fraction of 0.5 fills it to 400.
    box(x0, y0, x0 + static_cast<int>(static_cast<float>(x1 - x0) * fraction), y1);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    text(x0, y0 - m_lineHeight - 4, caption);
    end();
}
