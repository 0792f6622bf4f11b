// What capturing from a sound card through ALSA costs, with no sound card:
// ALSA's file plugin plays generated noise in as captured audio over the
// null device, through an asoundrc in a scratch HOME. The null device keeps
// no time, so the capture runs as fast as it can read; the CPU time it
// takes for a stretch of audio, over that stretch's own length, is the
// share of a core that listening live would spend on capture alone.
//
//   velmaris_alsa_capture_bench [SECONDS [RATE]]   (default 600 s at 8000 Hz)
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "audio/alsa_capture.hpp"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 600;
  const long rate = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 8000;
  if (seconds <= 0 || rate < 8000 || rate > 48000) {
    std::cerr << "usage: velmaris_alsa_capture_bench [SECONDS [RATE]]\n";
    return 64;
  }
  std::string scratch = (std::filesystem::temp_directory_path() / "velmaris-bench-XXXXXX").string();
  if (!mkdtemp(scratch.data())) return 1;
  const std::filesystem::path home(scratch);
  const auto frames = static_cast<std::size_t>(seconds * rate);
  {
    std::mt19937 random(29);
    std::normal_distribution<float> noise(0.0F, 3000.0F);
    std::vector<std::int16_t> samples(frames);
    for (auto& s : samples) s = static_cast<std::int16_t>(noise(random));
    std::ofstream(home / "noise.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    std::ofstream(home / ".asoundrc") << "pcm.bench {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n"
                                      << "  infile \"" << (home / "noise.raw").string() << "\"\n  format \"raw\"\n}\n";
  }
  setenv("HOME", scratch.c_str(), 1);

  int status = 0;
  try {
    velmaris::AlsaCapture card("bench", static_cast<int>(rate));
    velmaris::WatchedSources sources;
    sources.Add(card);
    std::vector<float> buffer(card.PeriodFrames());
    std::size_t got = 0;
    long blocks = 0;
    const double start = CpuSeconds();
    while (got < frames) {
      // The wait the listener takes: one WatchedSources wait, then a read.
      if (sources.Wait({}, std::nullopt) < 0) continue;
      got += card.Read(buffer).frames;
      ++blocks;
    }
    const double cpu = CpuSeconds() - start;
    std::printf("%ld s of audio at %ld Hz in %ld blocks: CPU %.1f ms, %.4f %% of a core in real time; %s\n", seconds,
                rate, blocks, cpu * 1000, 100 * cpu / static_cast<double>(seconds), card.EndNotice().c_str());
  } catch (const velmaris::AudioDeviceUnavailable& error) {
    std::cerr << "velmaris_alsa_capture_bench: " << error.what() << "\n";
    status = 69;
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
