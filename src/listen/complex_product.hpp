#pragma once

#include <complex>

namespace velmaris {

// The complex product as the language's own gives it for finite values,
// without its check for infinities, which keeps the detector's loops of
// rotations and sums slow.
template <typename T>
std::complex<T> Times(std::complex<T> a, std::complex<T> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace velmaris
