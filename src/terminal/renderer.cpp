#include "terminal/renderer.hpp"

#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace velmaris {

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
// Default attributes, then the whole terminal cleared: what lies beyond
// the 80x25 screen on a larger terminal must not keep stale text.
constexpr std::string_view kResetAndClear = "\x1b[0m\x1b[2J";
constexpr int kLongestGapRewrite = 8;
constexpr std::string_view kReverse = "\x1b[7m";
constexpr std::string_view kNotReverse = "\x1b[27m";

std::string Number(int n) { return std::to_string(n); }

std::string CursorPosition(int row, int column) {
  if (row == 1 && column == 1) return "\x1b[H";
  if (column == 1) return "\x1b[" + Number(row) + "H";
  return "\x1b[" + Number(row) + ";" + Number(column) + "H";
}

// "ESC [ n x", with n left out when it is 1 (the default).
std::string Relative(int count, char direction) {
  return "\x1b[" + (count == 1 ? std::string() : Number(count)) + direction;
}

void KeepShorter(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

// The cheapest move along a row from `from` (or from anywhere, when
// unknown) to `to`.
std::string HorizontalMove(int from, int to, bool fromKnown) {
  if (fromKnown && from == to) return "";
  std::string best = "\x1b[" + Number(to) + "G";
  if (to == 1) KeepShorter(best, "\r");
  if (fromKnown && to > from) KeepShorter(best, Relative(to - from, 'C'));
  if (fromKnown && to < from) KeepShorter(best, to == from - 1 ? "\b" : Relative(from - to, 'D'));
  return best;
}

enum class Layer { kForeground, kBackground };

// The SGR parameters that set one layer to PC colour `pcColour`. A
// background is one of the eight dark colours in every mode, as on the
// PC, where the background's fourth bit makes a cell blink.
std::string ColourParameters(ColourMode mode, Layer layer, int pcColour) {
  const bool foreground = layer == Layer::kForeground;
  const int colour = pcColour & (foreground ? 15 : 7);
  switch (mode) {
    case ColourMode::kPalette256: return (foreground ? "38;5;" : "48;5;") + Number(Palette256Of(colour));
    case ColourMode::kTrueColour: {
      const Rgb rgb = PcRgbOf(colour);
      return (foreground ? "38;2;" : "48;2;") + Number(rgb.red) + ";" + Number(rgb.green) + ";" + Number(rgb.blue);
    }
    case ColourMode::kAnsi16:
    case ColourMode::kNone: break;  // kNone sends no colour: see SetColours
  }
  if (!foreground) return Number(40 + AnsiColourOf(colour));
  return Number((colour < 8 ? 30 : 90) + AnsiColourOf(colour));
}

// The notice's words laid out in lines of at most `columns`, cut to `rows`.
std::vector<std::string> SizeNoticeLines(int columns, int rows) {
  std::ostringstream text;
  // The size needed comes first, so that even a tiny terminal shows it.
  text << "VELMARIS needs " << kScreenColumns << "x" << kScreenRows << " characters or more; this terminal has "
       << columns << "x" << rows << ". Make it larger to go on, or press Ctrl-C to end.";
  std::istringstream words(text.str());
  std::vector<std::string> lines(1);
  for (std::string word; words >> word;) {
    if (columns > 0 && static_cast<int>(word.size()) > columns) word.resize(static_cast<std::size_t>(columns));
    if (!lines.back().empty() && static_cast<int>(lines.back().size() + 1 + word.size()) > columns) {
      lines.emplace_back();
    }
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
  }
  if (std::cmp_greater(lines.size(), rows)) lines.resize(static_cast<std::size_t>(rows > 0 ? rows : 0));
  return lines;
}

}  // namespace

void Renderer::Invalidate() {
  shownKnown_ = false;
  foreground_ = background_ = kUnknown;
  row_ = column_ = kUnknown;
  cursorVisible_ = kUnknown;
}

Renderer::Pen Renderer::PenOf(const Cell& cell) const {
  if (colours_ == ColourMode::kNone) return Pen{0, ReversedWithoutColour(cell.background) ? 1 : 0};
  return Pen{cell.foreground, cell.background};
}

void Renderer::HideCursor(std::string& out) {
  if (cursorVisible_ == 0) return;
  out += kHideCursor;
  cursorVisible_ = 0;
}

// The cells between the cursor and `toColumn` written again, when they
// show the current colours: cheaper than a move over a short gap.
std::string Renderer::GapRewrite(int row, int toColumn) const {
  if (!shownKnown_ || column_ == kUnknown || toColumn <= column_ || toColumn - column_ > kLongestGapRewrite) {
    return "";
  }
  std::string glyphs;
  for (int column = column_; column < toColumn; ++column) {
    const Cell& cell = shown_.At(row, column);
    const Pen pen = PenOf(cell);
    if (pen.foreground != foreground_ || pen.background != background_) return "";
    glyphs += GlyphOf(cell.character, glyphs_);
  }
  return glyphs;
}

void Renderer::MoveTo(int row, int column, std::string& out) {
  const bool columnKnown = column_ != kUnknown;
  if (row == row_ && column == column_) return;
  std::string best = CursorPosition(row, column);
  if (row == row_) {
    KeepShorter(best, HorizontalMove(column_, column, columnKnown));
    const std::string gap = GapRewrite(row, column);
    if (!gap.empty()) KeepShorter(best, gap);
  } else if (row_ != kUnknown) {
    const int rows = row - row_;
    if (column == 1 && rows > 0) KeepShorter(best, "\r" + std::string(static_cast<std::size_t>(rows), '\n'));
    const std::string vertical = rows > 0 ? Relative(rows, 'B') : Relative(-rows, 'A');
    KeepShorter(best, vertical + HorizontalMove(column_, column, columnKnown));
  }
  out += best;
  row_ = row;
  column_ = column;
}

void Renderer::SetColours(const Cell& cell, std::string& out) {
  const Pen pen = PenOf(cell);
  const bool foreground = pen.foreground != foreground_;
  const bool background = pen.background != background_;
  if (!foreground && !background) return;
  if (colours_ == ColourMode::kNone) {
    out += pen.background != 0 ? kReverse : kNotReverse;
  } else {
    out += "\x1b[";
    if (foreground) out += ColourParameters(colours_, Layer::kForeground, cell.foreground);
    if (foreground && background) out += ';';
    if (background) out += ColourParameters(colours_, Layer::kBackground, cell.background);
    out += 'm';
  }
  foreground_ = pen.foreground;
  background_ = pen.background;
}

void Renderer::DrawCell(int row, int column, const Cell& cell, std::string& out) {
  SetColours(cell, out);
  out += GlyphOf(cell.character, glyphs_);
  shown_.At(row, column) = cell;
  // With auto-wrap off the cursor stays on the last column of an
  // 80-column terminal but moves on in a wider one: it is not known.
  column_ = column < kScreenColumns ? column + 1 : kUnknown;
}

std::string Renderer::Render(const ScreenBuffer& screen) {
  std::string out;
  const bool full = !shownKnown_;
  if (full || !screen.cursorVisible) HideCursor(out);
  if (full) {
    out += kResetAndClear;
    // Without colour the reset leaves every cell unreversed; with colour
    // each cell still gets its colours set, never the terminal's default.
    foreground_ = background_ = colours_ == ColourMode::kNone ? 0 : kUnknown;
    row_ = column_ = kUnknown;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      if (!full && cell == shown_.At(row, column)) continue;
      HideCursor(out);  // no cursor flickers over cells being drawn
      MoveTo(row, column, out);
      DrawCell(row, column, cell, out);
    }
  }
  shownKnown_ = true;
  if (screen.cursorVisible) {
    MoveTo(screen.cursorRow, screen.cursorColumn, out);
    if (cursorVisible_ != 1) {
      out += kShowCursor;
      cursorVisible_ = 1;
    }
  }
  return out;
}

std::string RenderSizeNotice(int columns, int rows) {
  std::string out = std::string(kHideCursor) + std::string(kResetAndClear) + "\x1b[H";
  const std::vector<std::string> lines = SizeNoticeLines(columns, rows);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::string FreshLineBelowSizeNotice(int columns, int rows) {
  const std::size_t lines = SizeNoticeLines(columns, rows).size();
  return "\x1b[0m" + CursorPosition(static_cast<int>(lines > 0 ? lines : 1), 1) + "\r\n";
}

}  // namespace velmaris
