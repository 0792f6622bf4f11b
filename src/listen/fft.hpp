#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmaris {

// A radix-2 fast Fourier transform of one fixed power-of-two size, its
// twiddle factors worked out once: X[k] = sum of x[n] e^(-2 pi i k n / N).
// One object is not for several threads at once: it keeps its working
// arrays between calls.
class Fft {
 public:
  // `size` is a power of two, at least 2.
  explicit Fft(std::size_t size);
  std::size_t Size() const { return size_; }
  // Transforms `data` (Size() values) in place.
  void Transform(std::span<std::complex<float>> data);

 private:
  void ReorderAndFirstTwoStages(std::span<const std::complex<float>> data);
  void ReorderAndFirstTwoStagesInLanes(std::span<const std::complex<float>> data);
  void Stage(std::size_t half);
  void TwoStages(std::size_t half);

  std::size_t size_;
  // Stage by stage: the twiddles of the butterflies `half` apart stand at
  // [half, 2 half), in the order the butterflies use them, so that each
  // stage reads them in one sweep.
  std::vector<float> twiddleRe_, twiddleIm_;
  std::vector<std::uint32_t> reversed_;
  // The data in flight, real and imaginary parts apart: the butterflies
  // then run over plain arrays that the compiler can vectorise.
  std::vector<float> re_, im_;
};

}  // namespace velmaris
