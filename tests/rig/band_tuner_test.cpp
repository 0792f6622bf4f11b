#include "rig/band_tuner.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/watched_source.hpp"
#include "rig/fake_rig_daemon.hpp"

namespace velmaris {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::FakeRigDaemon;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

const Lines kConnectLines = {"\\chk_vfo", "f", "m"};
constexpr RigLimits kShortLimits{500ms, 300ms};

Lines Tuning(const std::string& hertz) { return {"M CW 0", "F " + hertz}; }

Lines Concatenated(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The lines after the connection's own.
Lines TuningLines(const FakeRigDaemon& daemon) {
  Lines lines;
  for (const std::string& line : daemon.Lines()) {
    if (line.starts_with("M ") || line.starts_with("F ")) lines.push_back(line);
  }
  return lines;
}

// The wait of whoever owns the tuner, as the terminal's: the tuner a
// source among others, until `done` or five seconds.
bool WaitUntil(BandTuner& tuner, const std::function<bool()>& done) {
  WatchedSources sources;
  sources.Add(tuner);
  const auto end = Clock::now() + 5s;
  while (!done()) {
    if (Clock::now() > end) return false;
    sources.Wait({}, 20ms);
  }
  return true;
}

class BandTunerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.emplace(daemon.Address(), kShortLimits);
    rig->Connect();
    tuner.emplace(*rig);
  }
  void TearDown() override {
    for (const std::string& line : daemon.Lines()) {
      const std::string command = line.substr(0, line.find(' '));
      EXPECT_TRUE(command == "\\chk_vfo" || command == "f" || command == "m" || command == "F" || command == "M" ||
                  command == "q")
          << "sent \"" << line << "\"";
    }
  }
  bool Settled() {
    return WaitUntil(*tuner, [this] { return !tuner->InFlight() && rig->Idle(); });
  }
  std::string Notice() {
    GiveBackRig(*rig, *tuner, err);
    return err.str();
  }
  std::string Where() const { return "velmaris: the rig at " + ToText(daemon.Address()); }

  FakeRigDaemon daemon;
  std::optional<RigClient> rig;
  std::optional<BandTuner> tuner;
  std::ostringstream err;
};

TEST_F(BandTunerTest, EachBandIsAskedInCwAtItsBeaconFrequencyAndConfirmed) {
  const std::vector<std::string> frequencies = {"14100000", "18110000", "21150000", "24930000", "28200000"};
  Lines expected = kConnectLines;
  for (Band band = 1; band <= kBandCount; ++band) {
    const auto before = Clock::now();
    tuner->Want(band);
    ASSERT_TRUE(WaitUntil(*tuner, [&] { return tuner->OnWantedBand(); })) << "band " << band;
    const auto confirmed = tuner->Confirmed();
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_EQ(confirmed->band, band);
    EXPECT_GE(confirmed->at, before);
    EXPECT_LE(confirmed->at, Clock::now());
    const Lines tuning = Tuning(frequencies[static_cast<std::size_t>(band - 1)]);
    expected.insert(expected.end(), tuning.begin(), tuning.end());
    EXPECT_EQ(daemon.Lines(), expected) << "band " << band;
    EXPECT_EQ(daemon.Mode(), "CW 0");
  }
  EXPECT_EQ(Notice(), "");
}

// Bands asked for while the rig has not answered collapse to the last:
// the rig hears one request at a time, and never the ones in between.
TEST_F(BandTunerTest, BandsAskedFasterThanTheRigAnswersCollapseToTheLast) {
  tuner->Want(1);
  tuner->Want(3);
  tuner->Want(2);
  tuner->Want(5);
  EXPECT_TRUE(tuner->InFlight());
  ASSERT_TRUE(WaitUntil(*tuner, [&] { return tuner->OnWantedBand(); }));
  EXPECT_EQ(TuningLines(daemon), Concatenated({Tuning("14100000"), Tuning("28200000")}));
  EXPECT_EQ(daemon.Frequency(), "28200000");
  // Superseded, not lost: nothing to tell at the end.
  EXPECT_EQ(Notice(), "");
}

// Asking for the band the rig stands on asks again: a listener who has
// turned the dial gets the beacon back.
TEST_F(BandTunerTest, TheSameBandAskedAgainIsSentAgain) {
  tuner->Want(2);
  ASSERT_TRUE(WaitUntil(*tuner, [&] { return tuner->OnWantedBand(); }));
  tuner->Want(2);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(TuningLines(daemon), Concatenated({Tuning("18110000"), Tuning("18110000")}));
}

// The machine interface says tuning raises nothing: no band number, not
// even one out of range while a throw is unwinding, escapes as an
// exception, and none reaches the rig.
TEST_F(BandTunerTest, ANumberThatIsNoBandIsIgnoredEvenWhileAThrowUnwinds) {
  Receiver& receiver = *tuner;
  struct TunesOnTheWayOut {
    Receiver& receiver;
    ~TunesOnTheWayOut() {
      for (int band : {0, 6, -1}) receiver.TuneToBand(band);
    }
  };
  EXPECT_THROW(
      {
        TunesOnTheWayOut guard{receiver};
        throw std::runtime_error("the run ends");
      },
      std::runtime_error);
  EXPECT_FALSE(tuner->Wanted().has_value());
  ASSERT_TRUE(Settled());
  EXPECT_EQ(daemon.Lines(), kConnectLines);
}

// Whatever the rig answers to a tuning, the tuner goes on, and tells at
// the end what did not reach the rig.
TEST_F(BandTunerTest, AnswersToATuning) {
  struct Case {
    const char* name;
    FakeReply reply;
    int missed;
    bool wentAway;
    std::string notice;  // after "velmaris: the rig at 127.0.0.1:PORT"
  };
  const std::vector<Case> cases = {
      {"taken", {"RPRT 0\n"}, 0, false, ""},
      {"refused", testing::kRefuse, 1, false, " did not take 1 tuning (it answered RPRT -1 to M CW 0)\n"},
      {"answered with a value",
       {"14100000\n"},
       1,
       true,
       " went away during the run (it answered \"14100000\" to M CW 0); 1 tuning did not reach it\n"},
      {"not answered", testing::kStall, 1, true,
       " went away during the run (no reply within 500 ms); 1 tuning did not reach it\n"},
      {"hung up on", testing::kHangUp, 1, true,
       " went away during the run (it closed the connection); 1 tuning did not reach it\n"},
  };
  for (const Case& c : cases) {
    FakeRigDaemon rigDaemon;
    RigClient client(rigDaemon.Address(), kShortLimits);
    client.Connect();
    BandTuner bandTuner(client);
    rigDaemon.SetResponder([&rigDaemon, &c](const std::string& line) {
      return line.starts_with("M ") || line.starts_with("F ") ? c.reply : rigDaemon.Answer(line);
    });
    bandTuner.Want(1);
    ASSERT_TRUE(WaitUntil(bandTuner, [&] { return !bandTuner.InFlight(); })) << c.name;
    EXPECT_EQ(client.WentAway(), c.wentAway) << c.name;

    // The next band reaches the rig, over a new connection if need be.
    rigDaemon.SetResponder(nullptr);
    bandTuner.Want(2);
    ASSERT_TRUE(WaitUntil(bandTuner, [&] { return bandTuner.OnWantedBand(); })) << c.name;
    EXPECT_EQ(rigDaemon.Frequency(), "18110000") << c.name;
    EXPECT_EQ(rigDaemon.ConnectionsAccepted(), c.wentAway ? 2 : 1) << c.name;
    std::ostringstream end;
    GiveBackRig(client, bandTuner, end);
    EXPECT_EQ(client.MissedTunings(), c.missed) << c.name;
    EXPECT_EQ(end.str(), c.notice.empty() ? "" : "velmaris: the rig at " + ToText(rigDaemon.Address()) + c.notice)
        << c.name;
  }
}

// A rig lost while the tuner stands idle is tuned again, to the band
// wanted, as soon as it is back: no band is asked for meanwhile.
TEST_F(BandTunerTest, ARigThatComesBackIsTunedAgainWithNothingAsked) {
  tuner->Want(3);
  ASSERT_TRUE(WaitUntil(*tuner, [&] { return tuner->OnWantedBand(); }));
  // Gone: every new connection is hung up on at its first line.
  auto away = std::make_shared<bool>(true);
  daemon.SetResponder([this, away](const std::string& line) { return *away ? testing::kHangUp : daemon.Answer(line); });
  daemon.DropConnections();
  ASSERT_TRUE(WaitUntil(*tuner, [&] { return !tuner->Confirmed().has_value(); }));
  ASSERT_TRUE(WaitUntil(*tuner, [&] { return daemon.ConnectionsAccepted() >= 3; })) << "no attempt to reconnect";
  *away = false;
  ASSERT_TRUE(WaitUntil(*tuner, [&] { return tuner->OnWantedBand(); }));
  EXPECT_EQ(daemon.Frequency(), "21150000");
  const Lines lines = TuningLines(daemon);
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), Tuning("21150000"));
  // It reached the rig: nothing missed, only the absence told.
  EXPECT_EQ(Notice(), Where() + " went away during the run (it closed the connection)\n");
}

// A band wanted while the rig is gone is missed; the rig back gets the
// band wanted now, never the stale one, and each band that went astray
// is counted once.
TEST_F(BandTunerTest, ABandWantedWhileTheRigIsGoneIsCountedAndNeverSentStale) {
  auto away = std::make_shared<bool>(true);
  daemon.SetResponder([this, away](const std::string& line) { return *away ? testing::kHangUp : daemon.Answer(line); });
  tuner->Want(4);
  ASSERT_TRUE(Settled());
  EXPECT_FALSE(tuner->Confirmed().has_value());
  tuner->Want(1);
  ASSERT_TRUE(Settled());
  *away = false;
  tuner->Want(5);
  ASSERT_TRUE(WaitUntil(*tuner, [&] { return tuner->OnWantedBand(); }));
  Lines lines = TuningLines(daemon);
  // What reached a connection that was up: the last band only.
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), Tuning("28200000"));
  EXPECT_EQ(daemon.Frequency(), "28200000");
  EXPECT_EQ(Notice(), Where() + " went away during the run (it closed the connection); 2 tunings did not reach it\n");
}

// Each band wanted in turn while the rig is gone is missed, the last one
// too, never taken because the rig is gone for good; and the rig's
// setting cannot be given back.
TEST_F(BandTunerTest, EachBandWantedWhileTheRigIsGoneIsCountedAtTheEnd) {
  tuner->Want(1);
  ASSERT_TRUE(WaitUntil(*tuner, [&] { return tuner->OnWantedBand(); }));
  // Gone for good: every connection is hung up on at its first line.
  daemon.ReplyToEverything(testing::kHangUp);
  daemon.DropConnections();
  ASSERT_TRUE(WaitUntil(*tuner, [&] { return rig->WentAway(); }));
  tuner->Want(2);
  ASSERT_TRUE(WaitUntil(*tuner, [&] { return !tuner->InFlight() && tuner->Descriptor() < 0; }));
  tuner->Want(3);
  ASSERT_TRUE(WaitUntil(*tuner, [&] { return !tuner->InFlight(); }));
  EXPECT_EQ(Notice(), Where() +
                          " went away during the run (it closed the connection); 2 tunings did not reach it;"
                          " its frequency and mode were not given back\n");
}

}  // namespace
}  // namespace velmaris
