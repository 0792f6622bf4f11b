/*
 * Plays renderer output onto a grid so that tests can compare what a terminal would show with what
 * was wanted. Run splits the bytes into controls, escapes and glyphs; escapes pass through
 * RunEscape to RunCsi, which moves the cursor, clears the grid or hands colour codes to RunSgr.
 * The pen and cursor outlast each call to Run, and every glyph is stamped with the pen in force. A
 * sequence must lie whole within one call, as no half-read bytes are kept.
 */
#pragma once

// A strict model of the terminal the renderer writes to: it knows only
// the bytes the renderer may send (glyph text, CR, LF, BS, and the CSI
// sequences for cursor moves, colours, clearing and cursor visibility),
// runs them on a grid of cells with auto-wrap off, and records anything
// else as a fault.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris::testing {

// A colour as a terminal was told it, in whichever of its forms.
struct ShownColour {
  enum class Kind { kDefault, kAnsi, kPalette, kRgb };
  Kind kind = Kind::kDefault;
  int value = 0;  // ANSI 0-15, palette entry 0-255, or 0xRRGGBB
  // Compares the form as well as the number, so ANSI 4 and palette entry 4 differ, and ANSI black
  // is not the default colour.
  bool operator==(const ShownColour&) const = default;
};

inline std::string Describe(const ShownColour& colour) {
  switch (colour.kind) {
    case ShownColour::Kind::kDefault: return "default";
    case ShownColour::Kind::kAnsi: return "ANSI " + std::to_string(colour.value);
    case ShownColour::Kind::kPalette: return "palette " + std::to_string(colour.value);
    case ShownColour::Kind::kRgb: break;
  }
  // Room for the number sign, six hex digits and the closing null.
  char hex[8];
  (void)std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(colour.value));
  return hex;
}

// The attributes in force: the two colours, and reverse video.
struct ShownPen {
  ShownColour foreground;
  ShownColour background;
  bool reverse = false;
};

// Runs the parameters of one SGR sequence (-1 for an empty one) on the
// pen; returns what it did not understand, or "" when it understood all.
inline std::string RunSgr(const std::vector<int>& codes, ShownPen& pen) {
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    // An empty parameter (-1) counts as 0, so a bare CSI m resets the pen too.
    if (code <= 0) {
      pen = ShownPen{};
    } else if (code == 7 || code == 27) {
      pen.reverse = code == 7;
    } else if (code >= 30 && code <= 37) {
      pen.foreground = {ShownColour::Kind::kAnsi, code - 30};
    } else if (code >= 90 && code <= 97) {
      pen.foreground = {ShownColour::Kind::kAnsi, code - 90 + 8};
    } else if (code >= 40 && code <= 47) {
      pen.background = {ShownColour::Kind::kAnsi, code - 40};
    } else if (code == 39) {
      pen.foreground = ShownColour{};
    } else if (code == 49) {
      pen.background = ShownColour{};
    } else if (code == 38 || code == 48) {
      ShownColour& layer = code == 38 ? pen.foreground : pen.background;
      const auto byte = [&](std::size_t at) { return at < codes.size() && codes[at] >= 0 && codes[at] <= 255; };
      if (i + 2 < codes.size() && codes[i + 1] == 5 && byte(i + 2)) {
        layer = {ShownColour::Kind::kPalette, codes[i + 2]};
        // Steps over the 5 and the palette entry; the loop's own step passes the 38 or 48. In
        // 38;5;231;48;5;16 the next code read is therefore 48, not 5.
        i += 2;
      } else if (i + 4 < codes.size() && codes[i + 1] == 2 && byte(i + 2) && byte(i + 3) && byte(i + 4)) {
        layer = {ShownColour::Kind::kRgb, codes[i + 2] << 16 | codes[i + 3] << 8 | codes[i + 4]};
        i += 4;
      } else {
        return "broken extended colour after SGR " + std::to_string(code);
      }
    } else {
      // Stops at the first unknown code: the codes before it have already changed the pen, and
      // those after it are not run.
      return "unknown SGR " + std::to_string(code);
    }
  }
  return "";
}

// Rows and columns count from 1. Each cursor move is clamped to the grid, which must be at least
// 1x1, so drawing stays inside cells_. At does no range check of its own, so callers must pass a
// position on the grid.
class ModelTerminal {
 public:
  struct ModelCell {
    std::string glyph = "?";  // never written yet
    ShownColour foreground;
    ShownColour background;
    bool reverse = false;
  };

  explicit ModelTerminal(int columns = 80, int rows = 25) : columns_(columns), rows_(rows) {
    cells_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), ModelCell{});
  }

  // Runs `bytes`; a fault is noted in Faults() and the run goes on.
  void Run(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      if (byte == 0x1b) {
        at = RunEscape(bytes, at);
      } else if (byte == '\r') {
        column_ = 1;
        ++at;
      } else if (byte == '\n') {
        // Only the row changes, so the renderer must send a CR as well to reach column 1.
        if (row_ < rows_)
          ++row_;
        else
          faults_.push_back("line feed on the last row scrolls");
        ++at;
      } else if (byte == '\b') {
        if (column_ > 1) --column_;
        ++at;
      } else if (byte < 0x20 || byte == 0x7f) {
        faults_.push_back("raw control byte " + std::to_string(byte));
        ++at;
      } else {
        at = RunGlyph(bytes, at);
      }
    }
  }

  const ModelCell& At(int row, int column) const { return cells_[Index(row, column)]; }
  int Row() const { return row_; }
  int Column() const { return column_; }
  bool CursorVisible() const { return cursorVisible_; }
  const std::vector<std::string>& Faults() const { return faults_; }

 private:
  std::size_t Index(int row, int column) const {
    const int index = (row - 1) * columns_ + (column - 1);
    return static_cast<std::size_t>(index);
  }

  std::size_t RunGlyph(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // The lead byte gives the length: E2 95 90 is three bytes but fills one cell and moves the
    // cursor one column.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, bytes.size() - at);
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) faults_.push_back("broken UTF-8");
    }
    ModelCell& cell = cells_[Index(row_, column_)];
    cell.glyph = std::string(bytes.substr(at, length));
    cell.foreground = pen_.foreground;
    cell.background = pen_.background;
    cell.reverse = pen_.reverse;
    // A further glyph written here would overwrite the last cell instead of starting the next row.
    if (column_ < columns_) ++column_;  // auto-wrap off: stays on the last column
    return at + length;
  }

  std::size_t RunEscape(std::string_view bytes, std::size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      faults_.push_back("escape that is not a CSI");
      // Skips the escape byte alone; whatever follows is run as ordinary bytes.
      return at + 1;
    }
    std::size_t end = at + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';' || bytes[end] == '?')) {
      ++end;
    }
    if (end == bytes.size()) {
      faults_.push_back("unfinished CSI");
      return end;
    }
    RunCsi(bytes.substr(at + 2, end - at - 2), bytes[end]);
    return end + 1;
  }

  static std::vector<int> Numbers(std::string_view parameters) {
    // -1 marks a parameter without digits, which keeps it apart from a written 0. An empty string
    // gives {-1}, "5;10" gives {5, 10} and ";7" gives {-1, 7}.
    std::vector<int> numbers(1, -1);
    for (char c : parameters) {
      if (c == ';') {
        numbers.push_back(-1);
      } else {
        numbers.back() = (numbers.back() < 0 ? 0 : numbers.back() * 10) + (c - '0');
      }
    }
    return numbers;
  }

  void RunCsi(std::string_view parameters, char final) {
    if (parameters == "?25" && (final == 'l' || final == 'h')) {
      cursorVisible_ = final == 'h';
      return;
    }
    if (!parameters.empty() && parameters[0] == '?') {
      faults_.push_back("unknown private mode");
      return;
    }
    std::vector<int> n = Numbers(parameters);
    // Missing, empty and zero parameters all take the fallback, so CSI 7 H goes to row 7, column
    // 1.
    const auto arg = [&](std::size_t i, int fallback) { return i < n.size() && n[i] > 0 ? n[i] : fallback; };
    switch (final) {
      case 'H':
        row_ = std::min(arg(0, 1), rows_);
        column_ = std::min(arg(1, 1), columns_);
        break;
      case 'G': column_ = std::min(arg(0, 1), columns_); break;
      case 'C': column_ = std::min(column_ + arg(0, 1), columns_); break;
      case 'D': column_ = std::max(column_ - arg(0, 1), 1); break;
      case 'A': row_ = std::max(row_ - arg(0, 1), 1); break;
      case 'B': row_ = std::min(row_ + arg(0, 1), rows_); break;
      case 'J':
        // The fallback of 0 makes a J without a parameter a fault as well: only 2, the whole
        // screen, is accepted.
        if (arg(0, 0) != 2) faults_.push_back("partial erase");
        // Blanks take the colours of the pen in force, so a reset must come before the clear to
        // get default ones. The cursor stays where it was.
        cells_.assign(cells_.size(), ModelCell{" ", pen_.foreground, pen_.background, pen_.reverse});
        break;
      case 'm':
        if (const std::string fault = RunSgr(n, pen_); !fault.empty()) faults_.push_back(fault);
        break;
      default: faults_.push_back(std::string("unknown CSI final ") + final);
    }
  }

  int columns_;
  int rows_;
  std::vector<ModelCell> cells_;
  int row_ = 1;
  int column_ = 1;
  ShownPen pen_;
  bool cursorVisible_ = true;
  std::vector<std::string> faults_;
};

}  // namespace velmaris::testing
