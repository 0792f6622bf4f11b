#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace velmaris {

// A radix-2 fast Fourier transform of one fixed power-of-two size, its
// twiddle factors worked out once: X[k] = sum of x[n] e^(-2 pi i k n / N).
class Fft {
 public:
  // `size` is a power of two, at least 2.
  explicit Fft(std::size_t size);
  std::size_t Size() const { return size_; }
  // Transforms `data` (Size() values) in place.
  void Transform(std::span<std::complex<float>> data) const;

 private:
  std::size_t size_;
  std::vector<std::complex<float>> twiddles_;
  std::vector<std::size_t> reversed_;
};

}  // namespace velmaris
