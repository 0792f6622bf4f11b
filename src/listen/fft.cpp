#include "listen/fft.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace velmaris {

Fft::Fft(std::size_t size) : size_(size), twiddleRe_(size), twiddleIm_(size), reversed_(size), re_(size), im_(size) {
  for (std::size_t half = 1; half < size; half *= 2) {
    const std::size_t stride = size / (2 * half);
    for (std::size_t k = 0; k < half; ++k) {
      const double angle = -2 * std::numbers::pi * static_cast<double>(k * stride) / static_cast<double>(size);
      twiddleRe_[half + k] = static_cast<float>(std::cos(angle));
      twiddleIm_[half + k] = static_cast<float>(std::sin(angle));
    }
  }
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < size) ++bits;
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1U) << (bits - 1 - b);
    reversed_[i] = static_cast<std::uint32_t>(r);
  }
}

namespace {

// Butterflies handled together: four floats fill a vector register on
// most processors.
constexpr std::size_t kLanes = 4;

struct Parts {
  float* re;
  float* im;
};

// One butterfly, written out as the complex product and sums would be,
// part by part, so that the result is the same to the bit.
inline void Butterfly(Parts a, Parts b, const float* wr, const float* wi, std::size_t k) {
  const float oddRe = b.re[k] * wr[k] - b.im[k] * wi[k];
  const float oddIm = b.re[k] * wi[k] + b.im[k] * wr[k];
  b.re[k] = a.re[k] - oddRe;
  b.im[k] = a.im[k] - oddIm;
  a.re[k] += oddRe;
  a.im[k] += oddIm;
}

// kLanes butterflies from k on: every value is loaded before any is
// stored, so the compiler may do the lanes at once.
void Butterflies(Parts a, Parts b, const float* wr, const float* wi, std::size_t k) {
  std::array<float, kLanes> aRe{}, aIm{}, bRe{}, bIm{};
  for (std::size_t j = 0; j < kLanes; ++j) {
    aRe[j] = a.re[k + j];
    aIm[j] = a.im[k + j];
    bRe[j] = b.re[k + j];
    bIm[j] = b.im[k + j];
  }
  std::array<float, kLanes> oddRe{}, oddIm{};
  for (std::size_t j = 0; j < kLanes; ++j) {
    oddRe[j] = bRe[j] * wr[k + j] - bIm[j] * wi[k + j];
    oddIm[j] = bRe[j] * wi[k + j] + bIm[j] * wr[k + j];
  }
  for (std::size_t j = 0; j < kLanes; ++j) b.re[k + j] = aRe[j] - oddRe[j];
  for (std::size_t j = 0; j < kLanes; ++j) b.im[k + j] = aIm[j] - oddIm[j];
  for (std::size_t j = 0; j < kLanes; ++j) a.re[k + j] = aRe[j] + oddRe[j];
  for (std::size_t j = 0; j < kLanes; ++j) a.im[k + j] = aIm[j] + oddIm[j];
}

}  // namespace

// The first two stages (butterflies one and two apart) together, a group
// of four at a time: their inner loops would be too short to pay.
void Fft::FirstTwoStages() {
  const std::array<float, 3> wr = {twiddleRe_[1], twiddleRe_[2], twiddleRe_[3]};
  const std::array<float, 3> wi = {twiddleIm_[1], twiddleIm_[2], twiddleIm_[3]};
  for (std::size_t start = 0; start + 4 <= size_; start += 4) {
    std::array<float, 4> re{}, im{};
    for (std::size_t j = 0; j < 4; ++j) {
      re[j] = re_[start + j];
      im[j] = im_[start + j];
    }
    const Parts x{re.data(), im.data()};
    Butterfly(x, {x.re + 1, x.im + 1}, &wr[0], &wi[0], 0);
    Butterfly({x.re + 2, x.im + 2}, {x.re + 3, x.im + 3}, &wr[0], &wi[0], 0);
    Butterfly(x, {x.re + 2, x.im + 2}, &wr[1], &wi[1], 0);
    Butterfly(x, {x.re + 2, x.im + 2}, &wr[1], &wi[1], 1);
    for (std::size_t j = 0; j < 4; ++j) {
      re_[start + j] = re[j];
      im_[start + j] = im[j];
    }
  }
}

// The butterflies `half` apart.
void Fft::Stage(std::size_t half) {
  const float* wr = twiddleRe_.data() + half;
  const float* wi = twiddleIm_.data() + half;
  for (std::size_t start = 0; start < size_; start += 2 * half) {
    const Parts a{re_.data() + start, im_.data() + start};
    const Parts b{a.re + half, a.im + half};
    std::size_t k = 0;
    for (; k + kLanes <= half; k += kLanes) Butterflies(a, b, wr, wi, k);
    for (; k < half; ++k) Butterfly(a, b, wr, wi, k);
  }
}

void Fft::Transform(std::span<std::complex<float>> data) {
  for (std::size_t i = 0; i < size_; ++i) {
    const std::complex<float> x = data[reversed_[i]];
    re_[i] = x.real();
    im_[i] = x.imag();
  }
  std::size_t half = 1;
  if (size_ >= 4) {
    FirstTwoStages();
    half = 4;
  }
  for (; half < size_; half *= 2) Stage(half);
  for (std::size_t i = 0; i < size_; ++i) data[i] = {re_[i], im_[i]};
}

}  // namespace velmaris
