// --follow --rig on a clock of its own: the tuner behind the follower,
// against the fake daemon on loopback, slot after slot without waiting
// for real slots.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/band_lines.hpp"
#include "rig/band_tuner.hpp"
#include "rig/fake_rig_daemon.hpp"

namespace velmaris {
namespace {

using testing::FakeReply;
using testing::FakeRigDaemon;
using Lines = std::vector<std::string>;

constexpr std::int64_t kSecond = 1'000'000'000;
// 2026-07-14 00:00:05 UTC: the middle of slot 0 of a cycle.
constexpr std::int64_t kStart = (std::int64_t{1'783'987'200} + 5) * kSecond;

timespec TimespecOf(std::int64_t nanos) {
  return timespec{static_cast<time_t>(nanos / kSecond), static_cast<long>(nanos % kSecond)};
}

BeaconTable Table() {
  BeaconTable table;
  for (std::size_t beacon = 0; beacon < table.records.size(); ++beacon) {
    std::string text = "yyyyy Beacon B" + std::to_string(beacon + 1);
    text.resize(40, ' ');
    table.records[beacon] = {text};
  }
  table.records[1].text.replace(6, 13, "Canada VE8AT ");
  table.dataVersion = "test list";
  return table;
}

CommandLine Options(std::optional<int> band, std::optional<std::string> beacon) {
  CommandLine options;
  options.mode = Mode::kFollow;
  options.band = band;
  options.beacon = std::move(beacon);
  return options;
}

// The daemon's lines, kept only while `away` is false; while it is set
// the daemon hangs up on every line: a rig gone, and back on its port.
struct Recorded {
  std::mutex mutex;
  Lines tunings;  // the M and F lines that reached a rig that was there
  std::atomic<bool> away = false;
};

// Follows for `slots` slot starts after the first block; before each
// wake-up `between(i)` runs (i from 0), after the rig has had its time
// to answer what it was asked.
struct Follower {
  FakeRigDaemon daemon;
  std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
  std::optional<RigClient> rig;
  std::optional<BandTuner> tuner;
  std::ostringstream err;

  Follower() {
    daemon.SetResponder([this, recorded = recorded](const std::string& line) {
      if (recorded->away) return testing::kHangUp;
      if (line.starts_with("M ") || line.starts_with("F ")) {
        const std::lock_guard lock(recorded->mutex);
        recorded->tunings.push_back(line);
      }
      return daemon.Answer(line);
    });
    rig.emplace(daemon.Address());
    rig->Connect();
    tuner.emplace(*rig);
  }

  void Run(const CommandLine& options, int slots, const std::function<void(int)>& between = {}) {
    std::int64_t clock = kStart;
    int woken = 0;
    BandLinesIo io{[&] { return TimespecOf(clock); },
                   [&](const timespec& until) {
                     if (woken == slots) return BandLinesIo::Wake::kEnd;
                     AnswersIn();
                     if (between) between(woken);
                     ++woken;
                     clock = static_cast<std::int64_t>(until.tv_sec) * kSecond + until.tv_nsec;
                     return BandLinesIo::Wake::kClock;
                   },
                   [](std::string_view) { return 0; }};
    const BeaconTable table = Table();
    FollowBandLines(options, table, io, err, TuningHook(*tuner));
    GiveBackRig(*rig, *tuner, err);
  }

  // The rig answers while the follower sleeps: both replies to a request
  // sent are in the socket before the next slot (or the connection is
  // closed). A request waiting for a connection goes only at that slot.
  void AnswersIn() const {
    if (!tuner->InFlight() || (tuner->Events() & POLLIN) == 0) return;
    char peeked[256];
    for (int tries = 0; tries < 2000; ++tries) {
      pollfd socket{tuner->Descriptor(), POLLIN, 0};
      if (poll(&socket, 1, 100) <= 0) continue;
      const ssize_t got = recv(socket.fd, peeked, sizeof peeked, MSG_PEEK);
      if (got <= 0 || std::count(peeked, peeked + got, '\n') >= 2) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the second reply is on its way
    }
  }

  Lines Tunings() {
    const std::lock_guard lock(recorded->mutex);
    return recorded->tunings;
  }
};

Lines Tuning(const std::string& hertz) { return {"M CW 0", "F " + hertz}; }

Lines Concatenated(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Lines kGiveBack = {"M LSB 2400", "F 7030000"};

// With --band N the rig is tuned once, at the start, and then left to
// the listener's own dial however many slots follow; with --beacon it is
// tuned to each band the beacon comes on, once each; following all five
// bands tunes nothing.
TEST(FollowTuning, TheRigIsTunedOnlyWhenTheBandChanges) {
  struct Case {
    const char* name;
    std::optional<int> band;
    std::optional<std::string> beacon;
    int slots;
    Lines tunings;  // the give-back after them
  };
  const std::vector<Case> cases = {
      {"--band 1, four slots", 1, std::nullopt, 4, Tuning("14100000")},
      {"--beacon VE8AT, its five slots", std::nullopt, "VE8AT", 5,
       Concatenated(
           {Tuning("14100000"), Tuning("18110000"), Tuning("21150000"), Tuning("24930000"), Tuning("28200000")})},
      {"all bands", std::nullopt, std::nullopt, 3, {}},
  };
  for (const Case& c : cases) {
    Follower follower;
    follower.Run(Options(c.band, c.beacon), c.slots);
    EXPECT_EQ(follower.Tunings(), Concatenated({c.tunings, c.tunings.empty() ? Lines{} : kGiveBack})) << c.name;
    EXPECT_EQ(follower.err.str(), "") << c.name;
  }
}

// The rig gone through one of the beacon's slots: that band is missed,
// and at the next slot the rig, back, gets that slot's band only, never
// the stale one.
TEST(FollowTuning, ARigBackAtASlotGetsThatSlotsBandOnly) {
  Follower follower;
  follower.Run(Options(std::nullopt, "VE8AT"), 5, [&](int slot) {
    if (slot == 1) {  // after the slot on 14.100 MHz
      follower.recorded->away = true;
      follower.daemon.DropConnections();
    }
    if (slot == 2) follower.recorded->away = false;  // after the one on 18.110 MHz
  });
  EXPECT_EQ(follower.Tunings(),
            Concatenated({Tuning("14100000"), Tuning("21150000"), Tuning("24930000"), Tuning("28200000"), kGiveBack}));
  EXPECT_EQ(follower.err.str(),
            "velmaris: the rig at " + ToText(follower.daemon.Address()) +
                " went away during the run (it closed the connection); 1 tuning did not reach it\n");
}

}  // namespace
}  // namespace velmaris
