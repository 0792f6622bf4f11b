#include "listen/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace velmaris {
namespace {

// Against the transform's definition, on random data, for sizes from the
// smallest up: stages run two at a time, so sizes with an odd and an even
// number of stages left after the first two.
TEST(Fft, MatchesTheDirectTransform) {
  std::mt19937 random(7);
  std::normal_distribution<float> value(0, 1);
  for (const std::size_t size : {2U, 4U, 8U, 32U, 64U, 1024U, 2048U}) {
    std::vector<std::complex<float>> data(size);
    for (auto& x : data) x = {value(random), value(random)};
    std::vector<std::complex<float>> transformed = data;
    Fft(size).Transform(transformed);
    for (std::size_t k = 0; k < size; ++k) {
      std::complex<double> direct;
      for (std::size_t n = 0; n < size; ++n) {
        direct +=
            std::complex<double>(data[n]) *
            std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k * n % size) / static_cast<double>(size));
      }
      EXPECT_NEAR(transformed[k].real(), direct.real(), 1e-3 * std::sqrt(static_cast<double>(size)))
          << size << " " << k;
      EXPECT_NEAR(transformed[k].imag(), direct.imag(), 1e-3 * std::sqrt(static_cast<double>(size)))
          << size << " " << k;
    }
  }
}

}  // namespace
}  // namespace velmaris
