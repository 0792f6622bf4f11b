#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velmaris {

// The value a share `q` (0 to 1) of the way up `values` once sorted, the
// lower of two where it falls between them; 0 for none.
inline double QuantileOf(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

// The middle value, the upper of the two middle ones for an even count
// (a noise level is read from it, so either serves); 0 for none.
inline double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace velmaris
