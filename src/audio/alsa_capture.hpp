#pragma once

#include <poll.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/capture_timing.hpp"
#include "platform/watched_source.hpp"

namespace velmaris {

// The sound card could not be opened, would not capture as asked, or
// failed during the run. The text names the device (as "alsa:NAME") and
// gives ALSA's reason.
// `Error()` is ALSA's negative errno value of it (0: none known).
class AudioDeviceUnavailable : public std::runtime_error {
 public:
  explicit AudioDeviceUnavailable(const std::string& message, int error = 0)
      : std::runtime_error(message), error_(error) {}
  int Error() const { return error_; }

 private:
  int error_;
};

// Whether a capture that failed with `error` (negative errno) failed
// because its device went away: unplugged, suspended for good, or its
// driver failing. Such a device may come back; other failures do not.
bool DeviceWentAway(int error);

// The line for standard error at the end of a capture of `label`: how
// many overruns lost samples, none too.
std::string OverrunNotice(const std::string& label, int overruns);

// A sound card's capture through ALSA: `default` (where PipeWire and
// PulseAudio serve ALSA clients), `hw:1,0`, `plughw:1` or any PCM of the
// user's ALSA configuration. It asks for 16-bit mono at the given rate
// (for a `channel` past the first, as many channels as that, and takes
// that one); a device that cannot give that itself is opened again
// through ALSA's plug layer, which converts.
//
// It never waits by itself: the device is opened non-blocking, and as a
// watched source it lets the owner's one wait sleep in the operating
// system beside other descriptors (the rig's socket). Each block carries
// the device's own timestamp of its first sample. An overrun is
// recovered, counted, and marked on the block after it.
//
//   AlsaCapture card("plughw:1", 8000);  // throws AudioDeviceUnavailable
//   std::vector<float> samples(card.PeriodFrames());
//   sources.Add(card);
//   while (sources.Wait({}, std::nullopt, &sleepMask) >= 0) {
//     CapturedBlock block = card.Read(samples);
//     ...
//   }
//   err << card.EndNotice();  // for standard error
class AlsaCapture : public WatchedSource {
 public:
  AlsaCapture(std::string_view device, int rateHz, int channel = 1);
  ~AlsaCapture() override;
  AlsaCapture(const AlsaCapture&) = delete;
  AlsaCapture& operator=(const AlsaCapture&) = delete;

  // "alsa:NAME", as the user named it (printable): what every line about
  // it says.
  const std::string& Label() const { return label_; }
  int RateHz() const { return rateHz_; }
  // The device wakes its reader about this many frames at a time.
  std::size_t PeriodFrames() const { return periodFrames_; }

  // WatchedSource: the device's descriptors. What a wait found on them
  // goes to ALSA, which tells whether the device wants to be read
  // (samples, or an overrun to recover) and, for the PCMs that wake
  // through a descriptor of their own (PipeWire's, PulseAudio's behind
  // `default`), clears it, so that the next wait sleeps. Throws
  // AudioDeviceUnavailable.
  void Watch(std::vector<pollfd>& into) const override;
  void Polled(std::span<const pollfd> polled) override;
  // What the last wait found: the device wants to be read.
  bool WantsReading() const { return wantsReading_; }

  // Takes what the device holds, up to `out.size()` samples from -1 to 1;
  // never waits. A block of 0 frames means nothing was there yet, or an
  // overrun was just recovered. Throws AudioDeviceUnavailable when the
  // device fails (unplugged, say).
  CapturedBlock Read(std::span<float> out);

  int Overruns() const { return overruns_; }
  // Said once at the start, when the plug layer converts for a device
  // that cannot capture 16-bit mono at the rate itself.
  const std::optional<std::string>& ConversionNotice() const { return conversionNotice_; }
  // The line for standard error at the end (without the program's name):
  // how many overruns lost samples, none too.
  std::string EndNotice() const;

  // For the tests, which have no sound card to overrun: asked before each
  // read, a negative errno value it returns is taken for what the read
  // returned (-EPIPE: an overrun), and the device is not read then.
  using ReadFault = std::function<int()>;
  void SetReadFault(ReadFault fault) { readFault_ = std::move(fault); }

 private:
  // ALSA's handle; only the capture's own file includes ALSA's header.
  struct Pcm;

  bool Open(const std::string& name, bool mayFail);
  [[noreturn]] void Fail(const std::string& what, int error) const;
  void Recover(int error);

  std::string label_;
  int rateHz_;
  int channel_;  // from 1; the device is asked for as many channels
  std::unique_ptr<Pcm> pcm_;
  std::size_t periodFrames_ = 0;
  bool timestamps_ = false;
  std::vector<pollfd> descriptors_;
  std::vector<pollfd> polled_;  // what ALSA reads the revents from
  bool wantsReading_ = false;
  std::vector<std::int16_t> raw_;
  CaptureTiming timing_;
  int overruns_ = 0;
  std::optional<std::string> conversionNotice_;
  std::string detail_;  // what ALSA said during the call under way
  ReadFault readFault_;
};

}  // namespace velmaris
