// SPDX-License-Identifier: MIT
// WindowOverlay.h - what the window draws over the model with GL: the key
// list, a message line and the loading bar.
//
// Text comes from the X server's own "fixed" font, turned into GL display
// lists by GLX (every X server has that font built in), so no font library
// or font file is needed. Without it the overlay draws the bar and panels
// but no text.
#ifndef TESSALOOM_PROGRAMS_WINDOWOVERLAY_H
#define TESSALOOM_PROGRAMS_WINDOWOVERLAY_H

#include <X11/Xlib.h>

#include <string>
#include <vector>

class CWindowOverlay {
public:
    CWindowOverlay();

    // Loads the font into the current GL context; false (and no text) when
    // the server has no such font.
    bool loadFont(Display* display);

    // Each of these draws over the current frame in window pixels and leaves
    // the GL state as it found it.
    // A panel with the lines, top left.
    void drawPanel(const std::vector<std::string>& lines, int width, int height) const;
    // One line along the bottom edge.
    void drawMessage(const std::string& text, int width, int height) const;
    // A bar across the middle, filled to fraction (0 to 1), with a caption above.
    void drawProgress(float fraction, const std::string& caption, int width, int height) const;

    // Line height and character width of the font, in pixels.
    int lineHeight() const { return m_lineHeight; }
    int charWidth() const { return m_charWidth; }

private:
    void begin(int width, int height) const;
    void end() const;
    void text(int x, int y, const std::string& line) const;
    static void box(int x0, int y0, int x1, int y1);

    unsigned m_listBase;
    int m_charWidth;
    int m_lineHeight;
    int m_ascent;
};

#endif
