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

// kLanes values of the data, real and imaginary parts, held apart from
// it: every value is loaded before any is stored, so the compiler may do
// the lanes at once.
struct Lanes {
  std::array<float, kLanes> re{}, im{};
};

inline Lanes Load(Parts x, std::size_t k) {
  Lanes lanes;
  for (std::size_t j = 0; j < kLanes; ++j) lanes.re[j] = x.re[k + j];
  for (std::size_t j = 0; j < kLanes; ++j) lanes.im[j] = x.im[k + j];
  return lanes;
}

inline void Store(const Lanes& lanes, Parts x, std::size_t k) {
  for (std::size_t j = 0; j < kLanes; ++j) x.re[k + j] = lanes.re[j];
  for (std::size_t j = 0; j < kLanes; ++j) x.im[k + j] = lanes.im[j];
}

// kLanes butterflies at once, with the twiddles from `wr` and `wi` on, as
// Butterfly works each one.
inline void Butterflies(Lanes& a, Lanes& b, const float* wr, const float* wi) {
  std::array<float, kLanes> oddRe{}, oddIm{};
  for (std::size_t j = 0; j < kLanes; ++j) {
    oddRe[j] = b.re[j] * wr[j] - b.im[j] * wi[j];
    oddIm[j] = b.re[j] * wi[j] + b.im[j] * wr[j];
  }
  for (std::size_t j = 0; j < kLanes; ++j) {
    b.re[j] = a.re[j] - oddRe[j];
    b.im[j] = a.im[j] - oddIm[j];
    a.re[j] += oddRe[j];
    a.im[j] += oddIm[j];
  }
}

}  // namespace

// The data in bit-reversed order, through the first two stages
// (butterflies one and two apart) together, a group of four at a time:
// their inner loops would be too short to pay.
void Fft::ReorderAndFirstTwoStages(std::span<const std::complex<float>> data) {
  if (size_ >= 4 * kLanes) {
    ReorderAndFirstTwoStagesInLanes(data);
    return;
  }
  const std::array<float, 3> wr = {twiddleRe_[1], twiddleRe_[2], twiddleRe_[3]};
  const std::array<float, 3> wi = {twiddleIm_[1], twiddleIm_[2], twiddleIm_[3]};
  for (std::size_t start = 0; start + 4 <= size_; start += 4) {
    std::array<float, 4> re{}, im{};
    for (std::size_t j = 0; j < 4; ++j) {
      const std::complex<float> x = data[reversed_[start + j]];
      re[j] = x.real();
      im[j] = x.imag();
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

// The same, kLanes groups at once. The group that starts at s takes its
// four values from r = reversed(s) and a half, a quarter and three
// quarters on; groups whose r follow each other then read side by side.
void Fft::ReorderAndFirstTwoStagesInLanes(std::span<const std::complex<float>> data) {
  const std::size_t quarter = size_ / 4;
  const std::array<std::size_t, 4> offsets = {0, 2 * quarter, quarter, 3 * quarter};
  auto lanesOf = [](float value) {
    std::array<float, kLanes> lanes{};
    lanes.fill(value);
    return lanes;
  };
  const std::array<float, kLanes> w1r = lanesOf(twiddleRe_[1]), w1i = lanesOf(twiddleIm_[1]);
  const std::array<float, kLanes> w2r = lanesOf(twiddleRe_[2]), w2i = lanesOf(twiddleIm_[2]);
  const std::array<float, kLanes> w3r = lanesOf(twiddleRe_[3]), w3i = lanesOf(twiddleIm_[3]);
  for (std::size_t r = 0; r < quarter; r += kLanes) {
    std::array<Lanes, 4> x;
    for (std::size_t j = 0; j < 4; ++j) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        x[j].re[l] = data[r + offsets[j] + l].real();
        x[j].im[l] = data[r + offsets[j] + l].imag();
      }
    }
    Butterflies(x[0], x[1], w1r.data(), w1i.data());
    Butterflies(x[2], x[3], w1r.data(), w1i.data());
    Butterflies(x[0], x[2], w2r.data(), w2i.data());
    Butterflies(x[1], x[3], w3r.data(), w3i.data());
    for (std::size_t l = 0; l < kLanes; ++l) {
      const std::size_t start = reversed_[r + l];
      for (std::size_t j = 0; j < 4; ++j) {
        re_[start + j] = x[j].re[l];
        im_[start + j] = x[j].im[l];
      }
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
    for (; k + kLanes <= half; k += kLanes) {
      Lanes x = Load(a, k), y = Load(b, k);
      Butterflies(x, y, wr + k, wi + k);
      Store(x, a, k);
      Store(y, b, k);
    }
    for (; k < half; ++k) Butterfly(a, b, wr, wi, k);
  }
}

// The butterflies `half` apart and then those 2 `half` apart, a group of
// four values at a time, each butterfly as Stage would work it: the data
// goes through memory once for both stages. `half` is a multiple of
// kLanes.
void Fft::TwoStages(std::size_t half) {
  const float* wr = twiddleRe_.data() + half;
  const float* wi = twiddleIm_.data() + half;
  const float* wr2 = twiddleRe_.data() + 2 * half;
  const float* wi2 = twiddleIm_.data() + 2 * half;
  for (std::size_t start = 0; start < size_; start += 4 * half) {
    const Parts x0{re_.data() + start, im_.data() + start};
    const Parts x1{x0.re + half, x0.im + half}, x2{x1.re + half, x1.im + half}, x3{x2.re + half, x2.im + half};
    for (std::size_t k = 0; k < half; k += kLanes) {
      Lanes a = Load(x0, k), b = Load(x1, k), c = Load(x2, k), d = Load(x3, k);
      Butterflies(a, b, wr + k, wi + k);
      Butterflies(c, d, wr + k, wi + k);
      Butterflies(a, c, wr2 + k, wi2 + k);
      Butterflies(b, d, wr2 + half + k, wi2 + half + k);
      Store(a, x0, k);
      Store(b, x1, k);
      Store(c, x2, k);
      Store(d, x3, k);
    }
  }
}

void Fft::Transform(std::span<std::complex<float>> data) {
  std::size_t half = 1;
  if (size_ >= 4) {
    ReorderAndFirstTwoStages(data);
    half = 4;
  } else {
    for (std::size_t i = 0; i < size_; ++i) {
      re_[i] = data[reversed_[i]].real();
      im_[i] = data[reversed_[i]].imag();
    }
  }
  for (; 2 * half < size_; half *= 4) TwoStages(half);
  if (half < size_) Stage(half);
  for (std::size_t i = 0; i < size_; ++i) data[i] = {re_[i], im_[i]};
}

}  // namespace velmaris
