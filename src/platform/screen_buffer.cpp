#include "platform/screen_buffer.hpp"

#include <algorithm>

namespace velmaris {

void ScreenBuffer::ScrollUp(Cell blank) {
  std::copy(cells_.begin() + kScreenColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenColumns, cells_.end(), blank);
}

std::string ScreenBuffer::RowText(int row) const {
  std::string text(kScreenColumns, ' ');
  for (int column = 1; column <= kScreenColumns; ++column) {
    text[static_cast<std::size_t>(column - 1)] = static_cast<char>(At(row, column).character);
  }
  return text;
}

}  // namespace velmaris
