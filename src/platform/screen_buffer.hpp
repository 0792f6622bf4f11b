#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmaris {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// One character cell of the text screen: a code page 850 byte and its
// colours (foreground 0-15, background 0-7, PC palette numbers).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool operator==(const Cell&) const = default;
};

// The 80x25 picture the program wants on the screen, with its cursor.
// A plain value with no I/O behind it: the services draw into it and a
// machine shows it. Rows and columns count from 1.
class ScreenBuffer {
 public:
  ScreenBuffer() { Fill(Cell{}); }

  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  Cell& At(int row, int column) { return cells_[Index(row, column)]; }

  void Fill(Cell cell) { cells_.fill(cell); }

  // Moves rows 2-25 up to rows 1-24 and fills row 25 with `blank`.
  void ScrollUp(Cell blank);

  // The characters of one row as 80 bytes.
  std::string RowText(int row) const;

  int cursorRow = 1;
  int cursorColumn = 1;
  bool cursorVisible = false;

  bool operator==(const ScreenBuffer&) const = default;

 private:
  static std::size_t Index(int row, int column) {
    const int index = (row - 1) * kScreenColumns + (column - 1);
    return static_cast<std::size_t>(index);
  }
  std::array<Cell, std::size_t{kScreenRows} * kScreenColumns> cells_{};
};

}  // namespace velmaris
