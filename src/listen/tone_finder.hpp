#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "listen/decimator.hpp"

namespace velmaris {

// One slot's audio as a single long spectrum: where its tones stand, what
// steady carriers it holds (and without them), and each candidate tone's
// complex envelope, filtered in the spectrum itself so that nothing out of
// its band folds in.

inline constexpr double kEnvelopePassHz = 60;   // the envelope's flat band, either side of the pitch
inline constexpr double kEnvelopeStopHz = 120;  // and where it has fallen to nothing
inline constexpr double kEnvelopeRateFloorHz = 250;
inline constexpr double kSpectrumTaperS = 0.25;  // the audio's ends, faded so a strong tone does not spread

// A tone's complex envelope: the audio mixed down by `pitchHz` and low-passed.
// A tone of amplitude A at the pitch reads A/2.
struct ToneEnvelope {
  std::vector<std::complex<float>> z;
  double pitchHz = 0;
  double rateHz = 0;
  double firstS = 0;            // z[0]'s time
  double noiseBandwidthHz = 0;  // of the low-pass, both sides of the pitch
  double TimeOf(double index) const { return firstS + index / rateHz; }
  double IndexOf(double seconds) const { return (seconds - firstS) * rateHz; }
};

class SlotSpectrum {
 public:
  // The audio's start is faded over `startTaperS` (at most
  // kSpectrumTaperS: less when there is little lead-in to spare), its end
  // over kSpectrumTaperS.
  SlotSpectrum(const DecimatedAudio& audio, double startTaperS);

  double BinHz() const { return binHz_; }

  // Finds the steady and stepping carriers between `lowHz` and `highHz`
  // (lines far narrower than any keyed tone) and takes them out of the
  // spectrum. Gives their pitches.
  std::vector<double> RemoveCarriers(double lowHz, double highHz);

  // Up to `count` pitches where a keyed tone stands out most, from
  // `lowHz` to `highHz`, each at least `spacingHz` from a stronger one.
  std::vector<double> CandidatePitches(double lowHz, double highHz, std::size_t count, double spacingHz) const;

  // The complex envelope at `pitchHz`.
  ToneEnvelope EnvelopeAt(double pitchHz) const;

 private:
  std::size_t BinOf(double hz) const;
  // Whether bin `k` stands over both its neighbours (over the one below,
  // at least as high as the one above).
  bool IsPeak(std::size_t k) const;
  // The bins from `first` to `last` that are peaks.
  std::vector<std::size_t> PeakBins(std::size_t first, std::size_t last) const;
  // Takes the carrier's line at bin `k` out of the spectrum; gives the
  // last bin its notch covers.
  std::size_t NotchLine(std::size_t k, std::size_t core, std::size_t widest, std::size_t around);
  // Whether the peak at bin `k` stands kLineContrast over the ring around
  // it: a carrier's line.
  bool StandsAsLine(std::size_t k, std::size_t core, std::size_t ringFrom, std::size_t ringTo) const;
  // The envelopes' low-pass, bin by bin from the pitch out, worked out once.
  void PrepareEnvelopeFilter();

  std::size_t size_ = 0;  // of the transform, a power of two
  double rateHz_ = 0;
  double binHz_ = 0;
  double firstS_ = 0;
  std::vector<std::complex<float>> bins_;  // 0 Hz up to half the rate
  std::vector<float> power_;
  std::vector<float> envelopeGains_;  // each with the inverse transform's 1/size
  double envelopeNoiseBandwidthHz_ = 0;
};

}  // namespace velmaris
