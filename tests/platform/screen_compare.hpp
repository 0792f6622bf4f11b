/*
 * Helpers for tests that compare two screens cell by cell. SameCells walks both screens in step
 * and returns a gtest result whose failure text lists differing cells and then, through
 * PrintableRows, the actual screen as text. Rows and columns count from 1.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/screen_buffer.hpp"

namespace velmaris::testing {

// The screen's rows for a failure message, bytes outside ASCII as "?".
inline std::string PrintableRows(const ScreenBuffer& screen) {
  std::string rows;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string text = screen.RowText(row);
    for (char& c : text) {
      // The casts matter where char is signed: byte 0xEF would be negative there. Control codes
      // become "?" too, so they cannot upset the terminal.
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    }
    rows += "  |" + text + "|\n";
  }
  return rows;
}

// Compares every cell, character and colours, blanks included, and names
// the first ones that differ.
inline ::testing::AssertionResult SameCells(const ScreenBuffer& actual, const ScreenBuffer& expected) {
  std::string differences;
  int count = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& a = actual.At(row, column);
      const Cell& e = expected.At(row, column);
      if (a == e) continue;
      // Counting goes on past the twelfth difference, so the message gives the full total while
      // the list stays short.
      if (++count <= 12) {
        char line[128];
        (void)std::snprintf(line, sizeof line, "\n  row %d column %d: '%c' %d on %d, expected '%c' %d on %d", row,
                            column, a.character, a.foreground, a.background, e.character, e.foreground, e.background);
        differences += line;
      }
    }
  }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " cells differ:" << differences << "\n  rows as shown:\n"
                                       << PrintableRows(actual);
}

}  // namespace velmaris::testing
