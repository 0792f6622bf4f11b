// Writes generated beacon audio for trying the listener by hand and for
// the script tests. See --help.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/ncdxf_beacons.hpp"
#include "listen/beacon_audio.hpp"

namespace {

using velmaris::test::AudioPlan;
using velmaris::test::BeaconVoice;
using velmaris::test::SampleFormat;

// The defaults quoted here are plain text, tied by hand to AudioPlan, BeaconVoice and the values
// main sets before it reads the options. Changing a default in one place means changing it here
// too. The same goes for the key names, which ApplyKey matches one by one.
constexpr const char* kHelp = R"(usage: velmaris_beacon_audio [OPTION]...
Writes synthetic receiver audio of the beacon network: each ten-second slot
sounds the beacon the timetable puts on the band, in white noise. An SNR is
the tone's power against the noise in 2500 Hz; a beacon's SNR is its 100-W
dash's, each later dash 10 dB down.

  --out FILE          where to write; - (the default) is standard output
  --format F          wav16 (16-bit PCM, the default), wav32 (32-bit float)
                      or raw (signed 16-bit little-endian, no header)
  --seed N            the random seed (default 1)
  --rate HZ           sample rate (default 8000)
  --start TIME        UTC of the first sample, as 2026-12-25T14:03:00Z or
                      2026-12-25T14:02:59.530Z (default 2026-12-25T14:00:00Z)
  --seconds S         length (default 60)
  --band N            1-5, 14.100 to 28.200 MHz (default 1)
  --cycle             one band per three-minute cycle from --band upwards,
                      then 14.100 again
  --noise-rms X       the noise's RMS level, full scale 1 (default 0.02)

Every beacon (defaults for all):
  --snr DB            (default 0)
  --pitch HZ          (default 700)
  --controller C      original (1995) or gps (default original)
  --element-ms MS     the call sign's dot (default: the controller's own)
  --delay-ms MS       slot start to the first element (default 0)
  --fading            Rayleigh fading of about 0.2 Hz
  --qsb HZ            Rayleigh fading of this rate (0.05 to 2 Hz on the air)
  --spread HZ         two paths 1 ms apart, each spread by Doppler over HZ
  --echo MS@DB        a second path MS later, DB against the first
  --leakage DB        key-up a carrier DB below key-down, as -30
  --drift HZ          the pitch moves HZ over each ten seconds

One beacon, after the defaults (repeatable):
  --beacon CALL[,KEY[=VALUE]]...
                      keys: snr=DB pitch=HZ delay=MS element=MS gap=MS
                      (the call sign's end to the first dash) qsb=HZ
                      spread=HZ echo=MS echodb=DB leakage=DB drift=HZ
                      call=CALL (keys another call sign) callonly
                      (no dashes) original gps fading steady absent
                      present, as in
                      --beacon W6WX,snr=-12,pitch=650,gps,delay=35
  --only CALL         only this beacon is on the air (repeatable)

Other signals, over the whole audio:
  --carrier DB@HZ[@FROM-UNTIL]
                      a steady carrier, as --carrier 0@850, or one on from
                      FROM to UNTIL seconds into the audio (repeatable)
  --keyed DB@HZ       random Morse text at about 22 words per minute
  --rtty DB@HZ        45.45-baud RTTY, its two tones 85 Hz either side of HZ
  --speech DB         a talker, as SSB speech
  --crashes N         static crashes, N a second on average
  --passband LOW-HIGH the receiver's filter over everything, noise too, as
                      300-2700 (SSB) or 500-900 (CW)
  --agc STEP          a receiver AGC that squeezes 10 dB to STEP dB
  --clock-ahead S     every beacon S seconds later, as a clock that far ahead
  --clip LEVEL        clip the samples at +/- LEVEL (below 1)
)";

// Ends the process with 64, the EX_USAGE of sysexits.h. Being noreturn, it lets Number and
// BeaconIndex end on a call to it without a return value, and lets callers go on as if their check
// had passed. Each call comes before the output is opened, so a bad command line leaves an
// existing file untouched.
[[noreturn]] void Usage(const std::string& message) {
  std::cerr << "velmaris_beacon_audio: " << message << "\n(see --help)\n";
  std::exit(64);
}

// std::stod does the parsing, so exponents work: "1e3" is 1000. It throws on text with no number,
// the empty string included, and on values too large for a double. Both end in the same usage
// message, in which `what` names the option or key.
double Number(std::string_view text, std::string_view what) {
  try {
    std::size_t used = 0;
    const double value = std::stod(std::string(text), &used);
    // stod stops quietly at the first character it can't use: "12dB" gives 12 with `used` at 2 of
    // 4 characters. Comparing with the full length turns such trailing text into an error.
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  Usage(std::string(what) + " takes a number, not \"" + std::string(text) + "\"");
}

// 2026-12-25T14:02:59.530Z as whole seconds of the epoch and a fraction.
void ParseTime(std::string_view text, AudioPlan& plan) {
  // YYYY-MM-DDTHH:MM:SS, each field's digits where the pattern puts them.
  constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:dd";
  // The length is checked first because the loop indexes text by the pattern's positions; a
  // shorter text would be read past its end.
  bool fits = text.size() >= kPattern.size();
  for (std::size_t i = 0; fits && i < kPattern.size(); ++i) {
    // isdigit is undefined for negative values other than EOF, which a plain char can hold for
    // non-ASCII bytes, hence the cast.
    fits = kPattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == kPattern[i];
  }
  if (!fits) Usage("--start takes a UTC time such as 2026-12-25T14:03:00Z");
  // Reads a fixed-width decimal field without checking it, which is sound only after the pattern
  // has matched. For 2026-12-25T14:03:00Z, field(5, 2) reads '1' and '2' and gives 1 * 10 + 2 =
  // 12.
  auto field = [&](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  // tm counts years from 1900 and months from 0, so 2026-12 is stored as 126 and 11. The zero
  // initialisation covers the members that are not set below.
  std::tm tm{};
  tm.tm_year = field(0, 4) - 1900;
  tm.tm_mon = field(5, 2) - 1;
  tm.tm_mday = field(8, 2);
  tm.tm_hour = field(11, 2);
  tm.tm_min = field(14, 2);
  tm.tm_sec = field(17, 2);
  std::string_view rest = text.substr(kPattern.size());
  double fraction = 0;
  // The digits up to the Z are parsed with a 0 in front: ".530Z" becomes "0.530", and `rest` is
  // cut down to "Z". Without a Z, `rest` becomes empty so that the check below rejects the time.
  if (!rest.empty() && rest.front() == '.') {
    const std::size_t end = rest.find('Z');
    fraction = Number(std::string("0") + std::string(rest.substr(0, end)), "--start's fraction");
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  // This covers times with and without a fraction: what is left must be exactly one Z, so a
  // missing Z, an offset such as +01:00 or text after the Z is refused.
  if (rest != "Z") Usage("--start takes a UTC time ending in Z");
  // timegm takes the fields as UTC; mktime would shift them by the machine's time zone.
  plan.startSecond = static_cast<std::int64_t>(timegm(&tm));
  plan.startFraction = fraction;
}

// Splits at the first @, so "10@850" gives {10, 850}. A second @ would stay in the right half and
// fail in Number, which is why ParseCarrier cuts its span off first. --echo uses this as well,
// with milliseconds first and decibels second.
std::pair<double, double> LevelAtPitch(std::string_view text, std::string_view what) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos) Usage(std::string(what) + " takes DB@HZ");
  return {Number(text.substr(0, at), what), Number(text.substr(at + 1), what)};
}

// DB@HZ, or DB@HZ@FROM-UNTIL.
velmaris::test::Carrier ParseCarrier(std::string_view text) {
  // With no @ at all, npos + 1 wraps to 0 and the outer search finds nothing either, so the whole
  // text goes to LevelAtPitch, which reports it. For "0@850@2-5" `second` is 5: the pair is
  // "0@850" and the span "2-5".
  const std::size_t second = text.find('@', text.find('@') + 1);
  const auto [db, hz] = LevelAtPitch(text.substr(0, second), "--carrier");
  velmaris::test::Carrier carrier{.snrDb = db, .pitchHz = hz};
  // Without a span the carrier keeps its default times, 0 to 1e12 seconds, and so covers the whole
  // audio.
  if (second == std::string_view::npos) return carrier;
  const std::string_view span = text.substr(second + 1);
  // The first dash separates the two times, so a FROM with a minus sign leaves an empty left part,
  // which Number refuses.
  const std::size_t dash = span.find('-');
  if (dash == std::string_view::npos) Usage("--carrier takes DB@HZ or DB@HZ@FROM-UNTIL");
  carrier.fromS = Number(span.substr(0, dash), "--carrier's FROM");
  carrier.untilS = Number(span.substr(dash + 1), "--carrier's UNTIL");
  return carrier;
}

// Applies one KEY or KEY=VALUE from --beacon to a voice that already holds the defaults. Keys not
// given keep those, and of two that set the same field the later wins: "gps,original" ends as
// original. An empty key, as a trailing comma leaves, is reported as unknown.
void ApplyKey(std::string_view key, BeaconVoice& voice) {
  const std::size_t equals = key.find('=');
  const std::string_view name = key.substr(0, equals);
  // A key without = gets an empty value, which Number refuses for the numeric keys.
  const std::string_view value = equals == std::string_view::npos ? std::string_view{} : key.substr(equals + 1);
  if (name == "snr")
    voice.snrDb = Number(value, "snr");
  else if (name == "pitch")
    voice.pitchHz = Number(value, "pitch");
  else if (name == "delay")
    voice.delayMs = Number(value, "delay");
  else if (name == "element")
    voice.elementMs = Number(value, "element");
  else if (name == "gap")
    voice.gapAfterCallMs = Number(value, "gap");
  else if (name == "original")
    voice.controller = velmaris::Controller::kOriginal;
  else if (name == "gps")
    voice.controller = velmaris::Controller::kGps;
  else if (name == "qsb")
    voice.fadingHz = Number(value, "qsb");
  else if (name == "spread")
    voice.spreadHz = Number(value, "spread");
  else if (name == "echo")
    voice.echoMs = Number(value, "echo");
  else if (name == "echodb")
    voice.echoDb = Number(value, "echodb");
  else if (name == "leakage")
    voice.leakageDb = Number(value, "leakage");
  else if (name == "drift")
    voice.driftHz = Number(value, "drift");
  else if (name == "call")
    voice.callSign = std::string(value);
  else if (name == "callonly")
    voice.callOnly = true;
  else if (name == "fading")
    voice.fading = true;
  else if (name == "steady")
    voice.fading = false;
  else if (name == "absent")
    voice.present = false;
  else if (name == "present")
    voice.present = true;
  else
    Usage("--beacon knows no key \"" + std::string(name) + "\"");
}

// The index is used directly on plan.voices, where beacon n of the timetable sits at n-1, so the
// call sign table has to keep the timetable's order. The match is exact, case included.
std::size_t BeaconIndex(std::string_view call) {
  for (std::size_t i = 0; i < velmaris::kNcdxfCallSigns.size(); ++i) {
    if (velmaris::kNcdxfCallSigns[i] == call) return i;
  }
  Usage("no beacon has the call sign \"" + std::string(call) + "\"");
}

}  // namespace

// Reads all options first, then checks ranges, then builds the voices, and only then generates and
// writes. Returns 0 on success or after --help, 73 when the output can't be opened and 74 when
// writing fails; Usage exits with 64.
int main(int argc, char** argv) {
  AudioPlan plan;
  plan.seconds = 60;
  // A whole number of three-minute cycles (1798207200 / 180 = 9990040), so the default audio
  // begins with a cycle's first slot.
  plan.startSecond = 1798207200;  // 2026-12-25T14:00:00Z
  // Collects the defaults for every beacon. It is copied into the voices only after the loop, so
  // --snr counts for a beacon even when it follows that beacon's --beacon.
  BeaconVoice all;
  std::vector<std::string> perBeacon, only;
  std::string out = "-";
  SampleFormat format = SampleFormat::kWavPcm16;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    // Takes the next argument and moves `i` past it, so each call consumes one: a branch must call
    // it once and keep the result. The argument is taken whatever it looks like, which lets
    // "--leakage -30" work.
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) Usage(std::string(option) + " needs a value");
      return argv[++i];
    };
    if (option == "--help") {
      std::cout << kHelp;
      return 0;
    }
    if (option == "--out")
      out = value();
    else if (option == "--format") {
      const std::string_view f = value();
      if (f == "wav16")
        format = SampleFormat::kWavPcm16;
      else if (f == "wav32")
        format = SampleFormat::kWavFloat32;
      else if (f == "raw")
        format = SampleFormat::kRawS16;
      else
        Usage("--format takes wav16, wav32 or raw");
    } else if (option == "--seed")
      plan.seed = static_cast<std::uint64_t>(Number(value(), "--seed"));
    else if (option == "--rate")
      plan.rateHz = static_cast<int>(Number(value(), "--rate"));
    else if (option == "--start")
      ParseTime(value(), plan);
    else if (option == "--seconds")
      plan.seconds = Number(value(), "--seconds");
    else if (option == "--band")
      plan.band = static_cast<int>(Number(value(), "--band"));
    else if (option == "--cycle")
      plan.cycleBands = true;
    else if (option == "--noise-rms")
      plan.noiseRms = Number(value(), "--noise-rms");
    else if (option == "--snr")
      all.snrDb = Number(value(), "--snr");
    else if (option == "--pitch")
      all.pitchHz = Number(value(), "--pitch");
    else if (option == "--element-ms")
      all.elementMs = Number(value(), "--element-ms");
    else if (option == "--delay-ms")
      all.delayMs = Number(value(), "--delay-ms");
    else if (option == "--fading")
      all.fading = true;
    else if (option == "--qsb")
      all.fadingHz = Number(value(), "--qsb");
    else if (option == "--spread") {
      all.spreadHz = Number(value(), "--spread");
      // The second path needs a delay, so 1 ms is filled in unless one was set. "--echo 2@-3
      // --spread 1" keeps 2 ms, and in the other order --echo overwrites the 1.
      if (all.echoMs == 0) all.echoMs = 1;
    } else if (option == "--echo") {
      const auto [ms, db] = LevelAtPitch(value(), "--echo");
      all.echoMs = ms;
      all.echoDb = db;
    } else if (option == "--leakage")
      all.leakageDb = Number(value(), "--leakage");
    else if (option == "--drift")
      all.driftHz = Number(value(), "--drift");
    else if (option == "--controller") {
      const std::string_view c = value();
      // The line below treats whatever is not gps as original, so other words have to be refused
      // here.
      if (c != "original" && c != "gps") Usage("--controller takes original or gps");
      all.controller = c == "gps" ? velmaris::Controller::kGps : velmaris::Controller::kOriginal;
    } else if (option == "--beacon")
      perBeacon.emplace_back(value());
    else if (option == "--only")
      only.emplace_back(value());
    else if (option == "--carrier")
      plan.interferers.carriers.push_back(ParseCarrier(value()));
    else if (option == "--rtty") {
      const auto [db, hz] = LevelAtPitch(value(), "--rtty");
      plan.interferers.rttySnrDb = db;
      plan.interferers.rttyPitchHz = hz;
    } else if (option == "--speech")
      plan.interferers.speechSnrDb = Number(value(), "--speech");
    else if (option == "--crashes")
      plan.interferers.crashesPerSecond = Number(value(), "--crashes");
    else if (option == "--passband") {
      const std::string_view span = value();
      const std::size_t dash = span.find('-');
      if (dash == std::string_view::npos) Usage("--passband takes LOW-HIGH in Hz, as 300-2700");
      plan.passband = velmaris::test::Passband{Number(span.substr(0, dash), "--passband's LOW"),
                                               Number(span.substr(dash + 1), "--passband's HIGH")};
      // Both numbers are known only now. Equal edges are refused too, since they would leave no
      // band.
      if (plan.passband->lowHz <= 0 || plan.passband->highHz <= plan.passband->lowHz) {
        Usage("--passband takes LOW-HIGH with 0 < LOW < HIGH");
      }
    } else if (option == "--agc")
      plan.agc = velmaris::test::ReceiverAgc{.stepDb = Number(value(), "--agc")};
    else if (option == "--clock-ahead")
      plan.clockAheadS = Number(value(), "--clock-ahead");
    else if (option == "--keyed") {
      const auto [db, hz] = LevelAtPitch(value(), "--keyed");
      plan.interferers.keyedSnrDb = db;
      plan.interferers.keyedPitchHz = hz;
    } else if (option == "--clip")
      plan.interferers.clipLevel = Number(value(), "--clip");
    else
      Usage("unknown option \"" + std::string(option) + "\"");
  }
  // The ranges are checked after the loop, so when an option is repeated it is the last value that
  // counts.
  if (plan.rateHz < 1000 || plan.rateHz > 384000) Usage("--rate is out of range");
  if (plan.band < 1 || plan.band > 5) Usage("--band takes 1 to 5");
  if (plan.seconds <= 0 || plan.seconds > 7 * 86400) Usage("--seconds is out of range");
  if (plan.interferers.crashesPerSecond < 0) Usage("--crashes takes a rate of 0 or more");
  // The step is what remains of 10 dB, so 10 means no squeezing and a larger one would expand.
  if (plan.agc && (plan.agc->stepDb <= 0 || plan.agc->stepDb > 10)) Usage("--agc takes a step above 0 and up to 10 dB");

  // The order matters: the defaults fill every voice, --only then switches voices off and on, and
  // --beacon comes last. A --beacon with "present" can therefore bring back a beacon that --only
  // left out.
  plan.voices.fill(all);
  if (!only.empty()) {
    for (auto& voice : plan.voices) voice.present = false;
    for (const auto& call : only) plan.voices[BeaconIndex(call)].present = true;
  }
  for (const std::string& setting : perBeacon) {
    std::string_view rest = setting;
    const std::size_t comma = rest.find(',');
    BeaconVoice& voice = plan.voices[BeaconIndex(rest.substr(0, comma))];
    // Each turn drops the text up to the first comma and applies the key now in front.
    // "W6WX,snr=-12,gps" applies "snr=-12", then "gps", and stops as no comma is left. A call sign
    // alone is looked up but changes nothing.
    while (rest.find(',') != std::string_view::npos) {
      rest = rest.substr(rest.find(',') + 1);
      ApplyKey(rest.substr(0, rest.find(',')), voice);
    }
  }

  // The bytes are complete before the file is opened, because opening with "wb" empties an
  // existing file.
  const std::string bytes = velmaris::test::EncodeAudio(velmaris::test::GenerateBeaconAudio(plan), plan.rateHz, format);
  std::FILE* file = out == "-" ? stdout : std::fopen(out.c_str(), "wb");
  if (file == nullptr) {
    std::cerr << "velmaris_beacon_audio: cannot write " << out << "\n";
    // EX_CANTCREAT of sysexits.h.
    return 73;
  }
  // The result is kept rather than acted on at once, so that the file is still closed after a
  // short write.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered data may fail to reach the disk only at the flush or close, so that result counts as
  // well. The call stands left of the || so that it runs even when the write fell short. Standard
  // output is flushed but left open.
  if ((file == stdout ? std::fflush(file) : std::fclose(file)) != 0 || !written) {
    std::cerr << "velmaris_beacon_audio: writing " << out << " failed\n";
    // EX_IOERR of sysexits.h.
    return 74;
  }
  return 0;
}
