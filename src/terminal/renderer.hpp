#pragma once

#include <array>
#include <string>

#include "terminal/colours.hpp"
#include "terminal/glyphs.hpp"
#include "platform/screen_buffer.hpp"

namespace velmaris {

// Works out the bytes that bring an ANSI terminal from what it shows to a
// new screen. It remembers the cells, colours and cursor it has sent, so
// each call sends only the cells that changed, with the cheapest cursor
// moves and only the colour changes needed. Every cell goes out with its
// colours set explicitly, in the terminal's colour mode, and its
// character as a glyph, never as a raw byte. It does no I/O: the caller
// writes what it returns, in full.
class Renderer {
 public:
  explicit Renderer(GlyphSet glyphs = GlyphSet::kUtf8, ColourMode colours = ColourMode::kAnsi16)
      : glyphs_(glyphs), colours_(colours) {}

  // Forgets what the terminal shows: the next Render draws everything.
  // For a start, a resize, a resume or any doubt about the terminal.
  void Invalidate();

  // The bytes that make the terminal show `screen`, cursor included.
  std::string Render(const ScreenBuffer& screen);

 private:
  static constexpr int kUnknown = -1;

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
// laid out for a terminal of `columns` by `rows`.
std::string RenderSizeNotice(int columns, int rows);

}  // namespace velmaris
