/*
 * Compares a whole screen with a list of expected texts. ScreenShows first lays out a model screen
 * of blanks, writes the texts over it, then walks both cell by cell and gathers the differences
 * into one failure message.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/screen_buffer.hpp"
#include "platform/screen_compare.hpp"

namespace velmaris::testing {

// A text expected on the screen from (row, column), in its colours.
struct TextAt {
  // Rows and columns count from 1. Each byte of the text fills one cell, so letters must be in the
  // screen's own character set, not in UTF-8.
  int row;
  int column;
  std::string text;
  int foreground;
  int background;
};

// Checks every cell of `screen`: the cells of `texts` hold their
// characters in their colours; every other cell is a blank on
// `background` (a blank's foreground cannot be seen and is not checked).
inline ::testing::AssertionResult ScreenShows(const ScreenBuffer& screen, const std::vector<TextAt>& texts,
                                              int background) {
  struct Expected {
    bool written = false;
    Cell cell;
  };
  std::vector<Expected> expected(std::size_t{kScreenRows} * kScreenColumns);
  auto at = [&](int row, int column) -> Expected& {
    // With 80 columns, row 3, column 52 becomes 2 * 80 + 51 = 211.
    const int index = (row - 1) * kScreenColumns + column - 1;
    return expected[static_cast<std::size_t>(index)];
  };
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // The foreground 0 is only a filler: it is printed in a failure but not compared for a blank
      // cell.
      at(row, column).cell = Cell{' ', 0, static_cast<std::uint8_t>(background)};
    }
  }
  for (const TextAt& t : texts) {
    for (std::size_t i = 0; i < t.text.size(); ++i) {
      const int column = t.column + static_cast<int>(i);
      // Without this check column 81 of row 1 would land on index 80, the first cell of row 2.
      if (column > kScreenColumns) return ::testing::AssertionFailure() << "text runs off row " << t.row;
      at(t.row, column) =
          Expected{true, Cell{static_cast<std::uint8_t>(t.text[i]), static_cast<std::uint8_t>(t.foreground),
                              static_cast<std::uint8_t>(t.background)}};
    }
  }
  std::string faults;
  int count = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Expected& want = at(row, column);
      const Cell& got = screen.At(row, column);
      const bool same =
          want.written ? got == want.cell : got.character == ' ' && got.background == want.cell.background;
      if (same) continue;
      // Counting goes on past 12, so the message gives the full total but details only the first
      // 12 cells.
      if (++count <= 12) {
        char line[160];
        (void)std::snprintf(line, sizeof line, "\n  row %d col %d: want 0x%02X %d on %d%s, got 0x%02X %d on %d", row,
                            column, want.cell.character, want.cell.foreground, want.cell.background,
                            want.written ? "" : " (blank)", got.character, got.foreground, got.background);
        faults += line;
      }
    }
  }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " cells differ:" << faults << "\n  rows as shown:\n"
                                       << PrintableRows(screen);
}

}  // namespace velmaris::testing
