#pragma once

#include <array>
#include <string>

#include "platform/screen_buffer.hpp"
#include "terminal/colours.hpp"
#include "terminal/glyphs.hpp"

namespace velmaris {

// Works out the bytes that bring an ANSI terminal from what it shows to a
// new screen. It remembers the cells, colours and cursor it has sent, so
// each call sends only the cells that changed, with the cheapest cursor
// moves and only the colour changes needed. Every cell goes out with its
// colours set explicitly, in the terminal's colour mode (without colour:
// reversed or not), and its character as a glyph, never as a raw byte.
// It does no I/O: the caller writes what it returns, in full.
class Renderer {
 public:
  explicit Renderer(GlyphSet glyphs = GlyphSet::kUtf8, ColourMode colours = ColourMode::kAnsi16)
      : glyphs_(glyphs), colours_(colours) {}

  // Forgets what the terminal shows, its cursor and its attributes: the
  // next Render draws everything and sets each of them anew. For a start,
  // a resize, a resume or any doubt about the terminal.
  void Invalidate();

  // The bytes that make the terminal show `screen`, cursor included.
  std::string Render(const ScreenBuffer& screen);

 private:
  static constexpr int kUnknown = -1;

  // What the terminal is told of a cell's colours: the colours, or in
  // ColourMode::kNone a foreground of 0 and a background of 1 when the
  // cell is reversed, else 0.
  struct Pen {
    int foreground;
    int background;
  };
  Pen PenOf(const Cell& cell) const;

  void HideCursor(std::string& out);
  void MoveTo(int row, int column, std::string& out);
  void SetColours(const Cell& cell, std::string& out);
  void DrawCell(int row, int column, const Cell& cell, std::string& out);
  std::string GapRewrite(int row, int toColumn) const;

  GlyphSet glyphs_;
  ColourMode colours_;
  bool shownKnown_ = false;
  ScreenBuffer shown_;  // what the terminal shows, when shownKnown_
  int foreground_ = kUnknown;
  int background_ = kUnknown;
  int row_ = kUnknown;
  int column_ = kUnknown;
  int cursorVisible_ = kUnknown;  // 0, 1 or kUnknown
};

// A short notice in place of the screen when the terminal is too small,
// laid out for a terminal of `columns` by `rows`: the size needed and how
// to go on, from the top left.
std::string RenderSizeNotice(int columns, int rows);

// After the notice, the attributes reset and the cursor at the start of
// the line below it, for whatever the shell writes next.
std::string FreshLineBelowSizeNotice(int columns, int rows);

}  // namespace velmaris
