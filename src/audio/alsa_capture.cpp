#include "audio/alsa_capture.hpp"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/audio_source.hpp"
#include "base/printable.hpp"

namespace velmaris {

struct AlsaCapture::Pcm {
  snd_pcm_t* handle = nullptr;
  ~Pcm() {
    if (handle) snd_pcm_close(handle);
  }
};

namespace {

// Asked of the device: a buffer that holds two seconds, so that a slot's
// analysis between two reads never overruns it, read a tenth of a second
// at a time, ten wake-ups a second.
constexpr unsigned kBufferMicros = 2'000'000;
constexpr unsigned kPeriodMicros = 100'000;

// ALSA writes its own lines to standard error unless given a handler,
// and its handler is the library's, one for the process. The program
// says once, itself, what failed, adding the first thing ALSA said of it
// ("Unknown PCM foo"): so the handler hands each line to the detail of
// the capture whose call to ALSA is under way on this thread, and drops
// any other.
thread_local std::string* detailOfCall = nullptr;

void KeepLibraryDetail(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/, const char* format,
                       ...) {
  if (detailOfCall == nullptr || !detailOfCall->empty()) return;
  char text[200];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length <= 0) return;
  *detailOfCall = PrintableAscii(text);
}

// While it lives, what ALSA says goes to `detail`, emptied first.
class LibraryDetailTo {
 public:
  explicit LibraryDetailTo(std::string& detail) : previous_(detailOfCall) {
    static const bool installed = [] { return snd_lib_error_set_handler(KeepLibraryDetail) == 0; }();
    (void)installed;
    detail.clear();
    detailOfCall = &detail;
  }
  ~LibraryDetailTo() { detailOfCall = previous_; }
  LibraryDetailTo(const LibraryDetailTo&) = delete;
  LibraryDetailTo& operator=(const LibraryDetailTo&) = delete;

 private:
  std::string* previous_;
};

// The device's name given to ALSA's plug layer as its one argument,
// quoted, because a name like hw:1,0 holds the comma that separates
// arguments.
std::string ThroughPlugLayer(std::string_view device) {
  const char quote = device.find('\'') == std::string_view::npos ? '\'' : '"';
  return std::string("plug:") + quote + std::string(device) + quote;
}

bool IsPlugLayer(std::string_view device) { return device.starts_with("plug"); }

std::string RequestText(int rateHz, int channels) {
  const std::string layout = channels == 1 ? "mono" : std::to_string(channels) + " channels";
  return "16-bit " + layout + " at " + std::to_string(rateHz) + " Hz";
}

}  // namespace

AlsaCapture::AlsaCapture(std::string_view device, int rateHz, int channel)
    : label_("alsa:" + Printable(device)), rateHz_(rateHz), channel_(channel), timing_(rateHz) {
  const std::string name(device);
  if (Open(name, !IsPlugLayer(name))) return;
  Open(ThroughPlugLayer(name), false);
  conversionNotice_ =
      label_ + " cannot capture " + RequestText(rateHz_, channel_) + " itself: ALSA's plug layer converts";
}

AlsaCapture::~AlsaCapture() = default;

void AlsaCapture::Fail(const std::string& what, int error) const {
  std::string reason = snd_strerror(error);
  if (!detail_.empty()) reason += " (" + detail_ + ")";
  throw AudioDeviceUnavailable(label_ + ": " + what + ": " + reason, error);
}

// Opens `name` and asks it for 16-bit mono at the rate. False, with the
// device closed again, when it refuses that and `mayRefuse` holds; every
// other failure throws.
bool AlsaCapture::Open(const std::string& name, bool mayRefuse) {
  const LibraryDetailTo said(detail_);
  auto pcm = std::make_unique<Pcm>();
  int error = snd_pcm_open(&pcm->handle, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (error < 0) {
    pcm->handle = nullptr;
    Fail("cannot open it for capture", error);
  }
  snd_pcm_t* handle = pcm->handle;

  snd_pcm_hw_params_t* hardware = nullptr;
  snd_pcm_hw_params_alloca(&hardware);
  error = snd_pcm_hw_params_any(handle, hardware);
  if (error >= 0) error = snd_pcm_hw_params_set_access(handle, hardware, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (error >= 0) error = snd_pcm_hw_params_set_format(handle, hardware, SND_PCM_FORMAT_S16_LE);
  if (error >= 0) error = snd_pcm_hw_params_set_channels(handle, hardware, static_cast<unsigned>(channel_));
  if (error >= 0) error = snd_pcm_hw_params_set_rate(handle, hardware, static_cast<unsigned>(rateHz_), 0);
  unsigned bufferMicros = kBufferMicros;
  unsigned periodMicros = kPeriodMicros;
  if (error >= 0) error = snd_pcm_hw_params_set_buffer_time_near(handle, hardware, &bufferMicros, nullptr);
  if (error >= 0) error = snd_pcm_hw_params_set_period_time_near(handle, hardware, &periodMicros, nullptr);
  if (error >= 0) error = snd_pcm_hw_params(handle, hardware);
  if (error < 0) {
    if (mayRefuse) return false;
    Fail("cannot capture " + RequestText(rateHz_, channel_), error);
  }
  snd_pcm_uframes_t period = 0;
  snd_pcm_hw_params_get_period_size(hardware, &period, nullptr);
  periodFrames_ = std::max<std::size_t>(period, 1);
  snd_pcm_uframes_t buffer = 0;
  snd_pcm_hw_params_get_buffer_size(hardware, &buffer);
  timing_ = CaptureTiming(rateHz_, buffer);

  // Timestamps on the real-time clock, so that a block's time compares
  // with the slots of UTC directly. A device that gives none leaves the
  // owner to time the blocks by its own clock.
  snd_pcm_sw_params_t* software = nullptr;
  snd_pcm_sw_params_alloca(&software);
  error = snd_pcm_sw_params_current(handle, software);
  if (error >= 0) error = snd_pcm_sw_params_set_avail_min(handle, software, period);
  if (error < 0) Fail("cannot set its wake-ups", error);
  timestamps_ = snd_pcm_sw_params_set_tstamp_mode(handle, software, SND_PCM_TSTAMP_ENABLE) >= 0 &&
                snd_pcm_sw_params_set_tstamp_type(handle, software, SND_PCM_TSTAMP_TYPE_GETTIMEOFDAY) >= 0;
  error = snd_pcm_sw_params(handle, software);
  if (error < 0) Fail("cannot set its wake-ups", error);

  const int count = snd_pcm_poll_descriptors_count(handle);
  if (count <= 0) Fail("gives nothing to wait on", count < 0 ? count : -EINVAL);
  descriptors_.assign(static_cast<std::size_t>(count), pollfd{});
  error = snd_pcm_poll_descriptors(handle, descriptors_.data(), static_cast<unsigned>(count));
  if (error < 0) Fail("gives nothing to wait on", error);

  error = snd_pcm_start(handle);
  if (error < 0) Fail("cannot start capturing", error);
  pcm_ = std::move(pcm);
  return true;
}

void AlsaCapture::Watch(std::vector<pollfd>& into) const {
  into.insert(into.end(), descriptors_.begin(), descriptors_.end());
}

void AlsaCapture::Polled(std::span<const pollfd> polled) {
  const LibraryDetailTo said(detail_);
  // ALSA takes the array as its own poll() filled it in.
  polled_.assign(polled.begin(), polled.end());
  unsigned short events = 0;
  const int error =
      snd_pcm_poll_descriptors_revents(pcm_->handle, polled_.data(), static_cast<unsigned>(polled_.size()), &events);
  if (error < 0) Fail("cannot be waited on", error);
  // An error condition (an overrun, a device gone) is for Read to meet.
  wantsReading_ = events != 0;
}

CapturedBlock AlsaCapture::Read(std::span<float> out) {
  if (out.empty()) return {};
  const LibraryDetailTo said(detail_);
  const auto channels = static_cast<std::size_t>(channel_);
  if (raw_.size() < out.size() * channels) raw_.resize(out.size() * channels);
  std::optional<timespec> stamp;
  snd_pcm_uframes_t waiting = 0;
  if (timestamps_) {
    snd_htimestamp_t instant{};
    if (snd_pcm_htimestamp(pcm_->handle, &waiting, &instant) == 0 && (instant.tv_sec != 0 || instant.tv_nsec != 0)) {
      stamp = instant;
    }
  }
  const int fault = readFault_ ? readFault_() : 0;
  const snd_pcm_sframes_t got = fault < 0 ? fault : snd_pcm_readi(pcm_->handle, raw_.data(), out.size());
  if (got == -EAGAIN) return {};
  if (got == -EPIPE || got == -ESTRPIPE) {
    Recover(static_cast<int>(got));
    return {};
  }
  if (got < 0) Fail("capture failed", static_cast<int>(got));
  const auto frames = static_cast<std::size_t>(got);
  std::size_t clipped = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::int16_t value = raw_[i * channels + channels - 1];
    if (ClipsAt16(value)) ++clipped;
    out[i] = static_cast<float>(value) / 32768.0F;
  }
  CapturedBlock block = timing_.Read(frames, waiting, stamp);
  block.clippedSamples = clipped;
  return block;
}

// An overrun (or a suspend) stopped the device: the samples that did not
// fit are gone. The next block is marked, and capture starts again.
void AlsaCapture::Recover(int error) {
  ++overruns_;
  timing_.Overrun();
  const LibraryDetailTo said(detail_);
  int result = snd_pcm_recover(pcm_->handle, error, 1);
  if (result >= 0 && snd_pcm_state(pcm_->handle) == SND_PCM_STATE_PREPARED) result = snd_pcm_start(pcm_->handle);
  if (result < 0) Fail("cannot capture again after an overrun", result);
}

std::string AlsaCapture::EndNotice() const { return OverrunNotice(label_, overruns_); }

std::string OverrunNotice(const std::string& label, int overruns) {
  if (overruns == 0) return label + ": no overruns";
  return label + ": " + std::to_string(overruns) + (overruns == 1 ? " overrun" : " overruns") +
         " lost samples; the slots they fell in were not measured";
}

bool DeviceWentAway(int error) {
  return error == -ENODEV || error == -ENXIO || error == -EBADFD || error == -EIO || error == -ESTRPIPE;
}

}  // namespace velmaris
